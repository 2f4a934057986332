#pragma once

#include <QTest>
#include <chrono>

// Window tests wait for a condition, handling the window's events meanwhile, up to a deadline.
namespace guitest {

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    QTest::qWait(20);
  }
  return pred();
}

}  // namespace guitest
