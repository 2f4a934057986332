#include "platform/audio/SdlAudio.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/audio/Wakeup.h"
#include "platform/log/Log.h"

namespace platform::audio {

// The device callback and the owner share the ring without a lock: the callback owns the play
// cursor (an atomic it alone advances while playing) and clears what it played; the writer locks
// regions ahead of it. The callback reports passed notification offsets as bits and wakes the
// notifier thread, which sets the events; it never waits for anything.
struct SoundRingState {
  WaveFormat format;
  SDL_AudioDeviceID device = 0;
  uint8_t silence = 0;
  std::vector<uint8_t> ring;

  // The owner's side: one lock for its calls and the notifier; the callback never takes it.
  mutable std::mutex owner;
  std::vector<uint8_t> staging;  // what Lock hands out; copied into ring on Unlock
  bool locked = false;
  uint32_t lockOffset = 0, lockBytes = 0;
  std::vector<SoundRing::Notification> notifications;  // changed only while stopped

  // Read by the callback.
  std::atomic<bool> playing{false};
  std::atomic<bool> looping{false};
  std::atomic<uint32_t> cursor{0};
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
  const uint32_t size = static_cast<uint32_t>(st->ring.size());
  uint64_t bits = 0;
  for (size_t i = 0; i < st->offsets.size(); ++i) {
    const uint32_t offset = st->offsets[i];
    if (offset == SoundRing::kStopPosition) continue;
    const uint32_t distance = offset >= from ? offset - from : offset + size - from;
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
    const uint32_t size = static_cast<uint32_t>(st->ring.size());
    const bool looping = st->looping.load(std::memory_order_relaxed);
    uint32_t cursor = st->cursor.load(std::memory_order_relaxed);
    bool playing = true;
    while (playing && filled < want) {
      const uint32_t n = std::min(want - filled, size - cursor);
      std::memcpy(stream + filled, st->ring.data() + cursor, n);
      // Played audio becomes silence: a late writer must not let the last lap be heard again.
      std::memset(st->ring.data() + cursor, st->silence, n);
      bits |= Passed(st, cursor, n);
      filled += n;
      cursor += n;
      if (cursor == size) {
        cursor = 0;
        if (!looping) {
          playing = false;
          bits |= SoundRingState::kStoppedBit;
          st->playing.store(false, std::memory_order_release);
        }
      }
    }
    st->cursor.store(cursor, std::memory_order_release);
    st->totalPlayed.fetch_add(filled, std::memory_order_release);
  }
  st->clock->OnBuffer(filled);
  if (filled < want) std::memset(stream + filled, st->silence, want - filled);
  if (bits) {
    st->passed.fetch_or(bits, std::memory_order_acq_rel);
    st->wakeup.Signal();
  }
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

  auto st = std::make_unique<SoundRingState>();
  st->format = format;
  st->silence = format.bitsPerSample == 8 ? 0x80 : 0x00;
  st->ring.assign(bytes, st->silence);
  st->staging.assign(bytes, st->silence);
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
  if (state_->playing || positions.size() > kMaxNotifications) return false;
  for (const auto& n : positions)
    if (!n.event || (n.offset != kStopPosition && n.offset >= state_->ring.size())) return false;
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
  const uint32_t size = static_cast<uint32_t>(state_->ring.size());
  if (state_->locked || offset >= size || bytes == 0 || bytes > size) return false;
  const uint32_t first = std::min(bytes, size - offset);
  const uint32_t second = bytes - first;
  if (second > 0 && (!part2 || !bytes2)) return false;
  std::memcpy(state_->staging.data() + offset, state_->ring.data() + offset, first);
  if (second > 0) std::memcpy(state_->staging.data(), state_->ring.data(), second);
  *part1 = state_->staging.data() + offset;
  *bytes1 = first;
  if (part2) *part2 = second ? state_->staging.data() : nullptr;
  if (bytes2) *bytes2 = second;
  state_->locked = true;
  state_->lockOffset = offset;
  state_->lockBytes = bytes;
  return true;
}

bool SdlSoundRing::Unlock(uint8_t* part1, uint32_t bytes1, uint8_t* part2, uint32_t bytes2) {
  std::lock_guard<std::mutex> guard(state_->owner);
  if (!state_->locked) return false;
  const uint32_t size = static_cast<uint32_t>(state_->ring.size());
  uint8_t* base = state_->staging.data();
  const uint32_t first = std::min(state_->lockBytes, size - state_->lockOffset);
  const uint32_t second = state_->lockBytes - first;
  if (part1 != base + state_->lockOffset || bytes1 > first) return false;
  if (bytes2 > 0 && (part2 != base || bytes2 > second)) return false;
  state_->locked = false;
  std::memcpy(state_->ring.data() + state_->lockOffset, part1, bytes1);
  if (bytes2 > 0) std::memcpy(state_->ring.data(), part2, bytes2);
  return true;
}

bool SdlSoundRing::Play(bool looping) {
  std::lock_guard<std::mutex> guard(state_->owner);
  state_->looping.store(looping, std::memory_order_relaxed);
  state_->playing.store(true, std::memory_order_release);
  return true;
}

bool SdlSoundRing::Stop() {
  // Held throughout: the notifier cannot take the last period's bits between the callback's end
  // and their delivery here, so each is set once and before Stop returns, the stop among them.
  std::lock_guard<std::mutex> guard(state_->owner);
  if (state_->playing.exchange(false)) {
    WaitOutCallback(state_.get());
    DeliverLocked(state_.get(), state_->passed.exchange(0) | SoundRingState::kStoppedBit);
  }
  return true;
}

bool SdlSoundRing::IsPlaying() const { return state_->playing.load(std::memory_order_acquire); }

bool SdlSoundRing::SetCurrentPosition(uint32_t offset) {
  std::lock_guard<std::mutex> guard(state_->owner);
  if (state_->playing || offset >= state_->ring.size()) return false;
  WaitOutCallback(state_.get());
  state_->cursor.store(offset - offset % state_->format.blockAlign, std::memory_order_release);
  return true;
}

void SdlSoundRing::GetCurrentPosition(uint32_t* play, uint32_t* write) const {
  const uint32_t cursor = state_->cursor.load(std::memory_order_acquire);
  if (play) *play = cursor;
  // Everything before the cursor has been taken by the device already; from it on, a write is
  // heard on this lap.
  if (write) *write = cursor;
}

uint64_t SdlSoundRing::TotalBytesPlayed() const { return state_->totalPlayed.load(std::memory_order_acquire); }

uint64_t SdlSoundRing::HeardBytes() const { return state_->clock->Heard(); }

uint32_t SdlSoundRing::Size() const { return static_cast<uint32_t>(state_->ring.size()); }

const WaveFormat& SdlSoundRing::Format() const { return state_->format; }

}  // namespace platform::audio
