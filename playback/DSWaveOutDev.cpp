/*
 * Plays PCM through a wave-out device from a ring of prepared buffers. PlayBuffer copies the
 * caller's data into the next buffer in ring order and hands it to the play thread through
 * params_, using the go and done events; the play thread writes it to the device. The device's
 * Done callback clears the buffer's playing flag, and when the buffer's generation is still
 * current it counts the buffer and sets the notify event. Rewind raises the generation, resets the
 * device and waits for the buffers to come back. lock_ guards the flags and counters, and
 * feedLock_ keeps a rewind out of a handover. Open must succeed first.
 */
#include "playback/DSWaveOutDev.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>

#include "platform/log/Log.h"

namespace audio = platform::audio;
namespace media = platform::media;

CDSWaveOutDev::CDSWaveOutDev() = default;

CDSWaveOutDev::~CDSWaveOutDev() {
  // Runs while the device and the play thread still exist; on a device that was never opened it
  // returns at once.
  Rewind();
  if (playThread_.joinable()) {
    // quit is the first handle the play thread waits on, so its wait returns 0 and the loop ends.
    params_.quit.Set();
    playThread_.join();
  }
  if (device_) {
    device_->Reset();
    device_->Close();
    device_.reset();
  }
  buffers_.clear();
}

CDSWaveOutDev::HRESULT CDSWaveOutDev::Open(const audio::OutputDevice* device, const audio::WaveFormat& format,
                                           platform::Event* notifyEvent, uint32_t bufferBytes, int bufferCount) {
  if (device_) return -1;
  // Bytes per frame, e.g. 16 / 8 * 2 = 4 for 16-bit stereo; a zero result refuses the format.
  const uint16_t blockAlign = static_cast<uint16_t>(format.bitsPerSample / 8 * format.channels);
  if (bufferCount < 1 || blockAlign == 0 || bufferBytes < blockAlign || !notifyEvent) return -1;
  const audio::WaveFormat pcm = audio::WaveFormat::Pcm(format.samplesPerSec, format.channels, format.bitsPerSample);

  std::unique_ptr<audio::WaveOut> out;
  const audio::MmResult r = audio::WaveOut::Open(
      &out, device ? *device : audio::OutputDevice{}, pcm,
      [this](audio::WaveOutMessage m, audio::WaveHeader* h) { OnDeviceMessage(m, h); });
  if (r != audio::MMSYSERR_NOERROR) {
    // A rejected format gives -1; any other open failure gives CO_E_NOTINITIALIZED.
    createResult_ = r == audio::WAVERR_BADFORMAT ? -1 : media::CO_E_NOTINITIALIZED;
    return createResult_;
  }
  createResult_ = 0;
  try {
    for (int i = 0; i < bufferCount; ++i) {
      auto b = std::make_unique<Buffer>();
      // Rounded down to whole frames: 4099 bytes with blockAlign 4 give 4096.
      b->data.assign(bufferBytes - bufferBytes % blockAlign, 0);
      b->notifyPosition = static_cast<uint32_t>(b->data.size()) - 1;
      b->header.data = b->data.data();
      b->header.bufferLength = static_cast<uint32_t>(b->data.size());
      // The index OnDeviceMessage uses to find this buffer again.
      b->header.user = static_cast<uintptr_t>(i);
      out->Prepare(&b->header);
      buffers_.push_back(std::move(b));
    }
  } catch (const std::bad_alloc&) {
    // device_ is still null here, so a later Open can try again.
    buffers_.clear();
    out->Close();
    return media::E_OUTOFMEMORY;
  }
  format_ = pcm;
  bufferSize_ = static_cast<uint32_t>(buffers_.front()->data.size());
  notifyEvent_ = notifyEvent;
  device_ = std::move(out);
  // These are set before the thread starts, so it never sees stale values.
  params_.notify = notifyEvent;
  params_.started = false;
  params_.quit.ResetEvent();
  playThread_ = std::thread([this] { PlayThread(); });
  return 0;
}

void CDSWaveOutDev::OnDeviceMessage(audio::WaveOutMessage message, audio::WaveHeader* header) {
  if (message != audio::WaveOutMessage::Done || !header) return;
  bool ended = false;
  {
    std::lock_guard<std::mutex> g(lock_);
    const size_t i = static_cast<size_t>(header->user);
    if (i >= buffers_.size()) return;
    Buffer& b = *buffers_[i];
    // A buffer that comes back after a rewind has an older generation, so it is neither counted
    // nor announced.
    ended = b.playing && b.generation == generation_;
    b.playing = false;
    if (ended) ++played_;
  }
  // Wakes PlayBuffer and Rewind, which wait on changed_ for buffers to come back.
  changed_.notify_all();
  // The device has taken the buffer's last byte: its end-of-buffer notification.
  if (ended && notifyEvent_) notifyEvent_->Set();
}

