#include "playback/audio/ReaderDriver.h"

#include <chrono>
#include <vector>

#include "platform/log/Log.h"
#include "shell/UiServices.h"

namespace media = platform::media;
using platform::DebugTrace;

ReaderDriver::ReaderDriver(media::ReaderCallback& owner, platform::Event& stop)
    : owner_(owner), stop_(stop), reader_(std::make_unique<media::Reader>()) {}

ReaderDriver::~ReaderDriver() { Shutdown(); }

void ReaderDriver::Shutdown() {
  answered_.Set();
  opened_.Set();
  reader_.reset();
}

ReaderDriver::HRESULT ReaderDriver::Open(const std::string& path, uint32_t deadlineMs, bool* gaveUp) {
  *gaveUp = false;
  answered_.ResetEvent();
  opened_.ResetEvent();
  openResult_ = media::E_FAIL;
  closed_ = false;
  const HRESULT hr = reader_->Open(path, this);
  if (media::FAILED(hr)) {
    closed_ = true;
    return hr;
  }
  const std::vector<platform::Event*> events = {&opened_, &stop_};
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  while (std::chrono::steady_clock::now() < until) {
    const int got = platform::WaitForAny(events, 10);
    if (got == 0) return openResult_;
    if (got == 1) break;
    GetUiServices().PumpMessages(false);
  }
  *gaveUp = true;
  return media::E_FAIL;
}

ReaderDriver::HRESULT ReaderDriver::StopAndClose() {
  reader_->Stop();
  DebugTrace("closing audio player reader...\n");
  const HRESULT hr = reader_->Close();
  DebugTrace("audio player reader closed.\n");
  if (media::SUCCEEDED(hr) && !OnReaderThread()) {
    // The stop's answer may come first; the close's is the one to wait for.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!closed_ && std::chrono::steady_clock::now() < until) {
      answered_.Wait(10);
      GetUiServices().PumpMessages(false);
    }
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
    if (got != 0) return false;
    gate_->ResetEvent();
  }
  gatePassed_ = true;
  return true;
}

void ReaderDriver::OnStatus(media::WmtStatus status, HRESULT hr) {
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
