#pragma once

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
}  // namespace pcm
