#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/audio/AudioDevices.h"
#include "platform/audio/SoundRing.h"
#include "platform/audio/WaveOut.h"
#include "platform/sync/Event.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/support/TestEnv.h"

using namespace platform::audio;

namespace {

// Every case plays into SDL's disk driver, which keeps real time and writes what the device
// received to a file of its own.
class AudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    output_ = fixtures::UseSdlDiskDevice();
    ASSERT_TRUE(InitAudio());
  }
  // What the device received, without the silence it played before the first sound.
  std::vector<uint8_t> Received() const {
    auto bytes = fixtures::ReadFile(output_);
    auto first = std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return b != 0; });
    size_t skip = static_cast<size_t>(first - bytes.begin()) / 4 * 4;
    return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(skip), bytes.end());
  }
  static bool AllSilent(const uint8_t* p, size_t n) {
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
  }
  std::string output_;
};

// Records the device's messages in order.
struct Messages {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::pair<WaveOutMessage, WaveHeader*>> seen;
  std::function<void(WaveOutMessage, WaveHeader*)> also;

  WaveOutCallback Callback() {
    return [this](WaveOutMessage m, WaveHeader* h) {
      {
        std::lock_guard<std::mutex> g(lock);
        seen.emplace_back(m, h);
        changed.notify_all();
      }
      if (also) also(m, h);
    };
  }
  size_t Count(WaveOutMessage m) {
    std::lock_guard<std::mutex> g(lock);
    return static_cast<size_t>(std::count_if(seen.begin(), seen.end(), [&](auto& p) { return p.first == m; }));
  }
  bool WaitCount(WaveOutMessage m, size_t n, int ms = 10000) {
    std::unique_lock<std::mutex> g(lock);
    return changed.wait_for(g, std::chrono::milliseconds(ms), [&] {
      return static_cast<size_t>(std::count_if(seen.begin(), seen.end(), [&](auto& p) { return p.first == m; })) >= n;
    });
  }
};

