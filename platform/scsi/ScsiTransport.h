#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace platform::scsi {

enum class Direction { None, In, Out };

// What one command came back with. `ok` only when the command reached the device and the device
// reported GOOD status; the sense bytes tell why it did not.
struct ScsiResult {
  bool ok = false;
  uint8_t status = 0;            // SCSI status byte (0 GOOD, 2 CHECK CONDITION)
  std::vector<uint8_t> sense;    // fixed-format sense data when the device gave any
  size_t residue = 0;            // bytes of the transfer that did not move
  std::string error;             // set when the command could not be sent at all

  // Sense key, additional sense code and its qualifier (0 when there is no sense data).
  uint8_t SenseKey() const { return sense.size() > 2 ? sense[2] & 0x0F : 0; }
  uint8_t Asc() const { return sense.size() > 12 ? sense[12] : 0; }
  uint8_t Ascq() const { return sense.size() > 13 ? sense[13] : 0; }
};

// Sends MMC commands to one drive.
class ScsiTransport {
 public:
  virtual ~ScsiTransport() = default;
  // buffer holds `length` bytes: filled by the device (In), sent to it (Out) or unused (None).
  virtual ScsiResult Execute(const uint8_t* cdb, size_t cdbLength, Direction direction, uint8_t* buffer,
                             size_t length, uint32_t timeoutMs) = 0;
};

// Sends one command given as its bytes.
inline ScsiResult SendCommand(ScsiTransport& device, std::initializer_list<uint8_t> cdb, Direction direction,
                              uint8_t* buffer, size_t length, uint32_t timeoutMs) {
  return device.Execute(cdb.begin(), cdb.size(), direction, buffer, length, timeoutMs);
}

// Fixed-format sense data of the given key, code and qualifier, as a drive returns it.
std::vector<uint8_t> MakeSense(uint8_t key, uint8_t asc, uint8_t ascq);

}  // namespace platform::scsi
