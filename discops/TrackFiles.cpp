/*
 * Turns one write-list song into a file the disc write can use. MakeTrackFile goes by the last
 * four characters of the path. A ".bin" is split into PCM WAV and CDG subcode, a ".kma" is
 * unpacked according to its header kind, and a ".zip" goes through OpenMp3gZip; any other existing
 * file is used unchanged. The outputs go into the temp folder, named by TrackBase or by numbered
 * tmpfil/zipfile patterns, and both kinds of name carry position + 1. RemoveTrackFiles deletes
 * that whole set after a failure. The raw-sector split checks the abort event between blocks.
 */
#include "discops/TrackFiles.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "platform/fs/Fs.h"
#include "platform/sync/Event.h"
#include "playback/AudioPlay.h"
#include "playback/ContainerSplit.h"
#include "platform/kma/KmaFile.h"
#include "playback/Mp3gZip.h"
#include "playback/PcmFormat.h"
#include "platform/cd/RawSectorSplitter.h"

namespace media = platform::media;

namespace trackfiles {

namespace {

// Reads and the splitter's batches both use blocks of this many raw sectors.
constexpr int kBlockSectors = 13;
constexpr size_t kBlockBytes = kBlockSectors * pcm::kRawSectorBytes;  // 31824
// A decode of a song to PCM must end within this time, else the write stops.
constexpr auto kDecodeDeadline = std::chrono::minutes(10);

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

File Open(const std::string& path, const char* mode) { return File(std::fopen(path.c_str(), mode)); }

// A null event never aborts; Wait(0) only polls it.
bool Aborted(platform::Event* abort) { return abort && abort->Wait(0); }

std::string LowerTail(const std::string& path) {
  // The last four characters, lowercased: "Song.BIN" gives ".bin". A shorter path is taken whole.
  std::string tail = path.size() >= 4 ? path.substr(path.size() - 4) : path;
  for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return tail;
}

bool Close(File& f) {
  // Released first so the unique_ptr does not close the file again. False on a null file or a
  // failed fclose, which is where buffered write errors show.
  FILE* raw = f.release();
  return raw && std::fclose(raw) == 0;
}

struct BinOutputs {
  FILE* wav;
  FILE* cdg;
  bool ok = true;
};

int WriteBatch(uint8_t* audio, int audioBytes, const uint8_t* subcode, int subcodeBytes, int, void* user) {
  auto* out = static_cast<BinOutputs*>(user);
  // A short write on either file makes ok false for good, and the 0 returned tells the splitter to
  // stop.
  if (std::fwrite(audio, 1, static_cast<size_t>(audioBytes), out->wav) != static_cast<size_t>(audioBytes) ||
      std::fwrite(subcode, 1, static_cast<size_t>(subcodeBytes), out->cdg) != static_cast<size_t>(subcodeBytes))
    out->ok = false;
  return out->ok ? 1 : 0;
}

// Puts the CD-audio header over the first 44 bytes of a file of PCM.
bool WriteHeaderOver(FILE* wav) {
  if (std::fflush(wav) != 0 || std::fseek(wav, 0, SEEK_END) != 0) return false;
  const long size = std::ftell(wav);
  if (size < pcm::kWavHeaderBytes) return false;
  // Only whole frames are counted. With 4-byte frames, a 54-byte file gives 2 frames and a header
  // for 8 bytes; the odd bytes stay in the file uncounted.
  const uint32_t frames = static_cast<uint32_t>((size - pcm::kWavHeaderBytes) / pcm::kFrameBytes);
  const auto header = pcm::CdWavHeader(frames * pcm::kFrameBytes);
  return std::fseek(wav, 0, SEEK_SET) == 0 && std::fwrite(header.data(), 1, header.size(), wav) == header.size();
}

bool FromRawSectors(const std::string& song, const std::string& wavPath, const std::string& cdgPath,
                    platform::Event* abort, bool* aborted) {
  // The WAV is opened for update so that its header can later be written over the reserved bytes.
  File in = Open(song, "rb"), wav = Open(wavPath, "w+b"), cdg = Open(cdgPath, "wb");
  if (!in || !wav || !cdg) return false;
  // Zero bytes keep the header's room until WriteHeaderOver fills it in.
  const uint8_t reserved[pcm::kWavHeaderBytes] = {};
  if (std::fwrite(reserved, 1, sizeof reserved, wav.get()) != sizeof reserved) return false;
  BinOutputs out{wav.get(), cdg.get()};
  CRawSectorSplitter splitter;
  if (!splitter.SetCallback(&WriteBatch, kBlockSectors, kBlockSectors, &out)) return false;
  std::vector<uint8_t> block(kBlockBytes);
  for (;;) {
    if (Aborted(abort)) {
      *aborted = true;
      return false;
    }
    const size_t got = std::fread(block.data(), 1, block.size(), in.get());
    if (got == 0) break;
    if (!splitter.Feed(block.data(), static_cast<int>(got))) return false;
  }
  // out.ok is checked after Finish, so a failed write in any batch, the last one included, counts.
  if (std::ferror(in.get()) || !splitter.Finish() || !out.ok) return false;
  return WriteHeaderOver(wav.get()) && Close(wav) && Close(cdg);
}

bool CopyFrom(FILE* in, FILE* out) {
  std::vector<uint8_t> block(kBlockBytes);
  size_t got;
  while ((got = std::fread(block.data(), 1, block.size(), in)) > 0)
    if (std::fwrite(block.data(), 1, got, out) != got) return false;
  // ferror tells a read error apart from reaching the end of the file.
  return !std::ferror(in);
}

// The audio of a container holding a compressed song, decoded to CD PCM behind a header.
bool DecodeToWav(const std::string& wavPath, std::string* error) {
  // The decode writes to wavPath + ".dat", and wavPath is then rewritten from it. The player lives
  // in this block, so it is destroyed before the .dat is opened.
  const std::string dat = wavPath + ".dat";
  {
    CAudioPlay player;
    platform::Event status(platform::Event::Reset::Auto);
    if (media::FAILED(player.Init())) return false;
    player.SetStatusEvent(&status);
    player.SetWaveOutMutex(CAudioPlay::WaveOutMutex("WriteDiscWaveOutMutex"));
    player.SetKeepMusicCopy(false);
    if (media::FAILED(player.Play(wavPath, &dat))) {
      *error = player.GetLastErrorText();
      return false;
    }
    // Polls every 50 ms until the decode is no longer pending, the stream ends, or ten minutes
    // pass. A timeout leaves the result pending, which fails the S_OK check below.
    const auto until = std::chrono::steady_clock::now() + kDecodeDeadline;
    while (player.GetDecodeResult() == media::E_PENDING && !player.IsEndOfStream() &&
           std::chrono::steady_clock::now() < until)
      status.Wait(50);
    player.StopReader(true);
    if (player.GetDecodeResult() != media::S_OK) {
      *error = player.GetDecodeErrorText();
      // The partial .dat of a failed decode is removed.
      std::remove(dat.c_str());
      return false;
    }
  }
  File in = Open(dat, "rb"), wav = Open(wavPath, "wb");
  const auto size = platform::fs::FileSize(dat);
  if (!in || !wav || !size || *size < static_cast<uint64_t>(pcm::kWavHeaderBytes)) return false;
  // The .dat's own header is dropped and a new one written for its body: a .dat of 44 + N bytes
  // gets a header for N bytes.
  const auto header = pcm::CdWavHeader(static_cast<uint32_t>(*size - pcm::kWavHeaderBytes));
  if (std::fwrite(header.data(), 1, header.size(), wav.get()) != header.size()) return false;
  if (std::fseek(in.get(), pcm::kWavHeaderBytes, SEEK_SET) != 0 || !CopyFrom(in.get(), wav.get())) return false;
  return Close(wav);
}

bool FromContainer(const std::string& song, const std::string& base, int position, const std::string& temp,
                   std::string* trackFile, std::string* error) {
  const auto header = kma::ReadHeader(song);
  if (!header) return false;
  const int kind = header->kind;
  // MP3+G and zip kinds give ".mp3", the audio kind ".wav", and every other kind ".wma".
  const std::string ext = kind == kma::kHdMp3g || kind == kma::kHdZip ? ".mp3" : kind == kma::kHdAud ? ".wav" : ".wma";
  std::string audio = base + ext;
  const std::string cdg = base + ".cdg";
  switch (kind) {
    case kma::kHdCdg:
    case kma::kHdBin:
    case kma::kHdMp3g:
      if (!containers::SplitAtMarker(song, audio, cdg)) return false;
      break;
    case kma::kHdZip: {
      char name[32];
      // Position 0 gives "zipfile01.zzz"; the copy is removed whether or not the archive opens.
      std::snprintf(name, sizeof name, "zipfile%02d.zzz", position + 1);
      const std::string zip = temp + name;
      std::string cdgOut = cdg;
      const bool ok = containers::CopyBody(song, zip) && OpenMp3gZip(zip, audio, cdgOut, true);
      std::remove(zip.c_str());
      if (!ok) return false;
      break;
    }
    case kma::kHdAud: {
      File in = Open(song, "rb"), out = Open(audio, "wb");
      // The body after the container header is copied out as the audio file and then decoded into
      // a WAV under the same name. The ".cdg" beside it holds a single zero byte.
      if (!in || !out || std::fseek(in.get(), kma::kHeaderBytes, SEEK_SET) != 0 || !CopyFrom(in.get(), out.get()) ||
          !Close(out))
        return false;
      if (!DecodeToWav(audio, error)) return false;
      File c = Open(cdg, "wb");
      const uint8_t zero = 0;
      if (!c || std::fwrite(&zero, 1, 1, c.get()) != 1 || !Close(c)) return false;
      break;
    }
    default: {
      // The counts come from the file: no count may ask for more than the file holds.
      const auto fileBytes = platform::fs::FileSize(song);
      // A file size that cannot be read bounds the counts by 0.
      const kma::Counts counts = kma::BoundedCounts(*header, fileBytes.value_or(0));
      File in = Open(song, "rb"), out = Open(audio, "wb");
      if (!in || !out || std::fseek(in.get(), kma::kHeaderBytes, SEEK_SET) != 0) return false;
      // A zeroed buffer of counts.cdg bytes that SplitChunks fills with the subcode packs.
      std::vector<uint8_t> packs(counts.cdg, 0);
      if (!kma::SplitChunks(in.get(), out.get(), counts.audio, counts.cdg, packs.data()) || !Close(out))
        return false;
      if (platform::fs::FileSize(audio).value_or(0) == 0) {
        *error = "the container holds no audio";
        return false;
      }
      File c = Open(cdg, "wb");
      if (!c || std::fwrite(packs.data(), 1, packs.size(), c.get()) != packs.size() || !Close(c)) return false;
      break;
    }
  }
  *trackFile = audio;
  return true;
}

}  // namespace

std::string TrackBase(const std::string& song, int position, const std::string& temp) {
  // Only '/' separates folders. "/music/My Song.mp3" at position 2 with temp "/tmp/" gives
  // "/tmp/03-My Song".
  std::string name = song.substr(song.rfind('/') == std::string::npos ? 0 : song.rfind('/') + 1);
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) name.resize(dot);
  char prefix[16];
  std::snprintf(prefix, sizeof prefix, "%02d-", position + 1);
  return temp + prefix + name;
}

