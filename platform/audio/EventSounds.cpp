#include "platform/audio/EventSounds.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dll/Dll.h"
#include "platform/media/MediaModule.h"

namespace platform::audio::eventsounds {

namespace {

// libcanberra's interface, as its header declares it; the library is opened by name.
struct ca_context;
using CreateFn = int (*)(ca_context**);
using ChangePropsFn = int (*)(ca_context*, ...);
using PlayFn = int (*)(ca_context*, uint32_t, ...);
constexpr int kCaSuccess = 0;

// More beeps than this waiting at once are the same beep many times: the rest are dropped.
constexpr size_t kMaxQueued = 8;

struct Request {
  std::string id;
  Fallback fallback;
};

// The process's one context, made at the first sound and never destroyed: destroying it unloads
// the library's sound driver, whose own player thread may still be playing the last sound.
class Canberra {
 public:
  static Canberra& Instance() {
    static Canberra* canberra = new Canberra;
    return *canberra;
  }

  // Loads the library and makes the context on first use; false when either fails (tried again
  // at the next sound: a sound service may have come since).
  bool Ready() {
    if (context_) return true;
    if (!create_) {
      // The library's ALSA output would print every missing device to standard error; ALSA is the
      // media module's.
      if (MediaModule* media = GetMediaModule()) media->QuietAlsaErrors();
      const Dll& dll = Library();
      if (!dll.Loaded()) return false;
      create_ = dll.Function<CreateFn>("ca_context_create");
      changeProps_ = dll.Function<ChangePropsFn>("ca_context_change_props");
      play_ = dll.Function<PlayFn>("ca_context_play");
    }
    if (!create_ || !play_) return false;
    if (create_(&context_) != kCaSuccess) {
      context_ = nullptr;
      return false;
    }
    if (changeProps_)
      changeProps_(context_, "application.name", "Melodane", "application.id", "com.brelvane.Melodane",
                   static_cast<const char*>(nullptr));
    return true;
  }
  bool Play(const std::string& id) {
    if (!Ready()) return false;
    return play_(context_, 0u, "event.id", id.c_str(), "event.description", id.c_str(),
                 static_cast<const char*>(nullptr)) == kCaSuccess;
  }

 private:
  // Loaded once and kept for the life of the process: its sound drivers keep state of their own
  // that an unload would strand.
  static const Dll& Library() {
    static const Dll* dll = new Dll("libcanberra.so.0");
    return *dll;
  }

  Canberra() = default;

  CreateFn create_ = nullptr;
  ChangePropsFn changeProps_ = nullptr;
  PlayFn play_ = nullptr;
  ca_context* context_ = nullptr;
};

// One sound thread at a time uses the context: one left behind at a stop may still be in the
// sound service when the next one starts.
class ContextSlot {
 public:
  // False when `stop` was set first.
  bool Take(const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> g(lock_);
    freed_.wait(g, [&] { return !taken_ || stop; });
    if (taken_) return false;
    taken_ = true;
    return true;
  }
  void Give() {
    std::lock_guard<std::mutex> g(lock_);
    taken_ = false;
    freed_.notify_all();
  }
  // A waiter's stop flag has been set.
  void Wake() {
    std::lock_guard<std::mutex> g(lock_);
    freed_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable freed_;
  bool taken_ = false;
};

// Never destroyed: a thread left behind may still use it while the process ends.
ContextSlot& Slot() {
  static ContextSlot* slot = new ContextSlot;
  return *slot;
}

class SoundThread {
 public:
  SoundThread() : thread_(&SoundThread::Run, this) {}

  void Post(Request r) {
    std::lock_guard<std::mutex> g(lock_);
    if (stop_ || queue_.size() >= kMaxQueued) return;
    queue_.push_back(std::move(r));
    wake_.notify_all();
  }

  // Asks the thread to end and waits at most `limit` for it; true when it has ended and been
  // joined. Either way no fallback is called once this returns: one being called is waited for.
  bool Stop(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> g(lock_);
    stop_ = true;
    queue_.clear();
    wake_.notify_all();
    Slot().Wake();
    const bool ended = wake_.wait_for(g, limit, [this] { return finished_; });
    // A fallback is the caller's own short call; one that outlasts a second `limit` is its fault.
    if (!ended) wake_.wait_for(g, limit, [this] { return !inFallback_; });
    g.unlock();
    if (ended) thread_.join();
    return ended;
  }

