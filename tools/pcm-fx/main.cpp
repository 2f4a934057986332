// pcm-fx IN.wav OUT.wav [--vocal] [--key K]
// Runs a WAV file through the vocal remover and the pitch shifter the way the CD+G engine does
// (30576-byte buffers, vocal removal first) and writes the result as a WAV file of the same length.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "playback/PcmFormat.h"
#include "playback/PitchShifter.h"
#include "playback/RiffWaveReader.h"
#include "playback/VocalDsp.h"

namespace {

constexpr uint32_t kChunkBytes = 30576;  // 13 sectors of CD audio

int Usage() {
  std::fprintf(stderr, "usage: pcm-fx IN.wav OUT.wav [--vocal] [--key K]   (K from -5 to 5)\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string in, out;
  bool vocal = false;
  bool haveKey = false;
  int key = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--vocal") {
      vocal = true;
    } else if (a == "--key") {
      if (i + 1 >= argc) return Usage();
      char* end = nullptr;
      errno = 0;
      const long k = std::strtol(argv[++i], &end, 10);
      if (errno || !end || *end || end == argv[i] || k < -5 || k > 5) {
        std::fprintf(stderr, "pcm-fx: the key must be a whole number from -5 to 5\n");
        return 2;
      }
      key = static_cast<int>(k);
      haveKey = true;
    } else if (!a.empty() && a[0] == '-' && a != "-") {
      return Usage();
    } else if (in.empty()) {
      in = a;
    } else if (out.empty()) {
      out = a;
    } else {
      return Usage();
    }
  }
  if (in.empty() || out.empty()) return Usage();

  struct stat inStat {}, outStat {};
  if (stat(in.c_str(), &inStat) == 0 && stat(out.c_str(), &outStat) == 0 &&
      inStat.st_dev == outStat.st_dev && inStat.st_ino == outStat.st_ino) {
    std::fprintf(stderr, "pcm-fx: the output would overwrite the input\n");
    return 2;
  }

  CRiffWaveReader reader;
  if (reader.Open(in) != S_OK) {
    std::fprintf(stderr, "pcm-fx: %s\n", reader.GetErrorText().c_str());
    return 1;
  }
  const uint32_t dataBytes = reader.GetDataSize();

  VocalDspParams vocalParams;
  PitchShifter shifter;
  if (haveKey && key != 0 && !PitchShiftInit(&shifter, pcm::kSampleRate, key, 0)) {
    std::fprintf(stderr, "pcm-fx: the pitch shifter cannot be set up for key %d\n", key);
    return 1;
  }

  std::FILE* f = std::fopen(out.c_str(), "wbe");
  if (!f) {
    std::fprintf(stderr, "pcm-fx: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
    return 1;
  }
  bool ok = true;
  const auto header = pcm::CdWavHeader(dataBytes);
  ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();

  std::vector<uint8_t> chunk(kChunkBytes);
  uint32_t written = 0;
  int startOffset = 0, startFlag = 0;
  while (ok) {
    uint32_t got = 0;
    if (reader.Read(kChunkBytes, chunk.data(), &got) != S_OK) {
      std::fprintf(stderr, "pcm-fx: %s\n", reader.GetErrorText().c_str());
      ok = false;
      break;
    }
    if (got == 0) break;
    // The effects see whole frames; a stray byte at the very end passes through as it is.
    const int whole = static_cast<int>(got - got % pcm::kFrameBytes);
    if (vocal) VocalDspBuffer(chunk.data(), whole, &vocalParams);
    if (haveKey && key != 0)
      PitchShiftProcess(&shifter, whole, pcm::kChannels, pcm::kBytesPerSample, &startOffset, 0,
                        chunk.data(), nullptr, &startFlag, 1);
    ok = std::fwrite(chunk.data(), 1, got, f) == got;
    written += got;
  }
  if (ok && (dataBytes & 1u)) ok = std::fputc(0, f) != EOF;
  if (ok && written != dataBytes) {
    std::fprintf(stderr, "pcm-fx: %s ended after %u of %u data bytes\n", in.c_str(), written,
                 dataBytes);
    ok = false;
  }
  if (std::fclose(f) != 0) ok = false;
  if (!ok) {
    std::fprintf(stderr, "pcm-fx: writing %s failed\n", out.c_str());
    std::remove(out.c_str());
    return 1;
  }
  return 0;
}
