#include "playback/cdg/CdgDriveTrackSource.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <system_error>
#include <vector>

#include "platform/audio/PcmFormat.h"
#include "platform/log/Log.h"
#include "platform/cd/RawSectorSplitter.h"

struct CdgDriveTrackSource::Shared {
  std::vector<uint8_t> buffer = std::vector<uint8_t>(kReadBufferBytes, 0);
  platform::Event abort{platform::Event::Reset::Manual};
  platform::Event dataReady{platform::Event::Reset::Manual};
  platform::Event done{platform::Event::Reset::Manual};
  std::atomic<bool> failed{false};
  std::atomic<bool> ended{false};  // the reader returned: no more batches
};

CdgDriveTrackSource::CdgDriveTrackSource(ReaderFn reader, int track, int64_t sectors, uint32_t stopDeadlineMs,
                                         platform::Event* abort)
    : reader_(reader), track_(track), sectors_(sectors), stopDeadlineMs_(stopDeadlineMs), drivesAbort_(abort),
      shared_(std::make_shared<Shared>()) {}

CdgDriveTrackSource::~CdgDriveTrackSource() {
  if (!thread_.joinable()) return;
  if (shared_->done.IsSet()) thread_.join();
  else thread_.detach();
}

void CdgDriveTrackSource::Stop() { shared_->abort.Set(); }

bool CdgDriveTrackSource::WaitLetGo(uint32_t waitMs) {
  if (!thread_.joinable()) return true;
  if (!shared_->done.Wait(waitMs)) return false;
  thread_.join();
  return true;
}

CdgSource::End CdgDriveTrackSource::Read(CdgSourceSink& sink, uint32_t, std::string* why) {
  auto fail = [why](const char* text) {
    if (why) *why = text;
    return End::Failed;
  };
  if (!reader_) return fail("no drive reader");
  if (sectors_ <= 0) return fail("the track has no sectors");
  CRawSectorSplitter splitter;
  if (!splitter.SetCallback(&SplitterToSink, kBatchSectors, kBatchSectors, &sink)) return fail("no memory for the splitter");
  std::shared_ptr<Shared> shared = shared_;
  try {
    thread_ = std::thread([shared, reader = reader_, track = track_] {
      int sectors = 0;
      shared->buffer[0] = 0;  // an empty path: the reader hands its batches to us
      const bool whole = reader(track, reinterpret_cast<char*>(shared->buffer.data()), true, &sectors, nullptr,
                                &shared->abort, &shared->dataReady);
      // A read that was not stopped and still did not give the whole track: the disc could not
      // be read (taken out, or damaged).
      if (!whole && !shared->abort.IsSet()) shared->failed = true;
      shared->ended = true;
      shared->dataReady.Set();
      shared->done.Set();
    });
  } catch (const std::system_error&) {
    return fail("the drive reading thread cannot be started");
  }
  sink.OnPositioned(0);
  int64_t fed = 0;
  bool late = false, aborted = false;
  // The reader heeds only the source's own event, which lives as long as the reader does: the
  // drives' abort event reaches it through this loop.
  std::vector<platform::Event*> events{&shared->dataReady, &shared->abort};
  if (drivesAbort_) events.push_back(drivesAbort_);
  while (sink.Reading()) {
    const int got = platform::WaitForAny(events, kBatchWaitMs);
    if (got == platform::kWaitTimeout) {
      late = true;
      break;
    }
    aborted = got == 2;
    if (got != 0 || shared->ended.load()) break;
    // The last batch of a track is shorter than the buffer: feed its own sectors only, not the
    // rest of the previous batch behind them.
    const int64_t sectors = std::min<int64_t>(kReadSectors, sectors_ - fed);
    if (sectors <= 0) break;
    fed += sectors;
    const bool go = splitter.Feed(shared->buffer.data(), static_cast<int>(sectors * pcm::kRawSectorBytes));
    shared->dataReady.ResetEvent();  // lets the drive's reader read the next batch
    if (!go) break;
  }
  // The drive's reader may be waiting for its batch to be taken; it ends at its next batch. One
  // that does not return in time is left to finish by itself, and the next play waits for it.
  if (!shared->done.IsSet()) shared->abort.Set();
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(stopDeadlineMs_);
  while (!shared->done.Wait(10) && std::chrono::steady_clock::now() < until) shared->dataReady.ResetEvent();
  if (shared->done.IsSet()) thread_.join();
  else platform::DebugTrace("CD+G engine: the drive's reader did not return in time; it is left to end by itself\n");
  if (!sink.Reading()) return End::Stopped;
  if (late) return fail("the drive gave no sound in time");
  if (aborted) return fail("the disc read was aborted");
  if (shared->failed.load()) return fail("the track could not be read from the disc");
  splitter.Finish();
  return sink.Reading() ? End::Whole : End::Stopped;
}
