// pcm-fx IN.wav OUT.wav [--vocal] [--key K] | --help
// Runs a WAV file through the vocal remover and the pitch shifter the way the CD+G engine does
// (30576-byte buffers, vocal removal first) and writes the result as a WAV file of the same length.
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/fs/Fs.h"
#include "platform/wav/RiffWaveReader.h"
#include "playback/HResult.h"
#include "playback/PcmFormat.h"
#include "playback/PitchShifter.h"
#include "playback/VocalDsp.h"

namespace {

// Each read asks for this many bytes, and no processed buffer is ever larger than this.
constexpr uint32_t kChunkBytes = 30576;  // 13 sectors of CD audio

const char kUsage[] = "usage: pcm-fx IN.wav OUT.wav [--vocal] [--key K]   (K from -5 to 5)\n";

// Exit status 2 marks a usage error, which keeps it apart from status 1 for failures while
// running.
int Usage() {
  std::fprintf(stderr, "%s", kUsage);
  return 2;
}

int Help() {
  std::printf("%s\n"
              "Runs a WAV file of CD audio (44100 Hz, 16-bit stereo PCM) through the vocal remover\n"
              "and the pitch shifter, in 30576-byte buffers as the CD+G engine plays them, and\n"
              "writes the result to OUT.wav with the same length.\n\n"
              "  --vocal   remove the vocals (the centre of the stereo picture)\n"
              "  --key K   shift the pitch by K half-tones, from -5 to 5\n\n"
              "OUT.wav is written only when everything was written; an existing OUT.wav stays as it\n"
              "was when anything fails.\n",
              kUsage);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string in, out;
  bool vocal = false;
  bool haveKey = false;
  int key = 0;
  // The help options are looked for before anything else is parsed, so `--help` wins even when
  // other arguments are bad.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return Help();
  // Beyond a file-size limit a write fails with a reason instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--vocal") {
      vocal = true;
    } else if (a == "--key") {
      if (i + 1 >= argc) return Usage();
      char* end = nullptr;
      // `strtol` sets `errno` only on overflow, so it is cleared first. Without that, a stale
      // value would reject a valid key.
      errno = 0;
      const long k = std::strtol(argv[++i], &end, 10);
      // This rejects an empty value (`end == argv[i]`), trailing text such as "3x", overflow and
      // anything outside -5..5. For example, "+3" gives 3, while "6" and "-07x" are refused.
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
  // Device and inode are compared so that the same file reached by another path or a link is still
  // caught. When OUT does not exist yet, the second `stat` fails and the check is skipped.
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
  // With no key, or key 0, the shifter is never set up. The same condition guards its use in the
  // loop.
  if (haveKey && key != 0 && !PitchShiftInit(&shifter, pcm::kSampleRate, key, 0)) {
    std::fprintf(stderr, "pcm-fx: the pitch shifter cannot be set up for key %d\n", key);
    return 1;
  }

  platform::fs::ReplacingFile file;
  auto writeFailed = [&] {
    std::fprintf(stderr, "pcm-fx: cannot write %s: %s\n", out.c_str(), std::strerror(file.Error()));
    return 1;
  };
  // Every early return below happens before `Commit`, so no output is put in place on failure.
  if (!file.Open(out, 0644)) return writeFailed();
  // The header is built from the input's declared data size before any data is read. That is why a
  // short input is only caught after the loop.
  const auto header = pcm::CdWavHeader(dataBytes);
  if (!file.Write(header.data(), header.size())) return writeFailed();

  std::vector<uint8_t> chunk(kChunkBytes);
  uint32_t written = 0;
  // These are declared outside the loop so that what `PitchShiftProcess` stores through them
  // carries from one buffer into the next.
  int startOffset = 0, startFlag = 0;
  while (true) {
    uint32_t got = 0;
    if (reader.Read(kChunkBytes, chunk.data(), &got) != S_OK) {
      std::fprintf(stderr, "pcm-fx: %s\n", reader.GetErrorText().c_str());
      return 1;
    }
    if (got == 0) break;
    // The effects see whole frames; a stray byte at the very end passes through as it is.
    const int whole = static_cast<int>(got - got % pcm::kFrameBytes);
    // Vocal removal runs before the pitch shift, in place on the same buffer.
    if (vocal) VocalDspBuffer(chunk.data(), whole, &vocalParams);
    if (haveKey && key != 0)
      PitchShiftProcess(&shifter, whole, pcm::kChannels, pcm::kBytesPerSample, &startOffset, 0,
                        chunk.data(), nullptr, &startFlag, 1);
    // All `got` bytes are written, not just `whole`, so the data part of the output has exactly
    // the input's length.
    if (!file.Write(chunk.data(), got)) return writeFailed();
    written += got;
  }
  // A read that returns 0 before the declared size was reached means a truncated input. The output
  // is then never committed.
  if (written != dataBytes) {
    std::fprintf(stderr, "pcm-fx: %s ended after %u of %u data bytes\n", in.c_str(), written,
                 dataBytes);
    return 1;
  }
  const uint8_t pad = 0;
  // RIFF chunks have even lengths, so an odd data size is followed by one zero byte.
  if ((dataBytes & 1u) && !file.Write(&pad, 1)) return writeFailed();
  if (!file.Commit()) return writeFailed();
  return 0;
}
