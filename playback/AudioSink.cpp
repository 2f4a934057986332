#include "playback/AudioSink.h"

#include <algorithm>
#include <chrono>

#include "platform/log/Log.h"

namespace audio = platform::audio;
using platform::DebugTrace;

struct AudioSink::Block {
  audio::WaveHeader header;
  int64_t time = 0;
  std::vector<uint8_t> data;
};

AudioSink::~AudioSink() {
  Join();
  Close(CloseTrace::None);
  Release();
}

bool AudioSink::OpenDirectSound() {
  if (dsDevice_) return true;
  auto dev = std::make_unique<CDSWaveOutDev>();
  const auto hr = dev->Open(nullptr, audio::WaveFormat::CdAudio(), &dsNotify_, kDsBufferBytes, kDsBufferCount);
  if (hr != 0) {
    DebugTrace("DirectSound output device not opened (hr=0x%08x)\n", static_cast<unsigned>(hr));
    return false;
  }
  dsDevice_ = std::move(dev);
  return true;
}

bool AudioSink::IsOpen() const {
  std::lock_guard<std::recursive_mutex> g(Mutex());
  return device_ != nullptr || dsActive_;
}

uint64_t AudioSink::HeardBytes() const {
  if (dsMode_) {
    const CDSWaveOutDev* dev = dsDevice_.get();
    const uint64_t heard = dev ? dev->HeardBytes() : 0;
    const uint64_t base = dsHeardAtStart_.load();
    return heard > base ? heard - base : 0;
  }
  return clock_.Heard();
}

bool AudioSink::Start(bool directSound) {
  queued_ = 0;
  dsMode_ = directSound;
  if (directSound) {
    if (!OpenDirectSound()) return false;
    dsDevice_->Rewind();
    collect_.clear();
    collect_.reserve(kDsBufferBytes);
    {
      std::lock_guard<std::mutex> g(dsLock_);
      dsTimes_.clear();
    }
    dsPlayedAtStart_ = dsDevice_->BuffersPlayed();
    dsHeardAtStart_ = dsDevice_->HeardBytes();
    dsQuit_ = false;
    dsWake_.ResetEvent();
    dsActive_ = true;
    thread_ = std::thread([this] { DsThread(); });
    return true;
  }
  std::lock_guard<std::recursive_mutex> g(Mutex());
  Close(CloseTrace::None);
  int number = 0;  // the callers always play on the default device
  if (number >= audio::GetNumMixerDevices()) number = 0;
  std::unique_ptr<audio::WaveOut> dev;
  // The last play's device is closed: nothing reports to the clock now.
  clock_.Reset();
  const audio::MmResult r = audio::WaveOut::Open(
      &dev, number, audio::WaveFormat::CdAudio(),
      [this](audio::WaveOutMessage m, audio::WaveHeader* h) {
        Post(m == audio::WaveOutMessage::Open    ? Msg::Open
             : m == audio::WaveOutMessage::Close ? Msg::Close
                                                 : Msg::Done,
             h);
      },
      &clock_);
  if (r != audio::MMSYSERR_NOERROR) return false;
  dev->SetVolume(0xFFFFFFFFu);
  device_ = std::move(dev);
  {
    std::lock_guard<std::mutex> m(msgLock_);
    messages_.clear();
    quit_ = false;
  }
  thread_ = std::thread([this] { WaveOutThread(); });
  return true;
}

void AudioSink::Queue(const uint8_t* data, uint32_t length, int64_t time) {
  if (length == 0) return;
  if (dsMode_) {
    Collect(data, length, time);
    return;
  }
  auto* block = new Block;
  block->data.assign(data, data + length);
  block->time = time;
  block->header.data = block->data.data();
  block->header.bufferLength = length;
  block->header.user = reinterpret_cast<uintptr_t>(block);
  std::lock_guard<std::recursive_mutex> g(Mutex());
  if (!device_ || device_->Prepare(&block->header) != audio::MMSYSERR_NOERROR) {
    delete block;
    return;
  }
  // Counted before the write: the device may hand it back before Write returns.
  ++queued_;
  if (device_->Write(&block->header) != audio::MMSYSERR_NOERROR) {
    --queued_;
    device_->Unprepare(&block->header);
    delete block;
    owner_.OnDeviceFault();
  }
}

void AudioSink::Flush() {
  if (dsMode_) HandCollected();
}

void AudioSink::Wake() {
  dsWake_.Set();
  Post(Msg::EndOfStream, nullptr);
}

// ---- Wave-out ------------------------------------------------------------------------------

void AudioSink::Post(Msg msg, audio::WaveHeader* header) {
  std::lock_guard<std::mutex> g(msgLock_);
  messages_.emplace_back(msg, header);
  msgWake_.notify_all();
}