std::vector<uint8_t> AsBytes(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

TEST_F(AudioTest, DeviceNumbersAndMixerNames) {
  auto mixers = GetMixerDeviceNames();
  ASSERT_GE(mixers.size(), 2u);  // the default device and the disk driver's device
  EXPECT_EQ(mixers[0], kDefaultDeviceName);
  EXPECT_EQ(GetNumOutputDevices(), static_cast<int>(mixers.size()));
  EXPECT_EQ(GetMixerDeviceName(1), CutDeviceName(GetOutputDeviceName(1)));
  EXPECT_EQ(GetOutputDeviceName(GetNumOutputDevices()), "");
  EXPECT_EQ(GetOutputDeviceName(-1), "");

  // Card 0 and cards that do not exist play on the default device; a card by its mixer name.
  EXPECT_TRUE(ChooseOutputDeviceForCard(0).IsDefault());
  EXPECT_TRUE(ChooseOutputDeviceForCard(99).IsDefault());
  EXPECT_EQ(ChooseOutputDeviceForCard(1).sdlName, GetOutputDeviceName(1));
  EXPECT_EQ(ChooseOutputDevice(GetMixerDeviceName(1)).sdlName, GetOutputDeviceName(1));
  EXPECT_TRUE(ChooseOutputDevice("No Such Card").IsDefault());
  EXPECT_TRUE(ChooseOutputDevice(kDefaultDeviceName).IsDefault());

  // Names are cut to 31 characters, never inside a UTF-8 character.
  EXPECT_EQ(CutDeviceName("Short"), "Short");
  EXPECT_EQ(CutDeviceName(std::string(40, 'x')), std::string(31, 'x'));
  const std::string accented = std::string(30, 'a') + "\xC3\xA9" + "tail";  // 'é' across the cut
  EXPECT_EQ(CutDeviceName(accented), std::string(30, 'a'));
}

TEST_F(AudioTest, QueuedBuffersPlayInOrderWithOneDoneEach) {
  const auto pcm = AsBytes(fixtures::Ramp(22050));  // 0.5 s
  // Pieces of uneven sizes, one not a whole number of frames.
  const std::vector<uint32_t> sizes = {17640, 4, 30000, 1002, 12346, 8820, 0, 14196};
  std::vector<WaveHeader> headers(sizes.size() + 1);
  Messages msgs;
  std::unique_ptr<WaveOut> dev;
  ASSERT_EQ(WaveOut::Open(&dev, 0, WaveFormat::CdAudio(), msgs.Callback()), MMSYSERR_NOERROR);
  uint32_t at = 0;
  for (size_t i = 0; i <= sizes.size(); ++i) {
    const uint32_t n = i < sizes.size() ? sizes[i] : static_cast<uint32_t>(pcm.size()) - at;
    headers[i].data = const_cast<uint8_t*>(pcm.data()) + at;
    headers[i].bufferLength = n;
    headers[i].user = i;
    at += n;
    ASSERT_EQ(dev->Prepare(&headers[i]), MMSYSERR_NOERROR);
    ASSERT_EQ(dev->Write(&headers[i]), MMSYSERR_NOERROR);
    EXPECT_TRUE(headers[i].flags & WHDR_INQUEUE);
  }
  ASSERT_EQ(at, pcm.size());
  // What is heard trails what the device took (the file driver plays each period as it takes it).
  ASSERT_TRUE(testenv::WaitUntil([&] { return dev->BytesPlayed() >= 8192; }));
  const uint64_t before = dev->BytesPlayed();
  const uint64_t heard = dev->HeardBytes();
  const uint64_t after = dev->BytesPlayed();
  EXPECT_LE(heard, after);
  EXPECT_GE(heard + 2048, before);  // at most the period it plays
  ASSERT_TRUE(msgs.WaitCount(WaveOutMessage::Done, headers.size()));
  EXPECT_TRUE(testenv::WaitUntil([&] { return dev->HeardBytes() == pcm.size() / 4 * 4; }));
  for (auto& h : headers) {
    EXPECT_EQ(h.flags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    EXPECT_EQ(dev->Unprepare(&h), MMSYSERR_NOERROR);
  }
  EXPECT_EQ(dev->BytesPlayed(), pcm.size());
  ASSERT_EQ(dev->Close(), MMSYSERR_NOERROR);
  EXPECT_EQ(dev->Close(), MMSYSERR_INVALHANDLE);

  // Open, then each buffer once in the order written, then Close.
  ASSERT_EQ(msgs.seen.size(), headers.size() + 2);
  EXPECT_EQ(msgs.seen.front().first, WaveOutMessage::Open);
  for (size_t i = 0; i < headers.size(); ++i) {
    EXPECT_EQ(msgs.seen[i + 1].first, WaveOutMessage::Done);
    EXPECT_EQ(msgs.seen[i + 1].second, &headers[i]);
  }
  EXPECT_EQ(msgs.seen.back().first, WaveOutMessage::Close);

  auto got = Received();
  ASSERT_GE(got.size(), pcm.size());
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), got.begin()));
  EXPECT_TRUE(AllSilent(got.data() + pcm.size(), got.size() - pcm.size()));
}

