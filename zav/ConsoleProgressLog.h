#pragma once

#include <cstdint>
#include <string>

#include "Pfc.h"

namespace zav {

// The library's engine log: prints the engine's messages and the copy's progress line to
// standard output and, at a terminal, turns Ctrl-C into the abort event of the running copy.
class ConsoleProgressLog : public CCdxLog {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  ConsoleProgressLog();
  void Message(CCdxMessage* message) override;
  ~ConsoleProgressLog() override;

  void Start(platform::Event* abortEvent);
  void Stop();
  void SetSpeed(uint32_t tenthsOfX);
  void SetTimeLeft(uint32_t seconds);
  // Passes a Ctrl-C caught since the last call on to the abort event; true when one came.
  bool TakeInterrupt();
  static std::string FormatProgress(bool ctrlCTarget, uint32_t percent, uint32_t speed, uint32_t timeLeft);

 private:
  void PrintProgress();
  platform::Event* abortEvent_ = nullptr;
  uint32_t percent_ = kNone;
  uint32_t speed_ = kNone;
  uint32_t timeLeft_ = kNone;
  std::string fileName_;
  bool handlerInstalled_ = false;
  bool started_ = false;
};

}  // namespace zav
