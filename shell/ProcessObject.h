#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>

// One process-wide object of type T: made on first use or by the application object, ended by the
// application object at exit in its own order, forgotten by tests between cases. The holder itself
// is never destroyed, so an object still there when the process ends is not ended by a static
// destructor in an order nobody chose. Reading an object once made takes no lock: code that holds
// a lock of its own, one the object's making also takes, may still ask for it.
template <typename T, typename Mutex = std::mutex>
class ProcessObject {
 public:
  static ProcessObject& Instance() {
    static ProcessObject* holder = new ProcessObject;
    return *holder;
  }

  // The object, made by make() (which gives a std::unique_ptr<T>) when there is none. make runs
  // under the lock: a second caller waits for the object the first one makes.
  template <typename Make>
  T* Get(Make&& make) {
    if (T* made = current_.load()) return made;
    std::lock_guard<Mutex> g(lock_);
    if (!object_) {
      object_ = std::forward<Make>(make)();
      current_ = object_.get();
    }
    return object_.get();
  }

  // The object when there is one, without making it; null while it is still being made.
  T* Peek() { return current_.load(); }

  // Puts object in place; one there before is ended after, outside the lock.
  T* Create(std::unique_ptr<T> object) {
    std::unique_ptr<T> before;
    T* made = object.get();
    {
      std::lock_guard<Mutex> g(lock_);
      before = std::exchange(object_, std::move(object));
      current_ = made;
    }
    before.reset();
    return made;
  }

  // Ends the object; false when there was none. last(T&) runs under the lock before the object is
  // taken out (a store saves itself there); the object is then ended outside the lock, as its
  // destructor may reach for other process-wide objects.
  template <typename Last>
  bool Delete(Last&& last) {
    std::unique_ptr<T> ending;
    {
      std::lock_guard<Mutex> g(lock_);
      if (!object_) return false;
      std::forward<Last>(last)(*object_);
      current_ = nullptr;
      ending = std::move(object_);
    }
    ending.reset();
    return true;
  }
  bool Delete() {
    return Delete([](T&) {});
  }

  // Tests: forgets the object between cases, without the work the exit does. forget() runs under
  // the lock whether or not there was one (a store's values go back to their defaults there).
  template <typename Forget>
  void ResetForTests(Forget&& forget) {
    std::unique_ptr<T> ending;
    {
      std::lock_guard<Mutex> g(lock_);
      current_ = nullptr;
      ending = std::move(object_);
      std::forward<Forget>(forget)();
    }
    ending.reset();
  }
  void ResetForTests() {
    ResetForTests([] {});
  }

  // The lock the holder takes, for an object whose own state shares it.
  Mutex& Lock() { return lock_; }

 private:
  ProcessObject() = default;
  Mutex lock_;
  std::unique_ptr<T> object_;
  std::atomic<T*> current_{nullptr};  // object_, for the reads that take no lock
};
