/*
 * Captures audio from an SDL input device into caller-supplied wave headers and reports them
 * through a callback. The SDL callback only appends captured bytes to a lock-free ring and wakes a
 * notifier thread. That thread, under the state lock, copies ring bytes into the queued headers in
 * order and moves full ones to a hand-back list. Outside the lock it calls the user callback with
 * Open once, each finished header as Data, and Close last. Owner calls change the same queues
 * under that lock, and Close is refused while any header is still queued.
 */
#include "platform/audio/SdlAudio.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/audio/Wakeup.h"
#include "platform/sync/SpscRing.h"

namespace platform::audio {

namespace {

// Unprepare reads the same word through atomic_ref, so it sees the header as queued until this
// single store lands.
void MarkDone(WaveHeader* h) {
  std::atomic_ref<uint32_t> flags(h->flags);
  flags.store((flags.load() & ~WHDR_INQUEUE) | WHDR_DONE);
}

}  // namespace

// Owned by the device object through a shared_ptr; the SDL callback and the notifier thread reach
// it through a raw pointer.
struct WaveInState {
  static constexpr uint32_t kRing = 1u << 19;  // about 3 s of CD audio

  WaveFormat format;
  WaveInCallback callback;
  SDL_AudioDeviceID device = 0;
  std::string deviceName;

  // The sound callback writes, the notifier (or a Stop or Reset, under lock) reads.
  SpscRing<uint8_t> ring{kRing};
  std::atomic<bool> capturing{false};

  std::mutex lock;  // everything below; never taken by the sound callback
  std::deque<WaveHeader*> queued;   // to be filled, in order
  std::deque<WaveHeader*> handBack;  // done, waiting for delivery
  bool open = true;
  bool openDelivered = false;
  bool closeRequested = false;
  bool dropRing = false;  // what was captured before a Reset is not heard after it
  std::atomic<bool> notifierEnds{false};
  Wakeup wakeup;
  std::thread notifier;
  // Set by the notifier thread itself, so that a Close made from inside the user callback does not
  // try to join its own thread.
  std::thread::id notifierId;

  static void Captured(void* user, uint8_t* stream, int bytes) {
    auto* s = static_cast<WaveInState*>(user);
    // This runs on SDL's audio thread and takes no lock. Before Start and after Stop, Reset or
    // Close, the captured data is dropped.
    if (!s->capturing.load(std::memory_order_acquire) || bytes <= 0) return;
    // A notifier that fell behind loses the newest sound, never the order of the rest.
    s->ring.Write(stream, static_cast<size_t>(bytes));
    s->wakeup.Signal();
  }

  // Moves captured bytes into the queued buffers; full ones go to handBack. Under lock.
  void Fill() {
    // Halt sets the flag after its own Fill. The whole ring content at this point is discarded
    // once, and then filling resumes as usual.
    if (dropRing) {
      ring.CommitRead(ring.ReadSpace());
      dropRing = false;
    }
    const SpscRing<uint8_t>::Vector ready = ring.ReadVector();
    size_t taken = 0;
    // For example, a 4096-byte header holding 1000 bytes with 5000 ready takes 3096 and is handed
    // back; the next header gets the remaining 1904.
    while (taken < ready.size() && !queued.empty()) {
      WaveHeader* h = queued.front();
      const uint32_t want = h->bufferLength - h->bytesRecorded;
      const uint32_t n = static_cast<uint32_t>(std::min<size_t>(want, ready.size() - taken));
      ready.CopyTo(taken, h->data + h->bytesRecorded, n);
      h->bytesRecorded += n;
      taken += n;
      if (h->bytesRecorded == h->bufferLength) {
        queued.pop_front();
        handBack.push_back(h);
      }
    }
    // Bytes left when no header is queued stay in the ring for a later AddBuffer.
    ring.CommitRead(taken);
  }

