#include "platform/audio/SdlAudio.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/audio/Wakeup.h"
#include "platform/log/Log.h"
#include "platform/samples/Samples.h"
#include "platform/sync/SpscRing.h"

namespace platform::audio {

// Buffers travel between the owner and the device callback through two lock-free rings of
// headers: written buffers to the callback, played ones from it to the notifier thread, which the
// callback wakes through an eventfd. The callback takes no lock and allocates nothing. The few
// owner calls that must take the callback's side (Reset) do so while SDL holds the callback off.
struct WaveOutState {
  static constexpr uint32_t kQueue = 8192;

  WaveFormat format;
  WaveOutCallback callback;
  SDL_AudioDeviceID device = 0;

  mutable std::mutex lock;  // the owner's calls and the notifier; never the callback
  bool open = true;
  bool openDelivered = false;
  std::atomic<bool> notifierEnds{false};

  SpscRing<WaveHeader*> toDevice{kQueue};  // Write -> callback (or Reset)
  SpscRing<WaveHeader*> played{kQueue};    // callback (or Reset) -> notifier
  uint32_t frontOffset = 0;  // bytes of the front buffer already played; the callback's side
  std::atomic<uint32_t> volume{0xFFFFFFFFu};
  std::atomic<uint64_t> bytesPlayed{0};
  PlayedClock ownClock;
  PlayedClock* clock = &ownClock;
  Wakeup wakeup;
  std::thread notifier;
  std::thread::id notifierId;
};

namespace {

// The oldest header in the ring, or null; the consumer's side.
WaveHeader* Front(SpscRing<WaveHeader*>& ring) {
  const SpscRing<WaveHeader*>::Vector ready = ring.ReadVector();
  return ready.size() ? ready[0] : nullptr;
}

bool Push(SpscRing<WaveHeader*>& ring, WaveHeader* h) { return ring.Write(&h, 1) == 1; }

void MarkDone(WaveHeader* h) {
  std::atomic_ref<uint32_t> flags(h->flags);
  flags.store((flags.load() & ~WHDR_INQUEUE) | WHDR_DONE);
}

}  // namespace

namespace {

void ScaleSamples(uint8_t* bytes, uint32_t length, const WaveFormat& f, uint32_t volume) {
  const uint32_t left = volume & 0xFFFF;
  const uint32_t right = volume >> 16;
  if (left == 0xFFFF && right == 0xFFFF) return;
  if (f.bitsPerSample == 16)
    samples::Volume16(bytes, length, f.channels, left, right);
  else
    samples::Volume8(bytes, length, f.channels, left, right);
}

void SdlCallback(void* userdata, Uint8* stream, int len) {
  auto* st = static_cast<WaveOutState*>(userdata);
  uint32_t filled = 0;
  const uint32_t want = static_cast<uint32_t>(len);
  bool anyDone = false;
  while (filled < want) {
    WaveHeader* h = Front(st->toDevice);
    if (!h) break;
    const uint32_t left = h->bufferLength - st->frontOffset;
    const uint32_t n = std::min(left, want - filled);
    if (n > 0) std::memcpy(stream + filled, h->data + st->frontOffset, n);
    filled += n;
    st->frontOffset += n;
    if (st->frontOffset >= h->bufferLength) {
      st->toDevice.CommitRead(1);
      st->frontOffset = 0;
      MarkDone(h);
      // The played queue is as long as the written one: it cannot be full.
      Push(st->played, h);
      anyDone = true;
    }
  }
  st->bytesPlayed.fetch_add(filled, std::memory_order_relaxed);
  st->clock->OnBuffer(filled);
  ScaleSamples(stream, filled, st->format, st->volume.load(std::memory_order_relaxed));
  const uint8_t silence = st->format.bitsPerSample == 8 ? 0x80 : 0x00;
  if (filled < want) std::memset(stream + filled, silence, want - filled);
  if (anyDone) st->wakeup.Signal();
}

void NotifierLoop(std::shared_ptr<WaveOutState> st) {
  if (st->callback) st->callback(WaveOutMessage::Open, nullptr);
  while (true) {
    const bool ending = st->notifierEnds.load();
    while (WaveHeader* h = Front(st->played)) {
      st->played.CommitRead(1);
      if (st->callback) st->callback(WaveOutMessage::Done, h);
    }
    if (ending) break;
    st->wakeup.Wait(100);
  }
  if (st->callback) st->callback(WaveOutMessage::Close, nullptr);
}

bool SupportedFormat(const WaveFormat& f) {
  if (f.formatTag != 1) return false;
  if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
  if (f.channels < 1 || f.channels > 8) return false;
  if (f.samplesPerSec < 4000 || f.samplesPerSec > 192000) return false;
  return f.blockAlign == f.bitsPerSample / 8 * f.channels;
}

// The device itself: the owner's calls on the state the callback and the notifier share.
class SdlWaveOut final : public WaveOut {
 public:
  explicit SdlWaveOut(std::shared_ptr<WaveOutState> state) : state_(std::move(state)) {}
  ~SdlWaveOut() override;
  MmResult Prepare(WaveHeader* header) override;
  MmResult Unprepare(WaveHeader* header) override;
  MmResult Write(WaveHeader* header) override;
  MmResult Reset() override;
  MmResult Close() override;
  MmResult SetVolume(uint32_t volume) override;
  MmResult GetVolume(uint32_t* volume) const override;
  uint64_t BytesPlayed() const override;
  uint64_t HeardBytes() const override;
  const WaveFormat& Format() const override;