TEST_F(AudioTest, ResetHandsBackQueuedBuffersOnce) {
  const auto pcm = AsBytes(fixtures::Ramp(88200));  // 2 s
  const uint32_t piece = 17640;                       // 100 ms
  std::vector<WaveHeader> headers(pcm.size() / piece);
  Messages msgs;
  std::unique_ptr<WaveOut> dev;
  ASSERT_EQ(WaveOut::Open(&dev, 0, WaveFormat::CdAudio(), msgs.Callback()), MMSYSERR_NOERROR);
  for (size_t i = 0; i < headers.size(); ++i) {
    headers[i].data = const_cast<uint8_t*>(pcm.data()) + i * piece;
    headers[i].bufferLength = piece;
    ASSERT_EQ(dev->Prepare(&headers[i]), MMSYSERR_NOERROR);
    ASSERT_EQ(dev->Write(&headers[i]), MMSYSERR_NOERROR);
  }
  ASSERT_TRUE(msgs.WaitCount(WaveOutMessage::Done, 2));
  // Queued buffers stay the device's until they are done.
  EXPECT_EQ(dev->Unprepare(&headers.back()), WAVERR_STILLPLAYING);
  EXPECT_EQ(dev->Close(), WAVERR_STILLPLAYING);
  ASSERT_EQ(dev->Reset(), MMSYSERR_NOERROR);
  EXPECT_EQ(dev->BytesPlayed(), 0u);
  EXPECT_EQ(dev->Unprepare(&headers.back()), MMSYSERR_NOERROR);
  ASSERT_EQ(dev->Close(), MMSYSERR_NOERROR);

  ASSERT_EQ(msgs.seen.size(), headers.size() + 2);
  for (size_t i = 0; i < headers.size(); ++i) {
    EXPECT_EQ(msgs.seen[i + 1].second, &headers[i]);
    EXPECT_TRUE(headers[i].flags & WHDR_DONE);
  }
  EXPECT_EQ(msgs.seen.back().first, WaveOutMessage::Close);

  // What played is a beginning of the queue, cut at the reset, and silence after it.
  auto got = Received();
  size_t played = 0;
  while (played < got.size() && played < pcm.size() && got[played] == pcm[played]) ++played;
  EXPECT_GT(played, 2u * piece);
  EXPECT_LT(played, pcm.size());
  // The frame the reset cut may be partly written; everything after it is silence (the device may
  // also have stopped right after that frame).
  size_t after = std::min(got.size(), played / 4 * 4 + 4);
  EXPECT_TRUE(AllSilent(got.data() + after, got.size() - after));
}

