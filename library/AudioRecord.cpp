/*
 * Records capture buffers into the take file on the recorder's own thread. StartRecord creates the
 * thread before opening the device, whose callback only queues messages through Post. ThreadMain
 * drains that queue, meters each Data buffer through Process, and hands it back to the device
 * while active_ is set; otherwise it counts the buffer in returned_. StopRecord clears active_,
 * resets the device, waits for both buffers, and patches the header sizes. Release tears down the
 * device, then the thread, file, mixer and block, and StartRecord's later failures end in it.
 */
#include "library/AudioRecord.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

#include "library/TakeFile.h"
#include "platform/audio/CaptureMixer.h"
#include "platform/fs/Fs.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"

using platform::audio::MMSYSERR_NOERROR;
using platform::audio::WaveFormat;
using platform::audio::WaveHeader;
using platform::audio::WaveIn;
using platform::audio::WaveInMessage;

namespace {

// Shared by every recorder in the process and loaded once per buffer, so the level source can be
// set or cleared while recording.
std::atomic<const std::atomic<int>*> g_levelSource{nullptr};
// Null selects OpenSoundCard in StartRecord.
std::atomic<CAudioRecord::DeviceOpener> g_opener{nullptr};

// The default opener. Whatever WaveIn::Open left in device is moved to out even when the result is
// an error.
platform::audio::MmResult OpenSoundCard(std::unique_ptr<platform::audio::WaveInDevice>* out, int deviceNumber,
                                        const WaveFormat& format, platform::audio::WaveInCallback callback) {
  std::unique_ptr<WaveIn> device;
  const auto result = WaveIn::Open(&device, deviceNumber, format, std::move(callback));
  *out = std::move(device);
  return result;
}

}  // namespace

CAudioRecord::CAudioRecord() = default;

// A running take goes through StopRecord so its header sizes are patched; Release then frees
// whatever is left.
CAudioRecord::~CAudioRecord() {
  if (device_) StopRecord();
  Release();
}

void CAudioRecord::SetLevelSource(const std::atomic<int>* level) { g_levelSource = level; }

void CAudioRecord::SetDeviceOpener(DeviceOpener open) { g_opener = open; }

// An empty result makes StartRecord fail. The folder is joined to the name as it stands, with no
// separator added.
std::string CAudioRecord::GetTakePath() {
  const std::string folder = platform::fs::PrivateTempFolder();
  return folder.empty() ? std::string() : folder + "song.wav";
}

// Runs on the device's callback thread. The notify comes after the lock is dropped, so the woken
// thread does not block at once on queueLock_.
void CAudioRecord::Post(WaveInMessage what, WaveHeader* header) {
  {
    std::lock_guard<std::mutex> g(queueLock_);
    queue_.push_back({what, header});
  }
  queueWake_.notify_one();
}

void CAudioRecord::ThreadMain(platform::Event* startEvent) {
  // Latches: once the start event is seen set, writing stays on for this thread. Wait(0) polls
  // without blocking, once per message.
  bool started = false;
  for (;;) {
    Message m{};
    {
      std::unique_lock<std::mutex> g(queueLock_);
      // The thread returns only when quit_ is set and the queue is empty, so queued messages are
      // handled before it exits.
      queueWake_.wait(g, [this] { return !queue_.empty() || quit_; });
      if (queue_.empty()) return;
      m = queue_.front();
      queue_.pop_front();
    }
    if (!started && startEvent && startEvent->Wait(0)) started = true;
    switch (m.what) {
      case WaveInMessage::Open:
        bytesWritten_ = 0;
        returned_ = 0;
        break;
      case WaveInMessage::Close:
        // Close ends the thread even if more messages are queued.
        return;
      case WaveInMessage::Data:
        // The hand-back is done under deviceLock_, so Release and StopRecord cannot reset or
        // destroy the device between the check and AddBuffer. Each buffer that is not re-added
        // counts toward the two that StopRecord waits for.
        Process(m.header, started);
        {
          std::lock_guard<std::mutex> g(deviceLock_);
          if (active_.load() && device_) device_->AddBuffer(m.header);
          else ++returned_;
        }
        break;
    }
  }
}

