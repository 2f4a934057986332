#include "playback/cdg/CdgPlayer.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/audio/AudioDevices.h"
#include "platform/audio/PcmFormat.h"
#include "platform/audio/SoundRing.h"
#include "platform/fs/Fs.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"
#include "platform/sync/Priority.h"
#include "playback/cdg/CdgDriveSource.h"
#include "playback/cdg/CdgFileSources.h"
#include "playback/audio/HResult.h"
#include "playback/cdg/RwPlayer.h"
#include "playback/cdg/RwRenderer.h"
#include "shell/ProcessObject.h"
#include "shell/UiServices.h"

namespace audio = platform::audio;

// Every source hands over blocks of one ring chunk (the last one may be shorter).
static_assert(CdgWavSource::kChunkBytes == MCdgPlayer::kChunkBytes);
static_assert(CdgRawFileSource::kBatchSectors * pcm::kSectorAudioBytes == MCdgPlayer::kChunkBytes);
static_assert(CdgDriveTrackSource::kBatchSectors * pcm::kSectorAudioBytes == MCdgPlayer::kChunkBytes);

namespace {

// The engine whose thread is running (null on other threads): such a thread must not wait for
// its own engine's teardown.
thread_local const MCdgPlayer* t_engine = nullptr;

std::mutex g_enginesLock;
std::vector<MCdgPlayer*> g_engines;

using CdgPlayerObject = ProcessObject<MCdgPlayer>;

std::string MinutesSeconds(uint64_t seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(seconds / 60),
                static_cast<int>(seconds % 60));
  return text;
}

void JoinUnlessSelf(std::thread& t) {
  if (!t.joinable()) return;
  // Only from the end callback on that very thread: it finishes by itself.
  if (t.get_id() == std::this_thread::get_id()) {
    t.detach();
    return;
  }
  t.join();
}

}  // namespace

MCdgPlayer::MCdgPlayer(WindowRef owner, MRwRenderer* renderer) : MCdgPlayer(owner, renderer, DriveSource{}) {}

MCdgPlayer::MCdgPlayer(WindowRef owner, MRwRenderer* renderer, DriveSource drive)
    : trackExtent_(drive.extent), rawTrackReader_(drive.read), renderer_(renderer), owner_(owner) {
  effectState_.shifter = &shifter_;
  effectState_.vocal = &vocalParams_;
  MRwRenderer::AddDestroyListener(&MCdgPlayer::OnRendererDestroyed);
  std::lock_guard<std::mutex> g(g_enginesLock);
  g_engines.push_back(this);
}

MCdgPlayer::~MCdgPlayer() {
  {
    std::lock_guard<std::mutex> g(g_enginesLock);
    g_engines.erase(std::remove(g_engines.begin(), g_engines.end(), this), g_engines.end());
  }
  Stop();
  // Every wait of both threads has a deadline and watches the stop, and a drive reader that does
  // not return is left to its source's own state: the threads end by themselves. A Stop that gave
  // up on them is given one more deadline, after which the wait for their end is said in the log.
  if (stalled_ && !WaitForThreads(stopDeadlineMs_.load()))
    platform::DebugTrace("CD+G engine: its threads are late to end; the engine waits for them\n");
  JoinUnlessSelf(reader_);
  JoinUnlessSelf(playback_);
  ReleasePlay();
}

// ---------------------------------------------------------------------------------------------
// Setters

void MCdgPlayer::SetCdTrack(int track) {
  mode_ = kModeCdTrack;
  track_ = track;
}

void MCdgPlayer::SetBinFile(const std::string& path) {
  mode_ = kModeBinFile;
  path_ = path;
}

void MCdgPlayer::SetWavFile(const std::string& path, const uint8_t* cdg, uint32_t size) {
  mode_ = kModeWavFile;
  path_ = path;
  callerCdg_ = cdg;
  callerCdgSize_ = cdg ? size : 0;
}

MRwRenderer* MCdgPlayer::GetRenderer() const {
  std::lock_guard<std::mutex> g(interpLock_);
  return renderer_;
}

void MCdgPlayer::SetRenderer(MRwRenderer* renderer) {
  std::lock_guard<std::mutex> g(interpLock_);
  renderer_ = renderer;
}

std::string MCdgPlayer::GetTimeText() const {
  std::lock_guard<std::mutex> g(textLock_);
  return timeText_;
}

void MCdgPlayer::RefreshTimeText() {
  const uint64_t total = totalFrames_.load();
  const uint64_t played = framesPlayed_.load();
  const uint64_t remaining = played < total ? (total - played) / 44100 : 0;
  std::lock_guard<std::mutex> g(textLock_);
  timeText_ = MinutesSeconds(remaining);
}

