#include "platform/audio/EventSounds.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dll/Dll.h"
#include "platform/media/MediaModule.h"

namespace platform::audio::eventsounds {

namespace {

// libcanberra's interface, as its header declares it; the library is opened by name.
struct ca_context;
using CreateFn = int (*)(ca_context**);
using DestroyFn = int (*)(ca_context*);
using ChangePropsFn = int (*)(ca_context*, ...);
using PlayFn = int (*)(ca_context*, uint32_t, ...);
constexpr int kCaSuccess = 0;

// More beeps than this waiting at once are the same beep many times: the rest are dropped.
constexpr size_t kMaxQueued = 8;

struct Request {
  std::string id;
  Fallback fallback;
};

class Canberra {
 public:
  ~Canberra() {
    if (context_ && destroy_) destroy_(context_);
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
      destroy_ = dll.Function<DestroyFn>("ca_context_destroy");
      changeProps_ = dll.Function<ChangePropsFn>("ca_context_change_props");
      play_ = dll.Function<PlayFn>("ca_context_play");
    }
    if (!create_ || !destroy_ || !play_) return false;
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

  CreateFn create_ = nullptr;
  DestroyFn destroy_ = nullptr;
  ChangePropsFn changeProps_ = nullptr;
  PlayFn play_ = nullptr;
  ca_context* context_ = nullptr;
};

class SoundThread {
 public:
  void Post(Request r) {
    std::lock_guard<std::mutex> g(lock_);
    if (queue_.size() >= kMaxQueued) return;
    queue_.push_back(std::move(r));
    if (!thread_.joinable()) {
      stop_ = false;
      finished_ = false;
      thread_ = std::thread(&SoundThread::Run, this);
    }
    wake_.notify_all();
  }

  bool Stop(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> g(lock_);
    if (!thread_.joinable()) return true;
    stop_ = true;
    queue_.clear();
    wake_.notify_all();
    const bool ended = wake_.wait_for(g, limit, [this] { return finished_; });
    std::thread t = std::move(thread_);
    g.unlock();
    if (ended) t.join();
    else t.detach();
    return ended;
  }

  bool WaitIdle(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> g(lock_);
    return wake_.wait_for(g, limit, [this] { return queue_.empty() && !busy_; });
  }

 private:
  void Run() {
    auto canberra = std::make_unique<Canberra>();
    std::unique_lock<std::mutex> g(lock_);
    while (true) {
      wake_.wait(g, [this] { return stop_ || !queue_.empty(); });
      if (stop_) break;
      Request r = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      g.unlock();
      const bool played = canberra->Play(r.id);
      if (!played && r.fallback) r.fallback();
      g.lock();
      busy_ = false;
      wake_.notify_all();
    }
    g.unlock();
    canberra.reset();
    g.lock();
    finished_ = true;
    wake_.notify_all();
  }

  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<Request> queue_;
  std::thread thread_;
  bool stop_ = false;
  bool busy_ = false;
  bool finished_ = false;
};

// The sound thread of the process. One whose sound service never answered at a stop is left to
// its thread (the process is ending and must not wait for it); the next sound gets a new one.
struct Holder {
  std::mutex lock;
  SoundThread* current = nullptr;
  ~Holder() { Release(std::chrono::milliseconds(2000)); }
  bool Release(std::chrono::milliseconds limit) {
    std::lock_guard<std::mutex> g(lock);
    if (!current) return true;
    const bool ended = current->Stop(limit);
    if (ended) delete current;
    current = nullptr;
    return ended;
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
  if (!h.current) h.current = new SoundThread;
  h.current->Post({eventId, std::move(fallback)});
}

bool Shutdown(std::chrono::milliseconds limit) { return Sounds().Release(limit); }

bool WaitUntilIdle(std::chrono::milliseconds limit) {
  Holder& h = Sounds();
  std::lock_guard<std::mutex> g(h.lock);
  return !h.current || h.current->WaitIdle(limit);
}

}  // namespace platform::audio::eventsounds
