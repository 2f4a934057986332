/*
 * Tests CRawSectorSplitter, which takes a stream of raw sectors in pieces of any size, splits each
 * sector into an audio part and a subcode part, and hands batches of whole sectors to a callback.
 * Collect records every batch it takes, or refuses batches once a set number was taken;
 * ExpectSplitOf splits the zero-padded input sector by sector and compares that with the batches
 * joined in order. SetCallback must come before Feed, and Finish hands over what is left, padding
 * a cut sector with zeros.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "platform/cd/RawSectorSplitter.h"
#include "platform/vdisc/VdiscTypes.h"

namespace {

// The sizes asserted below fix these at 2448 bytes per sector, 2352 of audio and 96 of subcode
// (31824, 30576 and 1248 for 13 sectors).
constexpr int kSector = platform::vdisc::kSectorBytes;
constexpr int kAudio = platform::vdisc::kAudioBytes;
constexpr int kSub = platform::vdisc::kSubcodeBytes;

struct Batch {
  std::vector<uint8_t> audio, subcode;
  int sectors;
};

struct Collector {
  std::vector<Batch> batches;
  // -1 takes every batch; 0 refuses them all.
  int refuseAfter = -1;  // refuse every batch once this many were taken
  // Counts every call, refused or taken.
  int offered = 0;
};

int Collect(uint8_t* audio, int audioBytes, const uint8_t* subcode, int subcodeBytes,
            int sectors, void* user) {
  auto* c = static_cast<Collector*>(user);
  ++c->offered;
  // Returning 0 refuses the batch, and a refused batch is not recorded.
  if (c->refuseAfter >= 0 && static_cast<int>(c->batches.size()) >= c->refuseAfter) return 0;
  EXPECT_EQ(audioBytes, sectors * kAudio);
  EXPECT_EQ(subcodeBytes, sectors * kSub);
  // The bytes are copied, since the splitter's buffers are used again after the call.
  c->batches.push_back({std::vector<uint8_t>(audio, audio + audioBytes),
                        std::vector<uint8_t>(subcode, subcode + subcodeBytes), sectors});
  return 1;
}

// Every byte tells where it came from, so a misplaced copy shows.
std::vector<uint8_t> Stream(size_t bytes, uint32_t seed = 1) {
  // A fixed seed gives the same bytes each run; tests pass other seeds to get a different stream.
  std::vector<uint8_t> v(bytes);
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

void ExpectSplitOf(const std::vector<uint8_t>& input, const std::vector<Batch>& batches) {
  std::vector<uint8_t> padded = input;
  // Rounds up to whole sectors with zeros, as Finish pads a cut sector: 2500 bytes become 4896.
  padded.resize((input.size() + kSector - 1) / kSector * kSector, 0);
  std::vector<uint8_t> audio, subcode;
  // The first kAudio bytes of each sector are its audio and the remaining kSub bytes its subcode.
  for (size_t at = 0; at < padded.size(); at += kSector) {
    audio.insert(audio.end(), padded.begin() + at, padded.begin() + at + kAudio);
    subcode.insert(subcode.end(), padded.begin() + at + kAudio, padded.begin() + at + kSector);
  }
  std::vector<uint8_t> gotAudio, gotSub;
  for (const Batch& b : batches) {
    gotAudio.insert(gotAudio.end(), b.audio.begin(), b.audio.end());
    gotSub.insert(gotSub.end(), b.subcode.begin(), b.subcode.end());
  }
  EXPECT_TRUE(gotAudio == audio) << "audio differs";
  EXPECT_TRUE(gotSub == subcode) << "subcode differs";
}

TEST(RawSectorSplitter, ThirteenSectorsMakeOneBatch) {
  CRawSectorSplitter s;
  Collector c;
  // With min and max both 13, a batch is handed over the moment its thirteenth sector is in.
  ASSERT_TRUE(s.SetCallback(Collect, 13, 13, &c));
  const auto input = Stream(13 * kSector);
  ASSERT_EQ(input.size(), 31824u);
  EXPECT_TRUE(s.Feed(input.data(), static_cast<int>(input.size())));
  ASSERT_EQ(c.batches.size(), 1u);
  EXPECT_EQ(c.batches[0].audio.size(), 30576u);
  EXPECT_EQ(c.batches[0].subcode.size(), 1248u);
  EXPECT_EQ(c.batches[0].sectors, 13);
  ExpectSplitOf(input, c.batches);
  // An exact batch leaves nothing behind, so Finish hands over no further batch.
  EXPECT_TRUE(s.Finish());
  EXPECT_EQ(c.batches.size(), 1u);
}

TEST(RawSectorSplitter, CarryCompletesASectorAcrossPieces) {
  CRawSectorSplitter s;
  Collector c;
  ASSERT_TRUE(s.SetCallback(Collect, 13, 13, &c));
  const auto input = Stream(kSector);
  // 1000 bytes are less than a sector, so they are carried and nothing enters the batch.
  EXPECT_TRUE(s.Feed(input.data(), 1000));
  EXPECT_EQ(s.CarriedBytes(), 1000);
  EXPECT_EQ(s.BatchSectors(), 0);
  // The 1448 bytes complete 2448, one whole sector, which moves into the batch and empties the
  // carry; one sector is below min 13, so nothing is offered yet.
  EXPECT_TRUE(s.Feed(input.data() + 1000, 1448));
  EXPECT_EQ(s.CarriedBytes(), 0);
  EXPECT_EQ(s.BatchSectors(), 1);
  EXPECT_TRUE(c.batches.empty());
  EXPECT_TRUE(s.Finish());
  ASSERT_EQ(c.batches.size(), 1u);
  ExpectSplitOf(input, c.batches);
}

TEST(RawSectorSplitter, FinishHandsOverAShortBatchAndPadsThePartialSector) {
  {
    CRawSectorSplitter s;
    Collector c;
    ASSERT_TRUE(s.SetCallback(Collect, 13, 13, &c));
    const auto input = Stream(5 * kSector);
    EXPECT_TRUE(s.Feed(input.data(), static_cast<int>(input.size())));
    EXPECT_TRUE(c.batches.empty());
    EXPECT_TRUE(s.Finish());
    ASSERT_EQ(c.batches.size(), 1u);
    EXPECT_EQ(c.batches[0].sectors, 5);
    ExpectSplitOf(input, c.batches);
  }
  {
    CRawSectorSplitter s;
    Collector c;
    ASSERT_TRUE(s.SetCallback(Collect, 13, 13, &c));
    // 2500 bytes are one whole sector and 52 bytes of a second.
    const auto input = Stream(2500, 9);
    EXPECT_TRUE(s.Feed(input.data(), 2500));
    EXPECT_TRUE(s.Finish());
    ASSERT_EQ(c.batches.size(), 1u);
    ASSERT_EQ(c.batches[0].sectors, 2);
    // The second sector's audio holds the 52 carried bytes, then zeros; its subcode is all zeros
    // because none of it arrived.
    const uint8_t* second = c.batches[0].audio.data() + kAudio;
    EXPECT_EQ(std::memcmp(second, input.data() + kSector, 52), 0);
    for (int i = 52; i < kAudio; ++i) ASSERT_EQ(second[i], 0) << i;
    for (int i = kSub; i < 2 * kSub; ++i) ASSERT_EQ(c.batches[0].subcode[i], 0) << i;
    // A second Finish has nothing left to give.
    EXPECT_TRUE(s.Finish());
    EXPECT_EQ(c.batches.size(), 1u);
  }
}

TEST(RawSectorSplitter, SetUpClampsMinAndMax) {
  struct Case {
    int min, max, wantMin, wantMax;
  } cases[] = {{0, 2000, 1, 1024}, {20, 10, 20, 20}, {-5, -5, 1, 1}, {13, 13, 13, 13},
               {3000, 3000, 1024, 1024}};
  for (const Case& k : cases) {
    CRawSectorSplitter s;
    Collector c;
    ASSERT_TRUE(s.SetCallback(Collect, k.min, k.max, &c));
    EXPECT_EQ(s.MinSectors(), k.wantMin) << k.min << "," << k.max;
    EXPECT_EQ(s.MaxSectors(), k.wantMax) << k.min << "," << k.max;
    // The batch buffer really holds max sectors.
    const auto input = Stream(static_cast<size_t>(k.wantMax) * kSector);
    EXPECT_TRUE(s.Feed(input.data(), static_cast<int>(input.size())));
    ASSERT_FALSE(c.batches.empty());
    EXPECT_EQ(c.batches.front().sectors, k.wantMax);
  }
}

TEST(RawSectorSplitter, AnyPieceSizesGiveTheSameAudioAndSubcode) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    // min is 1..20 and max is min..min+19.
    const int min = 1 + static_cast<int>(rng() % 20);
    const int max = min + static_cast<int>(rng() % 20);
    // Up to 60 sectors of bytes, mostly not a whole number of sectors.
    const auto input = Stream(rng() % (60 * kSector), seed);
    CRawSectorSplitter s;
    Collector c;
    ASSERT_TRUE(s.SetCallback(Collect, min, max, &c));
    size_t at = 0;
    while (at < input.size()) {
      // About one piece in three is under 40 bytes, the rest under three sectors, each cut to what
      // remains of the input.
      const size_t piece = std::min<size_t>(rng() % 3 == 0 ? rng() % 40 : rng() % (3 * kSector),
                                            input.size() - at);
      ASSERT_TRUE(s.Feed(input.data() + at, static_cast<int>(piece)));
      at += piece;
      // Whatever reached min sectors was handed over; only the cut sector is carried.
      ASSERT_LT(s.BatchSectors(), min) << "seed " << seed;
      ASSERT_EQ(s.CarriedBytes(), static_cast<int>(at % kSector)) << "seed " << seed;
    }
    ASSERT_TRUE(s.Finish());
    ExpectSplitOf(input, c.batches);
    // Every batch holds at most max sectors, and all but the last at least min, since only Finish
    // hands over a short one.
    for (size_t i = 0; i < c.batches.size(); ++i) {
      EXPECT_LE(c.batches[i].sectors, max) << "seed " << seed;
      if (i + 1 < c.batches.size()) {
        EXPECT_GE(c.batches[i].sectors, min) << "seed " << seed;
      }
    }
  }
}

int PlainCalls = 0;
// A callback without a user pointer; it counts its calls in a global.
int Plain(uint8_t*, int audioBytes, const uint8_t*, int, int sectors) {
  ++PlainCalls;
  EXPECT_EQ(audioBytes, sectors * kAudio);
  return 1;
}

TEST(RawSectorSplitter, PlainCallbackAndEmptyFeeds) {
  CRawSectorSplitter s;
  PlainCalls = 0;
  const auto input = Stream(4 * kSector);
  // Before SetCallback there is no batch buffer, so Feed fails.
  EXPECT_FALSE(s.Feed(input.data(), kSector)) << "no set-up, nowhere to put the bytes";
  ASSERT_TRUE(s.SetCallback(Plain, 2, 2));
  // A zero or negative length is taken as nothing to do and succeeds.
  EXPECT_TRUE(s.Feed(input.data(), 0));
  EXPECT_TRUE(s.Feed(input.data(), -7));
  EXPECT_TRUE(s.Feed(input.data(), static_cast<int>(input.size())));
  // Four sectors with min and max 2 make two batches.
  EXPECT_EQ(PlainCalls, 2);
  // Free drops the set-up, so Feed fails as before SetCallback.
  s.Free();
  EXPECT_FALSE(s.IsReady());
  EXPECT_FALSE(s.Feed(input.data(), kSector));
}

TEST(RawSectorSplitter, ARefusedBatchStaysAndIsOfferedAgain) {
  CRawSectorSplitter s;
  Collector c;
  c.refuseAfter = 0;
  ASSERT_TRUE(s.SetCallback(Collect, 4, 4, &c));
  // Nine sectors and 100 bytes, far more than the 4-sector batch.
  const auto input = Stream(9 * kSector + 100);
  // Feed fails once the callback refuses the first full batch, and takes no bytes past it.
  EXPECT_FALSE(s.Feed(input.data(), static_cast<int>(input.size())));
  EXPECT_EQ(s.BatchSectors(), 4) << "the refused batch stays as it was";
  // A caller that goes on anyway must not write past the full batch.
  EXPECT_FALSE(s.Feed(input.data() + 4 * kSector, kSector));
  EXPECT_EQ(s.BatchSectors(), 4);
  c.refuseAfter = -1;
  // Finish offers the kept batch again, and with refusing turned off it is taken; only those 4
  // sectors come out.
  EXPECT_TRUE(s.Finish());
  ASSERT_EQ(c.batches.size(), 1u);
  EXPECT_EQ(c.batches[0].sectors, 4);
  // The batch still holds the first sector's audio, not bytes from the later feeds.
  EXPECT_EQ(std::memcmp(c.batches[0].audio.data(), input.data(), kAudio), 0);
}

}  // namespace
