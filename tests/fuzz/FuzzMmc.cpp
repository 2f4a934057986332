// What the drive layer makes of a drive's answers: a drive that answers every command from the
// fuzz input, with any status, sense, length and bytes. The probe, the table of contents, the
// drive test and a track read all end, and the tables keep to a disc's bounds.
//
// Each answer takes, from the input in turn: a byte whose low bits choose GOOD (0-2) or CHECK
// CONDITION (3) and whose high bits shift the reported residue; for CHECK CONDITION three sense
// bytes; otherwise two bytes of reply length and that many bytes (fewer at the end of the input),
// repeated to fill the reply. When the input is used up every command fails.
#include <algorithm>
#include <cstring>

#include "platform/scsi/ScsiTransport.h"
#include "tests/fuzz/Fuzz.h"
#include "tests/fuzz/FuzzDriveSupport.h"

using platform::scsi::Direction;
using platform::scsi::ScsiResult;

namespace {

struct Script {
  const uint8_t* data = nullptr;
  size_t size = 0, at = 0;
  bool Empty() const { return at >= size; }
  uint8_t Byte() { return at < size ? data[at++] : 0; }
};

class ScriptedDrive : public platform::scsi::ScsiTransport {
 public:
  explicit ScriptedDrive(Script* script) : script_(script) {}
  ScsiResult Execute(const uint8_t*, size_t, Direction direction, uint8_t* buffer, size_t length,
                     uint32_t) override {
    ScsiResult r;
    r.residue = length;
    if (script_->Empty()) {
      r.status = 2;
      r.sense = platform::scsi::MakeSense(0x02, 0x3A, 0x00);
      return r;
    }
    const uint8_t kind = script_->Byte();
    if ((kind & 0x03) == 3) {
      r.status = 2;
      const uint8_t key = script_->Byte(), asc = script_->Byte(), ascq = script_->Byte();
      r.sense = platform::scsi::MakeSense(key, asc, ascq);
      return r;
    }
    size_t reply = script_->Byte();
    reply |= static_cast<size_t>(script_->Byte()) << 8;
    const size_t take = std::min(reply, script_->size - script_->at);
    const uint8_t* bytes = script_->data + script_->at;
    script_->at += take;
    size_t filled = 0;
    if (direction == Direction::In && buffer && take > 0) {
      filled = std::min(length, reply);
      for (size_t i = 0; i < filled; ++i) buffer[i] = bytes[i % take];
    }
    r.ok = true;
    r.status = 0;
    // A drive may claim any residue; the layer must not read past what it was given.
    const size_t shift = kind >> 2;
    r.residue = length - filled;
    if (shift & 1) r.residue = shift * 97;
    return r;
  }

 private:
  Script* script_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WorkDir();
  Script script{data, size, 0};
  fuzz::OneDrive drive([&] { return std::make_unique<ScriptedDrive>(&script); });
  fuzz::ExerciseDriveLayer();
  return 0;
}

namespace fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
  // A good answer of n bytes.
  auto good = [](std::vector<uint8_t>& s, const std::vector<uint8_t>& reply) {
    s.push_back(0);
    s.push_back(static_cast<uint8_t>(reply.size()));
    s.push_back(static_cast<uint8_t>(reply.size() >> 8));
    s.insert(s.end(), reply.begin(), reply.end());
  };
  std::vector<uint8_t> inquiry(36, 0x20);
  inquiry[0] = 0x05;
  std::vector<uint8_t> config(16, 0);
  config[11] = 4;
  config[13] = 0x09;
  std::vector<uint8_t> page(8 + 30, 0);
  page[7] = 0;
  page[8] = 0x2A;
  page[9] = 28;
  page[10] = 0x03;
  page[11] = 0x07;
  page[13] = 0x87;
  std::vector<uint8_t> discInfo(34, 0);
  discInfo[2] = 0x0E;
  // READ TOC in MSF and in block addresses: tracks 1-2 and the lead-out.
  std::vector<uint8_t> msf = {0, 26, 1, 2, 0, 0x10, 1, 0, 0, 0, 2, 0, 0, 0x10, 2, 0, 0, 1, 0, 0,
                              0, 0x10, 0xAA, 0, 0, 2, 0, 0};
  std::vector<uint8_t> lba = {0, 26, 1, 2, 0, 0x10, 1, 0, 0, 0, 0, 0, 0, 0x10, 2, 0, 0, 0, 0x11, 0x94,
                              0, 0x10, 0xAA, 0, 0, 0, 0x23, 0x28};
  std::vector<uint8_t> session = {0, 10, 1, 1, 0, 0x10, 1, 0, 0, 0, 0, 0};
  std::vector<uint8_t> sector(2448, 0);
  for (size_t i = 2352; i < 2448; i += 24) sector[i] = 0x09;

  std::vector<std::vector<uint8_t>> seeds;
  std::vector<uint8_t> s;
  good(s, config);
  good(s, inquiry);
  good(s, page);
  good(s, inquiry);
  good(s, discInfo);
  good(s, msf);
  good(s, session);
  good(s, session);
  good(s, lba);
  for (int i = 0; i < 4; ++i) good(s, sector);
  seeds.push_back(s);
  // Every command refused, with sense.
  seeds.push_back({3, 0x05, 0x24, 0x00, 3, 0x02, 0x3A, 0x00, 7, 0x03, 0x11, 0x00});
  // Short answers that claim long ones.
  std::vector<uint8_t> t;
  for (int i = 0; i < 12; ++i) t.insert(t.end(), {0x04, 0xFF, 0xFF, 0x2A, 0x00});
  seeds.push_back(t);
  return seeds;
}

}  // namespace fuzz
