#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/AudioDevices.h"
#include "platform/audio/SoundRing.h"
#include "platform/audio/WaveIn.h"
#include "platform/audio/WaveOut.h"

// The sound devices over SDL2, inside the media module; the program reaches them through
// AudioDevices.h, WaveOut.h, WaveIn.h and SoundRing.h.
namespace platform::audio {

// Starts SDL's audio for the process (once; it stays up until exit). False when no audio driver
// can be started, with SDL's reason in *error.
bool InitSdlAudio(std::string* error);

// SDL's device calls (open, close, listing) are made under this lock: SDL keeps its open devices
// in one table without a lock of its own. Never taken inside a device callback.
std::recursive_mutex& SdlAudioLock();

// SDL's own list of output or capture devices, in its order.
std::vector<std::string> ListSdlDevices(bool capture);

// Opens an SDL output for PCM of this rate, sample size (8 or 16 bits) and channel count, started,
// with small device buffers so the play position stays close to what is heard (about 12 ms at
// 44100 Hz). The SDL device id, or 0 with SDL's reason. Call under SdlAudioLock.
uint32_t OpenSdlOutput(const OutputDevice& device, int rate, int bits, int channels,
                       void (*callback)(void* user, uint8_t* stream, int bytes), void* user);

MmResult OpenSdlWaveOut(std::unique_ptr<WaveOut>* out, const OutputDevice& device, const WaveFormat& format,
                        WaveOutCallback callback, PlayedClock* clock);
// sdlName empty: the default capture device.
MmResult OpenSdlWaveIn(std::unique_ptr<WaveIn>* out, const std::string& sdlName, const WaveFormat& format,
                       WaveInCallback callback);
std::unique_ptr<SoundRing> CreateSdlSoundRing(const OutputDevice& device, const WaveFormat& format, uint32_t bytes,
                                              std::string* error, PlayedClock* clock);

// How many device buffers the sound system holds beyond the one the device callback filled last
// before that one is heard: none for the file and null drivers (they take a buffer as they
// play it), one for a sound server or a sound card (SDL keeps it a buffer ahead).
int DeviceQueuePeriods();

}  // namespace platform::audio
