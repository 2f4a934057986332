#include "platform/audio/SdlAudio.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/audio/Wakeup.h"
#include "platform/log/Log.h"
#include "platform/sync/SpscRing.h"

namespace platform::audio {

// A lock-free ring of bytes. Positions are absolute byte counts (a ring offset is a position modulo
// the size): the device callback is the consumer and owns the read position, the writer the
// producer, owning the write position. The callback plays the bytes in [read, write) in place and
// hears silence beyond them, moving on as a device does; the writer only ever writes bytes of its
// write vector, which the callback will not read before the next publication, so neither waits for
// the other and no byte is copied twice.
// The callback reports passed notification offsets as bits and wakes the notifier thread, which
// sets the events; it takes no lock, allocates nothing and never waits.
//
// Every ring byte outside [read, write) is silence by the time it is published: the writer
// silences what it publishes and has not written. A writer that falls behind is so heard as
// silence, never as the audio of an earlier lap.
struct SoundRingState {
  SoundRingState(const WaveFormat& f, uint32_t bytes)
      : format(f), silence(f.bitsPerSample == 8 ? 0x80 : 0x00), ring(bytes, silence), size(bytes) {}

  WaveFormat format;
  SDL_AudioDeviceID device = 0;
  uint8_t silence = 0;
  // The read position is the callback's; the owner moves it only while stopped.
  SpscRing<uint8_t> ring;
  uint32_t size = 0;

  // The owner's side: one lock for its calls and the notifier; the callback never takes it.
  mutable std::mutex owner;
  bool locked = false;
  uint32_t lockOffset = 0, lockBytes = 0;
  // A lock taken while stopped may cover bytes not played yet: the device starts no play until
  // it is given back. A lock taken while playing covers only bytes not published, up to lockEnd.
  bool lockWhileStopped = false;
  uint64_t lockFrom = 0;  // where the write vector taken with the lock begins
  uint64_t lockEnd = 0;
  bool playPending = false;
  bool pendingLooping = false;
  std::vector<SoundRing::Notification> notifications;  // changed only while stopped

  // Shared with the callback.
  std::atomic<bool> playing{false};
  std::atomic<bool> looping{false};
  std::atomic<uint64_t> totalPlayed{0};
  PlayedClock ownClock;
  PlayedClock* clock = &ownClock;
  // Offsets as the callback sees them (a copy of `notifications`, fixed while playing).
  std::vector<uint32_t> offsets;
  std::atomic<uint64_t> passed{0};  // bit i: offsets[i] passed; kStoppedBit: played to its end
  static constexpr uint64_t kStoppedBit = 1ull << 63;

