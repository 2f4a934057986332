/*
 * Forwards every Reader call to a decoder engine that the media module makes on first use, so
 * constructing a Reader loads nothing. When the module cannot be loaded the engine stays null:
 * calls with a result return E_FAIL and the two timeout setters do nothing.
 */
#include "platform/media/Reader.h"

#include "platform/media/MediaModule.h"
#include "platform/media/ReaderEngine.h"

namespace platform::media {

Reader::Reader() = default;
Reader::~Reader() = default;

ReaderEngine* Reader::Engine() const {
  // call_once makes the engine once even under concurrent calls, and the const methods reach it
  // because made_ and engine_ are mutable. A failed load still spends the once_flag, so later
  // calls do not retry and keep getting null.
  std::call_once(made_, [this] {
    if (MediaModule* media = GetMediaModule()) engine_ = media->NewReader();
  });
  return engine_.get();
}

HRESULT Reader::Open(const std::string& url, ReaderCallback* callback) {
  ReaderEngine* e = Engine();
  return e ? e->Open(url, callback) : E_FAIL;
}

HRESULT Reader::Close() {
  ReaderEngine* e = Engine();
  return e ? e->Close() : E_FAIL;
}

HRESULT Reader::Start(int64_t start, int64_t duration, float rate) {
  ReaderEngine* e = Engine();
  return e ? e->Start(start, duration, rate) : E_FAIL;
}

HRESULT Reader::Stop() {
  ReaderEngine* e = Engine();
  return e ? e->Stop() : E_FAIL;
}

HRESULT Reader::GetOutputCount(uint32_t* count) const {
  ReaderEngine* e = Engine();
  return e ? e->GetOutputCount(count) : E_FAIL;
}

HRESULT Reader::GetOutputProps(uint32_t output, OutputProps* props) const {
  ReaderEngine* e = Engine();
  return e ? e->GetOutputProps(output, props) : E_FAIL;
}

HRESULT Reader::SetOutputProps(uint32_t output, const audio::WaveFormat& format) {
  ReaderEngine* e = Engine();
  return e ? e->SetOutputProps(output, format) : E_FAIL;
}

HRESULT Reader::GetAttributeByName(const std::string& name, HeaderAttribute* value) const {
  ReaderEngine* e = Engine();
  return e ? e->GetAttributeByName(name, value) : E_FAIL;
}

void Reader::SetOpenTimeout(std::chrono::milliseconds limit) {
  if (ReaderEngine* e = Engine()) e->SetOpenTimeout(limit);
}

void Reader::SetStallTimeout(std::chrono::milliseconds limit) {
  if (ReaderEngine* e = Engine()) e->SetStallTimeout(limit);
}

HRESULT Reader::SetUserProvidedClock(bool on) {
  ReaderEngine* e = Engine();
  return e ? e->SetUserProvidedClock(on) : E_FAIL;
}

HRESULT Reader::DeliverTime(int64_t time) {
  ReaderEngine* e = Engine();
  return e ? e->DeliverTime(time) : E_FAIL;
}

}  // namespace platform::media