// ---------------------------------------------------------------------------------------------
// The renderer belongs to the song player, which deletes it after each song: the engine must
// stop drawing on it and forget it before it goes.

void MCdgPlayer::ForgetRenderer(MRwRenderer* renderer) {
  std::lock_guard<std::mutex> g(interpLock_);
  if (interpreter_ && interpRenderer_ == renderer) {
    interpreter_->Stop();
    interpreter_.reset();
    interpRenderer_ = nullptr;
  }
  if (renderer_ == renderer) renderer_ = nullptr;
}

void MCdgPlayer::OnRendererDestroyed(MRwRenderer* renderer) {
  std::lock_guard<std::mutex> g(g_enginesLock);
  for (MCdgPlayer* engine : g_engines) engine->ForgetRenderer(renderer);
}

// ---------------------------------------------------------------------------------------------
// Sound device

std::unique_ptr<audio::SoundRing> MCdgPlayer::OpenSound(audio::PlayedClock* clock) {
  const audio::OutputDevice device = audio::ChooseOutputDeviceForCard(outputDevice_);
  std::string why;
  auto ring = audio::SoundRing::Create(device, audio::WaveFormat::CdAudio(), kRingBytes, &why, clock);
  if (!ring) {
    // The player tells the user, in the same words for every kind of song.
    platform::DebugTrace("CD+G engine: no sound device: %s\n", why.c_str());
    return nullptr;
  }
  std::vector<audio::SoundRing::Notification> positions;
  for (uint32_t k = 0; k < kChunks; ++k) positions.push_back({kChunkBytes * (k + 1) - 1, &chunkEnd_});
  // The writer is told of room by the same positions.
  for (uint32_t k = 0; k < kChunks; ++k) positions.push_back({kChunkBytes * (k + 1) - 1, &room_});
  positions.push_back({audio::SoundRing::kStopPosition, &ringStopped_});
  if (!ring->SetNotifications(positions)) {
    platform::DebugTrace("CD+G engine: the sound ring refused its notifications\n");
    return nullptr;
  }
  return ring;
}

bool MCdgPlayer::TestSound() { return OpenSound(nullptr) != nullptr; }

// ---------------------------------------------------------------------------------------------
// Play and Stop

void MCdgPlayer::JoinThreads() {
  JoinUnlessSelf(reader_);
  JoinUnlessSelf(playback_);
}

void MCdgPlayer::ReleasePlay() {
  ring_.reset();
  {
    std::lock_guard<std::mutex> g(interpLock_);
    if (interpreter_) interpreter_->Stop();
    interpreter_.reset();
    interpRenderer_ = nullptr;
  }
  std::vector<uint8_t>().swap(ownCdg_);
  cdgBuffer_ = nullptr;
  cdgSize_ = 0;
  std::lock_guard<std::mutex> g(sourceLock_);
  source_.reset();
}

bool MCdgPlayer::WaitForThreads(uint32_t deadlineMs) {
  const bool ended = platform::WaitForAll({&readerDone_, &playbackDone_}, deadlineMs);
  if (ended) {
    readerDone_.ResetEvent();
    playbackDone_.ResetEvent();
  }
  return ended;
}