 private:
  std::shared_ptr<WaveOutState> state_;
};

}  // namespace

MmResult OpenSdlWaveOut(std::unique_ptr<WaveOut>* out, const OutputDevice& device, const WaveFormat& format,
                        WaveOutCallback callback, PlayedClock* clock) {
  if (!out) return MMSYSERR_INVALPARAM;
  out->reset();
  if (!SupportedFormat(format)) return WAVERR_BADFORMAT;
  std::string error;
  if (!InitSdlAudio(&error)) {
    DebugTrace("wave out: no audio driver: %s\n", error.c_str());
    return MMSYSERR_NODRIVER;
  }
  auto st = std::make_shared<WaveOutState>();
  if (!st->wakeup.Valid()) return MMSYSERR_NOMEM;
  st->format = format;
  st->callback = std::move(callback);
  if (clock) st->clock = clock;
  st->clock->Configure(format.samplesPerSec * format.blockAlign, format.blockAlign, DeviceQueuePeriods());

  std::unique_lock<std::recursive_mutex> sdl(SdlAudioLock());
  st->device = OpenSdlOutput(device, static_cast<int>(format.samplesPerSec), format.bitsPerSample,
                             format.channels, SdlCallback, st.get());
  if (st->device == 0) {
    DebugTrace("wave out: cannot open \"%s\": %s\n", device.sdlName.c_str(), SDL_GetError());
    return MMSYSERR_ALLOCATED;
  }
  sdl.unlock();
  st->notifier = std::thread(NotifierLoop, st);
  st->notifierId = st->notifier.get_id();
  out->reset(new SdlWaveOut(std::move(st)));
  return MMSYSERR_NOERROR;
}

SdlWaveOut::~SdlWaveOut() {
  if (!state_) return;
  Reset();
  Close();
}

MmResult SdlWaveOut::Prepare(WaveHeader* h) {
  if (!h || !h->data) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> guard(state_->lock);
  if (!state_->open) return MMSYSERR_INVALHANDLE;
  std::atomic_ref<uint32_t>(h->flags).fetch_or(WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MmResult SdlWaveOut::Unprepare(WaveHeader* h) {
  if (!h) return MMSYSERR_INVALPARAM;
  std::atomic_ref<uint32_t> flags(h->flags);
  if (flags.load() & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  flags.fetch_and(~WHDR_PREPARED);
  return MMSYSERR_NOERROR;
}

MmResult SdlWaveOut::Write(WaveHeader* h) {
  if (!h || !h->data) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> guard(state_->lock);
  if (!state_->open) return MMSYSERR_INVALHANDLE;
  std::atomic_ref<uint32_t> flags(h->flags);
  const uint32_t f = flags.load();
  if (!(f & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (f & WHDR_INQUEUE) return MMSYSERR_INVALPARAM;
  flags.store((f & ~WHDR_DONE) | WHDR_INQUEUE);
  // An empty buffer goes through the queue too: done after every buffer written before it.
  if (!Push(state_->toDevice, h)) {
    flags.store(f);
    return MMSYSERR_NOMEM;
  }
  return MMSYSERR_NOERROR;
}

MmResult SdlWaveOut::Reset() {
  std::lock_guard<std::mutex> guard(state_->lock);
  if (!state_->open) return MMSYSERR_INVALHANDLE;
  // The callback is held off while the queue is taken over from its side.
  SDL_LockAudioDevice(state_->device);
  while (WaveHeader* h = Front(state_->toDevice)) {
    state_->toDevice.CommitRead(1);
    MarkDone(h);
    Push(state_->played, h);
  }
  state_->frontOffset = 0;
  state_->bytesPlayed = 0;
  SDL_UnlockAudioDevice(state_->device);
  state_->wakeup.Signal();
  return MMSYSERR_NOERROR;
}

MmResult SdlWaveOut::Close() {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (!state_->open) return MMSYSERR_INVALHANDLE;
    if (state_->toDevice.ReadSpace() > 0) return WAVERR_STILLPLAYING;
    state_->open = false;
  }
  {
    std::lock_guard<std::recursive_mutex> sdl(SdlAudioLock());
    SDL_CloseAudioDevice(state_->device);
  }
  state_->notifierEnds = true;
  state_->wakeup.Signal();
  if (std::this_thread::get_id() == state_->notifierId)
    state_->notifier.detach();  // the loop holds the state and ends after this callback
  else
    state_->notifier.join();
  return MMSYSERR_NOERROR;
}

MmResult SdlWaveOut::SetVolume(uint32_t volume) {
  state_->volume = volume;
  return MMSYSERR_NOERROR;
}

MmResult SdlWaveOut::GetVolume(uint32_t* volume) const {
  if (!volume) return MMSYSERR_INVALPARAM;
  *volume = state_->volume;
  return MMSYSERR_NOERROR;
}

uint64_t SdlWaveOut::BytesPlayed() const { return state_->bytesPlayed; }

uint64_t SdlWaveOut::HeardBytes() const { return state_->clock->Heard(); }

const WaveFormat& SdlWaveOut::Format() const { return state_->format; }

}  // namespace platform::audio
