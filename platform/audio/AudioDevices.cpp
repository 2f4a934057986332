#include "platform/audio/AudioDevices.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <mutex>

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

std::string CutDeviceName(const std::string& name) {
  if (name.size() <= kMaxDeviceNameChars) return name;
  // Cut on a character boundary so a UTF-8 name stays valid.
  size_t n = kMaxDeviceNameChars;
  while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  return name.substr(0, n);
}

namespace {

std::string Cut(const std::string& name) { return CutDeviceName(name); }

std::vector<std::string> SdlOutputNames() { return SdlDeviceNames(false); }

}  // namespace

std::vector<std::string> SdlDeviceNames(bool capture) {
  std::vector<std::string> names;
  if (!InitAudio()) return names;
  std::lock_guard<std::recursive_mutex> guard(SdlAudioLock());
  const int count = SDL_GetNumAudioDevices(capture ? 1 : 0);
  for (int i = 0; i < count; ++i) {
    const char* n = SDL_GetAudioDeviceName(i, capture ? 1 : 0);
    names.push_back(n ? n : "");
  }
  return names;
}

bool InitAudio(std::string* error) {
  std::lock_guard<std::mutex> guard(g_initLock);
  std::lock_guard<std::recursive_mutex> sdl(SdlAudioLock());
  if (!g_initDone) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      g_initError = SDL_GetError();
      if (error) *error = g_initError;
      return false;
    }
    g_initDone = true;
  }
  return true;
}

int GetNumOutputDevices() {
  if (!InitAudio()) return 0;
  return 1 + static_cast<int>(SdlOutputNames().size());
}

std::string GetOutputDeviceName(int number) {
  if (number < 0) return {};
  if (!InitAudio()) return {};
  if (number == 0) return kDefaultDeviceName;
  auto names = SdlOutputNames();
  if (static_cast<size_t>(number) > names.size()) return {};
  return names[number - 1];
}

std::vector<std::string> GetMixerDeviceNames() {
  std::vector<std::string> out;
  if (!InitAudio()) return out;
  out.push_back(kDefaultDeviceName);
  for (const auto& n : SdlOutputNames()) out.push_back(Cut(n));
  return out;
}

int GetNumMixerDevices() { return static_cast<int>(GetMixerDeviceNames().size()); }

std::string GetMixerDeviceName(int number) {
  auto names = GetMixerDeviceNames();
  if (number < 0 || static_cast<size_t>(number) >= names.size()) return {};
  return names[number];
}

OutputDevice ChooseOutputDevice(const std::string& mixerName) {
  if (mixerName.empty()) return {};
  for (const auto& n : SdlOutputNames())
    if (!n.empty() && Cut(n) == mixerName) return {n};
  return {};
}

OutputDevice ChooseOutputDeviceForCard(int cardNumber) {
  if (cardNumber <= 0) return {};
  return ChooseOutputDevice(GetMixerDeviceName(cardNumber));
}

OutputDevice OutputDeviceForNumber(int number) {
  if (number <= 0) return {};
  return {GetOutputDeviceName(number)};
}

int DeviceQueuePeriods() {
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver && (std::strcmp(driver, "disk") == 0 || std::strcmp(driver, "dummy") == 0)) return 0;
  return 1;
}

uint32_t OpenSdlOutput(const OutputDevice& device, int rate, int bits, int channels,
                       void (*callback)(void* user, uint8_t* stream, int bytes), void* user) {
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  want.channels = static_cast<Uint8>(channels);
  want.samples = 512;
  want.callback = callback;
  want.userdata = user;
  SDL_AudioSpec have{};
  SDL_AudioDeviceID id =
      SDL_OpenAudioDevice(device.IsDefault() ? nullptr : device.sdlName.c_str(), 0, &want, &have, 0);
  if (id != 0) SDL_PauseAudioDevice(id, 0);
  return id;
}

}  // namespace platform::audio
