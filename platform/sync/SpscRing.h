#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace platform {

// A ring between one producer thread and one consumer thread, with no lock and no allocation
// after construction. Positions are absolute counts of slots (a slot's place in the storage is
// its position modulo the capacity, which need not be a power of two); each side owns one of
// them and publishes it with release, and reads the other's with acquire, so the slots a side
// is handed were written, or read, before the other gave them up.
//
// Each side gets a vector into the storage itself, two spans split where the storage ends, and
// reads or writes in place before committing: a real-time side copies once and waits for
// nothing.
//
// A consumer may also move on past what was written (SkipRead), as a sound device plays
// silence through an underrun; the producer then writes on from the read position.
template <typename T>
class SpscRing {
 public:
  // Slots [position, position + size()) of the ring: `first` up to the storage's end, `second`
  // on from its start.
  struct Vector {
    std::span<T> first;
    std::span<T> second;
    uint64_t position = 0;

    size_t size() const { return first.size() + second.size(); }
    T& operator[](size_t i) const { return i < first.size() ? first[i] : second[i - first.size()]; }
    // Copies slots [at, at + count) of the vector out to `out`, or in from `in`.
    void CopyTo(size_t at, T* out, size_t count) const {
      Each(at, count, [&](T* slot, size_t k) { out = std::copy_n(slot, k, out); });
    }
    void CopyFrom(size_t at, const T* in, size_t count) const {
      Each(at, count, [&](T* slot, size_t k) { std::copy_n(in, k, slot), in += k; });
    }
    void Fill(size_t at, size_t count, const T& value) const {
      Each(at, count, [&](T* slot, size_t k) { std::fill_n(slot, k, value); });
    }

   private:
    template <typename F>
    void Each(size_t at, size_t count, F&& each) const {
      assert(at + count <= size());
      if (at < first.size()) {
        const size_t k = std::min(count, first.size() - at);
        each(first.data() + at, k);
        count -= k;
        at = 0;
      } else {
        at -= first.size();
      }
      if (count > 0) each(second.data() + at, count);
    }
  };

  explicit SpscRing(size_t capacity, const T& fill = T{})
      : capacity_(capacity), slots_(std::make_unique<T[]>(capacity)) {
    assert(capacity > 0);
    std::fill_n(slots_.get(), capacity, fill);
  }
  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  size_t Capacity() const { return capacity_; }

  // The producer's side.
  size_t WriteSpace() const {
    const uint64_t read = read_.load(std::memory_order_acquire);
    return static_cast<size_t>(read + capacity_ - std::max(read, write_.load(std::memory_order_relaxed)));
  }
  // The free slots, from the write position on (the read position, when the consumer has moved
  // past what was written).
  Vector WriteVector() {
    const uint64_t read = read_.load(std::memory_order_acquire);
    writeFrom_ = std::max(read, write_.load(std::memory_order_relaxed));
    return Slots(writeFrom_, static_cast<size_t>(read + capacity_ - writeFrom_));
  }
  // Hands the first `count` slots of the last write vector to the consumer; another call goes
  // on after them.
  void CommitWrite(size_t count) {
    assert(writeFrom_ + count <= read_.load(std::memory_order_relaxed) + capacity_);
    writeFrom_ += count;
    write_.store(writeFrom_, std::memory_order_release);
  }
  // Copies in as much of `in` as there is room for; returns how much that was.
  size_t Write(const T* in, size_t count) {
    const Vector free = WriteVector();
    count = std::min(count, free.size());
    free.CopyFrom(0, in, count);
    CommitWrite(count);
    return count;
  }

  // The consumer's side.
  size_t ReadSpace() const {
    const uint64_t write = write_.load(std::memory_order_acquire);
    const uint64_t read = read_.load(std::memory_order_relaxed);
    return write > read ? static_cast<size_t>(write - read) : 0;
  }
  // The slots written and not yet read, oldest first.
  Vector ReadVector() {
    const uint64_t write = write_.load(std::memory_order_acquire);
    const uint64_t read = read_.load(std::memory_order_relaxed);
    return Slots(read, write > read ? static_cast<size_t>(write - read) : 0);
  }
  // Gives the first `count` slots of the read vector back to the producer.
  void CommitRead(size_t count) {
    assert(count <= ReadSpace());
    SkipRead(count);
  }
  // Moves the read position on by `count` whether or not as much was written: what the producer
  // had not written by then is never read.
  void SkipRead(size_t count) {
    read_.store(read_.load(std::memory_order_relaxed) + count, std::memory_order_release);
  }
  // Copies out up to `count` of the oldest slots; returns how many.
  size_t Read(T* out, size_t count) {
    const Vector ready = ReadVector();
    count = std::min(count, ready.size());
    ready.CopyTo(0, out, count);
    CommitRead(count);
    return count;
  }

  // Either side, or an onlooker.
  uint64_t ReadPosition() const { return read_.load(std::memory_order_acquire); }
  uint64_t WritePosition() const { return write_.load(std::memory_order_acquire); }

  // The storage of positions [position, position + count), count at most the capacity. A side
  // touches only the slots its own vector holds, unless the other side is known to be held off.
  Vector Slots(uint64_t position, size_t count) const {
    assert(count <= capacity_);
    const size_t at = static_cast<size_t>(position % capacity_);
    const size_t first = std::min(count, capacity_ - at);
    return Vector{std::span<T>(slots_.get() + at, first), std::span<T>(slots_.get(), count - first), position};
  }

  // Moves both positions; only while neither side runs (the caller then holds both).
  void Reset(uint64_t read, uint64_t write) {
    read_.store(read, std::memory_order_release);
    write_.store(write, std::memory_order_release);
    writeFrom_ = write;
  }

 private:
  const size_t capacity_;
  std::unique_ptr<T[]> slots_;
  // Apart, so that the two sides do not share a cache line.
  alignas(64) std::atomic<uint64_t> read_{0};
  alignas(64) std::atomic<uint64_t> write_{0};
  uint64_t writeFrom_ = 0;  // the producer's own: where its last write vector began
};

}  // namespace platform