namespace {

std::string Numbered(const char* pattern, int position) {
  char name[32];
  // "tmpfil%02d.mp3" at position 0 gives "tmpfil01.mp3".
  std::snprintf(name, sizeof name, pattern, position + 1);
  return name;
}

}  // namespace

void RemoveTrackFiles(const std::string& song, int position, const std::string& temp) {
  const std::string base = TrackBase(song, position, temp);
  // Every name any song kind could make is removed, whatever this song's kind; a name with no file
  // fails quietly.
  for (const char* ext : {".wav", ".cdg", ".wma", ".mp3", ".wav.dat"}) std::remove((base + ext).c_str());
  for (const char* pattern : {"tmpfil%02d.mp3", "tmpfil%02d.cdg", "zipfile%02d.zzz"})
    std::remove((temp + Numbered(pattern, position)).c_str());
}

bool MakeTrackFile(const std::string& song, int position, const std::string& temp, platform::Event* abort,
                   std::string* trackFile, std::string* error, bool* noRoom) {
  error->clear();
  if (noRoom) *noRoom = false;
  const std::string tail = LowerTail(song);
  const std::string base = TrackBase(song, position, temp);
  bool aborted = false;
  bool ok;
  if (tail == ".bin") {
    ok = FromRawSectors(song, base + ".wav", base + ".cdg", abort, &aborted);
    if (ok) *trackFile = base + ".wav";
  } else if (tail == ".kma") {
    ok = FromContainer(song, base, position, temp, trackFile, error);
  } else if (tail == ".zip") {
    char name[32];
    std::snprintf(name, sizeof name, "tmpfil%02d", position + 1);
    // Position 4 gives tmpfil05.mp3 and tmpfil05.cdg.
    std::string audio = temp + name + ".mp3", cdg = temp + name + ".cdg";
    ok = OpenMp3gZip(song, audio, cdg, true);
    if (ok) *trackFile = audio;
  } else {
    // Used as it is: nothing is made, so nothing is removed.
    if (!platform::fs::FileExists(song)) {
      *error = "the file could not be read or converted";
      return false;
    }
    *trackFile = song;
    return true;
  }
  if (ok) return true;
  // Judged while the part made so far still takes its room; then it goes.
  const int writeError = errno;
  // Set only when the caller asked for it and the failure was not an abort.
  if (!aborted && noRoom) *noRoom = platform::fs::NoRoomLeft(writeError, temp);
  RemoveTrackFiles(song, position, temp);
  if (!aborted && error->empty()) *error = "the file could not be read or converted";
  // An abort always reports an empty reason, even if a step set one.
  if (aborted) error->clear();
  return false;
}

}  // namespace trackfiles