bool MCdgPlayer::Play(int flags, uint32_t startFrame, uint32_t endFrame, EndCallback onEnd, void* user) {
  Stop();  // a play still running ends first, with its own end callback
  if (stalled_) {
    // The threads of the last play are still held by a callback: no new play until they end.
    if (!WaitForThreads(stopDeadlineMs_.load())) return false;
    stalled_ = false;
  }
  JoinThreads();
  {
    // A drive reader of the last play that is still held: no new play until it has let go.
    std::lock_guard<std::mutex> g(sourceLock_);
    if (source_ && !source_->WaitLetGo(stopDeadlineMs_.load())) return false;
  }
  ReleasePlay();

  onEnd_ = onEnd;
  endUser_ = user;
  flags_ = flags;
  stopReading_.ResetEvent();
  endFrame_ = endFrame;
  startFrame_ = startFrame;
  framesPlayed_ = 0;
  framesBase_ = 0;
  endResult_ = kEndPlayed;

  // The engine's own CD+G buffer for raw sources. Sizes are 64-bit: a file of more than about
  // 22 MB times 96 does not fit in 32 bits.
  if (mode_ == kModeCdTrack || mode_ == kModeBinFile) {
    uint64_t size = 0;
    trackSectors_ = 0;
    if (mode_ == kModeCdTrack) {
      int start = 0, length = 0;
      if (trackExtent_ && trackExtent_(track_, &start, &length) && length > 0) {
        trackSectors_ = length;
        size = static_cast<uint64_t>(length) * pcm::kSectorSubcodeBytes + kCdgSlackBytes;
        totalFrames_ = static_cast<uint64_t>(length) * 588;
      }
    } else {
      struct stat st{};
      if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        size = static_cast<uint64_t>(st.st_size) * pcm::kSectorSubcodeBytes / pcm::kRawSectorBytes;
    }
    try {
      ownCdg_.assign(size, 0);
    } catch (const std::bad_alloc&) {
      platform::DebugTrace("CD+G engine: no memory for a CD+G buffer of %llu bytes\n",
                           static_cast<unsigned long long>(size));
      ownCdg_.clear();
    }
    cdgBuffer_ = ownCdg_.empty() ? nullptr : ownCdg_.data();
    cdgSize_ = ownCdg_.size();
  } else {
    cdgBuffer_ = const_cast<uint8_t*>(callerCdg_);
    cdgSize_ = callerCdg_ ? callerCdgSize_ : 0;
  }

  {
    const uint64_t total = totalFrames_.load();
    std::lock_guard<std::mutex> g(textLock_);
    timeText_ = MinutesSeconds(total / 44100);
  }

  if (flags & kFlagGraphics) {
    std::lock_guard<std::mutex> g(interpLock_);
    if (renderer_) {
      interpreter_ = std::make_unique<MRwPlayer>(renderer_);
      interpRenderer_ = renderer_;
      interpreter_->SetBuffer(cdgBuffer_, static_cast<uint32_t>(std::min<uint64_t>(cdgSize_, UINT32_MAX)));
      interpreter_->AttachClock([this] { return FramesHeard(); });
      // The engine's own buffer fills while the song plays; the caller's is whole.
      if (mode_ != kModeWavFile) interpreter_->LimitToAppended(&subcodeAppended_);
    }
  }

  if (flags & kFlagAudio) {
    // No ring feeds the clock now (the last one went with ReleasePlay).
    playedClock_.Reset();
    ring_ = OpenSound(&playedClock_);
    if (!ring_) {
      ReleasePlay();
      return false;
    }
    ring_->SetCurrentPosition(0);
    const std::string failed = tap_.Start(MusicTap::Path());
    if (!failed.empty()) AfxMessageBox(failed);
  }

  subcodeAppended_ = 0;
  bytesWritten_ = 0;
  bytesPlayed_ = 0;
  writeCursor_ = 0;
  audioComplete_ = false;
  peak_ = 0;
  // A new song starts with a clean shifter when it has a key.
  lastKey_ = 0;
  for (platform::Event* e : {&readerDone_, &playbackDone_, &positioned_, &chunkEnd_, &ringStopped_,
                             &threadsMade_, &room_, &written_})
    e->ResetEvent();
  {
    std::lock_guard<std::mutex> g(sourceLock_);
    source_ = MakeSource();
  }

  const int playbackPriority = platform::reg::GetProfileInt("Default", "AutoPlayCDGReadPriority", 0);
  const int readerPriority = platform::reg::GetProfileInt("Default", "AutoPlayCDGDisplayPriority", 1);
  {
    std::lock_guard<std::mutex> g(stopLock_);
    active_ = true;
  }
  state_ = kRunning;
  try {
    reader_ = std::thread(&MCdgPlayer::ReaderMain, this, readerPriority);
  } catch (const std::system_error& e) {
    platform::DebugTrace("CD+G engine: reader thread not started: %s\n", e.what());
    threadsMade_.Set();
    readerDone_.Set();
    playbackDone_.Set();
    endResult_ = kEndSourceError;
    Stop();
    return false;
  }
  try {
    playback_ = std::thread(&MCdgPlayer::PlaybackMain, this, playbackPriority);
  } catch (const std::system_error& e) {
    platform::DebugTrace("CD+G engine: playback thread not started: %s\n", e.what());
    threadsMade_.Set();
    playbackDone_.Set();
    endResult_ = kEndSourceError;
    Stop();
    return false;
  }
  // A thread that ends the play at once joins the other one: both objects must be set by then.
  threadsMade_.Set();
  return true;
}

