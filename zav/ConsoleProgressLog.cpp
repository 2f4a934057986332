/*
 * Writes a copy's progress to the console as one line rewritten in place, and turns Ctrl-C into a
 * set abort event. `Start` records the event and, when stdin is a terminal, installs a SIGINT
 * handler that only sets a flag. `TakeInterrupt`, called from the copy's own thread, clears that
 * flag and sets the event. `SetSpeed` and `SetTimeLeft` reprint only on a change. `Stop` restores
 * the earlier handler and resets the values, and the destructor calls it.
 */
#include "ConsoleProgressLog.h"

#include <signal.h>
#include <unistd.h>

#include <cstdio>

#include "platform/sync/Event.h"

namespace zav {

namespace {

// The handler may only note the interrupt: the copy's own thread signals the event.
volatile sig_atomic_t g_interrupted = 0;
// `Stop` clears this before restoring the old handler, so a late SIGINT is ignored.
volatile sig_atomic_t g_haveTarget = 0;
struct sigaction g_previous;

void OnInterrupt(int) {
  if (!g_haveTarget) return;
  g_interrupted = 1;
  static const char text[] = "Abort received                                        \r\n\n";
  // `write` is used because a signal handler may only call async-signal-safe functions, and
  // `printf` is not one of them.
  ssize_t ignored = ::write(STDOUT_FILENO, text, sizeof text - 1);
  (void)ignored;
}

}  // namespace

ConsoleProgressLog::ConsoleProgressLog() : CCdxLog(nullptr) {}

ConsoleProgressLog::~ConsoleProgressLog() { Stop(); }

void ConsoleProgressLog::Message(CCdxMessage* message) {
  if (!message) return;
  std::printf("PFC Message: %d, %s\n\n", message->code, message->text.c_str());
  std::fflush(stdout);
  // `Message` takes ownership of each message it is given, including ones it only prints.
  delete message;
}

void ConsoleProgressLog::Start(platform::Event* abortEvent) {
  abortEvent_ = abortEvent;
  started_ = true;
  // Eighty spaces and a carriage return blank the line before progress is drawn on it.
  std::printf("%80s\r", "");
  std::fflush(stdout);
  if (abortEvent && ::isatty(STDIN_FILENO)) {
    g_interrupted = 0;
    g_haveTarget = 1;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // The flag is true only when installation succeeded. Only then does `Stop` restore the earlier
    // handler and does the line show the Ctrl-C hint.
    handlerInstalled_ = ::sigaction(SIGINT, &action, &g_previous) == 0;
  }
}

void ConsoleProgressLog::Stop() {
  // This makes `Stop` idempotent, so the destructor's call after an explicit `Stop` does nothing.
  if (!started_) return;
  started_ = false;
  std::printf("\n\n");
  std::fflush(stdout);
  g_haveTarget = 0;
  if (handlerInstalled_) ::sigaction(SIGINT, &g_previous, nullptr);
  handlerInstalled_ = false;
  abortEvent_ = nullptr;
  speed_ = timeLeft_ = kNone;
}

bool ConsoleProgressLog::TakeInterrupt() {
  if (!g_interrupted) return false;
  g_interrupted = 0;
  if (abortEvent_) abortEvent_->Set();
  return true;
}

void ConsoleProgressLog::SetSpeed(uint32_t tenthsOfX) {
  if (tenthsOfX == speed_) return;
  speed_ = tenthsOfX;
  PrintProgress();
}

void ConsoleProgressLog::SetTimeLeft(uint32_t seconds) {
  if (seconds == timeLeft_) return;
  timeLeft_ = seconds;
  PrintProgress();
}

std::string ConsoleProgressLog::FormatProgress(bool ctrlCTarget, uint32_t percent, uint32_t speed,
                                               uint32_t timeLeft) {
  // A value equal to `kNone` prints as "N/A". For example, speed 125 prints "12.5X" and timeLeft
  // 125 prints "2:05 min".
  char p[32] = "N/A", s[32] = "N/A", t[32] = "N/A", line[160];
  if (percent != kNone) std::snprintf(p, sizeof p, "%lu%%", static_cast<unsigned long>(percent));
  if (speed != kNone)
    std::snprintf(s, sizeof s, "%lu.%luX", static_cast<unsigned long>(speed / 10),
                  static_cast<unsigned long>(speed % 10));
  if (timeLeft != kNone)
    std::snprintf(t, sizeof t, "%lu:%02lu min", static_cast<unsigned long>(timeLeft / 60),
                  static_cast<unsigned long>(timeLeft % 60));
  // The trailing spaces cover the leftovers of a longer previous line, and the carriage return
  // lets the next print overwrite this one.
  std::snprintf(line, sizeof line, "%sProgress: %s, speed: %s, ETC: %s.     \r",
                ctrlCTarget ? "[CTRL-C to abort] " : "", p, s, t);
  return line;
}

void ConsoleProgressLog::PrintProgress() {
  std::fputs(FormatProgress(handlerInstalled_, percent_, speed_, timeLeft_).c_str(), stdout);
  std::fflush(stdout);
}

}  // namespace zav