  // Stops capturing and hands back the buffer being filled when it holds anything, or every
  // queued buffer (`all`, dropping what was captured and not yet taken).
  MmResult Halt(bool all) {
    std::lock_guard<std::mutex> g(lock);
    if (!open) return MMSYSERR_INVALHANDLE;
    {
      // Once paused, SDL's callback has returned and runs no more.
      std::lock_guard<std::recursive_mutex> guard(SdlAudioLock());
      // The device is paused before the flag is cleared and Fill runs, so this last Fill sees
      // every byte the callback wrote.
      SDL_PauseAudioDevice(device, 1);
    }
    capturing.store(false, std::memory_order_release);
    Fill();
    if (all) {
      for (WaveHeader* h : queued) handBack.push_back(h);
      queued.clear();
      dropRing = true;
    } else if (!queued.empty() && queued.front()->bytesRecorded > 0) {
      handBack.push_back(queued.front());
      queued.pop_front();
    }
    wakeup.Signal();
    return MMSYSERR_NOERROR;
  }

  void Notify() {
    notifierId = std::this_thread::get_id();
    for (;;) {
      wakeup.Wait(20);
      std::vector<std::pair<WaveInMessage, WaveHeader*>> deliver;
      bool ends = false;
      {
        std::lock_guard<std::mutex> g(lock);
        if (!openDelivered) {
          openDelivered = true;
          deliver.emplace_back(WaveInMessage::Open, nullptr);
        }
        Fill();
        while (!handBack.empty()) {
          WaveHeader* h = handBack.front();
          handBack.pop_front();
          MarkDone(h);
          deliver.emplace_back(WaveInMessage::Data, h);
        }
        if (closeRequested) {
          closeRequested = false;
          deliver.emplace_back(WaveInMessage::Close, nullptr);
          ends = true;
        }
      }
      // The lock is released first, so a callback may call AddBuffer or Close on this device
      // without deadlocking.
      for (auto& [message, header] : deliver)
        if (callback) callback(message, header);
      // notifierEnds lets the destructor end the loop even when no Close message is pending.
      if (ends || notifierEnds.load()) return;
    }
  }
};

namespace {

// The device itself: the owner's calls on the state the callback and the notifier share.
class SdlWaveIn final : public WaveIn {
 public:
  explicit SdlWaveIn(std::shared_ptr<WaveInState> state) : state_(std::move(state)) {}
  ~SdlWaveIn() override;
  MmResult Prepare(WaveHeader* header) override;
  MmResult Unprepare(WaveHeader* header) override;
  MmResult AddBuffer(WaveHeader* header) override;
  MmResult Start() override;
  MmResult Stop() override;
  MmResult Reset() override;
  MmResult Close() override;
  const std::string& DeviceName() const override;

