/*
 * Reads one CD+G song on a worker thread. A raw sector file goes through a splitter into the
 * subcode and audio buffers, or a drive track is ripped to a file or a sink. The calls must come
 * in order: Reset arms the reader, Start allocates and launches Worker, and Worker ends by setting
 * the done event and workerEnded_. All readers share the two events, which live for the whole
 * process. A lock-guarded global names the newest reader still alive.
 */
#include "playback/songs/CdgReader.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/fs/Fs.h"
#include "platform/log/Log.h"
#include "platform/sync/Priority.h"
#include "platform/cd/RawSectorSink.h"
#include "platform/cd/RawSectorSplitter.h"
#include "shell/UiServices.h"

namespace {

// Guards only g_current, which the constructor, the destructor and GetCdgReader touch.
std::mutex g_lock;
CCDGReader* g_current = nullptr;

// The family's events live for the process: the importer may still hold one after a reader went.
platform::Event& DoneEvent() {
  static platform::Event e(platform::Event::Reset::Manual);
  return e;
}
platform::Event& DataEvent() {
  static platform::Event e(platform::Event::Reset::Manual);
  return e;
}

// 13 sectors of 2448 bytes each, so one fread hands the splitter one batch.
constexpr int kReadBlock = CCDGReader::kBatchSectors * CCDGReader::kSectorBytes;  // 31824

// Rounds up, so a file of 2449 bytes counts as two sectors.
uint64_t SectorsOf(uint64_t fileBytes) {
  return (fileBytes + CCDGReader::kSectorBytes - 1) / CCDGReader::kSectorBytes;
}

}  // namespace

CCDGReader* GetCdgReader() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_current;
}

CCDGReader::CCDGReader(CdgReaderDrive* drive) : drive_(drive) {
  std::lock_guard<std::mutex> g(g_lock);
  g_current = this;
}

// Clears running_ so the loop in ReadFile ends, then joins. It clears the global only while the
// global still points here, so a newer reader stays registered.
CCDGReader::~CCDGReader() {
  running_ = false;
  if (worker_.joinable()) worker_.join();
  std::lock_guard<std::mutex> g(g_lock);
  if (g_current == this) g_current = nullptr;
}

bool CCDGReader::SetSourceFile(const std::string& path) {
  if (path.empty()) {
    source_.clear();
    return false;
  }
  source_ = path;
  return true;
}

platform::Event* CCDGReader::GetDoneEvent() { return &DoneEvent(); }
platform::Event* CCDGReader::GetDataEvent() { return &DataEvent(); }

size_t CCDGReader::SubcodeSizeForFile(uint64_t fileBytes) {
  // 96 of every 2448 bytes, the zero-padded last sector counted whole.
  return static_cast<size_t>(SectorsOf(fileBytes)) * kSubcodeSectorBytes;
}

// Whole seconds of subcode beyond the 28800-byte lead, truncated. Any size at or below the lead
// gives 0.
int CCDGReader::SecondsForSubcode(size_t subcodeBytes) {
  const size_t lead = 28800;  // four seconds of packs
  return subcodeBytes > lead ? static_cast<int>((subcodeBytes - lead) / (kSubcodeSectorBytes * pcm::kCdFramesPerSecond)) : 0;
}

size_t CCDGReader::AudioSizeForFile(uint64_t fileBytes, int seconds) {
  // Seconds of CD audio at 176400 bytes each, plus 705600 bytes, which is four more seconds.
  const size_t bySeconds = static_cast<size_t>(seconds) * 176400 + 705600;
  // Whole batches lie back to back and the short last one behind them, so every sector's audio fits.
  const size_t bySectors = static_cast<size_t>(SectorsOf(fileBytes)) * kAudioSectorBytes;
  return std::max(bySeconds, bySectors);
}

