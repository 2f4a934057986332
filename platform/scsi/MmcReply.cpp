/*
 * Builds the emulated drive's command results. Check gives CHECK CONDITION with fixed-format sense
 * and Good gives success; both set the residue to the bytes not transferred. Reply copies a
 * prepared reply cut to the allocation length and the buffer. The Put and Get helpers write and
 * read big-endian fields, and PutMsf turns an LBA into binary MSF.
 */
#include "platform/scsi/MmcReply.h"

#include <algorithm>
#include <cstring>

#include "platform/vdisc/VdiscTypes.h"

namespace platform::scsi::mmc {

ScsiResult Check(Sense sense, size_t length) {
  ScsiResult r;
  r.status = 2;  // CHECK CONDITION
  r.sense = MakeSense(sense.key, sense.asc, sense.ascq);
  // The whole length is left as residue: no data moves with an error.
  r.residue = length;
  return r;
}

ScsiResult Good(size_t length) {
  ScsiResult r;
  r.ok = true;
  r.residue = length;
  return r;
}

ScsiResult Reply(const std::vector<uint8_t>& data, size_t allocation, uint8_t* buffer, size_t length) {
  // Example: 20 bytes of reply, allocation 8, buffer 252: 8 bytes are copied and the residue is
  // 244.
  const size_t n = std::min({allocation, length, data.size()});
  if (n) std::memcpy(buffer, data.data(), n);
  return Good(length - n);
}

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v >> 8);
  out[at + 1] = static_cast<uint8_t>(v);
}
void Put24(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v >> 16);
  Put16(out, at + 1, v);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v >> 24);
  Put24(out, at + 1, v);
}
uint32_t Get16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t Get24(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 16 | Get16(p + 1); }
uint32_t Get32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | Get24(p + 1); }

void PutMsf(std::vector<uint8_t>& out, size_t at, int64_t lba) {
  // Addresses before -150 clamp to 00:00:00. Example: lba 0 gives a = 150, that is 00:02:00; lba
  // 4350 gives a = 4500, that is 01:00:00.
  const int64_t a = std::max<int64_t>(0, lba + platform::vdisc::kLeadInPregap);
  out[at] = static_cast<uint8_t>(a / 4500);
  out[at + 1] = static_cast<uint8_t>(a / 75 % 60);
  out[at + 2] = static_cast<uint8_t>(a % 75);
}

}  // namespace platform::scsi::mmc