TEST_F(AudioTest, RefusedCalls) {
  Messages msgs;
  std::unique_ptr<WaveOut> dev;
  EXPECT_EQ(WaveOut::Open(&dev, GetNumOutputDevices(), WaveFormat::CdAudio(), msgs.Callback()),
            MMSYSERR_BADDEVICEID);
  EXPECT_EQ(WaveOut::Open(&dev, -1, WaveFormat::CdAudio(), msgs.Callback()), MMSYSERR_BADDEVICEID);
  WaveFormat badAlign = WaveFormat::CdAudio();
  badAlign.blockAlign = 3;
  WaveFormat float32 = WaveFormat::Pcm(44100, 2, 32);
  WaveFormat notPcm = WaveFormat::CdAudio();
  notPcm.formatTag = 3;
  for (const auto& f : {badAlign, float32, notPcm})
    EXPECT_EQ(WaveOut::Open(&dev, 0, f, msgs.Callback()), WAVERR_BADFORMAT);
  EXPECT_EQ(dev, nullptr);

  ASSERT_EQ(WaveOut::Open(&dev, 0, WaveFormat::Pcm(22050, 1, 8), msgs.Callback()), MMSYSERR_NOERROR);
  std::vector<uint8_t> data(100, 0x90);
  WaveHeader h{data.data(), 100, 0, 0};
  EXPECT_EQ(dev->Write(&h), WAVERR_UNPREPARED);
  WaveHeader empty{};
  EXPECT_EQ(dev->Prepare(&empty), MMSYSERR_INVALPARAM);
  ASSERT_EQ(dev->Prepare(&h), MMSYSERR_NOERROR);
  ASSERT_EQ(dev->Write(&h), MMSYSERR_NOERROR);
  EXPECT_EQ(dev->Write(&h), MMSYSERR_INVALPARAM);  // already queued
  ASSERT_TRUE(msgs.WaitCount(WaveOutMessage::Done, 1));
  EXPECT_EQ(dev->Close(), MMSYSERR_NOERROR);
  EXPECT_EQ(dev->Write(&h), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(msgs.Count(WaveOutMessage::Done), 1u);
}

TEST_F(AudioTest, VolumeScalesEachChannelAndFullVolumeIsExact) {
  // Large enough that no scaled frame is silent (the leading silence is cut off by its value).
  std::vector<int16_t> samples(2 * 8820);
  for (size_t i = 0; i < samples.size(); ++i)
    samples[i] = static_cast<int16_t>(i % 2 ? -1000 - static_cast<int>(i) : 1000 + static_cast<int>(i));
  auto pcm = AsBytes(samples);
  Messages msgs;
  std::unique_ptr<WaveOut> dev;
  ASSERT_EQ(WaveOut::Open(&dev, 0, WaveFormat::CdAudio(), msgs.Callback()), MMSYSERR_NOERROR);
  uint32_t v = 0;
  ASSERT_EQ(dev->GetVolume(&v), MMSYSERR_NOERROR);
  EXPECT_EQ(v, 0xFFFFFFFFu);
  const uint32_t left = 0x8000, right = 0x4000;
  ASSERT_EQ(dev->SetVolume(right << 16 | left), MMSYSERR_NOERROR);
  WaveHeader h{pcm.data(), static_cast<uint32_t>(pcm.size()), 0, 0};
  ASSERT_EQ(dev->Prepare(&h), MMSYSERR_NOERROR);
  ASSERT_EQ(dev->Write(&h), MMSYSERR_NOERROR);
  ASSERT_TRUE(msgs.WaitCount(WaveOutMessage::Done, 1));
  ASSERT_EQ(dev->Close(), MMSYSERR_NOERROR);
  auto got = fixtures::ToSamples(Received());
  ASSERT_GE(got.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    const int32_t scale = i % 2 == 0 ? left : right;
    ASSERT_EQ(got[i], static_cast<int16_t>(int32_t{samples[i]} * scale / 0xFFFF)) << "sample " << i;
  }
  // The caller's buffer is never changed.
  EXPECT_EQ(fixtures::ToSamples(pcm), samples);
}

TEST_F(AudioTest, CloseFromTheCallback) {
  auto pcm = AsBytes(fixtures::Ramp(4410));
  Messages msgs;
  std::unique_ptr<WaveOut> dev;
  platform::Event closed(platform::Event::Reset::Manual);
  MmResult closeResult = MMSYSERR_ERROR;
  msgs.also = [&](WaveOutMessage m, WaveHeader*) {
    if (m == WaveOutMessage::Done) closeResult = dev->Close();
    if (m == WaveOutMessage::Close) closed.Set();
  };
  ASSERT_EQ(WaveOut::Open(&dev, 0, WaveFormat::CdAudio(), msgs.Callback()), MMSYSERR_NOERROR);
  WaveHeader h{pcm.data(), static_cast<uint32_t>(pcm.size()), 0, 0};
  ASSERT_EQ(dev->Prepare(&h), MMSYSERR_NOERROR);
  ASSERT_EQ(dev->Write(&h), MMSYSERR_NOERROR);
  ASSERT_TRUE(closed.Wait(10000));
  EXPECT_EQ(closeResult, MMSYSERR_NOERROR);
  dev.reset();
  ASSERT_EQ(msgs.seen.size(), 3u);
  EXPECT_EQ(msgs.seen[2].first, WaveOutMessage::Close);
}

// A small ring: 4 chunks of 100 ms, so a test sees several laps within a second.
constexpr uint32_t kChunk = 17640;
constexpr uint32_t kChunks = 4;

TEST_F(AudioTest, RingNotifiesChunkEndsInOrderAndPlaysSilenceWhenNotRefilled) {
  auto ring = SoundRing::Create(ChooseOutputDeviceForCard(1), WaveFormat::CdAudio(), kChunk * kChunks);
  ASSERT_NE(ring, nullptr);
  ASSERT_EQ(ring->Size(), kChunk * kChunks);
  std::vector<std::unique_ptr<platform::Event>> ends;
  std::vector<SoundRing::Notification> positions;
  for (uint32_t k = 0; k < kChunks; ++k) {
    ends.push_back(std::make_unique<platform::Event>(platform::Event::Reset::Auto));
    positions.push_back({kChunk * (k + 1) - 1, ends.back().get()});
  }
  platform::Event stopped(platform::Event::Reset::Auto);
  positions.push_back({SoundRing::kStopPosition, &stopped});
  ASSERT_TRUE(ring->SetNotifications(positions));

  // Two chunks of sound, written once; the ring then laps twice more.
  const auto pcm = AsBytes(fixtures::Ramp(2 * kChunk / 4));
  uint8_t *p1, *p2;
  uint32_t n1, n2;
  ASSERT_TRUE(ring->Lock(0, 2 * kChunk, &p1, &n1, &p2, &n2));
  ASSERT_EQ(n1, 2 * kChunk);
  EXPECT_EQ(n2, 0u);
  EXPECT_TRUE(AllSilent(p1, n1));
  std::memcpy(p1, pcm.data(), n1);
  ASSERT_TRUE(ring->Unlock(p1, n1, p2, n2));
  ASSERT_TRUE(ring->SetCurrentPosition(0));
  ASSERT_TRUE(ring->Play(true));
  EXPECT_FALSE(ring->SetNotifications(positions));  // not while playing

  std::vector<platform::Event*> waitOn;
  for (auto& e : ends) waitOn.push_back(e.get());
  std::vector<int> order;
  std::vector<uint32_t> cursorAt;
  while (order.size() < 3 * kChunks) {
    int k = platform::WaitForAny(waitOn, 5000);
    ASSERT_NE(k, platform::kWaitTimeout);
    uint32_t play = 0;
    ring->GetCurrentPosition(&play, nullptr);
    order.push_back(k);
    cursorAt.push_back(play);
  }
  ASSERT_TRUE(ring->Stop());
  EXPECT_TRUE(stopped.Wait(0));
  EXPECT_FALSE(ring->IsPlaying());
  const uint64_t played = ring->TotalBytesPlayed();
  EXPECT_GE(played, uint64_t{3} * kChunks * kChunk);
  ring.reset();

  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(order[i], static_cast<int>(i % kChunks)) << "notification " << i;
    // The cursor has passed the chunk's end, and not the next one, when its event is seen (the
    // event is set by the ring's notifier thread, which a busy machine may run a little late).
    const uint32_t end = kChunk * (static_cast<uint32_t>(order[i]) + 1) % (kChunk * kChunks);
    const uint32_t past = (cursorAt[i] + kChunk * kChunks - end) % (kChunk * kChunks);
    EXPECT_LT(past, kChunk) << "notification " << i;
  }
  // The two chunks once, then only silence: the laps after them do not repeat them.
  auto got = Received();
  ASSERT_GE(got.size(), pcm.size());
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), got.begin()));
  EXPECT_TRUE(AllSilent(got.data() + pcm.size(), got.size() - pcm.size()));
}