// Joins any running worker first, so no thread writes into the buffers while they are freed. Only
// Reset sets canStart_, so every Start needs a Reset before it.
bool CCDGReader::Reset() {
  if (worker_.joinable()) {
    running_ = false;
    worker_.join();
  }
  subcode_.clear();
  subcode_.shrink_to_fit();
  audio_.clear();
  audio_.shrink_to_fit();
  batches_ = 0;
  subcodeCopied_ = 0;
  audioRead_ = 0;
  subcodeRead_ = 0;
  succeeded_ = false;
  writeError_ = 0;
  DoneEvent().ResetEvent();
  DataEvent().ResetEvent();
  canStart_ = true;
  running_ = true;
  streaming_ = false;
  return true;
}

int CCDGReader::Start(bool streaming) {
  if (!canStart_) return 1;
  canStart_ = false;
  running_ = true;
  DoneEvent().ResetEvent();
  streaming_ = streaming;
  uint64_t fileBytes = 0;
  if (!source_.empty()) {
    // The open only checks that the file can be read. When it fails, seconds_ is 0 and subcode_
    // stays empty, so ReadFile returns at once and succeeded_ stays false.
    if (std::FILE* f = std::fopen(source_.c_str(), "rb")) {
      std::fclose(f);
      fileBytes = platform::fs::FileSize(source_).value_or(0);
      subcode_.assign(SubcodeSizeForFile(fileBytes), 0);
      // 96/2448 reduces to 2/51, the subcode's share of the file. For example, 2448000 bytes give
      // 96000 subcode bytes.
      seconds_ = SecondsForSubcode(static_cast<size_t>(fileBytes * 2 / 51));
    } else {
      seconds_ = 0;
    }
  } else {
    CdgReaderDrive* drive = drive_;
    if (!drive || !drive->PrepareToc()) return 3;
    seconds_ = drive->TrackSeconds(track_);
    if (seconds_ <= 0) return 4;
    // A rip goes to its file or its sink as it is read: nothing of the track is held here.
  }
  // Streaming keeps a ring of 16 batches, 489216 bytes. A file read that is not streaming gets
  // room for the whole song, and a drive rip that is not streaming gets no audio buffer.
  if (streaming_) {
    audio_.assign(static_cast<size_t>(kRingBatches) * kBatchAudio, 0);
  } else if (!source_.empty()) {
    audio_.assign(fileBytes ? AudioSizeForFile(fileBytes, seconds_) : 0, 0);
  }
  // Joins a worker that Stop left unjoined. Assigning to a joinable std::thread would call
  // std::terminate.
  if (worker_.joinable()) worker_.join();
  workerEnded_.ResetEvent();
  worker_ = std::thread([this] { Worker(); });
  return 0;
}

void CCDGReader::Stop(bool fileMode, bool wait) {
  // The exchange clears the flag and tells whether it was set, so a second call without wait does
  // nothing.
  const bool wasRunning = running_.exchange(false);
  if (!wasRunning && !wait) return;
  // Joins only when workerEnded_ is set within kStopWaitMs, and never from the worker itself.
  // After a timeout the destructor or the next Start joins instead.
  if (wait && worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) {
    if (workerEnded_.Wait(kStopWaitMs)) {
      worker_.join();
      platform::DebugTrace("Closing cdg reader thread handle.\n");
    }
  }
  (void)fileMode;
  DoneEvent().Set();
}

void CCDGReader::Worker() {
  // Only this thread goes down: the player's threads keep their priority while a track is read.
  const bool lowered = platform::SetThreadPriority(platform::THREAD_PRIORITY_LOWEST);
  priorityLowered_ = lowered;
  if (!lowered) AfxMessageBox("Error lowering the Import CDG thread priority.");
  if (!source_.empty()) {
    ReadFile();
  } else {
    RipFromDrive();
  }
  // Every way out, failures included, ends the sink and sets the done event: the importer waits
  // for them.
  if (sink_ && source_.empty()) sink_->End(succeeded_.load());
  Stop(!source_.empty(), false);
  DoneEvent().Set();
  workerEnded_.Set();
}

