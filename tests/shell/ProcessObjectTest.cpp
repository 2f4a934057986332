#include "shell/ProcessObject.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Records what happens to it; its destructor asks the holder for the object, as an engine's
// teardown that reaches for the process-wide objects would.
struct Probe {
  explicit Probe(int id) : id(id) { ++made; }
  ~Probe() {
    seenAtEnd = ProcessObject<Probe>::Instance().Peek();
    ++ended;
  }
  int id;
  static inline std::atomic<int> made{0};
  static inline std::atomic<int> ended{0};
  static inline Probe* seenAtEnd = nullptr;
};
using Holder = ProcessObject<Probe>;

class ProcessObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Holder::Instance().ResetForTests();
    Probe::made = Probe::ended = 0;
  }
  void TearDown() override { Holder::Instance().ResetForTests(); }
};

TEST_F(ProcessObjectTest, FirstUseMakesOneObjectForEveryCaller) {
  EXPECT_EQ(Holder::Instance().Peek(), nullptr);
  std::vector<std::thread> callers;
  std::vector<Probe*> got(8, nullptr);
  for (size_t i = 0; i < got.size(); ++i)
    callers.emplace_back([&, i] { got[i] = Holder::Instance().Get([i] { return std::make_unique<Probe>(int(i)); }); });
  for (std::thread& t : callers) t.join();
  EXPECT_EQ(Probe::made.load(), 1);
  for (Probe* p : got) EXPECT_EQ(p, got[0]);
  EXPECT_EQ(Holder::Instance().Peek(), got[0]);
}

// Code that holds a lock the object's making also takes (the drive lock of the device manager)
// still reads the object once it is made.
TEST_F(ProcessObjectTest, AMadeObjectIsReadWithoutTheHoldersLock) {
  Probe* made = Holder::Instance().Get([] { return std::make_unique<Probe>(1); });
  std::unique_lock<std::mutex> held(Holder::Instance().Lock());
  auto read = std::async(std::launch::async, [] {
    return std::make_pair(Holder::Instance().Peek(), Holder::Instance().Get([] { return std::make_unique<Probe>(2); }));
  });
  const bool ready = read.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  held.unlock();  // a reader that waited for the lock ends now, before the future is dropped
  ASSERT_TRUE(ready);
  EXPECT_EQ(read.get(), std::make_pair(made, made));
}

TEST_F(ProcessObjectTest, DeleteRunsTheLastWorkThenEndsTheObjectOutsideTheLock) {
  EXPECT_FALSE(Holder::Instance().Delete());
  Holder::Instance().Get([] { return std::make_unique<Probe>(1); });
  int lastSawId = 0;
  Probe::seenAtEnd = reinterpret_cast<Probe*>(1);
  // A destructor that asks for the object would hang if it ran under the lock.
  EXPECT_TRUE(Holder::Instance().Delete([&](Probe& p) {
    lastSawId = p.id;
    EXPECT_EQ(Probe::ended.load(), 0);
  }));
  EXPECT_EQ(lastSawId, 1);
  EXPECT_EQ(Probe::ended.load(), 1);
  EXPECT_EQ(Probe::seenAtEnd, nullptr);
  EXPECT_FALSE(Holder::Instance().Delete());
  // The next use makes a new one.
  EXPECT_EQ(Holder::Instance().Get([] { return std::make_unique<Probe>(2); })->id, 2);
}

TEST_F(ProcessObjectTest, CreateReplacesTheObjectAndEndsTheOneBefore) {
  Probe* first = Holder::Instance().Create(std::make_unique<Probe>(1));
  EXPECT_EQ(Holder::Instance().Peek(), first);
  Probe* second = Holder::Instance().Create(std::make_unique<Probe>(2));
  EXPECT_EQ(Probe::ended.load(), 1);
  EXPECT_EQ(Probe::seenAtEnd, second);
  EXPECT_EQ(Holder::Instance().Get([] { return std::make_unique<Probe>(3); }), second);
  EXPECT_EQ(Probe::made.load(), 2);
}

TEST_F(ProcessObjectTest, TestResetForgetsWithoutTheExitsWork) {
  int forgotten = 0;
  Holder::Instance().ResetForTests([&] { ++forgotten; });
  EXPECT_EQ(forgotten, 1);  // runs with no object too
  Holder::Instance().Get([] { return std::make_unique<Probe>(1); });
  Holder::Instance().ResetForTests([&] { ++forgotten; });
  EXPECT_EQ(forgotten, 2);
  EXPECT_EQ(Probe::ended.load(), 1);
  EXPECT_EQ(Holder::Instance().Peek(), nullptr);
}

}  // namespace