TEST_F(AudioTest, RingLockWrapsAndPlayingOnceStops) {
  auto ring = SoundRing::Create({}, WaveFormat::CdAudio(), kChunk * kChunks);
  ASSERT_NE(ring, nullptr);
  platform::Event stopped(platform::Event::Reset::Manual);
  ASSERT_TRUE(ring->SetNotifications({{SoundRing::kStopPosition, &stopped}}));
  const uint32_t size = ring->Size();
  const auto pcm = AsBytes(fixtures::Ramp(size / 4));

  // A region across the end comes in two parts.
  uint8_t *p1, *p2;
  uint32_t n1, n2;
  ASSERT_TRUE(ring->Lock(size - 400, 1000, &p1, &n1, &p2, &n2));
  EXPECT_EQ(n1, 400u);
  EXPECT_EQ(n2, 600u);
  uint8_t *q1, *q2;
  uint32_t m1, m2;
  EXPECT_FALSE(ring->Lock(0, 4, &q1, &m1, &q2, &m2));  // one lock at a time
  std::memcpy(p1, pcm.data() + size - 400, 400);
  std::memcpy(p2, pcm.data(), 600);
  EXPECT_FALSE(ring->Unlock(p1 + 4, n1, p2, n2));  // not the parts it gave
  ASSERT_TRUE(ring->Unlock(p1, n1, p2, n2));
  // The rest, locked in one piece: it holds the bytes written above at its start.
  ASSERT_TRUE(ring->Lock(0, size - 400, &p1, &n1, &p2, &n2));
  ASSERT_EQ(n1, size - 400);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + 600, p1));
  std::memcpy(p1 + 600, pcm.data() + 600, size - 1000);
  ASSERT_TRUE(ring->Unlock(p1, n1, nullptr, 0));
  EXPECT_FALSE(ring->Lock(size, 4, &p1, &n1, &p2, &n2));
  EXPECT_FALSE(ring->Lock(0, size + 4, &p1, &n1, &p2, &n2));

  // Played once, it stops at its end by itself and reports the stop.
  ASSERT_TRUE(ring->Play(false));
  ASSERT_TRUE(stopped.Wait(5000));
  EXPECT_FALSE(ring->IsPlaying());
  EXPECT_EQ(ring->TotalBytesPlayed(), size);
  uint32_t play = 1, write = 1;
  ring->GetCurrentPosition(&play, &write);
  EXPECT_EQ(play, 0u);
  ring.reset();
  auto got = Received();
  ASSERT_GE(got.size(), pcm.size());
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), got.begin()));
  EXPECT_TRUE(AllSilent(got.data() + pcm.size(), got.size() - pcm.size()));
}

