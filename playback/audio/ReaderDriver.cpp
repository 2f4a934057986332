/*
 * Sits between the media reader and the player that owns it, and turns the reader's asynchronous
 * answers into waits that have deadlines. Each callback first records the reader's thread, then
 * passes the report to the owner, then sets the events and result values that Open and
 * StopAndClose wait on. PassGate stops a play's first sample until the song player signals, or
 * until the stop event is set.
 */
#include "playback/audio/ReaderDriver.h"

#include <chrono>
#include <vector>

#include "platform/log/Log.h"
#include "shell/UiPump.h"

namespace media = platform::media;
using platform::DebugTrace;

ReaderDriver::ReaderDriver(media::ReaderCallback& owner, platform::Event& stop)
    : owner_(owner), stop_(stop), reader_(std::make_unique<media::Reader>()) {}

ReaderDriver::~ReaderDriver() { Shutdown(); }

// Both events are set first so that a pending wait wakes, and then the reader is destroyed.
void ReaderDriver::Shutdown() {
  answered_.Set();
  opened_.Set();
  reader_.reset();
}

ReaderDriver::HRESULT ReaderDriver::Open(const std::string& path, uint32_t deadlineMs, bool* gaveUp) {
  *gaveUp = false;
  // Any answer left over from the previous song is cleared, and closed_ is lowered so that
  // StopAndClose waits for this open's close.
  answered_.ResetEvent();
  opened_.ResetEvent();
  openResult_ = media::E_FAIL;
  closed_ = false;
  const HRESULT hr = reader_->Open(path, this);
  if (media::FAILED(hr)) {
    // A failed open brings no close answer, so StopAndClose must not wait for one.
    closed_ = true;
    return hr;
  }
  const std::vector<platform::Event*> events = {&opened_, &stop_};
  int got = -1;
  uipump::Wait wait{std::chrono::milliseconds(deadlineMs)};
  wait.step = std::chrono::milliseconds(10);
  wait.endOnQuit = false;
  uipump::PumpUntil([&](std::chrono::milliseconds ms) {
    got = platform::WaitForAny(events, static_cast<uint32_t>(ms.count()));
    return got == 0 || got == 1;
  }, wait);
  // Only index 0 (opened_) gives the reader's answer. A stop at index 1, or the deadline, counts
  // as giving up.
  if (got == 0) return openResult_;
  *gaveUp = true;
  return media::E_FAIL;
}

ReaderDriver::HRESULT ReaderDriver::StopAndClose() {
  reader_->Stop();
  DebugTrace("closing audio player reader...\n");
  const HRESULT hr = reader_->Close();
  DebugTrace("audio player reader closed.\n");
  // On the reader's own thread, waiting would hold up the very thread that delivers WMT_CLOSED.
  if (media::SUCCEEDED(hr) && !OnReaderThread()) {
    // The stop's answer may come first; the close's is the one to wait for.
    uipump::Wait wait{std::chrono::seconds(10)};
    wait.step = std::chrono::milliseconds(10);
    wait.endOnQuit = false;
    uipump::PumpUntil([this](std::chrono::milliseconds ms) {
      if (closed_) return true;
      // answered_ resets itself and wakes on any answer, so closed_ is checked again after each
      // wake.
      answered_.Wait(static_cast<uint32_t>(ms.count()));
      return closed_.load();
    }, wait);
  }
  return hr;
}

bool ReaderDriver::PassGate() {
  if (gatePassed_) return true;
  if (gate_) {
    // The song player opens the gate when the pictures are ready. Stop, StopReader, Exit and the
    // owner's destructor all set the stop event, so none of them waits for a gate never opened.
    atGate_ = true;
    const int got = platform::WaitForAny({gate_, &stop_}, platform::Event::kInfinite);
    atGate_ = false;
    // Index 1 is the stop event, so the sample is dropped without being played.
    if (got != 0) return false;
    gate_->ResetEvent();
  }
  gatePassed_ = true;
  return true;
}

void ReaderDriver::OnStatus(media::WmtStatus status, HRESULT hr) {
  // Recorded on every callback, so that OnReaderThread can tell the reader's thread from the
  // others.
  readerThread_ = std::this_thread::get_id();
  owner_.OnStatus(status, hr);
  switch (status) {
    case media::WMT_OPENED:
      openResult_ = hr;
      opened_.Set();
      result_ = hr;
      answered_.Set();
      break;
    case media::WMT_CLOSED:
      closed_ = true;
      [[fallthrough]];
    case media::WMT_ERROR:
    case media::WMT_MISSING_CODEC:
    case media::WMT_EOF:
    case media::WMT_END_OF_STREAMING:
    case media::WMT_STOPPED:
      result_ = hr;
      answered_.Set();
      break;
    default:
      break;
  }
}

ReaderDriver::HRESULT ReaderDriver::OnSample(uint32_t outputNumber, int64_t sampleTime, int64_t sampleDuration,
                                             uint32_t flags, uint8_t* data, uint32_t length) {
  readerThread_ = std::this_thread::get_id();
  return owner_.OnSample(outputNumber, sampleTime, sampleDuration, flags, data, length);
}

void ReaderDriver::OnTime(int64_t time) { owner_.OnTime(time); }
