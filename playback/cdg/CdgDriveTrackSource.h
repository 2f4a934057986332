#pragma once

#include <cstdint>
#include <memory>
#include <thread>

#include "platform/audio/PcmFormat.h"
#include "platform/sync/Event.h"
#include "playback/cdg/CdgSource.h"

// A track of the disc in the drive, read live with its subcode by the drive layer's reader (the
// song player installs it) on a thread of its own, batch by batch through one buffer.
class CdgDriveTrackSource final : public CdgSource {
 public:
  using ProgressFn = void (*)(const char* text, int percent, int reserved);
  // Reads a track batch by batch into `buffer` (its first byte 0: no file): copies up to 26 raw
  // sectors, sets `dataReady` and waits until the consumer has reset it; stops when `abort` is set.
  using ReaderFn = bool (*)(int track, char* buffer, bool correctSubcode, int* sectorsOut, ProgressFn progress,
                            platform::Event* abort, platform::Event* dataReady);

  static constexpr int kBatchSectors = 13;
  static constexpr int kReadSectors = 26;
  static constexpr uint32_t kReadBufferBytes = kReadSectors * pcm::kRawSectorBytes;
  // A drive that gives no batch for this long no longer reads the disc.
  static constexpr uint32_t kBatchWaitMs = 30000;

  // `stopDeadlineMs`: how long a stopped read waits for the drive's reader to return. `abort`,
  // when given, is the drives' abort event: set by anyone, it ends the read as a failure.
  CdgDriveTrackSource(ReaderFn reader, int track, int64_t sectors, uint32_t stopDeadlineMs,
                      platform::Event* abort = nullptr);
  // A reader that still has not returned is left to finish by itself: it holds only its own state.
  ~CdgDriveTrackSource() override;

  CdgEffectsOrder Order() const override { return CdgEffectsOrder::kRawSource; }
  End Read(CdgSourceSink& sink, uint32_t startFrame, std::string* why) override;
  void Stop() override;
  bool WaitLetGo(uint32_t waitMs) override;

 private:
  // What the drive's reader uses: it may outlive the source when the reader does not return.
  struct Shared;

  ReaderFn reader_;
  int track_;
  int64_t sectors_;
  uint32_t stopDeadlineMs_;
  platform::Event* drivesAbort_;
  std::shared_ptr<Shared> shared_;
  std::thread thread_;
};