  Wakeup wakeup;
  std::atomic<bool> quit{false};
  std::thread notifier;
};

namespace {

constexpr size_t kMaxNotifications = 63;

// Sets the events the callback reported; under the owner lock, so that bits taken from `passed`
// are always given to the notifications they were reported for, and none of a play is set after
// its Stop has returned.
void DeliverLocked(SoundRingState* st, uint64_t bits) {
  for (size_t i = 0; i < st->notifications.size() && i < kMaxNotifications; ++i) {
    const auto& n = st->notifications[i];
    const bool stop = n.offset == SoundRing::kStopPosition;
    if (stop ? (bits & SoundRingState::kStoppedBit) != 0 : (bits >> i & 1) != 0) n.event->Set();
  }
}

void NotifierLoop(SoundRingState* st) {
  while (!st->quit.load()) {
    st->wakeup.Wait(100);
    std::lock_guard<std::mutex> guard(st->owner);
    if (const uint64_t bits = st->passed.exchange(0)) DeliverLocked(st, bits);
  }
}

// The bits of the offsets in [from, from + count), count below the ring size.
uint64_t Passed(const SoundRingState* st, uint32_t from, uint32_t count) {
  uint64_t bits = 0;
  for (size_t i = 0; i < st->offsets.size(); ++i) {
    const uint32_t offset = st->offsets[i];
    if (offset == SoundRing::kStopPosition) continue;
    const uint32_t distance = offset >= from ? offset - from : offset + st->size - from;
    if (distance < count) bits |= 1ull << i;
  }
  return bits;
}

void SdlCallback(void* userdata, Uint8* stream, int len) {
  auto* st = static_cast<SoundRingState*>(userdata);
  const uint32_t want = static_cast<uint32_t>(len);
  uint32_t filled = 0;
  uint64_t bits = 0;
  if (st->playing.load(std::memory_order_acquire)) {
    const uint32_t size = st->size;
    const bool looping = st->looping.load(std::memory_order_relaxed);
    const SpscRing<uint8_t>::Vector ready = st->ring.ReadVector();
    uint64_t pos = ready.position;
    bool ended = false;
    while (!ended && filled < want) {
      const uint32_t offset = static_cast<uint32_t>(pos % size);
      const uint32_t n = std::min(want - filled, size - offset);
      const size_t left = ready.size() > filled ? ready.size() - filled : 0;  // written, not played
      const uint32_t have = static_cast<uint32_t>(std::min<size_t>(left, n));
      if (have > 0) ready.CopyTo(filled, stream + filled, have);
      std::memset(stream + filled + have, st->silence, n - have);
      bits |= Passed(st, offset, n);
      filled += n;
      pos += n;
      if (!looping && pos % size == 0) {
        ended = true;
        bits |= SoundRingState::kStoppedBit;
      }
    }
    // On over what was played, silence too; the position before the stop: an owner that sees the
    // play over sees where it ended.
    st->ring.SkipRead(filled);
    st->totalPlayed.fetch_add(filled, std::memory_order_release);
    if (ended) st->playing.store(false, std::memory_order_release);
  }
  st->clock->OnBuffer(filled);
  if (filled < want) std::memset(stream + filled, st->silence, want - filled);
  if (bits) {
    st->passed.fetch_or(bits, std::memory_order_acq_rel);
    st->wakeup.Signal();
  }
}

// The ring offsets [offset, offset + bytes), wrapping at the end, become silence.
void SilenceOffsets(SoundRingState* st, uint32_t offset, uint32_t bytes) {
  st->ring.Slots(offset, bytes).Fill(0, bytes, st->silence);
}

// The same for the bytes [from, to) ahead of the read position, counted from it (to at most the size).
void SilenceAhead(SoundRingState* st, uint64_t read, uint32_t from, uint32_t to) {
  if (to > from) SilenceOffsets(st, static_cast<uint32_t>((read + from) % st->size), to - from);
}

// How far ahead of the read position a ring offset lies.
uint32_t Ahead(const SoundRingState* st, uint64_t read, uint32_t offset) {
  const uint32_t at = static_cast<uint32_t>(read % st->size);
  return offset >= at ? offset - at : offset + st->size - at;
}

// Bytes published and not played yet (only while stopped, or from the writer's side).
uint32_t Unplayed(const SoundRingState* st, uint64_t read) {
  const uint64_t written = st->ring.WritePosition();
  return written > read ? static_cast<uint32_t>(written - read) : 0;
}

// Returns once the device's callback is not running: SDL holds its device lock around it.
void WaitOutCallback(SoundRingState* st) {
  SDL_LockAudioDevice(st->device);
  SDL_UnlockAudioDevice(st->device);
}

// The ring itself: the owner's calls on the state the callback and the notifier share.
class SdlSoundRing final : public SoundRing {
 public:
  explicit SdlSoundRing(std::unique_ptr<SoundRingState> state) : state_(std::move(state)) {}
  ~SdlSoundRing() override;
  bool SetNotifications(const std::vector<Notification>& positions) override;
  bool Lock(uint32_t offset, uint32_t bytes, uint8_t** part1, uint32_t* bytes1, uint8_t** part2,
            uint32_t* bytes2) override;
  bool Unlock(uint8_t* part1, uint32_t bytes1, uint8_t* part2, uint32_t bytes2) override;
  bool Play(bool looping) override;
  bool Stop() override;
  bool IsPlaying() const override;
  bool SetCurrentPosition(uint32_t offset) override;
  void GetCurrentPosition(uint32_t* play, uint32_t* write) const override;
  uint64_t TotalBytesPlayed() const override;
  uint64_t HeardBytes() const override;
  uint32_t Size() const override;
  const WaveFormat& Format() const override;

