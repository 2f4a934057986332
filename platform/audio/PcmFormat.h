#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The one PCM and CD layout the whole program works in.
namespace pcm {
constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
constexpr int kBytesPerSample = 2;
constexpr int kFrameBytes = kChannels * kBytesPerSample;         // 4
constexpr int kBytesPerSecond = kSampleRate * kFrameBytes;       // 176400
constexpr int kCdFramesPerSecond = 75;                           // sectors of 1/75 s
constexpr int kRawSectorBytes = 2448;                            // audio + subcode
constexpr int kSectorAudioBytes = 2352;
constexpr int kSectorSubcodeBytes = 96;
constexpr int kPacksPerSector = 4;
constexpr int kPackBytes = 24;
constexpr int kPacksPerSecond = kCdFramesPerSecond * kPacksPerSector;  // 300
constexpr int kSampleFramesPerPack = kSampleRate / kPacksPerSecond;    // 147

constexpr int kWavHeaderBytes = 44;

// The plain 44-byte RIFF header of a CD-audio WAV file holding dataBytes of PCM.
inline std::array<uint8_t, kWavHeaderBytes> CdWavHeader(uint32_t dataBytes) {
  std::array<uint8_t, kWavHeaderBytes> h{};
  auto put = [&h](int at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) h[static_cast<size_t>(at + i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto tag = [&h](int at, const char* id) {
    for (int i = 0; i < 4; ++i) h[static_cast<size_t>(at + i)] = static_cast<uint8_t>(id[i]);
  };
  tag(0, "RIFF");
  put(4, dataBytes + 36 + (dataBytes & 1u), 4);
  tag(8, "WAVE");
  tag(12, "fmt ");
  put(16, 16, 4);
  put(20, 1, 2);  // PCM
  put(22, kChannels, 2);
  put(24, kSampleRate, 4);
  put(28, kBytesPerSecond, 4);
  put(32, kFrameBytes, 2);
  put(34, 8 * kBytesPerSample, 2);
  tag(36, "data");
  put(40, dataBytes, 4);
  return h;
}
}  // namespace pcm
