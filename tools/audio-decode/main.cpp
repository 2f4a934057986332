// audio-decode IN OUT.wav: decodes an MP3 or WMA file with the audio player's decode-to-file mode
// and gives it the 44-byte WAV header the disc writer gives its track files. Exit status 0 only
// when the whole file was decoded and written; on any failure OUT keeps what it held before.
#include <strings.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/sync/Event.h"
#include "playback/audio/AudioPlay.h"
#include "platform/audio/PcmFormat.h"
#include "app/CoreServices.h"
#include "drives/SystemDrives.h"

namespace {

constexpr const char* kUsage = "usage: audio-decode IN OUT.wav\n";
constexpr const char* kHelp =
    "Decodes an MP3 or WMA song (44100 Hz, 16-bit stereo) into a WAV file, as the disc writer\n"
    "makes its track files. OUT is replaced only once the whole song is written; a song that\n"
    "cannot be decoded, or a file that cannot be written, leaves OUT as it was.\n";
// The decoder must make progress within this time, or the decode is given up.
constexpr auto kStall = std::chrono::seconds(30);

int Fail(const std::string& text) {
  std::fprintf(stderr, "audio-decode: %s\n", text.c_str());
  return 1;
}

// The player's texts end with the result code, which says nothing to a user.
std::string Words(std::string text) {
  const size_t code = text.find(" (hr=");
  if (code != std::string::npos) text.erase(code);
  return text;
}

// Why IN cannot be decoded before trying it, or "".
std::string InputProblem(const std::string& in) {
  if (strncasecmp(in.c_str(), "http", 4) == 0) return "";
  struct stat st {};
  if (stat(in.c_str(), &st) != 0)
    return errno == ENOENT ? in + ": no such file" : in + ": " + std::strerror(errno);
  if (!S_ISREG(st.st_mode)) return in + ": not a file";
  if (FILE* f = std::fopen(in.c_str(), "rb")) {
    std::fclose(f);
    return "";
  }
  return "cannot read " + in + ": " + std::strerror(errno);
}

bool WriteHeader(const std::string& path, uint32_t dataBytes, std::string* why) {
  const auto h = pcm::CdWavHeader(dataBytes);
  FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) {
    *why = std::strerror(errno);
    return false;
  }
  const bool wrote = std::fwrite(h.data(), 1, h.size(), f) == h.size();
  const int writeErrno = errno;
  const bool closed = std::fclose(f) == 0;
  if (!wrote || !closed) *why = std::strerror(!wrote ? writeErrno : errno);
  return wrote && closed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    std::fputs(kHelp, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string in = argv[1], out = argv[2];
  if (const std::string problem = InputProblem(in); !problem.empty()) return Fail(problem);

  // The output device and the start offset are the program's settings.
  CoreParts parts;
  parts.drives = &SystemDriveProvider();
  CoreServices services(CoreServices::Kind::Tool, std::move(parts));
  services.Start();
  platform::Event status(platform::Event::Reset::Auto);
  CAudioPlay player;
  if (player.Init() < 0) return Fail("the audio player cannot start");
  player.SetStatusEvent(&status);
  player.SetWaveOutMutex(CAudioPlay::WaveOutMutex("WriteDiscWaveOutMutex"));
  if (player.Play(in, &out) < 0) {
    const std::string outputProblem = player.GetDecodeErrorText();
    const std::string text = Words(player.GetLastErrorText());
    player.StopReader(true);
    if (!outputProblem.empty()) return Fail(outputProblem);
    if (text.rfind("Could not open the specified file", 0) == 0)
      return Fail(in + ": not an audio file that can be decoded");
    return Fail(in + ": " + text);
  }
  // Until the end of the stream, as long as the decoder makes progress.
  uint64_t seen = 0;
  auto lastProgress = std::chrono::steady_clock::now();
  while (!player.IsEndOfStream()) {
    status.Wait(50);
    if (player.BytesDecoded() != seen) {
      seen = player.BytesDecoded();
      lastProgress = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - lastProgress > kStall) {
      player.StopReader(true);
      return Fail(in + ": the decoder stopped making progress");
    }
  }
  const CAudioPlay::HRESULT result = player.GetReaderResult();
  const uint64_t bytes = player.BytesDecoded();
  player.StopReader(true);
  if (result < 0) return Fail(in + ": the file is damaged and could not be decoded to its end");
  if (player.GetDecodeResult() < 0) {
    const std::string why = player.GetDecodeErrorText();
    return Fail(why.empty() ? in + ": the decoding did not finish" : why);
  }
  // From here OUT is the new file: on failure it is removed, as it holds no usable song.
  if (bytes > 0xFFFFFFFFull - 36) {
    std::remove(out.c_str());
    return Fail(in + ": the song is too long for a WAV file");
  }
  if (std::string why; !WriteHeader(out, static_cast<uint32_t>(bytes), &why)) {
    std::remove(out.c_str());
    return Fail("cannot write " + out + ": " + why);
  }
  return 0;
}