// While it plays, the ring hands the writer only what the device has not been given yet: the
// chunk the device plays cannot be locked again, the one after it can, and it is heard right
// behind the first without a gap.
TEST_F(AudioTest, RingWhilePlayingLocksOnlyWhatTheDeviceWasNotHanded) {
  auto ring = SoundRing::Create({}, WaveFormat::CdAudio(), kChunk * kChunks);
  ASSERT_NE(ring, nullptr);
  const auto pcm = AsBytes(fixtures::Ramp(2 * kChunk / 4));
  uint8_t *p1, *p2;
  uint32_t n1, n2;
  ASSERT_TRUE(ring->Lock(0, kChunk, &p1, &n1, &p2, &n2));
  std::memcpy(p1, pcm.data(), kChunk);
  ASSERT_TRUE(ring->Unlock(p1, n1, p2, n2));
  ASSERT_TRUE(ring->Play(true));
  EXPECT_FALSE(ring->Lock(0, kChunk, &p1, &n1, &p2, &n2)) << "the chunk the device plays";
  ASSERT_TRUE(ring->Lock(kChunk, kChunk, &p1, &n1, &p2, &n2));
  EXPECT_TRUE(AllSilent(p1, n1));
  std::memcpy(p1, pcm.data() + kChunk, kChunk);
  ASSERT_TRUE(ring->Unlock(p1, n1, p2, n2));
  ASSERT_TRUE(testenv::WaitUntil([&] { return ring->TotalBytesPlayed() >= 3 * kChunk; }, 5000));
  ASSERT_TRUE(ring->Stop());
  ring.reset();
  auto got = Received();
  ASSERT_GE(got.size(), pcm.size());
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.end(), got.begin()));
  EXPECT_TRUE(AllSilent(got.data() + pcm.size(), got.size() - pcm.size()));
}

// What the device reported before a Stop is set before Stop returns, never after it: a writer that
// clears its events once the ring is stopped must not be woken by the lap that was cut off. Each
// round stops the ring the moment the device has taken a period, while its notifications are on
// their way.
TEST_F(AudioTest, RingSetsNoEventOfAStoppedPlayAfterStopReturns) {
  constexpr uint32_t kStep = 512;
  auto ring = SoundRing::Create({}, WaveFormat::CdAudio(), 16 * kStep);
  ASSERT_NE(ring, nullptr);
  platform::Event passed(platform::Event::Reset::Manual);
  std::vector<SoundRing::Notification> positions;
  for (uint32_t k = 0; k < 16; ++k) positions.push_back({k * kStep, &passed});
  ASSERT_TRUE(ring->SetNotifications(positions));

  int late = 0;
  for (int round = 0; round < 30; ++round) {
    const uint64_t before = ring->TotalBytesPlayed();
    ASSERT_TRUE(ring->Play(true));
    ASSERT_TRUE(testenv::WaitUntil([&] { return ring->TotalBytesPlayed() != before; }, 5000, 1));
    ASSERT_TRUE(ring->Stop());
    passed.ResetEvent();
    // Three device periods: far longer than the notifier takes to pass on what it was given.
    if (passed.Wait(35)) ++late;
  }
  EXPECT_EQ(late, 0) << "rounds whose events came after Stop";
}

}  // namespace
