// Allocation failures inside the library's exports. This program's own operator new fails once
// on request, at the Nth allocation of the calling thread; every export, failing at each of its
// allocations in turn, ends with its failure value and the reason in the log, lets no exception
// out, leaks nothing and leaves the library working.

#include <algorithm>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>

#include "platform/sync/Event.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/fixtures/DiscFixtures.h"
#include "tests/fixtures/Signal.h"
#include "tests/support/TestEnv.h"
#include "zav.h"

namespace {

// Allocations of this thread left before one fails; -1: none fails.
thread_local long t_failAfter = -1;
thread_local bool t_failed = false;
thread_local long t_count = 0;  // allocations of this thread so far

// Counts the allocation and throws when it is the one to fail.
void CountAndMaybeFail() {
  ++t_count;
  if (t_failAfter == 0) {
    t_failAfter = -1;
    t_failed = true;
    throw std::bad_alloc();
  }
  if (t_failAfter > 0) --t_failAfter;
}

void* Allocate(std::size_t n) {
  CountAndMaybeFail();
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}

void* AllocateAligned(std::size_t n, std::align_val_t align) {
  const std::size_t a = static_cast<std::size_t>(align);
  CountAndMaybeFail();
  if (void* p = std::aligned_alloc(a, (n + a - 1) / a * a)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return Allocate(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return AllocateAligned(n, a); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

std::string Case(const std::string& rel) { return testenv::CaseDir() + rel; }

struct Outcome {
  bool failedAnAllocation = false;
  bool threw = false;
  std::string log;
};

// Runs `call` with the allocation numbered `n` (from 0) of this thread failing.
Outcome FailingAt(long n, const std::function<void()>& call) {
  Outcome o;
  testing::internal::CaptureStdout();
  t_failed = false;
  t_failAfter = n;
  try {
    call();
  } catch (...) {
    o.threw = true;
  }
  t_failAfter = -1;
  o.failedAnAllocation = t_failed;
  o.log = testing::internal::GetCapturedStdout();
  return o;
}

constexpr long kEveryOneOf = 300, kSpreadOf = 150;

class ZavAllocation : public ::testing::Test {
 protected:
  void SetUp() override {
    drives_ = {Case("drive1"), Case("drive2")};
    setenv("MELODANE_EMULATED_DRIVES", (drives_[0] + ":" + drives_[1]).c_str(), 1);
    setenv("MELODANE_IMAGE_PATH", Case("IMAGE.CDI").c_str(), 1);
    setenv("MELODANE_EMULATED_READY_MS", "0", 1);
    // Each burn waits while the drive closes its disc, as on a real one: hundreds of them, in less time.
    setenv("MELODANE_EMULATED_SPEEDUP", "50", 1);
    // A finished disc of two tracks with a title on each, and a blank one.
    discfix::FixtureDisc disc;
    disc.tracks.push_back({fixtures::ToBytes(fixtures::Tone(0.5, 44100, 2, {440.0})), {}, 0, 0});
    disc.tracks.push_back({fixtures::ToBytes(fixtures::Tone(0.4, 44100, 2, {660.0})), {}, 20, 0});
    // Texts too long to be kept inside a string: copying them allocates.
    disc.extraLines = {"track-title 1 A Singer Of Songs / The First Song Of All", "track-title 2 The Second Song Of All"};
    ASSERT_TRUE(discfix::WriteFixtureDisc(drives_[0], disc));
    ASSERT_TRUE(discfix::WriteBlankDisc(drives_[1]));
    ASSERT_TRUE(fixtures::WriteWav(Case("a.wav"), fixtures::Tone(0.5, 44100, 2, {550.0}), 44100, 2));
    ASSERT_TRUE(discfix::WriteCueSheet(Case("cue.inf"), {{Case("a.wav"), 0}}, false));
    ASSERT_EQ(ZavInit(nullptr), 1);
  }
  void TearDown() override { ZavDeInit(); }

  // Fails each allocation of `call` in turn, up to `limit` of them. No failure lets an exception
  // out, and `works()` holds again after each. A failure that reaches the export's guard gives
  // `failed()` with the reason in the log; some are taken in by the engine on the way (a stream
  // that cannot read counts as no disc) and end as that case ends.
  void EveryAllocation(const char* name, const std::function<void()>& call, const std::function<bool()>& failed,
                       const std::function<bool()>& works, long limit = 100000) {
    const std::string reason = std::string(name) + " failed: std::bad_alloc";
    // An export that allocates thousands of times (a burn sends a command, and the drive reads its
    // disc, for every few sectors) has every one of its first allocations failed, then an even
    // spread of the rest, so that the run stays in minutes.
    const long before = t_count;
    call();
    const long total = t_count - before;
    const long stride = std::max(1L, (total - kEveryOneOf) / kSpreadOf);
    long n = 0, guarded = 0, runs = 0;
    for (; n < limit; n += n < kEveryOneOf ? 1 : stride, ++runs) {
      Outcome o = FailingAt(n, call);
      ASSERT_FALSE(o.threw) << name << " let an exception out at allocation " << n;
      if (!o.failedAnAllocation) break;
      if (o.log.find(reason) != std::string::npos) {
        ++guarded;
        ASSERT_TRUE(failed()) << name << " did not fail at allocation " << n;
      }
      ASSERT_TRUE(works()) << name << " no longer works after allocation " << n << " failed";
    }
    EXPECT_GT(guarded, 0) << name << ": none of its " << n << " allocations reached the guard";
    std::printf("%s: %ld of %ld allocations failed in turn, %ld of them caught by the guard\n", name, runs, total,
                guarded);
  }

  std::vector<std::string> drives_;
  platform::Event abort_;
};

TEST_F(ZavAllocation, TheQueriesAndTheTocExports) {
  int r = -1;
  EveryAllocation(
      "ZavInit", [&] { ZavDeInit(), r = ZavInit(nullptr); }, [&] { return r == 0 && ZavGetDeviceCount() == 0; },
      [&] { return ZavInit(nullptr) == 1 && ZavGetDeviceCount() == 3; });

  DriveConfigRecord record;
  char name[64];
  EveryAllocation(
      "ZavGetCfg", [&] { r = ZavGetCfg(name, sizeof name, 1, &record, 0); }, [&] { return r == 0; },
      [&] { return ZavGetCfg(name, sizeof name, 1, &record, 0) != 0; });

  EveryAllocation(
      "ZavGetTOC", [&] { r = ZavGetTOC(1, &abort_, 0, nullptr, nullptr); },
      [&] { return r == 0 && ZavGetTrackInfo(0, nullptr, nullptr, nullptr, nullptr, nullptr) == 0; },
      [&] { return ZavGetTOC(1, &abort_, 0, nullptr, nullptr) == 1; });

  EveryAllocation(
      "ZavValidateTOC", [&] { r = ZavValidateTOC(); }, [&] { return r == 0; }, [&] { return ZavValidateTOC() == 1; });

  unsigned long tracks = 9;
  EveryAllocation(
      "ZavGetNumTracks", [&] { tracks = ZavGetNumTracks(&abort_); }, [&] { return tracks == 0; },
      [&] { return ZavGetTOC(1, &abort_, 0, nullptr, nullptr) == 1 && ZavGetNumTracks(&abort_) == 2; });

  char artist[241], title[241];
  EveryAllocation(
      "ZavGetTrackInfo", [&] { r = ZavGetTrackInfo(0, nullptr, nullptr, nullptr, artist, title); },
      [&] { return r == 0; },
      [&] {
        return ZavGetTrackInfo(0, nullptr, nullptr, nullptr, artist, title) == 1 && std::string(artist) == "A Singer Of Songs" &&
               std::string(title) == "The First Song Of All";
      });

  const std::string out = Case("track.bin");
  EveryAllocation(
      "ZavReadTrack", [&] { r = ZavReadTrack(1, const_cast<char*>(out.c_str()), 0, &abort_, nullptr, 0, nullptr); },
      [&] { return r == 0 && !fs::exists(out + ".writing"); },
      [&] {
        return ZavReadTrack(1, const_cast<char*>(out.c_str()), 0, &abort_, nullptr, 0, nullptr) == 1 &&
               fs::file_size(out) == 30u * 2448;
      });
}

TEST_F(ZavAllocation, Writing) {
  const std::string cue = Case("cue.inf");
  std::string result;
  EveryAllocation(
      "ZavWriteDisc", [&] { result = ZavWriteDisc(2, 0, nullptr, cue.c_str(), 1, &abort_); },
      [&] { return result == "unknown error"; },
      [&] { return std::string(ZavWriteDisc(2, 0, nullptr, cue.c_str(), 1, &abort_)) == "OK"; });
  EXPECT_FALSE(abort_.IsSet());
}

TEST_F(ZavAllocation, Duplicating) {
  std::string result;
  EveryAllocation(
      "ZavDupeDisc", [&] { result = ZavDupeDisc(1, 0, 2, 0, nullptr, "", 1, &abort_); },
      [&] { return result == "unknown error"; },
      [&] { return std::string(ZavDupeDisc(1, 0, 2, 0, nullptr, "", 1, &abort_)) == "OK"; });
  EXPECT_FALSE(abort_.IsSet());
}

}  // namespace
