#include "playback/CdgPlayer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>

#include "platform/audio/AudioDevices.h"
#include "platform/audio/SoundRing.h"
#include "platform/fs/Fs.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"
#include "platform/sync/Priority.h"
#include "platform/wav/RiffWaveReader.h"
#include "playback/HResult.h"
#include "playback/RwPlayer.h"
#include "playback/RwRenderer.h"
#include "shell/ProcessObject.h"
#include "shell/UiServices.h"

namespace audio = platform::audio;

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

MCdgPlayer::MCdgPlayer(WindowRef owner, MRwRenderer* renderer) : renderer_(renderer), owner_(owner) {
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
  // Threads held by a callback that never returns would use what is freed here: they are
  // waited for, however long it takes.
  JoinUnlessSelf(reader_);
  JoinUnlessSelf(playback_);
  ReleasePlay();
  splitter_.Release();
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
    platform::DebugTrace("CD+G engine: no sound device: %s\n", why.c_str());
    GetUiServices().MessageBox(
        "An audio sound card is not installed in this computer.\nYou will not be able to hear the "
        "audio when you play Karaoke CDG or Audio CD files.",
        "Sound Device Not Detected", MB_OK | MB_ICONWARNING, owner_);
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
  std::vector<uint8_t>().swap(readBuffer_);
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
        size = static_cast<uint64_t>(length) * 96 + kCdgSlackBytes;
        totalFrames_ = static_cast<uint64_t>(length) * 588;
      }
    } else {
      struct stat st{};
      if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        size = static_cast<uint64_t>(st.st_size) * 96 / 2448;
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
      const uint32_t lead = mode_ == kModeCdTrack ? kDriveSubcodeLeadFrames : 0;
      interpreter_->AttachClock([this, lead] { return FramesHeard() + lead; });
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
  lastKeyRaw_ = 0;
  lastKeyWav_ = 0;
  for (platform::Event* e : {&readerDone_, &playbackDone_, &dataReady_, &positioned_, &cdReadDone_,
                             &chunkEnd_, &ringStopped_, &threadsMade_, &room_, &written_})
    e->ResetEvent();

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
      // One teardown per play. Another thread waits for it; the engine's own threads must not.
      if (t_engine != this) stopDone_.wait(g, [this] { return !tearingDown_; });
      return;
    }
    tearingDown_ = true;
  }
  state_ = kStopped;
  if (ring_) ring_->Stop();
  stopReading_.Set();
  dataReady_.ResetEvent();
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
    active_ = false;
    tearingDown_ = false;
  }
  stopDone_.notify_all();
  if (onEnd) onEnd(result, user);
}

// ---------------------------------------------------------------------------------------------
// Writing the ring

CdgEffectSettings MCdgPlayer::CurrentEffects() {
  const EffectValues values = effects_.Read();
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

int MCdgPlayer::BatchThunk(uint8_t* audio, int audioBytes, const uint8_t* subcode, int subcodeBytes,
                           int, void* user) {
  return static_cast<MCdgPlayer*>(user)->OnBatch(audio, audioBytes, subcode, subcodeBytes);
}

int MCdgPlayer::OnBatch(uint8_t* audio, int audioBytes, const uint8_t* subcode, int subcodeBytes) {
  if (!Running()) return 0;
  if ((flags_ & kFlagAudio) && ring_) {
    if (!WaitForRoom()) return 0;
    const CdgEffectSettings settings = CurrentEffects();
    effectState_.lastKey = &lastKeyRaw_;
    peak_ = ApplyCdgEffects(audio, audioBytes, CdgEffectsOrder::kRawSource, settings, slots_, effectState_);
    if (!WriteChunk(audio, static_cast<uint32_t>(audioBytes))) {
      platform::DebugTrace("CD+G engine: the ring could not be locked; a batch is dropped\n");
      return 1;
    }
    platform::SleepMs(10);
    if (static_cast<uint32_t>(audioBytes) < kChunkBytes) stopReading_.Set();
  }
  const uint64_t at = subcodeAppended_.load();
  if (cdgBuffer_ && at < cdgSize_ && subcodeBytes > 0) {
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(subcodeBytes), cdgSize_ - at);
    std::memcpy(cdgBuffer_ + at, subcode, n);
    // Published after the bytes: the interpreter reads no further than this count.
    subcodeAppended_.store(at + n, std::memory_order_release);
  }
  return 1;
}

