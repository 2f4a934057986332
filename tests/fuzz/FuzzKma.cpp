// Files of the KMA family of any content, through every reader of the family: the header readers
// of the song library and the utility object, the song loader's chunk split and header strip,
// the marker split, and the track files of a disc write. Nothing made from a file is larger than
// the file holds, and the texts read come back as UTF-8.
#include <sys/stat.h>

#include <filesystem>

#include "discops/TrackFiles.h"
#include "library/SongFiles.h"
#include "platform/text/TextCodec.h"
#include "playback/songs/ContainerSplit.h"
#include "platform/kma/KmaFile.h"
#include "playback/songs/SongLoader.h"
#include "shell/Util.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/fuzz/Fuzz.h"
#include "tests/fuzz/FuzzUi.h"

namespace {

uint64_t SizeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

void Utf8OrTrap(const std::string& text) {
  if (!textcodec::IsValidUtf8(text)) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InstallSilentUi();
  std::vector<uint8_t> bytes(data, data + size);
  // The audio kind is decoded through the audio player, which the media harness covers.
  if (bytes.size() > 169 && bytes[165] == 0x40 && bytes[169] == kma::kHdAud) bytes[169] = kma::kHdCdg;
  const std::string dir = fuzz::FreshFolder("kma"), temp = dir + "temp/";
  ::mkdir(temp.c_str(), 0700);
  const std::string song = dir + "song.kma";
  if (!fuzz::WriteFile(song, bytes.data(), bytes.size())) return 0;
  const uint64_t body = size > kma::kHeaderBytes ? size - kma::kHeaderBytes : 0;

  for (kma::Texts texts : {kma::Texts::Cp1252, kma::Texts::KeepUtf8}) {
    if (auto h = kma::ReadHeader(song, texts)) {
      Utf8OrTrap(h->artist);
      Utf8OrTrap(h->title);
      Utf8OrTrap(h->duration);
    }
  }
  {
    std::string artist, title, time;
    if (songfiles::GetSongFileInfo(song, 0, artist, title, time) == 1) {
      Utf8OrTrap(artist);
      Utf8OrTrap(title);
      Utf8OrTrap(time);
    }
  }
  const int seconds = GetUtil()->GetSongDuration(song);
  if (seconds < 0 || seconds > 24 * 3600) __builtin_trap();

  {
    CSongLoader loader;
    if (loader.Load(song, dir + "split.dat", 0) == 1 &&
        (loader.GetCdgSize() > body || SizeOf(dir + "split.dat") > body))
      __builtin_trap();
    loader.FreeBuffers();
  }
  {
    CSongLoader loader;
    loader.SetHeaderStripMode(true);
    if (loader.Load(song, dir + "strip.dat", 0) == 1 && SizeOf(dir + "strip.dat") != body) __builtin_trap();
  }
  if (containers::SplitAtMarker(song, dir + "m.mp3", dir + "m.cdg") &&
      SizeOf(dir + "m.mp3") + SizeOf(dir + "m.cdg") > body)
    __builtin_trap();

  std::string track, error;
  const int kind = bytes.size() >= kma::kHeaderBytes ? kma::KindOf(bytes.data()) : kma::kChunkContainer;
  if (trackfiles::MakeTrackFile(song, 0, temp, nullptr, &track, &error)) {
    if (track.rfind(temp, 0) != 0) __builtin_trap();
    // An archive inside unpacks to more than it takes; every other kind is split, never grown.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(temp, ec))
      if (kind != kma::kHdZip && SizeOf(e.path().string()) > body) __builtin_trap();
  } else if (error.empty()) {
    __builtin_trap();  // a failure without a reason is reported as a cancel
  }
  return 0;
}

namespace fuzz {

std::vector<std::vector<uint8_t>> Seeds() {
  std::vector<uint8_t> audio(40000), cdg = songfix::TickingCdg(2.0);
  for (size_t i = 0; i < audio.size(); ++i) audio[i] = static_cast<uint8_t>(i * 2654435761u >> 11);
  std::vector<std::vector<uint8_t>> seeds;
  seeds.push_back(songfix::ChunkContainer(audio, cdg));
  seeds.push_back(songfix::ChunkContainer({audio.begin(), audio.begin() + 100}, {}));
  for (int kind : {3, 4, 5}) seeds.push_back(songfix::HdFile(kind, songfix::MarkerBody(audio, cdg)));
  seeds.push_back(songfix::HdFile(3, audio));
  // An archive behind the header.
  const std::string zip = FreshFolder("seeds") + "a.zip";
  if (songfix::WriteZip(zip, {{"a.mp3", audio}, {"a.cdg", cdg}})) seeds.push_back(songfix::HdFile(6, ReadFile(zip)));
  // Counts and texts past what the file holds.
  songfix::HeaderFields f;
  f.kindMarker = 0;
  f.audioCount = "99999999";
  f.cdgCount = "  123456";
  f.duration = "999999999";
  f.artist = "M\xC3\xBCller \xE2\x82\xAC";
  f.title = std::string(64, '\xE9');
  auto big = songfix::Header(f);
  big.resize(266, 0x55);
  seeds.push_back(big);
  return seeds;
}

}  // namespace fuzz