void MCdgPlayer::Stop() {
  {
    std::unique_lock<std::mutex> g(stopLock_);
    if (!active_) return;
    if (tearingDown_) {
      // One teardown per play. Another thread waits for it, as long as a Stop waits for the
      // threads and a little more; the engine's own threads must not.
      if (t_engine != this &&
          !stopDone_.wait_for(g, std::chrono::milliseconds(stopDeadlineMs_.load() + 1000),
                              [this] { return !tearingDown_; }))
        platform::DebugTrace("CD+G engine: another Stop is still ending the play\n");
      return;
    }
    tearingDown_ = true;
  }
  state_ = kStopped;
  if (ring_) ring_->Stop();
  stopReading_.Set();
  {
    std::lock_guard<std::mutex> g(sourceLock_);
    if (source_) source_->Stop();
  }
  if (abortEvent_) abortEvent_->Set();
  // Every loop of both threads watches the run state, so these waits end, unless a callback of
  // the song player (the drive's reader) does not return: then the song still ends for the
  // caller, and the threads are waited for again by the next play.
  const bool stopped = WaitForThreads(stopDeadlineMs_.load());
  {
    std::lock_guard<std::mutex> g(interpLock_);
    if (interpreter_) interpreter_->Stop();
  }
  tap_.Finish();
  if (stopped) {
    // The threads no longer touch the ring: close the device.
    ring_.reset();
    if (t_engine != this) JoinThreads();
    else if (std::this_thread::get_id() == playback_.get_id()) JoinUnlessSelf(reader_);
    else JoinUnlessSelf(playback_);
  } else {
    platform::DebugTrace("CD+G engine: its threads did not stop in time; the next play waits for them\n");
    stalled_ = true;
  }

  EndCallback onEnd;
  void* user;
  int result;
  {
    std::lock_guard<std::mutex> g(stopLock_);
    onEnd = onEnd_;
    user = endUser_;
    result = endResult_.load();
  }
  // The play ends for other callers only once its callback has returned: a caller whose Stop
  // returns may free what the callback is given.
  if (onEnd) onEnd(result, user);
  {
    std::lock_guard<std::mutex> g(stopLock_);
    active_ = false;
    tearingDown_ = false;
  }
  stopDone_.notify_all();
}

// ---------------------------------------------------------------------------------------------
// Writing the ring

CdgEffectSettings MCdgPlayer::CurrentEffects() {
  const EffectValues values = effects_.load()->Read();
  vocalParams_.fadeFlag = values.vocalFade ? 1 : 0;
  return values;
}

bool MCdgPlayer::WaitForRoom() {
  // At most one chunk beyond what the device has played before the next is written, so the
  // writer stays within two chunks of the play cursor. Counted from the bytes played, which a
  // late playback thread cannot miss.
  while (Running() && bytesWritten_.load() > ring_->TotalBytesPlayed() + kChunkBytes)
    platform::WaitForAny({&room_, &stopReading_}, 100);
  return Running();
}

bool MCdgPlayer::WriteChunk(const uint8_t* audio, uint32_t bytes) {
  bytes = std::min(bytes, kChunkBytes);
  uint8_t* part1 = nullptr;
  uint8_t* part2 = nullptr;
  uint32_t bytes1 = 0, bytes2 = 0;
  if (!ring_->Lock(writeCursor_, kChunkBytes, &part1, &bytes1, &part2, &bytes2)) return false;
  const uint32_t first = std::min(bytes, bytes1);
  std::memcpy(part1, audio, first);
  if (bytes > first && part2) std::memcpy(part2, audio + first, std::min(bytes - first, bytes2));
  ring_->Unlock(part1, bytes1, part2, bytes2);
  tap_.Append(audio, bytes);
  bytesWritten_ += bytes;
  writeCursor_ = (writeCursor_ + kChunkBytes) % kRingBytes;
  written_.Set();
  return true;
}

bool MCdgPlayer::OnBlock(uint8_t* audio, uint32_t audioBytes, const uint8_t* subcode, uint32_t subcodeBytes) {
  if (!Running()) return false;
  if ((flags_ & kFlagAudio) && ring_) {
    if (!WaitForRoom()) return false;
    const CdgEffectSettings settings = CurrentEffects();
    effectState_.lastKey = &lastKey_;
    peak_ = ApplyCdgEffects(audio, static_cast<int>(audioBytes), source_->Order(), settings, slots_, effectState_);
    if (!WriteChunk(audio, audioBytes)) {
      FailSource("the ring could not be locked");
      return false;
    }
    platform::SleepMs(10);
  }
  const uint64_t at = subcodeAppended_.load();
  if (cdgBuffer_ && at < cdgSize_ && subcodeBytes > 0) {
    const uint64_t n = std::min<uint64_t>(subcodeBytes, cdgSize_ - at);
    std::memcpy(cdgBuffer_ + at, subcode, n);
    // Published after the bytes: the interpreter reads no further than this count.
    subcodeAppended_.store(at + n, std::memory_order_release);
  }
  return true;
}