 private:
  std::unique_ptr<SoundRingState> state_;
};

}  // namespace

std::unique_ptr<SoundRing> CreateSdlSoundRing(const OutputDevice& device, const WaveFormat& format, uint32_t bytes,
                                              std::string* error, PlayedClock* clock) {
  auto fail = [&](const std::string& why) -> std::unique_ptr<SoundRing> {
    if (error) *error = why;
    DebugTrace("sound ring: %s\n", why.c_str());
    return nullptr;
  };
  if (format.formatTag != 1 || (format.bitsPerSample != 8 && format.bitsPerSample != 16) ||
      format.channels < 1 || format.channels > 8 ||
      format.blockAlign != format.bitsPerSample / 8 * format.channels)
    return fail("unsupported format");
  if (bytes == 0 || bytes % format.blockAlign != 0) return fail("bad buffer size");
  std::string why;
  if (!InitSdlAudio(&why)) return fail("no audio driver: " + why);

  auto st = std::make_unique<SoundRingState>(format, bytes);
  if (clock) st->clock = clock;
  st->clock->Configure(format.samplesPerSec * format.blockAlign, format.blockAlign, DeviceQueuePeriods());

  if (!st->wakeup.Valid()) return fail("no wake-up for the notifications");
  {
    std::lock_guard<std::recursive_mutex> sdl(SdlAudioLock());
    st->device = OpenSdlOutput(device, static_cast<int>(format.samplesPerSec), format.bitsPerSample,
                               format.channels, SdlCallback, st.get());
  }
  if (st->device == 0) return fail(std::string("cannot open the device: ") + SDL_GetError());
  st->notifier = std::thread(NotifierLoop, st.get());
  return std::make_unique<SdlSoundRing>(std::move(st));
}

SdlSoundRing::~SdlSoundRing() {
  state_->playing = false;
  {
    std::lock_guard<std::recursive_mutex> sdl(SdlAudioLock());
    SDL_CloseAudioDevice(state_->device);
  }
  state_->quit = true;
  state_->wakeup.Signal();
  state_->notifier.join();
}

bool SdlSoundRing::SetNotifications(const std::vector<Notification>& positions) {
  std::lock_guard<std::mutex> guard(state_->owner);
  if (state_->playing || state_->playPending || positions.size() > kMaxNotifications) return false;
  for (const auto& n : positions)
    if (!n.event || (n.offset != kStopPosition && n.offset >= state_->size)) return false;
  // The callback is not copying while stopped, but may still be finishing its last period; what
  // it reported belongs to the notifications it was reported for.
  WaitOutCallback(state_.get());
  if (const uint64_t bits = state_->passed.exchange(0)) DeliverLocked(state_.get(), bits);
  state_->notifications = positions;
  state_->offsets.clear();
  for (const auto& n : positions) state_->offsets.push_back(n.offset);
  return true;
}

bool SdlSoundRing::Lock(uint32_t offset, uint32_t bytes, uint8_t** part1, uint32_t* bytes1,
                     uint8_t** part2, uint32_t* bytes2) {
  if (!part1 || !bytes1) return false;
  std::lock_guard<std::mutex> guard(state_->owner);
  SoundRingState* st = state_.get();
  const uint32_t size = st->size;
  if (st->locked || offset >= size || bytes == 0 || bytes > size) return false;
  const uint32_t first = std::min(bytes, size - offset);
  const uint32_t second = bytes - first;
  if (second > 0 && (!part2 || !bytes2)) return false;
  // The writer's side of the ring: the free bytes, from the write position (or the read
  // position, when the device has played on past what was written) up to a lap beyond the read
  // position.
  const SpscRing<uint8_t>::Vector free = st->ring.WriteVector();
  const uint64_t from = free.position;
  const uint64_t read = from + free.size() - size;
  const uint64_t written = st->ring.WritePosition();
  if (st->playing.load(std::memory_order_acquire)) {
    // Only bytes the callback does not play before this lock is given back: those of the free
    // bytes.
    const uint64_t at = from + Ahead(st, from, offset);
    uint64_t end = at + bytes;
    if (end > read + size) {
      // A writer that fell behind the device, asking for the region the device is in: what lies
      // before the read position is too late to be heard, the rest plays now.
      if (written >= read) return false;
      end -= size;
    } else if (at > from) {
      // The gap before the region is played as silence.
      SilenceOffsets(st, static_cast<uint32_t>(from % size), static_cast<uint32_t>(at - from));
    }
    // The region holds silence until the writer fills it.
    SilenceOffsets(st, offset, bytes);
    st->lockWhileStopped = false;
    st->lockEnd = end;
  } else {
    // Stopped: the region holds what is still to be played, and silence elsewhere.
    const uint32_t unplayed = Unplayed(st, read);
    const uint32_t ahead = Ahead(st, read, offset);
    const uint32_t run = std::min(bytes, size - ahead);  // up to the read position
    if (ahead + run > unplayed) SilenceAhead(st, read, std::max(ahead, unplayed), ahead + run);
    if (bytes > run) SilenceAhead(st, read, unplayed, std::max(unplayed, bytes - run));
    st->lockWhileStopped = true;
  }
  const SpscRing<uint8_t>::Vector region = st->ring.Slots(offset, bytes);
  *part1 = region.first.data();
  *bytes1 = first;
  if (part2) *part2 = second ? region.second.data() : nullptr;
  if (bytes2) *bytes2 = second;
  st->locked = true;
  st->lockFrom = from;
  st->lockOffset = offset;
  st->lockBytes = bytes;
  return true;
}

bool SdlSoundRing::Unlock(uint8_t* part1, uint32_t bytes1, uint8_t* part2, uint32_t bytes2) {
  std::lock_guard<std::mutex> guard(state_->owner);
  SoundRingState* st = state_.get();
  if (!st->locked) return false;
  const uint32_t size = st->size;
  uint8_t* base = st->ring.Slots(0, 1).first.data();
  const uint32_t first = std::min(st->lockBytes, size - st->lockOffset);
  const uint32_t second = st->lockBytes - first;
  if (part1 != base + st->lockOffset || bytes1 > first) return false;
  if (bytes2 > 0 && (part2 != base || bytes2 > second)) return false;
  st->locked = false;
  const uint64_t written = st->ring.WritePosition();
  uint64_t end;
  if (!st->lockWhileStopped) {
    end = std::max(written, st->lockEnd);
  } else {
    // The region, counted from the read position, and whatever lies between it and what was
    // still to be played, which becomes silence.
    const uint64_t read = st->ring.ReadPosition();
    const uint32_t unplayed = Unplayed(st, read);
    const uint32_t ahead = Ahead(st, read, st->lockOffset);
    const uint32_t wrapped = ahead + st->lockBytes > size ? ahead + st->lockBytes - size : 0;
    const uint32_t reach = wrapped ? size : ahead + st->lockBytes;
    SilenceAhead(st, read, std::max(unplayed, wrapped), ahead);
    end = std::max(written, read + std::max(unplayed, reach));
  }
  st->ring.CommitWrite(end - st->lockFrom);
  if (st->playPending) {
    st->playPending = false;
    st->looping.store(st->pendingLooping, std::memory_order_relaxed);
    st->playing.store(true, std::memory_order_release);
  }
  return true;
}

bool SdlSoundRing::Play(bool looping) {
  std::lock_guard<std::mutex> guard(state_->owner);
  if (state_->locked && state_->lockWhileStopped && !state_->playing) {
    // The writer may be writing what would be played first: the play starts when it is done.
    state_->playPending = true;
    state_->pendingLooping = looping;
    return true;
  }
  state_->looping.store(looping, std::memory_order_relaxed);
  state_->playing.store(true, std::memory_order_release);
  return true;
}

bool SdlSoundRing::Stop() {
  // Held throughout: the notifier cannot take the last period's bits between the callback's end
  // and their delivery here, so each is set once and before Stop returns, the stop among them.
  std::lock_guard<std::mutex> guard(state_->owner);
  if (state_->playPending) {
    state_->playPending = false;
    DeliverLocked(state_.get(), SoundRingState::kStoppedBit);
  } else if (state_->playing.exchange(false)) {
    WaitOutCallback(state_.get());
    DeliverLocked(state_.get(), state_->passed.exchange(0) | SoundRingState::kStoppedBit);
  }
  return true;
}

bool SdlSoundRing::IsPlaying() const {
  if (state_->playing.load(std::memory_order_acquire)) return true;
  std::lock_guard<std::mutex> guard(state_->owner);
  return state_->playPending;
}

bool SdlSoundRing::SetCurrentPosition(uint32_t offset) {
  std::lock_guard<std::mutex> guard(state_->owner);
  SoundRingState* st = state_.get();
  // Not while a writer holds a region: what it writes is placed from the read position.
  if (st->playing || st->playPending || st->locked || offset >= st->size) return false;
  WaitOutCallback(st);
  const uint64_t read = st->ring.ReadPosition();
  const uint32_t unplayed = Unplayed(st, read);
  const uint64_t moved = read - read % st->size + (offset - offset % st->format.blockAlign);
  // What was still to be played stays in the ring at its offsets, as a device buffer keeps it: the
  // lap from the new position plays all of it, and silence in between.
  SilenceAhead(st, read, unplayed, st->size);
  st->ring.Reset(moved, unplayed > 0 ? moved + st->size : moved);
  return true;
}

void SdlSoundRing::GetCurrentPosition(uint32_t* play, uint32_t* write) const {
  const uint32_t cursor = static_cast<uint32_t>(state_->ring.ReadPosition() % state_->size);
  if (play) *play = cursor;
  // Everything before the cursor has been taken by the device already; from it on, a write is
  // heard on this lap.
  if (write) *write = cursor;
}

uint64_t SdlSoundRing::TotalBytesPlayed() const { return state_->totalPlayed.load(std::memory_order_acquire); }

uint64_t SdlSoundRing::HeardBytes() const { return state_->clock->Heard(); }

uint32_t SdlSoundRing::Size() const { return state_->size; }

const WaveFormat& SdlSoundRing::Format() const { return state_->format; }

}  // namespace platform::audio
