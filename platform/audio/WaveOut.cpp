#include "platform/audio/WaveOut.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/log/Log.h"

namespace platform::audio {

struct WaveOut::State {
  WaveFormat format;
  WaveOutCallback callback;
  SDL_AudioDeviceID device = 0;

  mutable std::mutex lock;
  std::condition_variable wake;
  std::deque<WaveHeader*> queue;      // written, not yet fully handed to the device
  uint32_t frontOffset = 0;           // bytes of queue.front() already handed over
  std::deque<std::pair<WaveOutMessage, WaveHeader*>> pending;  // messages still to deliver
  bool open = true;
  bool notifierEnds = false;

  std::atomic<uint32_t> volume{0xFFFFFFFFu};
  std::atomic<uint64_t> bytesPlayed{0};
  std::thread notifier;
  std::thread::id notifierId;
};

namespace {

void ScaleSamples(uint8_t* bytes, uint32_t length, const WaveFormat& f, uint32_t volume) {
  const uint32_t left = volume & 0xFFFF;
  const uint32_t right = volume >> 16;
  if (left == 0xFFFF && right == 0xFFFF) return;
  const unsigned channels = f.channels;
  if (f.bitsPerSample == 16) {
    const uint32_t samples = length / 2;
    for (uint32_t i = 0; i < samples; ++i) {
      const uint32_t v = (channels >= 2 && i % channels == 1) ? right : left;
      int16_t s;
      std::memcpy(&s, bytes + 2 * i, 2);
      s = static_cast<int16_t>(static_cast<int32_t>(s) * static_cast<int32_t>(v) / 0xFFFF);
      std::memcpy(bytes + 2 * i, &s, 2);
    }
  } else {
    for (uint32_t i = 0; i < length; ++i) {
      const uint32_t v = (channels >= 2 && i % channels == 1) ? right : left;
      const int32_t s = static_cast<int32_t>(bytes[i]) - 128;
      bytes[i] = static_cast<uint8_t>(s * static_cast<int32_t>(v) / 0xFFFF + 128);
    }
  }
}

void SdlCallback(void* userdata, Uint8* stream, int len) {
  auto* st = static_cast<WaveOut::State*>(userdata);
  uint32_t filled = 0;
  const uint32_t want = static_cast<uint32_t>(len);
  bool anyDone = false;
  {
    std::lock_guard<std::mutex> guard(st->lock);
    while (filled < want && !st->queue.empty()) {
      WaveHeader* h = st->queue.front();
      const uint32_t left = h->bufferLength - st->frontOffset;
      const uint32_t n = std::min(left, want - filled);
      if (n > 0) std::memcpy(stream + filled, h->data + st->frontOffset, n);
      filled += n;
      st->frontOffset += n;
      if (st->frontOffset >= h->bufferLength) {
        st->queue.pop_front();
        st->frontOffset = 0;
        h->flags = (h->flags & ~WHDR_INQUEUE) | WHDR_DONE;
        st->pending.emplace_back(WaveOutMessage::Done, h);
        anyDone = true;
      }
    }
    st->bytesPlayed += filled;
  }
  ScaleSamples(stream, filled, st->format, st->volume.load());
  const uint8_t silence = st->format.bitsPerSample == 8 ? 0x80 : 0x00;
  if (filled < want) std::memset(stream + filled, silence, want - filled);
  if (anyDone) st->wake.notify_all();
}

void NotifierLoop(std::shared_ptr<WaveOut::State> st) {
  std::unique_lock<std::mutex> lk(st->lock);
  while (true) {
    st->wake.wait(lk, [&] { return !st->pending.empty() || st->notifierEnds; });
    if (st->pending.empty()) break;
    auto [message, header] = st->pending.front();
    st->pending.pop_front();
    lk.unlock();
    if (st->callback) st->callback(message, header);
    lk.lock();
  }
}

bool SupportedFormat(const WaveFormat& f) {
  if (f.formatTag != 1) return false;
  if (f.bitsPerSample != 8 && f.bitsPerSample != 16) return false;
  if (f.channels < 1 || f.channels > 8) return false;
  if (f.samplesPerSec < 4000 || f.samplesPerSec > 192000) return false;
  return f.blockAlign == f.bitsPerSample / 8 * f.channels;
}

}  // namespace

WaveOut::WaveOut(std::shared_ptr<State> state) : state_(std::move(state)) {}

MmResult WaveOut::Open(std::unique_ptr<WaveOut>* out, int deviceNumber, const WaveFormat& format,
                       WaveOutCallback callback) {
  if (!InitAudio()) return MMSYSERR_NODRIVER;
  if (deviceNumber < 0 || deviceNumber >= GetNumOutputDevices()) return MMSYSERR_BADDEVICEID;
  return Open(out, OutputDeviceForNumber(deviceNumber), format, std::move(callback));
}

MmResult WaveOut::Open(std::unique_ptr<WaveOut>* out, const OutputDevice& device,
                       const WaveFormat& format, WaveOutCallback callback) {
  if (!out) return MMSYSERR_INVALPARAM;
  out->reset();
  if (!SupportedFormat(format)) return WAVERR_BADFORMAT;
  std::string error;
  if (!InitAudio(&error)) {
    DebugTrace("wave out: no audio driver: %s\n", error.c_str());
    return MMSYSERR_NODRIVER;
  }
  auto st = std::make_shared<State>();
  st->format = format;
  st->callback = std::move(callback);

  std::unique_lock<std::recursive_mutex> sdl(SdlAudioLock());
  st->device = OpenSdlOutput(device, static_cast<int>(format.samplesPerSec), format.bitsPerSample,
                             format.channels, SdlCallback, st.get());
  if (st->device == 0) {
    DebugTrace("wave out: cannot open \"%s\": %s\n", device.sdlName.c_str(), SDL_GetError());
    return MMSYSERR_ALLOCATED;
  }
  sdl.unlock();
  st->pending.emplace_back(WaveOutMessage::Open, nullptr);
  st->notifier = std::thread(NotifierLoop, st);
  st->notifierId = st->notifier.get_id();
  out->reset(new WaveOut(std::move(st)));
  return MMSYSERR_NOERROR;
}

WaveOut::~WaveOut() {
  if (!state_) return;
  Reset();
  Close();
}

MmResult WaveOut::Prepare(WaveHeader* h) {
  if (!h || !h->data) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> guard(state_->lock);
  if (!state_->open) return MMSYSERR_INVALHANDLE;
  h->flags |= WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MmResult WaveOut::Unprepare(WaveHeader* h) {
  if (!h) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> guard(state_->lock);
  if (h->flags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
  h->flags &= ~WHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MmResult WaveOut::Write(WaveHeader* h) {
  if (!h || !h->data) return MMSYSERR_INVALPARAM;
  std::lock_guard<std::mutex> guard(state_->lock);
  if (!state_->open) return MMSYSERR_INVALHANDLE;
  if (!(h->flags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
  if (h->flags & WHDR_INQUEUE) return MMSYSERR_INVALPARAM;
  h->flags = (h->flags & ~WHDR_DONE) | WHDR_INQUEUE;
  if (h->bufferLength == 0) {
    // Nothing to play: done at once, but still after every buffer written before it.
    if (state_->queue.empty()) {
      h->flags = (h->flags & ~WHDR_INQUEUE) | WHDR_DONE;
      state_->pending.emplace_back(WaveOutMessage::Done, h);
      state_->wake.notify_all();
      return MMSYSERR_NOERROR;
    }
  }
  state_->queue.push_back(h);
  return MMSYSERR_NOERROR;
}

MmResult WaveOut::Reset() {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (!state_->open) return MMSYSERR_INVALHANDLE;
    for (WaveHeader* h : state_->queue) {
      h->flags = (h->flags & ~WHDR_INQUEUE) | WHDR_DONE;
      state_->pending.emplace_back(WaveOutMessage::Done, h);
    }
    state_->queue.clear();
    state_->frontOffset = 0;
    state_->bytesPlayed = 0;
  }
  state_->wake.notify_all();
  return MMSYSERR_NOERROR;
}

MmResult WaveOut::Close() {
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    if (!state_->open) return MMSYSERR_INVALHANDLE;
    if (!state_->queue.empty()) return WAVERR_STILLPLAYING;
    state_->open = false;
  }
  // Outside our lock: closing waits for SDL's audio thread, which may be waiting for the lock.
  {
    std::lock_guard<std::recursive_mutex> sdl(SdlAudioLock());
    SDL_CloseAudioDevice(state_->device);
  }
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->pending.emplace_back(WaveOutMessage::Close, nullptr);
    state_->notifierEnds = true;
  }
  state_->wake.notify_all();
  if (std::this_thread::get_id() == state_->notifierId)
    state_->notifier.detach();  // the loop holds the state and ends after this callback
  else
    state_->notifier.join();
  return MMSYSERR_NOERROR;
}

MmResult WaveOut::SetVolume(uint32_t volume) {
  state_->volume = volume;
  return MMSYSERR_NOERROR;
}

MmResult WaveOut::GetVolume(uint32_t* volume) const {
  if (!volume) return MMSYSERR_INVALPARAM;
  *volume = state_->volume;
  return MMSYSERR_NOERROR;
}

uint64_t WaveOut::BytesPlayed() const { return state_->bytesPlayed; }

const WaveFormat& WaveOut::Format() const { return state_->format; }

}  // namespace platform::audio
