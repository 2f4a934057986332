// MP3+G archives of any content: the check of the central directory and the unpacking of the
// pair. What is unpacked is the pair the check chose, under the names asked for, within the sizes
// a song can have; a failed unpacking leaves nothing behind, and no member name decides where
// anything is written.
#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "playback/songs/Mp3gZip.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/fixtures/pcm/PcmFixtures.h"
#include "tests/fuzz/Fuzz.h"
#include "tests/fuzz/FuzzUi.h"

namespace {

size_t Entries(const std::string& folder) {
  std::error_code ec;
  size_t n = 0;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InstallSilentUi();
  const std::string dir = fuzz::FreshFolder("zip");
  const std::string zip = dir + "song.zip", out = dir + "out/";
  ::mkdir(out.c_str(), 0700);
  if (!fuzz::WriteFile(zip, data, size)) return 0;

  const Mp3gZipScan scan = ScanMp3gZip(zip);
  if (scan.ok == !scan.error.empty()) __builtin_trap();
  // What the audio is, read without unpacking anything: known for every archive the scan takes,
  // a WAV's length within a song's.
  const std::optional<Mp3gZipAudio> peeked = PeekMp3gZipAudio(zip);
  if (peeked.has_value() != scan.ok || Entries(out) != 0) __builtin_trap();
  if (peeked && (peeked->wavSeconds < 0 || peeked->wavSeconds > 100 * 60 ||
                 (peeked->extension != ".wav" && peeked->wavSeconds != 0)))
    __builtin_trap();
  std::string audio = out + "temp.mp3", cdg;
  const bool opened = OpenMp3gZip(zip, audio, cdg, true);
  if (opened) {
    if (!scan.ok || audio.rfind(out, 0) != 0 || cdg != audio.substr(0, audio.rfind('.')) + ".cdg") __builtin_trap();
    struct stat a {}, c {};
    if (::stat(audio.c_str(), &a) != 0 || ::stat(cdg.c_str(), &c) != 0 || Entries(out) != 2) __builtin_trap();
    // A song is at most 100 minutes long.
    if (static_cast<uint64_t>(c.st_size) > 100ull * 60 * 7200 ||
        static_cast<uint64_t>(a.st_size) > 100ull * 60 * 176400)
      __builtin_trap();
  } else if (Entries(out) != 0) {
    __builtin_trap();
  }
  // The folder holds the archive and the output folder, whatever the members were called.
  if (Entries(dir) != 2) __builtin_trap();
  return 0;
}

namespace fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
  const std::string dir = FreshFolder("seeds");
  std::vector<uint8_t> noise(3000);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 2654435761u >> 13);
  const auto cdg = songfix::TickingCdg(0.5);
  using songfix::Member;
  const std::vector<std::vector<Member>> archives = {
      {{"Artist - Title.mp3", noise}, {"Artist - Title.cdg", cdg}},
      {{"x.WAV", noise}, {"x.CDG", cdg}, {"readme.txt", Bytes("hello")}},
      {{"w.wav", fixtures::pcm::PcmWav(noise)}, {"w.cdg", cdg}},
      {{std::string(1100, 'n') + ".wma", noise}, {"../" + std::string(300, 'c') + ".cdg", cdg}},
      {{"a.mp3", noise}, {"a.cdg", cdg}, {"b.cdg", cdg}},
      {{"link.mp3", Bytes("/etc/passwd"), true}, {"link.cdg", cdg}},
      {{"one.mp3", noise}},
  };
  std::vector<std::vector<uint8_t>> seeds;
  int n = 0;
  for (const auto& members : archives) {
    const std::string path = dir + std::to_string(n++) + ".zip";
    if (songfix::WriteZip(path, members, n == 2 ? std::string(200, 'C') : "")) seeds.push_back(ReadFile(path));
  }
  return seeds;
}

}  // namespace fuzz