void CAudioRecord::Process(WaveHeader* h, bool started) {
  const uint32_t bytes = h->bytesRecorded;
  // Empty buffers are neither metered nor written; ThreadMain still re-adds or counts them.
  if (bytes == 0) return;
  const std::atomic<int>* level = g_levelSource.load();
  // Bytes are 16-bit samples, so a full 30572-byte buffer is 15286 samples. The level is -1 when
  // no source is set.
  const int peak = takefile::ProcessCaptured(reinterpret_cast<int16_t*>(h->data), bytes / 2, level ? level->load() : -1,
                                             boost_, invert_);
  if (started) {
    std::lock_guard<std::mutex> g(fileLock_);
    // StopRecord sets abandoned_ before patching the sizes, so no samples land past them. A failed
    // write leaves the offset unchanged, and the next buffer is written at the same place.
    if (fd_ >= 0 && !abandoned_) {
      const off_t at = static_cast<off_t>(takefile::kHeaderBytes + bytesWritten_.load());
      const ssize_t n = ::pwrite(fd_, h->data, bytes, at);
      if (n > 0) bytesWritten_ += static_cast<uint64_t>(n);
    }
  }
  // The peak is published before the start event as well, so the meter moves before writing
  // begins.
  GetSettings()->SetMicLevel(peak);
}

void CAudioRecord::Release() {
  {
    std::lock_guard<std::mutex> g(deviceLock_);
    // active_ is cleared before Reset, so buffers returned by the reset are counted instead of
    // re-added.
    active_ = false;
    if (device_) device_->Reset();
  }
  // Destroyed outside the lock: its notifier may be handing the thread a last buffer.
  std::unique_ptr<platform::audio::WaveInDevice> device;
  {
    std::lock_guard<std::mutex> g(deviceLock_);
    device = std::move(device_);
  }
  device.reset();
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> g(queueLock_);
      // quit_ is set under queueLock_ so the wait predicate cannot miss it. Data still queued
      // finds device_ null and is only counted.
      quit_ = true;
    }
    queueWake_.notify_one();
    thread_.join();
  }
  {
    std::lock_guard<std::mutex> g(queueLock_);
    queue_.clear();
    // Leftover messages are dropped and quit_ is rearmed for the next StartRecord.
    quit_ = false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  mixer_.reset();
  // Runs only after the device is gone, since the headers point into this block.
  block_.clear();
  block_.shrink_to_fit();
}

