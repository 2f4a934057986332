#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The window manager a window test runs the program under. It is started only when none runs on
// the display (one left running would keep it out, and the program would run under a stranger),
// it ends with the test program however that ends, and it is gone from the display before the
// next one starts.
namespace e2e {

class WindowManager {
 public:
  // `xwin` is the tests' X helper, which tells whether a window manager runs.
  explicit WindowManager(std::string xwin) : xwin_(std::move(xwin)) {}
  ~WindowManager() { Stop(); }
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  // Starts `argv` and waits until it manages the display. False, with the reason in *why, when
  // another one runs already or this one does not come up within 10 s.
  bool Start(const std::vector<std::string>& argv, std::string* why);
  // Ends it (killed when it does not go within 5 s) and waits until the display has none.
  void Stop();

 private:
  bool Runs() const;
  std::string xwin_;
  pid_t pid_ = -1;
};

}  // namespace e2e