void CCDGReader::ReadFile() {
  if (subcode_.empty() || audio_.empty()) return;
  std::FILE* f = std::fopen(source_.c_str(), "rb");
  if (!f) return;
  CRawSectorSplitter splitter;
  // The splitter calls BatchThunk with this reader as its user pointer, 13 sectors at a time.
  if (!splitter.SetCallback(&CCDGReader::BatchThunk, kBatchSectors, kBatchSectors, this)) {
    std::fclose(f);
    return;
  }
  std::vector<uint8_t> block(kReadBlock);
  bool ok = true;
  bool complete = false;
  // If running_ is cleared mid-read, complete stays false, so succeeded_ ends false.
  while (running_.load()) {
    const size_t n = std::fread(block.data(), 1, block.size(), f);
    if (n == 0) {
      // A read of zero bytes ends the file only when no stream error caused it.
      complete = !std::ferror(f);
      break;
    }
    platform::DebugTrace("Bytes read = %d\n", static_cast<int>(n));
    if (!splitter.Feed(block.data(), static_cast<int>(n))) {
      ok = false;
      break;
    }
  }
  std::fclose(f);
  // Finish is asked only when every Feed was accepted.
  if (ok && !splitter.Finish()) ok = false;
  splitter.Free();
  succeeded_ = ok && complete;
}

void CCDGReader::RipFromDrive() {
  CdgReaderDrive* drive = drive_;
  if (!drive || !drive->WaitReady()) return;
  if (sink_) {
    succeeded_ = drive->RipTrackTo(*sink_, track_, drive->RipSubcode());
    return;
  }
  // Straight into the target: a copy through the temp folder would need the room twice.
  const std::string path = target_.empty() ? drive->TempFolder() + "temp.wav" : target_;
  // The rip starts with no old file at the path.
  std::remove(path.c_str());
  int writeError = 0;
  const bool ripped = drive->RipTrack(path, track_, drive->RipSubcode(), &writeError);
  writeError_ = writeError;
  // A temporary rip is removed again; only a target the caller named keeps the file.
  if (target_.empty()) std::remove(path.c_str());
  succeeded_ = ripped;
}

int CCDGReader::BatchThunk(uint8_t* audio, int audioBytes, const uint8_t* subcode, int subcodeBytes,
                           int, void* user) {
  return static_cast<CCDGReader*>(user)->OnBatch(audio, audioBytes, subcode, subcodeBytes);
}

// Returns 1 to take the batch and 0 to refuse it. A batch is refused when either copy would run
// past its buffer's end.
int CCDGReader::OnBatch(uint8_t* audio, int audioBytes, const uint8_t* subcode, int subcodeBytes) {
  if (audio_.empty() || subcode_.empty()) return 0;
  const int index = batches_.load();
  // A short last batch goes where a whole one would, after the batches before it.
  const size_t slot = streaming_ ? static_cast<size_t>(index % kRingBatches) : static_cast<size_t>(index);
  const size_t at = slot * kBatchAudio;
  if (audioBytes < 0 || subcodeBytes < 0 || at + static_cast<size_t>(audioBytes) > audio_.size() ||
      subcodeCopied_ + static_cast<size_t>(subcodeBytes) > subcode_.size())
    return 0;
  std::memcpy(audio_.data() + at, audio, static_cast<size_t>(audioBytes));
  std::memcpy(subcode_.data() + subcodeCopied_, subcode, static_cast<size_t>(subcodeBytes));
  subcodeCopied_ += static_cast<size_t>(subcodeBytes);
  audioRead_ += static_cast<size_t>(audioBytes);
  subcodeRead_ += static_cast<size_t>(subcodeBytes);
  // batches_ is stored after the copies, so a thread that loads a count of n finds the bytes of
  // batch n-1 already in place.
  batches_ = index + 1;
  return 1;
}
