// What the drive layer makes of a drive's answers: a drive that answers every command from the
// fuzz input, with any status, sense, length and bytes. The probe, the table of contents, the
// drive test and a track read all end, and the tables keep to a disc's bounds.
//
// Each answer takes, from the input in turn: a byte whose low bits choose GOOD (0-2) or CHECK
// CONDITION (3) and whose high bits shift the reported residue; for CHECK CONDITION three sense
// bytes; otherwise two bytes of reply length and that many bytes (fewer at the end of the input),
// repeated to fill the reply. When the input is used up every command fails.
//
// An input that starts with kCommandStream is a stream of commands to the emulated drive over a
// blank CD-RW instead: for each, a byte of CDB length (mod 17) and the CDB, a byte whose value mod 3
// gives the direction, two bytes of transfer length, two bytes of data length and the data, repeated
// to fill a transfer out. Every command is answered within its buffer, and the disc is left whole,
// blank or unusable, never broken.
//
// An input that starts with kHostSide is a drive, answering as above, to the host's side of MMC that
// the recording engine uses: the writer's disc probe and features, the disc reader's layout and
// sectors, and a burn. Each ends, and the layout keeps to a disc's bounds.
#include <algorithm>
#include <cstring>

#include "platform/scsi/EmulatedMmcDrive.h"
#include "platform/scsi/MmcBurner.h"
#include "platform/scsi/MmcDiscReader.h"
#include "platform/scsi/MmcWriterDisc.h"
#include "platform/scsi/ScsiTransport.h"
#include "platform/vdisc/VirtualDisc.h"
#include "tests/fuzz/Fuzz.h"
#include "tests/fuzz/FuzzDriveSupport.h"
#include "tests/platform/MmcTestWriter.h"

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

constexpr uint8_t kCommandStream = 0xD5;
constexpr uint8_t kHostSide = 0xD6;

void RunHostSide(Script& script) {
  namespace sc = platform::scsi;
  ScriptedDrive drive(&script);
  const sc::WriterDisc disc = sc::ProbeWriterDisc(drive, 1000);
  sc::WhyNotWritable(disc, 1000);
  sc::ReadWriterFeatures(drive, 1000);
  sc::MmcDiscReader reader(drive, nullptr);
  platform::vdisc::DiscInfo info;
  std::vector<uint32_t> pregaps;
  std::string why;
  if (reader.ReadLayout(&info, &pregaps, &why)) {
    if (info.tracks.empty() || info.tracks.size() > 99 || pregaps.size() != info.tracks.size()) __builtin_trap();
    std::vector<uint8_t> sectors(2448 * 4);
    int64_t failedAt = -1;
    reader.ReadSectors(info.tracks[0].lba, 4, sectors.data(), &failedAt, &why);
  }
  sc::BurnSession session;
  session.form = sc::SubchannelForm::Raw;
  session.cue.tracks = {{0, 150, {3}, "USABC2600001"}, {0, 2, {3}, ""}};
  session.cdText = sc::EncodeCdText({"A", "B", {{1, "C"}}, {}}, 2);
  sc::MmcBurner burner(drive, nullptr);
  if (burner.Begin(session, &why)) {
    std::vector<uint8_t> block(burner.BlockBytes(), 0);
    for (int s = 0; s < 160 && burner.Add(block.data(), &why); ++s) {
    }
    burner.Finish(&why);
  }
}
// Small enough that a stream can fill it.
constexpr const char* kBlankDisc = "melodane-virtual-disc 1\nstate blank\nmedium cd-rw\ncapacity 400\n";

