#pragma once

#include <functional>
#include <memory>
#include <vector>

// A list of listeners told of one kind of change, in the order they were added. A listener stays
// only while the token Add gave for it is held, so a pane that goes takes its listeners with it,
// whichever of the two ends first. One thread only.
template <typename... Args>
class Observers {
 public:
  using Token = std::shared_ptr<void>;

  [[nodiscard]] Token Add(std::function<void(Args...)> listener) {
    auto held = std::make_shared<std::function<void(Args...)>>(std::move(listener));
    listeners_.push_back(held);
    return held;
  }

  void Notify(Args... args) {
    // A listener may add listeners or drop its own token while it is told.
    const auto listeners = listeners_;
    for (const auto& weak : listeners)
      if (auto listener = weak.lock()) (*listener)(args...);
    std::erase_if(listeners_, [](const auto& weak) { return weak.expired(); });
  }

 private:
  std::vector<std::weak_ptr<std::function<void(Args...)>>> listeners_;
};
