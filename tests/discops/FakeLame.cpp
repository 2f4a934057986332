// A stand-in for the encoder library with only the entry points the binding must have: its
// "MP3" stream is the PCM it was given, so a test sees exactly what the encoder was fed.
#include <cstdio>
#include <cstring>
#include <string>

namespace {
std::string g_log;
int g_failAfter = -1;  // encode calls that succeed before one fails; -1 none fails
struct Flags {
  int rate = 0, channels = 0;
};
void Log(const std::string& line) { g_log += line + "\n"; }
}  // namespace

extern "C" {
__attribute__((visibility("default"))) const char* fake_lame_log() { return g_log.c_str(); }
__attribute__((visibility("default"))) void fake_lame_clear() {
  g_log.clear();
  g_failAfter = -1;
}
__attribute__((visibility("default"))) void fake_lame_fail_after(int calls) { g_failAfter = calls; }

__attribute__((visibility("default"))) void* lame_init() {
  Log("init");
  return new Flags;
}
__attribute__((visibility("default"))) int lame_set_in_samplerate(void* gf, int rate) {
  static_cast<Flags*>(gf)->rate = rate;
  Log("rate " + std::to_string(rate));
  return 0;
}
__attribute__((visibility("default"))) int lame_set_num_channels(void* gf, int channels) {
  static_cast<Flags*>(gf)->channels = channels;
  Log("channels " + std::to_string(channels));
  return 0;
}
__attribute__((visibility("default"))) int lame_init_params(void*) {
  Log("params");
  return 0;
}
__attribute__((visibility("default"))) int lame_encode_buffer_interleaved(void*, short* pcm, int frames,
                                                                          unsigned char* out, int size) {
  Log("encode " + std::to_string(frames));
  if (g_failAfter == 0) return -3;
  if (g_failAfter > 0) --g_failAfter;
  const int bytes = frames * 4;
  if (bytes > size) return -1;
  std::memcpy(out, pcm, static_cast<size_t>(bytes));
  return bytes;
}
__attribute__((visibility("default"))) int lame_encode_flush(void*, unsigned char*, int) {
  Log("flush");
  return 0;
}
#ifndef FAKE_LAME_WITHOUT_CLOSE
__attribute__((visibility("default"))) int lame_close(void* gf) {
  Log("close");
  delete static_cast<Flags*>(gf);
  return 0;
}
#endif
}
