#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/media/Reader.h"
#include "platform/sync/Event.h"

// The audio player's side of the media reader: opening with a deadline, stopping and closing with
// a wait for the close's answer, the answer of each step, and the audio gate that the first sample
// of a play waits at. It takes the reader's reports first and hands each one on to its owner, then
// records it, so a step's waiter wakes after the owner has dealt with the report.
class ReaderDriver : public platform::media::ReaderCallback {
 public:
  using HRESULT = platform::media::HRESULT;

  // `stop` ends every wait of the driver (the owner's stop event).
  ReaderDriver(platform::media::ReaderCallback& owner, platform::Event& stop);
  ~ReaderDriver() override;
  ReaderDriver(const ReaderDriver&) = delete;
  ReaderDriver& operator=(const ReaderDriver&) = delete;

  platform::media::Reader& Reader() { return *reader_; }
  // Ends the reader's worker; until then it may be inside a callback of the owner. The owner
  // calls it before its members go.
  void Shutdown();

  // Opens `path` and waits for the reader's answer, keeping the owner's window alive. A stop or
  // the deadline ends the wait: then *gaveUp is set and E_FAIL returned.
  HRESULT Open(const std::string& path, uint32_t deadlineMs, bool* gaveUp);
  // Stops and closes the reader; off the reader's thread it waits (up to 10 s) for the close's
  // answer, keeping the owner's window alive.
  HRESULT StopAndClose();
  bool OnReaderThread() const { return std::this_thread::get_id() == readerThread_.load(); }
  // What the reader answered last (its open, its end of stream, its stop or close).
  HRESULT LastResult() const { return result_; }
  // Wakes a waiter of a step (the owner is going away).
  void WakeWaiters() {
    answered_.Set();
    opened_.Set();
  }

  // The first sample of a play waits for this event (when given) before anything is played.
  void SetGate(platform::Event* gate) {
    gate_ = gate;
    gatePassed_ = false;
  }
  bool IsWaitingAtGate() const { return atGate_; }
  // On the reader's thread, for each sample: true once the gate is passed; false when the stop
  // ended the wait at it.
  bool PassGate();

  void OnStatus(platform::media::WmtStatus status, HRESULT hr) override;
  HRESULT OnSample(uint32_t outputNumber, int64_t sampleTime, int64_t sampleDuration, uint32_t flags,
                   uint8_t* data, uint32_t length) override;
  void OnTime(int64_t time) override;

 private:
  platform::media::ReaderCallback& owner_;
  platform::Event& stop_;
  std::unique_ptr<platform::media::Reader> reader_;
  platform::Event answered_{platform::Event::Reset::Auto};
  // The open's own answer: the stop and close of the song before may still be answered after the
  // next open is asked for, and must not end its wait.
  platform::Event opened_{platform::Event::Reset::Auto};
  std::atomic<HRESULT> openResult_{0};
  std::atomic<HRESULT> result_{0};
  std::atomic<bool> closed_{true};
  std::atomic<std::thread::id> readerThread_{};
  platform::Event* gate_ = nullptr;
  std::atomic<bool> gatePassed_{false};
  std::atomic<bool> atGate_{false};
};
