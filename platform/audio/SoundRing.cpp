#include "platform/audio/SoundRing.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <mutex>

#include "platform/log/Log.h"

namespace platform::audio {

struct SoundRing::State {
  WaveFormat format;
  SDL_AudioDeviceID device = 0;
  uint8_t silence = 0;

  mutable std::mutex lock;
  std::vector<uint8_t> ring;
  std::vector<uint8_t> staging;  // what Lock hands out; copied into ring on Unlock
  bool locked = false;
  uint32_t lockOffset = 0, lockBytes = 0;
  std::vector<Notification> notifications;
  bool playing = false;
  bool looping = false;
  uint32_t cursor = 0;
  uint64_t totalPlayed = 0;
};

namespace {

void StopLocked(SoundRing::State* st) {
  if (!st->playing) return;
  st->playing = false;
  for (const auto& n : st->notifications)
    if (n.offset == SoundRing::kStopPosition && n.event) n.event->Set();
}

// Sets the events of the offsets in [from, from + count), count below the ring size.
void SignalPassed(SoundRing::State* st, uint32_t from, uint32_t count) {
  const uint32_t size = static_cast<uint32_t>(st->ring.size());
  for (const auto& n : st->notifications) {
    if (n.offset == SoundRing::kStopPosition || !n.event) continue;
    const uint32_t distance = n.offset >= from ? n.offset - from : n.offset + size - from;
    if (distance < count) n.event->Set();
  }
}

void SdlCallback(void* userdata, Uint8* stream, int len) {
  auto* st = static_cast<SoundRing::State*>(userdata);
  uint32_t want = static_cast<uint32_t>(len);
  uint32_t filled = 0;
  std::lock_guard<std::mutex> guard(st->lock);
  const uint32_t size = static_cast<uint32_t>(st->ring.size());
  while (st->playing && filled < want) {
    uint32_t n = std::min(want - filled, size - st->cursor);
    std::memcpy(stream + filled, st->ring.data() + st->cursor, n);
    // Played audio becomes silence: a late writer must not let the last lap be heard again.
    std::memset(st->ring.data() + st->cursor, st->silence, n);
    SignalPassed(st, st->cursor, n);
    filled += n;
    st->totalPlayed += n;
    st->cursor += n;
    if (st->cursor == size) {
      st->cursor = 0;
      if (!st->looping) StopLocked(st);
    }
  }
  if (filled < want) std::memset(stream + filled, st->silence, want - filled);
}

}  // namespace

SoundRing::SoundRing(std::unique_ptr<State> state) : state_(std::move(state)) {}

std::unique_ptr<SoundRing> SoundRing::Create(const OutputDevice& device, const WaveFormat& format,
                                             uint32_t bytes, std::string* error) {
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
  if (!InitAudio(&why)) return fail("no audio driver: " + why);

  auto st = std::make_unique<State>();
  st->format = format;
  st->silence = format.bitsPerSample == 8 ? 0x80 : 0x00;
  st->ring.assign(bytes, st->silence);
  st->staging.assign(bytes, st->silence);

  std::lock_guard<std::recursive_mutex> sdl(SdlAudioLock());
  st->device = OpenSdlOutput(device, static_cast<int>(format.samplesPerSec), format.bitsPerSample,
                             format.channels, SdlCallback, st.get());
  if (st->device == 0) return fail(std::string("cannot open the device: ") + SDL_GetError());
  return std::unique_ptr<SoundRing>(new SoundRing(std::move(st)));
}

SoundRing::~SoundRing() {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->playing = false;
  }
  std::lock_guard<std::recursive_mutex> sdl(SdlAudioLock());
  SDL_CloseAudioDevice(state_->device);
}

bool SoundRing::SetNotifications(const std::vector<Notification>& positions) {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (state_->playing) return false;
  for (const auto& n : positions)
    if (!n.event || (n.offset != kStopPosition && n.offset >= state_->ring.size())) return false;
  state_->notifications = positions;
  return true;
}

bool SoundRing::Lock(uint32_t offset, uint32_t bytes, uint8_t** part1, uint32_t* bytes1,
                     uint8_t** part2, uint32_t* bytes2) {
  if (!part1 || !bytes1) return false;
  std::lock_guard<std::mutex> guard(state_->lock);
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

bool SoundRing::Unlock(uint8_t* part1, uint32_t bytes1, uint8_t* part2, uint32_t bytes2) {
  std::lock_guard<std::mutex> guard(state_->lock);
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

bool SoundRing::Play(bool looping) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->looping = looping;
  state_->playing = true;
  return true;
}

bool SoundRing::Stop() {
  std::lock_guard<std::mutex> guard(state_->lock);
  StopLocked(state_.get());
  return true;
}

bool SoundRing::IsPlaying() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->playing;
}

bool SoundRing::SetCurrentPosition(uint32_t offset) {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (state_->playing || offset >= state_->ring.size()) return false;
  state_->cursor = offset - offset % state_->format.blockAlign;
  return true;
}

void SoundRing::GetCurrentPosition(uint32_t* play, uint32_t* write) const {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (play) *play = state_->cursor;
  // Everything before the cursor has been taken by the device already; from it on, a write is
  // heard on this lap.
  if (write) *write = state_->cursor;
}

uint64_t SoundRing::TotalBytesPlayed() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->totalPlayed;
}

uint32_t SoundRing::Size() const { return static_cast<uint32_t>(state_->ring.size()); }

const WaveFormat& SoundRing::Format() const { return state_->format; }

}  // namespace platform::audio