void MCdgPlayer::OnPositioned(uint32_t skippedFrames) {
  framesBase_ = skippedFrames;
  framesPlayed_ = skippedFrames;
  positioned_.Set();
}

// ---------------------------------------------------------------------------------------------
// Reader thread

void MCdgPlayer::FailSource(const char* why) {
  platform::DebugTrace("CD+G engine: %s\n", why);
  endResult_ = kEndSourceError;
}

std::unique_ptr<CdgSource> MCdgPlayer::MakeSource() const {
  switch (mode_) {
    case kModeCdTrack:
      return std::make_unique<CdgDriveTrackSource>(rawTrackReader_, track_, trackSectors_, stopDeadlineMs_.load(),
                                                   abortEvent_);
    case kModeBinFile:
      return std::make_unique<CdgRawFileSource>(path_);
    default:
      return std::make_unique<CdgWavSource>(path_);
  }
}

void MCdgPlayer::ReaderMain(int priority) {
  t_engine = this;
  if (!threadsMade_.Wait(stopDeadlineMs_.load())) {
    // Play sets it at once: without it the other thread may not be there to be joined.
    FailSource("the engine's threads were not made");
    readerDone_.Set();
    return;
  }
  platform::SetThreadPriority(priority);
  // Only Play and the teardown after this thread's end change the source.
  CdgSource* source = source_.get();
  try {
    std::string why;
    const CdgSource::End end = source->Read(*this, startFrame_, &why);
    if (end == CdgSource::End::Failed) {
      FailSource(why.c_str());
    } else if (end == CdgSource::End::Whole && Running()) {
      audioComplete_ = true;
      written_.Set();
    }
  } catch (const std::exception& e) {
    FailSource(e.what());
  }
  positioned_.Set();
  const bool failed = endResult_.load() != kEndPlayed;
  const bool nothingToDrain = !(flags_ & kFlagAudio) || !ring_;
  readerDone_.Set();
  // Played audio ends when the device has played the last of it (the playback thread).
  if (failed || nothingToDrain) Stop();
}

// ---------------------------------------------------------------------------------------------
// Playback thread

uint32_t MCdgPlayer::FramesHeard() const {
  return framesBase_.load() + static_cast<uint32_t>(playedClock_.Heard() / 4);
}

bool MCdgPlayer::UpdatePosition() {
  if (!ring_) return false;
  const uint64_t heard = playedClock_.Heard();
  bytesPlayed_ = heard;
  const uint32_t frames = framesBase_.load() + static_cast<uint32_t>(heard / 4);
  framesPlayed_ = frames;
  if (frames >= endFrame_) return true;
  // The song is over once everything written has been heard, the last chunk included.
  return audioComplete_.load() && heard >= bytesWritten_.load();
}

void MCdgPlayer::PlaybackMain(int priority) {
  t_engine = this;
  if (!threadsMade_.Wait(stopDeadlineMs_.load())) {
    playbackDone_.Set();
    return;
  }
  platform::SetThreadPriority(priority);
  if (flags_ & kFlagGraphics) {
    while (Running() && platform::WaitForAny({&positioned_, &stopReading_}, 100) != 0) {
    }
    std::lock_guard<std::mutex> g(interpLock_);
    if (interpreter_ && Running()) interpreter_->Start(true);
  }
  bool ended = false;
  if ((flags_ & kFlagAudio) && ring_) {
    while (Running() && bytesWritten_.load() < kChunkBytes && !audioComplete_.load())
      platform::WaitForAny({&written_, &stopReading_}, 100);
    if (Running()) {
      RefreshTimeText();
      ring_->Play(true);
    }
    while (Running()) {
      const int got = platform::WaitForAny({&chunkEnd_, &ringStopped_, &stopReading_}, 10);
      if (UpdatePosition()) {
        ended = true;
        break;
      }
      if (got == 1 || got == 2) break;
      RefreshTimeText();
    }
    RefreshTimeText();
  }
  playbackDone_.Set();
  if (ended) Stop();
}

// ---------------------------------------------------------------------------------------------
// The process's engine

MCdgPlayer* GetCdgPlayer() { return CdgPlayerObject::Instance().Peek(); }

MCdgPlayer* CreateCdgPlayer(MCdgPlayer::WindowRef owner, MRwRenderer* renderer) {
  DeleteCdgPlayer();
  auto engine = std::make_unique<MCdgPlayer>(owner, renderer, CdgDriveSource());
  return CdgPlayerObject::Instance().Create(std::move(engine));
}

void DeleteCdgPlayer() { CdgPlayerObject::Instance().Delete(); }
