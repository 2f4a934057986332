/*
 * Runs SDL's audio subsystem for the process. It provides a one-time start under its own mutex, a
 * process-wide recursive lock around SDL's device calls, device listing, and opening an output
 * device already started. After a failed start g_initDone stays false, so the next call tries
 * again.
 */
#include "platform/audio/SdlAudio.h"

#include <SDL2/SDL.h>

#include <cstring>

namespace platform::audio {
namespace {

std::mutex g_initLock;
bool g_initDone = false;
std::string g_initError;

}  // namespace

std::recursive_mutex& SdlAudioLock() {
  static std::recursive_mutex lock;
  return lock;
}

bool InitSdlAudio(std::string* error) {
  std::lock_guard<std::mutex> guard(g_initLock);
  std::lock_guard<std::recursive_mutex> sdl(SdlAudioLock());
  if (!g_initDone) {
    // SDL would otherwise turn SIGINT and SIGTERM into quit events of its own, which nothing
    // here reads: a process without handlers of its own (the tools) would no longer end on them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The hint must be set before the subsystem starts for SDL to honour it.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      g_initError = SDL_GetError();
      if (error) *error = g_initError;
      return false;
    }
    g_initDone = true;
  }
  return true;
}

std::vector<std::string> ListSdlDevices(bool capture) {
  std::vector<std::string> names;
  if (!InitSdlAudio(nullptr)) return names;
  std::lock_guard<std::recursive_mutex> guard(SdlAudioLock());
  // SDL takes an int flag, 1 for capture devices and 0 for output devices.
  const int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
  for (int i = 0; i < count; ++i) {
    const char* n = SDL_GetAudioDeviceName(i, capture ? 1 : 0);
    names.push_back(n ? n : "");
  }
  return names;
}

uint32_t OpenSdlOutput(const OutputDevice& device, int rate, int bits, int channels,
                       void (*callback)(void* user, uint8_t* stream, int bytes), void* user) {
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(channels);
  // 512 frames per callback is about 11.6 ms at 44100 Hz.
  want.samples = 512;
  want.callback = callback;
  want.userdata = user;
  SDL_AudioSpec have{};
  SDL_AudioDeviceID id =
      SDL_OpenAudioDevice(device.IsDefault() ? nullptr : device.sdlName.c_str(), 0, &want, &have, 0);
  // Unpaused at once, so the callback starts pulling data as soon as the device opens.
  if (id != 0) SDL_PauseAudioDevice(id, 0);
  return id;
}

int DeviceQueuePeriods() {
  const char* driver = SDL_GetCurrentAudioDriver();
  // Matched by name; any other driver, or none reported, counts as one queued period.
  if (driver && (std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0)) return 0;
  return 1;
}

}  // namespace platform::audio