  // Joins a thread that was left behind once it has ended; false while it still runs.
  bool Reap(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> g(lock_);
    if (!wake_.wait_for(g, limit, [this] { return finished_; })) return false;
    g.unlock();
    if (thread_.joinable()) thread_.join();
    return true;
  }

  // The process is ending with the thread still in the sound service: it goes with the process.
  void Abandon() {
    if (thread_.joinable()) thread_.detach();
  }

  bool WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> g(lock_);
    return wake_.wait_for(g, limit, [this] { return queue_.empty() && !busy_; });
  }

 private:
  void Run() {
    if (Slot().Take(stop_)) {
      PlayUntilStopped();
      Slot().Give();
    }
    std::lock_guard<std::mutex> g(lock_);
    finished_ = true;
    wake_.notify_all();
  }

  void PlayUntilStopped() {
    Canberra& canberra = Canberra::Instance();
    std::unique_lock<std::mutex> g(lock_);
    while (true) {
      wake_.wait(g, [this] { return stop_ || !queue_.empty(); });
      if (stop_) break;
      Request r = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      g.unlock();
      const bool played = canberra.Play(r.id);
      g.lock();
      // A stop that has returned has let go of what the fallback refers to.
      if (!played && r.fallback && !stop_) {
        inFallback_ = true;
        g.unlock();
        r.fallback();
        g.lock();
        inFallback_ = false;
      }
      busy_ = false;
      wake_.notify_all();
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Request> queue_;
  std::atomic<bool> stop_{false};
  bool busy_ = false;
  bool inFallback_ = false;
  bool finished_ = false;
  // Last: the thread starts once the rest is built.
  std::thread thread_;
};

// The sound thread of the process. One whose sound service has not answered by the end of a stop
// is kept aside (the caller must not wait for it) and joined once it has ended; the next sound
// gets a new thread, which plays once the old one has let go of the sound service.
struct Holder {
  std::mutex lock;
  std::unique_ptr<SoundThread> current;
  std::vector<std::unique_ptr<SoundThread>> leftBehind;
  ~Holder() {
    Release(std::chrono::milliseconds(2000));
    std::lock_guard<std::mutex> g(lock);
    // Kept where the process can still reach them: their threads still use them.
    static auto* abandoned = new std::vector<SoundThread*>;
    for (auto& t : leftBehind) {
      if (t->Reap(std::chrono::milliseconds(0))) continue;
      t->Abandon();
      abandoned->push_back(t.release());
    }
  }
  bool Release(std::chrono::milliseconds limit) {
    std::lock_guard<std::mutex> g(lock);
    bool ended = true;
    if (current) {
      ended = current->Stop(limit);
      if (!ended) leftBehind.push_back(std::move(current));
      current.reset();
    }
    ReapEnded();
    return ended;
  }
  void ReapEnded() {
    leftBehind.erase(std::remove_if(leftBehind.begin(), leftBehind.end(),
                                    [](const std::unique_ptr<SoundThread>& t) {
                                      return t->Reap(std::chrono::milliseconds(0));
                                    }),
                     leftBehind.end());
  }
};

Holder& Sounds() {
  static Holder holder;
  return holder;
}

}  // namespace

void Play(const std::string& eventId, Fallback fallback) {
  Holder& h = Sounds();
  std::lock_guard<std::mutex> g(h.lock);
  h.ReapEnded();
  if (!h.current) h.current = std::make_unique<SoundThread>();
  h.current->Post({eventId, std::move(fallback)});
}

bool Shutdown(std::chrono::milliseconds limit) { return Sounds().Release(limit); }

bool WaitUntilIdle(std::chrono::milliseconds limit) {
  Holder& h = Sounds();
  std::lock_guard<std::mutex> g(h.lock);
  return !h.current || h.current->WaitIdle(limit);
}

}  // namespace platform::audio::eventsounds