 private:
  std::shared_ptr<WaveInState> state_;
};

}  // namespace

MmResult OpenSdlWaveIn(std::unique_ptr<WaveIn>* out, const std::string& sdlName, const WaveFormat& format,
                       WaveInCallback callback) {
  if (!out) return MMSYSERR_INVALPARAM;
  if (format.formatTag != 1 || (format.bitsPerSample != 16 && format.bitsPerSample != 8) || format.channels < 1 ||
      format.channels > 2 || format.samplesPerSec == 0)
    return WAVERR_BADFORMAT;
  if (!InitSdlAudio(nullptr)) return MMSYSERR_NODRIVER;
  auto s = std::make_shared<WaveInState>();
  s->format = format;
  s->callback = std::move(callback);
  s->deviceName = sdlName;
  {
    std::lock_guard<std::recursive_mutex> guard(SdlAudioLock());
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(format.samplesPerSec);
    // The 8-bit format is unsigned and the 16-bit format is signed little-endian, matching PCM
    // wave layouts.
    want.format = format.bitsPerSample == 8 ? AUDIO_U8 : AUDIO_S16LSB;
    want.channels = static_cast<Uint8>(format.channels);
    want.samples = 1024;
    want.callback = &WaveInState::Captured;
    want.userdata = s.get();
    SDL_AudioSpec have{};
    // An empty name opens SDL's default capture device. With allowed changes set to 0, SDL
    // converts to the requested spec instead of altering it.
    s->device = SDL_OpenAudioDevice(s->deviceName.empty() ? nullptr : s->deviceName.c_str(), 1, &want, &have, 0);
    if (s->device == 0) return MMSYSERR_ALLOCATED;
    // Paused until Start: nothing is captured before it.
  }
  WaveInState* raw = s.get();
  s->notifier = std::thread([raw] { raw->Notify(); });
  // This wakes the notifier at once, so Open is delivered without waiting out the 20 ms timeout.
  s->wakeup.Signal();
  out->reset(new SdlWaveIn(std::move(s)));
  return MMSYSERR_NOERROR;
}

SdlWaveIn::~SdlWaveIn() {
  if (!state_) return;
  // Reset empties the queue first, so that Close is not refused as still playing.
  Reset();
  Close();
  WaveInState& s = *state_;
  if (s.notifier.joinable()) {
    s.notifierEnds = true;
    s.wakeup.Signal();
    // Joining from the notifier's own thread would never return, so the thread is detached
    // instead.
    if (s.notifier.get_id() == std::this_thread::get_id()) s.notifier.detach();
    else s.notifier.join();
  }
  std::lock_guard<std::recursive_mutex> guard(SdlAudioLock());
  if (s.device) SDL_CloseAudioDevice(s.device);
  s.device = 0;
}

MmResult SdlWaveIn::Prepare(WaveHeader* h) {
  if (!h || !h->data) return MMSYSERR_INVALPARAM;
  h->flags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MmResult SdlWaveIn::Unprepare(WaveHeader* h) {
  if (!h) return MMSYSERR_INVALPARAM;
  if (std::atomic_ref<uint32_t>(h->flags).load() & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  h->flags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MmResult SdlWaveIn::AddBuffer(WaveHeader* h) {
  if (!h || !h->data || h->bufferLength == 0) return MMSYSERR_INVALPARAM;
  if (!(h->flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  std::lock_guard<std::mutex> g(state_->lock);
  if (!state_->open) return MMSYSERR_INVALHANDLE;
  // Recording restarts at zero, and DONE is cleared so that a reused header looks pending until it
  // is handed back.
  h->bytesRecorded = 0;
  std::atomic_ref<uint32_t>(h->flags).store((h->flags & ~WHDR_DONE) | WHDR_INQUEUE);
  state_->queued.push_back(h);
  return MMSYSERR_NOERROR;
}

MmResult SdlWaveIn::Start() {
  std::lock_guard<std::mutex> g(state_->lock);
  if (!state_->open) return MMSYSERR_INVALHANDLE;
  // The flag is set before the device is unpaused, so the data from the first callback is kept.
  state_->capturing.store(true, std::memory_order_release);
  std::lock_guard<std::recursive_mutex> guard(SdlAudioLock());
  SDL_PauseAudioDevice(state_->device, 0);
  return MMSYSERR_NOERROR;
}

MmResult SdlWaveIn::Stop() { return state_->Halt(false); }

MmResult SdlWaveIn::Reset() { return state_->Halt(true); }

MmResult SdlWaveIn::Close() {
  WaveInState& s = *state_;
  {
    std::lock_guard<std::mutex> g(s.lock);
    if (!s.open) return MMSYSERR_NOERROR;
    // Buffers waiting to be filled block Close; Reset hands them back first.
    if (!s.queued.empty()) return WAVERR_STILLPLAYING;
    s.open = false;
    s.capturing = false;
    // On its next pass the notifier delivers Close and leaves its loop.
    s.closeRequested = true;
  }
  {
    std::lock_guard<std::recursive_mutex> guard(SdlAudioLock());
    if (s.device) SDL_CloseAudioDevice(s.device);
    s.device = 0;
  }
  s.wakeup.Signal();
  if (s.notifier.joinable() && std::this_thread::get_id() != s.notifierId) s.notifier.join();
  return MMSYSERR_NOERROR;
}

const std::string& SdlWaveIn::DeviceName() const { return state_->deviceName; }

}  // namespace platform::audio