void RunCommands(Script& script) {
  namespace vd = platform::vdisc;
  const std::string folder = fuzz::FreshFolder("mmc-disc");
  fuzz::WriteFile(folder + vd::kDiscInfoFile, kBlankDisc);
  {
    platform::scsi::EmulatedMmcDrive drive(folder);
    while (!script.Empty()) {
      std::vector<uint8_t> cdb(script.Byte() % 17);
      for (uint8_t& b : cdb) b = script.Byte();
      const Direction direction = static_cast<Direction>(script.Byte() % 3);
      size_t length = script.Byte();
      length |= static_cast<size_t>(script.Byte()) << 8;
      size_t given = script.Byte();
      given |= static_cast<size_t>(script.Byte()) << 8;
      given = std::min(given, script.size - script.at);
      std::vector<uint8_t> buffer(length, 0);
      for (size_t i = 0; given && i < length; ++i) buffer[i] = script.data[script.at + i % given];
      script.at += given;
      const ScsiResult r = drive.Execute(cdb.data(), cdb.size(), direction, buffer.empty() ? nullptr : buffer.data(),
                                         buffer.size(), 1000);
      if (r.residue > length || (r.ok && !r.sense.empty())) __builtin_trap();
    }
  }
  const vd::VirtualDisc disc = vd::VirtualDisc::Open(folder);
  if (!disc.HasDisc() || !disc.Error().empty()) __builtin_trap();
  if (disc.Info().state == vd::DiscState::Complete) {
    const auto sectors = fuzz::ReadFile(folder + vd::kSectorsFile);
    if (disc.Info().tracks.empty() || sectors.size() != static_cast<size_t>(disc.Info().leadout) * vd::kSectorBytes)
      __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::WorkDir();
  if (size > 0 && data[0] == kHostSide) {
    Script script{data, size, 1};
    RunHostSide(script);
    return 0;
  }
  if (size > 0 && data[0] == kCommandStream) {
    Script script{data, size, 1};
    RunCommands(script);
    return 0;
  }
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
  // The same answers to the engine's side.
  std::vector<uint8_t> host{kHostSide};
  host.insert(host.end(), s.begin(), s.end());
  seeds.push_back(host);
  // Every command refused, with sense.
  seeds.push_back({3, 0x05, 0x24, 0x00, 3, 0x02, 0x3A, 0x00, 7, 0x03, 0x11, 0x00});
  // Short answers that claim long ones.
  std::vector<uint8_t> t;
  for (int i = 0; i < 12; ++i) t.insert(t.end(), {0x04, 0xFF, 0xFF, 0x2A, 0x00});
  seeds.push_back(t);

  // Whole burns and what a writer asks around them, as command streams.
  auto command = [](std::vector<uint8_t>& s, std::vector<uint8_t> cdb, Direction direction, size_t length,
                    const std::vector<uint8_t>& data = {}) {
    s.push_back(static_cast<uint8_t>(cdb.size()));
    s.insert(s.end(), cdb.begin(), cdb.end());
    s.insert(s.end(), {static_cast<uint8_t>(direction), static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                       static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)});
    s.insert(s.end(), data.begin(), data.end());
  };
  for (auto block : {mmctest::Block::Audio, mmctest::Block::PackedPw, mmctest::Block::RawPw}) {
    for (bool test : {false, true}) {
      mmctest::BurnPlan plan;
      plan.block = block;
      plan.testWrite = test;
      plan.upc = "0123456789012";
      std::vector<uint8_t> sub(96 * 3);
      for (size_t i = 0; i < sub.size(); ++i) sub[i] = static_cast<uint8_t>(i % 24 == 0 ? 0x09 : i);
      plan.tracks.push_back({0, std::vector<uint8_t>(2352 * 3, 0x11), block == mmctest::Block::Audio ? std::vector<uint8_t>{} : sub, 0});
      plan.tracks.push_back({2, std::vector<uint8_t>(2352 * 4, 0x22), {}, 0});
      if (block == mmctest::Block::Audio && !test) {
        plan.titles = {"Album", "Song One", "Song Two"};
        plan.performers = {"Band", "\t"};
      }
      std::vector<uint8_t> s{kCommandStream};
      const auto params = mmctest::WriteParameters(block, test);
      command(s, {0x46, 0, 0, 0, 0, 0, 0, 0x02, 0, 0}, Direction::In, 512);
      command(s, {0x43, 0, 4, 0, 0, 0, 0, 0, 28, 0}, Direction::In, 28);
      command(s, {0x52, 1, 0, 0, 0, 0xFF, 0, 0, 36, 0}, Direction::In, 36);
      command(s, {0x55, 0x10, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(params.size()), 0}, Direction::Out, params.size(), params);
      command(s, {0x5A, 0x08, 0x05, 0, 0, 0, 0, 0, 64, 0}, Direction::In, 64);
      const auto cue = mmctest::CueSheet(plan);
      command(s, {0x5D, 0, 0, 0, 0, 0, 0, 0, static_cast<uint8_t>(cue.size()), 0}, Direction::Out, cue.size(), cue);
      if (mmctest::HasCdText(plan)) {
        // The lead-in from the ATIP's start, in commands that each begin a round of the packs, so
        // that one round of symbols repeated fills them.
        const size_t round = mmctest::CdTextPacks(plan).size();
        const auto symbols = mmctest::CdTextLeadIn(plan, static_cast<uint32_t>(round));
        const std::vector<uint8_t> once(symbols.begin(), symbols.begin() + static_cast<std::ptrdiff_t>(round * 24));
        const int64_t per = static_cast<int64_t>(round * (600 / round));
        for (int64_t lba = platform::scsi::kLeadInStart; lba < -150; lba += per) {
          const auto n = static_cast<uint32_t>(std::min<int64_t>(per, -150 - lba));
          const auto a = static_cast<uint32_t>(static_cast<int32_t>(lba));
          command(s, {0x2A, 0, static_cast<uint8_t>(a >> 24), static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
                      static_cast<uint8_t>(a), 0, static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n), 0},
                  Direction::Out, n * 96, once);
        }
      }
      const auto session = mmctest::SessionData(plan);
      const size_t bytes = mmctest::BlockBytes(block);
      for (size_t at = 0; at < session.size(); at += 25 * bytes) {
        const size_t n = std::min<size_t>(25, (session.size() - at) / bytes);
        const uint32_t lba = static_cast<uint32_t>(static_cast<int32_t>(at / bytes) - 150);
        std::vector<uint8_t> part(session.begin() + static_cast<std::ptrdiff_t>(at),
                                  session.begin() + static_cast<std::ptrdiff_t>(at + n * bytes));
        // The silent pre-gap goes as one repeated byte.
        if (std::all_of(part.begin(), part.end(), [](uint8_t b) { return b == 0; })) part.assign(1, 0);
        command(s, {0x2A, 0, static_cast<uint8_t>(lba >> 24), static_cast<uint8_t>(lba >> 16), static_cast<uint8_t>(lba >> 8),
                    static_cast<uint8_t>(lba), 0, 0, static_cast<uint8_t>(n), 0},
                Direction::Out, n * bytes, part);
      }
      command(s, {0x35, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Direction::None, 0);
      command(s, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, Direction::In, 34);
      command(s, {0x43, 0, 0, 0, 0, 0, 0, 0x03, 0x24, 0}, Direction::In, 804);
      command(s, {0xBE, 0, 0, 0, 0, 0, 0, 0, 2, 0xF8, 0x01, 0}, Direction::In, 2 * 2448);
      command(s, {0x03, 0, 0, 0, 18, 0}, Direction::In, 18);
      command(s, {0x1E, 0, 0, 0, 1, 0}, Direction::None, 0);
      command(s, {0x1B, 0, 0, 0, 2, 0}, Direction::None, 0);
      command(s, {0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Direction::None, 0);
      seeds.push_back(s);
    }
  }
  // A burn stopped part-way.
  std::vector<uint8_t> stopped(seeds.back().begin(), seeds.back().begin() + static_cast<std::ptrdiff_t>(seeds.back().size() / 2));
  seeds.push_back(stopped);
  return seeds;
}

}  // namespace fuzz
