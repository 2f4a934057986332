// audio-decode IN OUT.wav: decodes an MP3 or WMA file with the audio player's decode-to-file mode
// and gives it the 44-byte WAV header the disc writer gives its track files. Exit status 0 only
// when the whole file was decoded.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/sync/Event.h"
#include "playback/AudioPlay.h"
#include "playback/PcmFormat.h"

namespace {

bool WriteHeader(const std::string& path, unsigned long dataBytes) {
  const auto h = pcm::CdWavHeader(static_cast<uint32_t>(dataBytes));
  FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) return false;
  const bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: audio-decode IN OUT.wav\n");
    return 2;
  }
  const std::string in = argv[1], out = argv[2];
  platform::Event status(platform::Event::Reset::Auto);
  CAudioPlay player;
  if (CAudioPlay::HRESULT hr = player.Init(); hr < 0) {
    std::fprintf(stderr, "audio-decode: the audio player cannot start (hr=0x%08x)\n", static_cast<unsigned>(hr));
    return 1;
  }
  player.SetStatusEvent(&status);
  player.SetWaveOutMutex(CAudioPlay::WaveOutMutex("WriteDiscWaveOutMutex"));
  if (player.Play(in, &out) < 0) {
    std::fprintf(stderr, "audio-decode: %s: %s\n", in.c_str(), player.GetLastErrorText().c_str());
    player.StopReader(true);
    std::remove(out.c_str());
    return 1;
  }
  // The start, then the end of the stream.
  status.Wait();
  while (!player.IsEndOfStream()) status.Wait(50);
  const CAudioPlay::HRESULT result = player.GetReaderResult();
  const unsigned long long bytes = player.BytesDecoded();
  player.StopReader(true);
  if (result < 0) {
    std::fprintf(stderr, "audio-decode: %s: decoding failed (hr=0x%08x)\n", in.c_str(), static_cast<unsigned>(result));
    std::remove(out.c_str());
    return 1;
  }
  if (bytes > 0xFFFFFFFFull - 36 || !WriteHeader(out, static_cast<unsigned long>(bytes))) {
    std::fprintf(stderr, "audio-decode: cannot write %s\n", out.c_str());
    std::remove(out.c_str());
    return 1;
  }
  return 0;
}