int CAudioRecord::StartRecord(platform::Event* startEvent) {
  // Already recording gives 1. The Release clears anything left by an earlier failed start.
  if (device_) return 1;
  Release();
  CSettingsStore* settings = GetSettings();
  // Boost and phase are read once per take.
  boost_ = settings->GetSoftwareBoost();
  invert_ = settings->GetPhaseInvert() != 0;
  bytesWritten_ = 0;
  returned_ = 0;
  abandoned_ = false;
  // 1. The thread and its queue exist before the device can send anything.
  try {
    thread_ = std::thread(&CAudioRecord::ThreadMain, this, startEvent);
  } catch (const std::system_error&) {
    AfxMessageBox("Can't create WAVE recording thread.");
    return 1;
  }
  // 2. The capture device "CardSelect"; a number past the list is the default device.
  int card = settings->GetCardSelect();
  // For example, card 3 with two input devices becomes 0.
  if (card < 0 || card >= platform::audio::GetNumInputDevices()) card = 0;
  std::unique_ptr<platform::audio::WaveInDevice> device;
  const DeviceOpener open = g_opener.load() ? g_opener.load() : OpenSoundCard;
  const auto result =
      open(&device, card, WaveFormat::CdAudio(), [this](WaveInMessage what, WaveHeader* h) { Post(what, h); });
  if (result != MMSYSERR_NOERROR) {
    Release();
    return static_cast<int>(result);
  }
  {
    std::lock_guard<std::mutex> g(deviceLock_);
    // Published under deviceLock_ because the thread checks device_ before re-adding buffers.
    device_ = std::move(device);
  }
  // 3-4. The mixer of that device's card; none is no failure.
  mixer_ = platform::audio::OpenCaptureMixer(device_->DeviceName());
  mixerCard_ = mixer_->Card();
  mixer_->SelectMicrophone();
  settings->SetMicLevel(0);
  // 5-6. The take.
  const std::string path = GetTakePath();
  // Mode 0600 and O_TRUNC: each take replaces the last one.
  fd_ = path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd_ < 0) {
    AfxMessageBox("Failed to create " + path + " disk file.");
    Release();
    return 1;
  }
  // A header that did not reach the file has been reported; the take goes on as after any failed
  // write of its samples.
  (void)takefile::WriteHeader(fd_, "pTempAudioFile");
  // 7. Two buffers in one block.
  try {
    // Sized to two buffers, each kBufferBytes long.
    block_.assign(2 * kBufferBytes, 0);
  } catch (const std::bad_alloc&) {
    Release();
    return 1;
  }
  for (int i = 0; i < 2; ++i) {
    headers_[i] = {};
    headers_[i].data = block_.data() + i * kBufferBytes;
    headers_[i].bufferLength = kBufferBytes;
    auto r = device_->Prepare(&headers_[i]);
    // A buffer is queued to the device only after its Prepare succeeds. Any failure releases
    // everything.
    if (r == MMSYSERR_NOERROR) r = device_->AddBuffer(&headers_[i]);
    if (r != MMSYSERR_NOERROR) {
      Release();
      return static_cast<int>(r);
    }
  }
  // 8. The speakers heard.
  mixer_->SetSpeakerMute(false);
  // 9.
  active_ = true;
  // active_ is already true, so the first buffer the device returns is re-added rather than
  // counted.
  const auto started = device_->Start();
  if (started != MMSYSERR_NOERROR) {
    Release();
    return static_cast<int>(started);
  }
  return 0;
}

int CAudioRecord::StopRecord() {
  // Gives 1 when not recording.
  if (!device_) return 1;
  using Clock = std::chrono::steady_clock;
  platform::audio::MmResult reset;
  {
    std::lock_guard<std::mutex> g(deviceLock_);
    active_ = false;
    reset = device_->Reset();
  }
  int result = 0;
  // Both buffers come back and are written; a device that never returns them does not keep the
  // take open: after the deadline it is closed with what was written.
  const auto deadline = Clock::now() + std::chrono::milliseconds(kStopDeadlineMs);
  // Polls every 10 ms, for up to kStopDeadlineMs (3000 ms). It is skipped when the Reset failed.
  while (reset == MMSYSERR_NOERROR && returned_.load() < 2 && Clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  {
    std::lock_guard<std::mutex> g(fileLock_);
    // abandoned_ is set under fileLock_ before PatchSizes, so a buffer still in Process cannot
    // write after the sizes.
    abandoned_ = true;
    if (fd_ >= 0 && !takefile::PatchSizes(fd_, bytesWritten_.load())) {
      AfxMessageBox("Error writing final size to wave output file.");
      result = 1;
    }
  }
  // Buffers are unprepared only when both came back; otherwise the device may still hold them.
  if (returned_.load() >= 2) {
    device_->Unprepare(&headers_[1]);
    device_->Unprepare(&headers_[0]);
  }
  // The close is retried while the device refuses it, up to the deadline.
  const auto closeBy = Clock::now() + std::chrono::milliseconds(kStopDeadlineMs);
  while (device_->Close() != MMSYSERR_NOERROR && Clock::now() < closeBy)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  {
    std::lock_guard<std::mutex> g(fileLock_);
    if (fd_ >= 0 && ::close(fd_) != 0) {
      AfxMessageBox("Error closing wave output file.");
      result = 1;
    }
    fd_ = -1;
  }
  // fd_ is already -1 here, so Release only removes the device, thread, mixer and block.
  Release();
  return result;
}

int CAudioRecord::PauseRecord() {
  if (!device_) return 1;
  // The device's result is passed through; there is 1 without a device, as in ResumeRecord.
  return static_cast<int>(device_->Stop());
}

int CAudioRecord::ResumeRecord() {
  if (!device_) return 1;
  return static_cast<int>(device_->Start());
}
