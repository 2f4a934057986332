// Virtual disc folders of any content, through the emulated drive and the drive layer: disc.txt
// is either refused or read as a description that writes and reads back the same, and whatever
// the folder holds, every command the drive layer sends is answered and the layer's tables keep
// to a disc's bounds. A finished disc reads back with the tracks its description gives.
//
// Then a short burn through the emulated drive as a writer sends it: on a blank CD-R or CD-RW with
// room for it the burn succeeds and the disc reads back whole; on any other folder it is refused
// and the folder keeps a disc that reads.
//
// Input: two bytes of disc.txt length (little-endian), disc.txt, then sectors.bin; a disc.txt line
// "--errors--" starts the text of errors.txt.
#include "drives/DiscToc.h"
#include "platform/scsi/EmulatedMmcDrive.h"
#include "platform/vdisc/DiscInfo.h"
#include "platform/vdisc/VirtualDisc.h"
#include "tests/fixtures/DiscFixtures.h"
#include "tests/fuzz/Fuzz.h"
#include "tests/fuzz/FuzzDriveSupport.h"
#include "tests/platform/MmcTestWriter.h"

namespace vd = platform::vdisc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t textBytes = std::min<size_t>(data[0] | data[1] << 8, size - 2);
  std::string text(reinterpret_cast<const char*>(data + 2), textBytes), errors;
  if (const size_t at = text.find("--errors--"); at != std::string::npos) {
    errors = text.substr(at + 10);
    text.resize(at);
  }
  const std::string folder = fuzz::FreshFolder("disc");
  fuzz::WriteFile(folder + vd::kDiscInfoFile, text);
  fuzz::WriteFile(folder + vd::kSectorsFile, data + 2 + textBytes, size - 2 - textBytes);
  if (!errors.empty()) fuzz::WriteFile(folder + vd::kErrorsFile, errors);

  std::string error;
  const auto info = vd::ParseDiscInfo(text, &error);
  if (info) {
    const auto again = vd::ParseDiscInfo(vd::FormatDiscInfo(*info), &error);
    if (!again || !(*again == *info)) __builtin_trap();
    for (size_t i = 0; i < info->tracks.size(); ++i)
      if (info->TrackLength(i) == 0 || info->leadout > vd::kMaxDiscSectors) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();
  }

  const vd::VirtualDisc disc = vd::VirtualDisc::Open(folder);
  std::vector<uint8_t> sectors(4 * vd::kSectorBytes);
  disc.ReadSectors(0, 4, sectors.data());
  if (disc.Info().leadout >= 2) disc.ReadSectors(disc.Info().leadout - 2, 2, sectors.data());

  {
    fuzz::OneDrive drive([&] { return std::make_unique<platform::scsi::EmulatedMmcDrive>(folder); });
    fuzz::ExerciseDriveLayer();
  }
  // A finished disc is read with the tracks of its description.
  if (info && info->state == vd::DiscState::Complete && !info->tracks.empty()) {
    fuzz::OneDrive drive([&] { return std::make_unique<platform::scsi::EmulatedMmcDrive>(folder); });
    if (!EnumerateDrives() || !ReadToc(0, false, 0)) __builtin_trap();
    const DiscToc toc = GetDiscTocCopy();
    if (toc.entries != static_cast<int>(info->tracks.size())) __builtin_trap();
    for (size_t i = 0; i < info->tracks.size(); ++i)
      if (toc.block.start[i] != static_cast<int>(info->tracks[i].lba)) __builtin_trap();
    if (toc.block.start[toc.entries] != static_cast<int>(info->leadout)) __builtin_trap();
  }

  mmctest::BurnPlan plan;
  plan.block = mmctest::Block::PackedPw;
  plan.tracks.push_back({0, std::vector<uint8_t>(2352 * 2, 0x5A), std::vector<uint8_t>(96 * 2, 0x09), 0});
  plan.tracks.push_back({1, std::vector<uint8_t>(2352 * 2, 0xA5), {}, 0});
  const bool writable = info && info->state == vd::DiscState::Blank &&
                        (info->medium == vd::Medium::CdR || info->medium == vd::Medium::CdRw) && info->Capacity() >= 5;
  const bool burnt = [&] {
    platform::scsi::EmulatedMmcDrive drive(folder);
    return mmctest::Burner(drive, plan).Run().ok;
  }();
  if (burnt != writable) __builtin_trap();
  const vd::VirtualDisc after = vd::VirtualDisc::Open(folder);
  if (burnt && (after.Info().state != vd::DiscState::Complete || after.Info().leadout != 5)) __builtin_trap();
  return 0;
}

namespace fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
  auto seed = [](const std::string& text, const std::vector<uint8_t>& sectors) {
    std::vector<uint8_t> s{static_cast<uint8_t>(text.size()), static_cast<uint8_t>(text.size() >> 8)};
    s.insert(s.end(), text.begin(), text.end());
    s.insert(s.end(), sectors.begin(), sectors.end());
    return s;
  };
  // A karaoke disc of the tests' own encoder: two short tracks, the second with graphics.
  std::vector<std::vector<uint8_t>> seeds;
  discfix::FixtureDisc fixture;
  std::vector<uint8_t> audio(2352 * 20), cdg(96 * 20);
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i * 7);
  for (size_t i = 0; i < cdg.size(); ++i) cdg[i] = static_cast<uint8_t>(i % 24 == 0 ? 0x09 : i % 64);
  fixture.tracks.push_back({audio, {}, 0, 0});
  fixture.tracks.push_back({audio, cdg, 5, 0});
  fixture.unreadable = {{30, 2}};
  const std::string folder = FreshFolder("seed-disc");
  if (discfix::WriteFixtureDisc(folder, fixture)) {
    std::string text;
    const auto d = ReadFile(folder + "disc.txt"), e = ReadFile(folder + "errors.txt");
    text.assign(d.begin(), d.end());
    text += "--errors--" + std::string(e.begin(), e.end());
    seeds.push_back(seed(text, ReadFile(folder + "sectors.bin")));
  }
  seeds.push_back(seed("melodane-virtual-disc 1\nstate blank\nmedium cd-rw\n", {}));
  seeds.push_back(seed("melodane-virtual-disc 1\nstate complete\nmedium cd-r\ntrack 1 0 0\ntrack 2 100 4\n"
                       "leadout 449999\nupc 0123456789012\nisrc 1 USABC1234567\ntitle T\nperformer P\n"
                       "track-title 2 Two\ntrack-performer 1 One\n",
                       std::vector<uint8_t>(2448 * 3, 0x41)));
  seeds.push_back(seed("melodane-virtual-disc 1\nstate none\n", {}));
  return seeds;
}

}  // namespace fuzz
