#pragma once

#include <string>

#include "platform/audio/PcmFormat.h"
#include "playback/cdg/CdgSource.h"

// A file of raw 2448-byte CD sectors (audio and subcode of each), played from its start.
class CdgRawFileSource final : public CdgSource {
 public:
  static constexpr int kBatchSectors = 13;
  static constexpr uint32_t kReadBytes = kBatchSectors * pcm::kRawSectorBytes;

  explicit CdgRawFileSource(std::string path) : path_(std::move(path)) {}
  CdgEffectsOrder Order() const override { return CdgEffectsOrder::kRawSource; }
  End Read(CdgSourceSink& sink, uint32_t startFrame, std::string* why) override;

 private:
  std::string path_;
};

// A 44100 Hz 16-bit stereo WAV file (its pictures are a buffer of the caller's), played from the
// chunk before the start frame.
class CdgWavSource final : public CdgSource {
 public:
  static constexpr uint32_t kChunkBytes = 13 * pcm::kSectorAudioBytes;

  explicit CdgWavSource(std::string path) : path_(std::move(path)) {}
  CdgEffectsOrder Order() const override { return CdgEffectsOrder::kWavSource; }
  End Read(CdgSourceSink& sink, uint32_t startFrame, std::string* why) override;

 private:
  std::string path_;
};