// ---------------------------------------------------------------------------------------------
// Reader thread

void MCdgPlayer::FailSource(const char* why) {
  platform::DebugTrace("CD+G engine: %s\n", why);
  endResult_ = kEndSourceError;
}

void MCdgPlayer::ReaderMain(int priority) {
  t_engine = this;
  threadsMade_.Wait();
  platform::SetThreadPriority(priority);
  try {
    switch (mode_) {
      case kModeCdTrack:
        ReadDrive();
        break;
      case kModeBinFile:
        ReadBinFile();
        break;
      default:
        ReadWavFile();
        break;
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

void MCdgPlayer::ReadBinFile() {
  std::FILE* file = std::fopen(path_.c_str(), "rb");
  if (!file) {
    FailSource("the raw-sector file cannot be opened");
    return;
  }
  if (!splitter_.SetCallback(&MCdgPlayer::BatchThunk, kBatchSectors, kBatchSectors, this)) {
    std::fclose(file);
    FailSource("no memory for the splitter");
    return;
  }
  positioned_.Set();
  const std::optional<platform::fs::FileStamp> opened = platform::fs::StampOf(fileno(file));
  std::vector<uint8_t> piece(kFileReadBytes);
  uint64_t read = 0;
  while (Running()) {
    const size_t got = std::fread(piece.data(), 1, piece.size(), file);
    if (got == 0) break;
    read += got;
    if (!splitter_.Feed(piece.data(), static_cast<int>(got))) break;
  }
  // Read to its end, the file must have given all it held when it was opened, and held still.
  bool whole = !std::ferror(file);
  if (opened) {
    const std::optional<platform::fs::FileStamp> now = platform::fs::StampOf(fileno(file));
    if (read < opened->size || (now && platform::fs::WrittenSince(*opened, *now))) whole = false;
  }
  std::fclose(file);
  if (Running() && !whole) {
    splitter_.Free();
    FailSource("the raw-sector file was cut or changed while it played");
    return;
  }
  if (Running()) splitter_.Finish();
  splitter_.Free();
  if (Running()) {
    audioComplete_ = true;
    written_.Set();
  }
}

void MCdgPlayer::CdReadMain() {
  t_engine = this;
  int sectors = 0;
  readBuffer_[0] = 0;  // an empty path: the reader hands its batches to us
  const bool whole = rawTrackReader_(track_, reinterpret_cast<char*>(readBuffer_.data()), true, &sectors,
                                     nullptr, &stopReading_, &dataReady_);
  // A read that was not stopped and still did not give the whole track: the disc could not be
  // read (taken out, or damaged).
  if (!whole && !stopReading_.IsSet()) cdReadFailed_ = true;
  fillSize_ = 0;
  dataReady_.Set();
  cdReadDone_.Set();
}

void MCdgPlayer::ReadDrive() {
  if (!rawTrackReader_ || trackSectors_ <= 0) {
    FailSource(rawTrackReader_ ? "the track has no sectors" : "no drive reader");
    return;
  }
  if (!splitter_.SetCallback(&MCdgPlayer::BatchThunk, kBatchSectors, kBatchSectors, this)) {
    FailSource("no memory for the splitter");
    return;
  }
  readBuffer_.assign(kReadBufferBytes, 0);
  fillSize_ = kReadBufferBytes;
  cdReadFailed_ = false;
  dataReady_.ResetEvent();
  try {
    cdRead_ = std::thread(&MCdgPlayer::CdReadMain, this);
  } catch (const std::system_error&) {
    splitter_.Free();
    FailSource("the drive reading thread cannot be started");
    return;
  }
  positioned_.Set();
  int64_t fed = 0;
  while (Running()) {
    if (platform::WaitForAny({&dataReady_, &stopReading_}, platform::Event::kInfinite) != 0) break;
    if (fillSize_.load() == 0) break;
    // The last batch of a track is shorter than the buffer: feed its own sectors only, not the
    // rest of the previous batch behind them.
    const int64_t sectors = std::min<int64_t>(kReadSectors, trackSectors_ - fed);
    if (sectors <= 0) break;
    fed += sectors;
    const bool go = splitter_.Feed(readBuffer_.data(), static_cast<int>(sectors * 2448));
    dataReady_.ResetEvent();  // lets the drive's reader read the next batch
    if (!go) break;
  }
  // The drive's reader may be waiting for its batch to be taken; it ends at its next batch.
  if (!cdReadDone_.IsSet()) stopReading_.Set();
  while (!cdReadDone_.Wait(10)) dataReady_.ResetEvent();
  cdRead_.join();
  if (Running() && cdReadFailed_.load()) {
    splitter_.Free();
    std::vector<uint8_t>().swap(readBuffer_);
    FailSource("the track could not be read from the disc");
    return;
  }
  if (Running()) splitter_.Finish();
  splitter_.Free();
  std::vector<uint8_t>().swap(readBuffer_);
  if (Running()) {
    audioComplete_ = true;
    written_.Set();
  }
}

void MCdgPlayer::ReadWavFile() {
  CRiffWaveReader wav;
  if (wav.Open(path_) != S_OK) {
    FailSource(("the WAV file cannot be played: " + wav.GetErrorText()).c_str());
    return;
  }
  wavChunk_.resize(kChunkBytes);
  uint8_t* buffer = wavChunk_.data();
  int64_t skipped = 0;
  const int64_t skipTo = static_cast<int64_t>(startFrame_) * 4 - kChunkBytes;
  while (skipped < skipTo) {
    uint32_t got = 0;
    if (wav.Read(kChunkBytes, buffer, &got) != S_OK || got == 0) break;
    skipped += got;
  }
  framesBase_ = static_cast<uint32_t>(skipped / 4);
  framesPlayed_ = framesBase_.load();
  positioned_.Set();
  const bool audioOut = (flags_ & kFlagAudio) && ring_;
  while (Running()) {
    if (audioOut && !WaitForRoom()) break;
    uint32_t got = 0;
    if (wav.Read(kChunkBytes, buffer, &got) != S_OK) got = 0;
    if (got > 0 && audioOut) {
      const CdgEffectSettings settings = CurrentEffects();
      effectState_.lastKey = &lastKeyWav_;
      peak_ = ApplyCdgEffects(buffer, static_cast<int>(got), CdgEffectsOrder::kWavSource, settings,
                              slots_, effectState_);
      if (!WriteChunk(buffer, got)) {
        FailSource("the ring could not be locked");
        return;
      }
      platform::SleepMs(10);
    }
    if (got < kChunkBytes) {
      stopReading_.Set();
      // The end of a WAV file that was cut or changed while it played is no end of the song.
      if (wav.EndedShort()) {
        FailSource("the WAV file was cut or changed while it played");
        return;
      }
      audioComplete_ = true;
      written_.Set();
      break;
    }
  }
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
  threadsMade_.Wait();
  platform::SetThreadPriority(priority);
  if (flags_ & kFlagGraphics) {
    while (Running() && !positioned_.Wait(10)) {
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
      const int got = platform::WaitForAny({&chunkEnd_, &ringStopped_}, 10);
      if (UpdatePosition()) {
        ended = true;
        break;
      }
      if (got == 1) break;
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

namespace {
std::atomic<CdgPlayerSetupFn> g_setup{nullptr};
}

void SetCdgPlayerSetup(CdgPlayerSetupFn fn) { g_setup = fn; }

MCdgPlayer* CreateCdgPlayer(MCdgPlayer::WindowRef owner, MRwRenderer* renderer) {
  DeleteCdgPlayer();
  auto engine = std::make_unique<MCdgPlayer>(owner, renderer);
  if (CdgPlayerSetupFn setup = g_setup.load()) setup(engine.get());
  return CdgPlayerObject::Instance().Create(std::move(engine));
}

void DeleteCdgPlayer() { CdgPlayerObject::Instance().Delete(); }
