/*
 * Splits a KMA song body, everything after its header, into two files: the bytes before a marker
 * go to the audio file and the bytes after it go to the CD+G file. The marker itself is written to
 * neither. The body is read in 32 KB blocks through a window that carries a marker's length minus
 * one byte over to the next block, so a marker split across two blocks is still found. CopyBody
 * instead copies the whole body to one file.
 */
#include "playback/ContainerSplit.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/kma/KmaFile.h"

namespace containers {

namespace {

constexpr size_t kBlockBytes = 32768;

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// An empty write succeeds without calling fwrite.
bool Write(FILE* f, const uint8_t* data, size_t n) { return n == 0 || std::fwrite(data, 1, n, f) == n; }

bool CopyRest(FILE* in, FILE* out) {
  std::vector<uint8_t> block(kBlockBytes);
  size_t got;
  while ((got = std::fread(block.data(), 1, block.size(), in)) > 0) {
    if (!Write(out, block.data(), got)) return false;
  }
  // The read loop stops on both end of file and error; ferror tells the two apart.
  return !std::ferror(in);
}

// Offset of the last marker that lies whole in data, or -1.
long LastMarker(const uint8_t* data, size_t n) {
  // A window shorter than the marker cannot hold one.
  if (n < kma::kMarkerBytes) return -1;
  // Scans backward so the last marker in the window wins; with n = 10 and a 4-byte marker, i runs
  // from 7 down to 0.
  for (size_t i = n - kma::kMarkerBytes + 1; i-- > 0;) {
    if (std::memcmp(data + i, kma::kMarker, kma::kMarkerBytes) == 0) return static_cast<long>(i);
  }
  return -1;
}

}  // namespace

bool SplitAtMarker(const std::string& songPath, const std::string& audioPath, const std::string& cdgPath) {
  File in(std::fopen(songPath.c_str(), "rb"));
  File audio(std::fopen(audioPath.c_str(), "wb"));
  File cdg(std::fopen(cdgPath.c_str(), "wb"));
  // Any file already opened is closed by File on return, and an output opened with "wb" is already
  // emptied.
  if (!in || !audio || !cdg) return false;
  if (std::fseek(in.get(), static_cast<long>(kma::kHeaderBytes), SEEK_SET) != 0) return false;

  // The last bytes of a block wait for the next one: a marker may start in one block and end in
  // the next.
  constexpr size_t kCarry = kma::kMarkerBytes - 1;
  std::vector<uint8_t> window(kCarry + kBlockBytes);
  size_t held = 0;
  bool found = false;
  while (!found) {
    const size_t got = std::fread(window.data() + held, 1, kBlockBytes, in.get());
    if (got == 0) break;
    const size_t n = held + got;
    const long at = LastMarker(window.data(), n);
    // The split falls at the last marker of the first window that holds any marker; later markers
    // go to the CD+G file unsplit.
    if (at >= 0) {
      if (!Write(audio.get(), window.data(), static_cast<size_t>(at))) return false;
      const size_t after = static_cast<size_t>(at) + kma::kMarkerBytes;
      if (!Write(cdg.get(), window.data() + after, n - after)) return false;
      found = true;
      break;
    }
    // With a 4-byte marker, up to 3 tail bytes are held back, since a marker could begin there;
    // all other bytes go to audio.
    const size_t keep = n < kCarry ? n : kCarry;
    if (!Write(audio.get(), window.data(), n - keep)) return false;
    std::memmove(window.data(), window.data() + n - keep, keep);
    held = keep;
  }
  // Set after a read error, as opposed to a plain end of file.
  if (std::ferror(in.get())) return false;
  if (found) {
    if (!CopyRest(in.get(), cdg.get())) return false;
  } else if (!Write(audio.get(), window.data(), held)) {
    return false;
  }
  // Each file is released and closed by hand so that a failed close, which may lose buffered data,
  // makes the split fail.
  const bool audioOk = std::fclose(audio.release()) == 0;
  const bool cdgOk = std::fclose(cdg.release()) == 0;
  return audioOk && cdgOk;
}

bool CopyBody(const std::string& songPath, const std::string& zipPath) {
  File in(std::fopen(songPath.c_str(), "rb"));
  if (!in) return false;
  File out(std::fopen(zipPath.c_str(), "wb"));
  // The output is created only after the input opens, unlike SplitAtMarker.
  if (!out) return false;
  if (std::fseek(in.get(), static_cast<long>(kma::kHeaderBytes), SEEK_SET) != 0) return false;
  if (!CopyRest(in.get(), out.get())) return false;
  return std::fclose(out.release()) == 0;
}

}  // namespace containers
