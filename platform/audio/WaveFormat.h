#pragma once

#include <cstdint>

namespace platform::audio {

// PCM format of a device or a stream, as WAVEFORMATEX describes it.
struct WaveFormat {
  uint16_t formatTag = 1;  // 1 = PCM, the only tag the devices take
  uint16_t channels = 2;
  uint32_t samplesPerSec = 44100;
  uint32_t avgBytesPerSec = 176400;
  uint16_t blockAlign = 4;
  uint16_t bitsPerSample = 16;

  static WaveFormat Pcm(uint32_t rate, uint16_t channels, uint16_t bits) {
    WaveFormat f;
    f.channels = channels;
    f.samplesPerSec = rate;
    f.bitsPerSample = bits;
    f.blockAlign = static_cast<uint16_t>(bits / 8 * channels);
    f.avgBytesPerSec = f.blockAlign * rate;
    return f;
  }
  // 44100 Hz, 16-bit stereo: everything the program plays.
  static WaveFormat CdAudio() { return Pcm(44100, 2, 16); }

  bool operator==(const WaveFormat&) const = default;
};

// Result codes of the wave-out calls, with the values of the multimedia API they stand for.
using MmResult = uint32_t;
constexpr MmResult MMSYSERR_NOERROR = 0;
constexpr MmResult MMSYSERR_ERROR = 1;
constexpr MmResult MMSYSERR_BADDEVICEID = 2;
constexpr MmResult MMSYSERR_ALLOCATED = 4;
constexpr MmResult MMSYSERR_INVALHANDLE = 5;
constexpr MmResult MMSYSERR_NODRIVER = 6;
constexpr MmResult MMSYSERR_NOMEM = 7;
constexpr MmResult MMSYSERR_INVALPARAM = 11;
constexpr MmResult WAVERR_BADFORMAT = 32;
constexpr MmResult WAVERR_STILLPLAYING = 33;
constexpr MmResult WAVERR_UNPREPARED = 34;

}  // namespace platform::audio