void CDSWaveOutDev::PlayThread() {
  while (true) {
    // The end of the device is watched with every wait; without a buffer to start, look again.
    const int got = platform::WaitForAny({&params_.quit, &params_.go}, kIdleWaitMs);
    if (got == 0) break;
    if (got != 1) continue;
    Buffer* b = params_.buffer;
    params_.buffer = nullptr;
    // The device keeps the buffers in order: the next one is queued behind the one playing
    // rather than at its end, so the output never runs dry between two buffers.
    if (b && device_ && device_->Write(&b->header) != audio::MMSYSERR_NOERROR) {
      std::lock_guard<std::mutex> g(lock_);
      // Clearing the flag on a failed write lets PlayBuffer reuse the buffer instead of waiting
      // out kBufferWaitMs.
      b->playing = false;
    }
    params_.started = true;
    // done is set even without a buffer or after a failed write, so PlayBuffer never waits out its
    // limit in those cases.
    params_.done.Set();
  }
}

bool CDSWaveOutDev::PlayBuffer(const uint8_t* data, uint32_t bytes, platform::Event* abort) {
  if (!device_ || !data || bytes == 0) return false;
  // Clamped to one buffer and to whole frames: 1002 bytes with blockAlign 4 become 1000.
  bytes = std::min(bytes, bufferSize_);
  bytes -= bytes % format_.blockAlign;
  if (bytes == 0) return false;
  // A rewind waits for a buffer being handed over, not for one that is still playing.
  std::unique_lock<std::mutex> feed(feedLock_, std::defer_lock);
  Buffer* b = nullptr;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBufferWaitMs);
  while (!b) {
    {
      std::unique_lock<std::mutex> g(lock_);
      // Only the buffer at next_ is waited for, never any other free one, so buffers play in ring
      // order.
      while (buffers_[static_cast<size_t>(next_)]->playing) {
        if (abort && abort->IsSet()) return false;
        if (std::chrono::steady_clock::now() >= until) {
          platform::DebugTrace("DirectSound device: no buffer came back in time\n");
          return false;
        }
        changed_.wait_for(g, std::chrono::milliseconds(10));
      }
    }
    // Lock order is feedLock_ then lock_, as in Rewind; the flag is checked again because a rewind
    // may have run while neither lock was held.
    feed.lock();
    std::lock_guard<std::mutex> g(lock_);
    Buffer* next = buffers_[static_cast<size_t>(next_)].get();
    if (next->playing) {
      feed.unlock();
      continue;
    }
    b = next;
    std::memcpy(b->data.data(), data, bytes);
    b->header.bufferLength = bytes;
    b->notifyPosition = bytes - 1;
    b->playing = true;
    b->generation = generation_;
    // Wraps around: with 3 buffers, next_ goes from 2 to 0.
    next_ = (next_ + 1) % static_cast<int>(buffers_.size());
  }
  // feed stays locked until the function returns, so a rewind cannot run in the middle of this
  // handover.
  params_.buffer = b;
  params_.go.Set();
  // The play thread never blocks on the device; the limit only guards against a lost thread.
  if (!params_.done.Wait(5000)) {
    platform::DebugTrace("DirectSound device: the play thread did not start a buffer\n");
    return false;
  }
  return true;
}

bool CDSWaveOutDev::IsPlaying() const {
  std::lock_guard<std::mutex> g(lock_);
  // True while any buffer is still with the device.
  return std::any_of(buffers_.begin(), buffers_.end(), [](const auto& b) { return b->playing; });
}

CDSWaveOutDev::HRESULT CDSWaveOutDev::Rewind() {
  if (buffers_.empty() || !device_) return media::CO_E_NOTINITIALIZED;
  std::lock_guard<std::mutex> feed(feedLock_);
  {
    std::lock_guard<std::mutex> g(lock_);
    // Raised before Reset, so the buffers Reset returns arrive with an old generation and go
    // uncounted.
    ++generation_;
  }
  device_->Reset();
  // The device hands the buffers back on its own thread; once they are all back, nothing plays.
  std::unique_lock<std::mutex> g(lock_);
  changed_.wait_for(g, std::chrono::seconds(2), [&] {
    return std::none_of(buffers_.begin(), buffers_.end(), [](const auto& b) { return b->playing; });
  });
  // After at most 2 s, every flag is cleared even if some buffer never came back.
  for (auto& b : buffers_) b->playing = false;
  // The next PlayBuffer starts again from buffer 0.
  next_ = 0;
  return 0;
}

uint64_t CDSWaveOutDev::BuffersPlayed() const {
  std::lock_guard<std::mutex> g(lock_);
  return played_;
}