void AudioSink::WaveOutThread() {
  while (true) {
    std::pair<Msg, audio::WaveHeader*> m;
    bool got = false;
    bool asked = false;
    {
      std::unique_lock<std::mutex> g(msgLock_);
      got = msgWake_.wait_for(g, std::chrono::milliseconds(kMessageWaitMs), [&] { return !messages_.empty(); });
      if (got) {
        m = messages_.front();
        messages_.pop_front();
      }
      asked = quit_;
    }
    if (!got) {
      // No message in time: the thread ends when it was asked to and the device, which would
      // have said so with its close message, is gone without one.
      bool open;
      {
        std::lock_guard<std::recursive_mutex> g(Mutex());
        open = device_ != nullptr;
      }
      if (asked && !open) {
        owner_.OnThreadEnd();
        return;
      }
      continue;
    }
    if (m.first == Msg::Close) {
      owner_.OnThreadEnd();
      return;
    }
    if (m.first == Msg::Open) continue;
    if (m.first == Msg::Done) {
      auto* block = reinterpret_cast<Block*>(m.second->user);
      bool unprepared = true;
      {
        std::lock_guard<std::recursive_mutex> g(Mutex());
        if (device_) unprepared = device_->Unprepare(&block->header) == audio::MMSYSERR_NOERROR;
      }
      owner_.OnPlayedUpTo(block->time);
      delete block;
      if (!unprepared) {
        owner_.OnDeviceFault();
        continue;
      }
      --queued_;
    }
    // After the last buffer of the song: close the device, which ends the song for the owner.
    if (owner_.StreamEnded() && queued_ == 0) {
      if (Close(CloseTrace::None, true) != Closed::NoDevice) owner_.OnClosedAtEnd();
    }
  }
}

AudioSink::Closed AudioSink::Close(CloseTrace trace, bool songOver) {
  std::lock_guard<std::recursive_mutex> g(Mutex());
  if (!device_) return Closed::NoDevice;
  if (trace == CloseTrace::Reset) DebugTrace("resetting wave out device...\n");
  if (trace == CloseTrace::Closing) DebugTrace("closing wave out device...\n");
  const bool reset = device_->Reset() == audio::MMSYSERR_NOERROR;
  if (trace == CloseTrace::Reset)
    DebugTrace(reset ? "wave out device reset.\n" : "ERROR: wave out device not reset.\n");
  const bool closed = device_->Close() == audio::MMSYSERR_NOERROR;
  if (songOver) owner_.OnSongOver();
  device_.reset();
  if (trace == CloseTrace::Closing)
    DebugTrace(closed ? "wave out device closed.\n" : "error closing wave out device.\n");
  return closed ? Closed::Closed : Closed::Failed;
}

void AudioSink::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) {
    {
      std::lock_guard<std::mutex> g(msgLock_);
      quit_ = true;
    }
    Close(CloseTrace::None);
    dsQuit_ = true;
    dsWake_.Set();
    thread_.join();
  }
}

// ---- "AudioDriver" 2 ------------------------------------------------------------------------

void AudioSink::Rewind() {
  if (!dsDevice_) return;
  dsDevice_->Rewind();
  {
    // The follower reports what was played under this lock only while active.
    std::lock_guard<std::mutex> g(dsLock_);
    dsActive_ = false;
  }
  dsWake_.Set();
}

void AudioSink::Release() {
  if (!dsDevice_) return;
  dsDevice_->Rewind();
  dsDevice_.reset();
}

void AudioSink::Collect(const uint8_t* data, uint32_t length, int64_t time) {
  collectTime_ = time;
  while (length > 0) {
    const uint32_t n = std::min<uint32_t>(length, kDsBufferBytes - static_cast<uint32_t>(collect_.size()));
    collect_.insert(collect_.end(), data, data + n);
    data += n;
    length -= n;
    if (collect_.size() >= kDsBufferBytes) HandCollected();
  }
}

// On the reader's thread: the collected audio becomes the device's next buffer.
void AudioSink::HandCollected() {
  if (collect_.empty() || !dsDevice_) return;
  {
    std::lock_guard<std::mutex> g(dsLock_);
    dsTimes_.push_back(collectTime_);
  }
  const bool handed =
      !stop_.IsSet() && dsDevice_->PlayBuffer(collect_.data(), static_cast<uint32_t>(collect_.size()), &stop_);
  collect_.clear();
  if (!handed) {
    std::lock_guard<std::mutex> g(dsLock_);
    dsTimes_.pop_back();
  }
  // A stop that came while the buffer was handed over must not let it be heard.
  if (stop_.IsSet()) dsDevice_->Rewind();
}

// Follows the device while a song plays on it: how far it played from the buffers played, and
// the end of the song once the last buffer has played after the end of the stream.
void AudioSink::DsThread() {
  while (dsActive_ && !dsQuit_) {
    platform::WaitForAny({&dsNotify_, &dsWake_}, 50);
    if (!dsActive_ || dsQuit_) break;
    const uint64_t played = dsDevice_->BuffersPlayed() - dsPlayedAtStart_;
    if (played > 0) {
      std::lock_guard<std::mutex> g(dsLock_);
      if (dsActive_ && played <= dsTimes_.size()) owner_.OnPlayedUpTo(dsTimes_[played - 1]);
    }
    if (owner_.StreamEnded() && !dsDevice_->IsPlaying()) {
      // The song is over: the owner finishes it before it hears of the end.
      owner_.OnSongOver();
      dsActive_ = false;
      owner_.OnClosedAtEnd();
      break;
    }
  }
  owner_.OnThreadEnd();
}
