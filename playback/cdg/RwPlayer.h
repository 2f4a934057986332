#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

class MRwRenderer;

// Walks a buffer of 24-byte R-W packs in step with a clock of sample frames and hands every CD+G
// instruction to the screen renderer, on a thread of its own.
class MRwPlayer {
 public:
  static constexpr int kPackBytes = 24;
  static constexpr int kFramesPerPack = 147;

  // CD+G instruction codes (byte 1 & 0x3F of a mode 1, item 1 pack).
  enum Instruction {
    kMemoryPreset = 1,
    kBorderPreset = 2,
    kTileBlock = 6,
    kScrollPreset = 20,
    kScrollCopy = 24,
    kDefineTransparent = 28,
    kLoadColoursLow = 30,
    kLoadColoursHigh = 31,
    kTileBlockXor = 38,
  };

  explicit MRwPlayer(MRwRenderer* renderer);
  ~MRwPlayer();
  MRwPlayer(const MRwPlayer&) = delete;
  MRwPlayer& operator=(const MRwPlayer&) = delete;

  // The owner keeps the buffer alive until the interpreter is stopped.
  void SetBuffer(const uint8_t* buffer, uint32_t size);
  // The clock: the count of sample frames played (attached; written by the playback thread), or
  // the wall clock from Start (free-running, the default).
  void AttachClock(const std::atomic<uint32_t>* framesPlayed);
  // Attached to a clock that is asked at every turn (called on the interpreter's thread; it
  // must stay callable until the interpreter is stopped).
  using ClockFn = std::function<uint32_t()>;
  void AttachClock(ClockFn clock);
  void SetFreeRunning();
  // A buffer that another thread fills while the interpreter runs: only the bytes counted here
  // (published with release ordering after they were written) are read. Null: the whole buffer.
  void LimitToAppended(const std::atomic<uint64_t>* bytesAppended) { appended_ = bytesAppended; }

  // ownThread false starts the clock without a thread: the owner then calls Poll itself.
  void Start(bool ownThread);
  // Returns once the thread no longer touches the buffer or the renderer.
  void Stop();
  bool IsRunning() const { return running_.load(); }
  bool IsThreadActive() const { return threadActive_.load(); }

  // One turn of the interpreter loop: reads the clock and interprets every pack due since the
  // last turn. Returns the number of packs walked, or -1 when the clock has not moved.
  int Poll();
  uint32_t ReadClock();
  uint32_t GetLastPosition() const { return lastPosition_; }

  // Milliseconds of the free-running clock (a steady clock unless a test gives its own).
  void SetTimeSource(std::function<int64_t()> nowMs);

  // Decodes one table entry (high and low symbol) into a Windows colour value.
  static uint32_t DecodeColour(uint8_t high, uint8_t low);

 private:
  void ThreadMain(int priority);
  void Dispatch(const uint8_t* pack);
  void LoadColourTable(const uint8_t* data, int first, uint32_t* remembered);

  MRwRenderer* renderer_;
  std::thread thread_;
  std::atomic<bool> threadActive_{false};
  std::atomic<bool> running_{false};
  const uint8_t* buffer_ = nullptr;
  uint32_t size_ = 0;
  bool attached_ = false;
  ClockFn clock_;
  const std::atomic<uint64_t>* appended_ = nullptr;
  int64_t startMs_ = 0;
  int64_t lastReportedMs_ = 0;
  uint32_t lastPosition_ = 0;
  uint32_t coloursLow_[8] = {};
  uint32_t coloursHigh_[8] = {};
  std::function<int64_t()> nowMs_;
};
