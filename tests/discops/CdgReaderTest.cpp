// The CD+G reader in file mode: its buffer sizes, where each batch goes, and how it ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/sync/Priority.h"
#include "playback/songs/CdgReader.h"
#include "tests/fixtures/SongFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

constexpr size_t kSector = CCDGReader::kSectorBytes, kAudio = CCDGReader::kAudioSectorBytes;

// A raw file whose every byte tells where it came from: sector s, byte b gives (s * 7 + b) & 0xFF.
std::vector<uint8_t> RawFile(size_t bytes) {
  std::vector<uint8_t> f(bytes);
  for (size_t i = 0; i < bytes; ++i) f[i] = static_cast<uint8_t>((i / kSector) * 7 + i % kSector);
  return f;
}

// The audio and the subcode a reader must deliver for that file, the last sector zero-padded.
void Expected(const std::vector<uint8_t>& file, std::vector<uint8_t>& audio, std::vector<uint8_t>& sub) {
  std::vector<uint8_t> padded = file;
  padded.resize((file.size() + kSector - 1) / kSector * kSector, 0);
  audio.clear();
  sub.clear();
  for (size_t at = 0; at < padded.size(); at += kSector) {
    audio.insert(audio.end(), padded.begin() + at, padded.begin() + at + kAudio);
    sub.insert(sub.end(), padded.begin() + at + kAudio, padded.begin() + at + kSector);
  }
}

std::string WriteRaw(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = testenv::CaseDir() + name;
  EXPECT_TRUE(songfix::WriteBytes(path, bytes));
  return path;
}

TEST(CdgReaderSizes, FollowTheSongLengthAndHoldEveryBatch) {
  // 750 sectors, ten seconds: six seconds of song by the length rule.
  const uint64_t tenSeconds = 2448ull * 750;
  EXPECT_EQ(CCDGReader::SubcodeSizeForFile(tenSeconds), 72000u);
  EXPECT_EQ(CCDGReader::SecondsForSubcode(72000), 6);
  EXPECT_EQ(CCDGReader::AudioSizeForFile(tenSeconds, 6), 1764000u);
  // 374 sectors: the length rule gives one second, yet 28 whole batches arrive.
  EXPECT_EQ(CCDGReader::AudioSizeForFile(2448ull * 374, CCDGReader::SecondsForSubcode(374 * 96)), 374u * 2352);
  // A partial last sector needs a whole sector's subcode.
  EXPECT_EQ(CCDGReader::SubcodeSizeForFile(tenSeconds + 1000), 751u * 96);
  // Files shorter than the four seconds of lead have no negative length.
  EXPECT_EQ(CCDGReader::SecondsForSubcode(96 * 10), 0);
}

TEST(CdgReaderFile, ReadsEveryLengthWhole) {
  struct Case {
    size_t bytes;
    const char* why;
  };
  const Case cases[] = {
      {kSector * 750, "the 750-sector example"},
      {kSector * 374, "13 * 28 batches > 75 * 4 sectors of length"},
      {kSector * 1001 + 100, "a partial last sector"},
      {kSector * 750 + 1000, "a zero-padded last sector past the length rule's subcode"},
      {kSector * 5, "a single short batch"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const auto file = RawFile(c.bytes);
    const std::string path = WriteRaw("song.bin", file);
    std::vector<uint8_t> audio, sub;
    Expected(file, audio, sub);
    CCDGReader reader;
    ASSERT_EQ(GetCdgReader(), &reader);
    ASSERT_TRUE(reader.SetSourceFile(path));
    ASSERT_TRUE(reader.Reset());
    ASSERT_EQ(reader.Start(false), 0);
    ASSERT_TRUE(reader.GetDoneEvent()->Wait(20000));
    reader.Stop(true, true);
    EXPECT_TRUE(reader.Succeeded());
    EXPECT_EQ(reader.GetAudioBytesRead(), audio.size());
    EXPECT_EQ(reader.GetSubcodeBytesRead(), sub.size());
    ASSERT_GE(reader.GetAudioSize(), audio.size());
    ASSERT_GE(reader.GetSubcodeSize(), sub.size());
    EXPECT_EQ(std::memcmp(reader.GetAudioBuffer(), audio.data(), audio.size()), 0);
    EXPECT_EQ(std::memcmp(reader.GetSubcodeBuffer(), sub.data(), sub.size()), 0);
    EXPECT_EQ(reader.GetBatches(), static_cast<int>((audio.size() / kAudio + 12) / 13));
  }
}

TEST(CdgReaderFile, StreamingWritesTheSeventeenthBatchOverTheFirst) {
  const auto file = RawFile(kSector * 13 * 17);
  const std::string path = WriteRaw("ring.bin", file);
  std::vector<uint8_t> audio, sub;
  Expected(file, audio, sub);
  CCDGReader reader;
  reader.SetSourceFile(path);
  reader.Reset();
  ASSERT_EQ(reader.Start(true), 0);
  ASSERT_TRUE(reader.GetDoneEvent()->Wait(20000));
  reader.Stop(true, true);
  ASSERT_EQ(reader.GetAudioSize(), 16u * 30576);
  EXPECT_EQ(std::memcmp(reader.GetAudioBuffer(), audio.data() + 16 * 30576, 30576), 0);
  EXPECT_EQ(std::memcmp(reader.GetAudioBuffer() + 30576, audio.data() + 30576, 30576), 0);
}

TEST(CdgReaderFile, StartsOnceAndEndsWithItsDoneEventOnFailure) {
  CCDGReader reader;
  reader.SetSourceFile(testenv::CaseDir() + "missing.bin");
  reader.Reset();
  ASSERT_EQ(reader.Start(false), 0);
  EXPECT_EQ(reader.Start(false), 1);
  // The file never opened: the worker still ends and says so.
  ASSERT_TRUE(reader.GetDoneEvent()->Wait(20000));
  reader.Stop(true, true);
  EXPECT_FALSE(reader.Succeeded());
  EXPECT_EQ(reader.GetAudioBytesRead(), 0u);
  EXPECT_FALSE(reader.SetSourceFile(""));
}

TEST(CdgReaderFile, LowersOnlyItsOwnThread) {
  const std::string path = WriteRaw("song.bin", RawFile(kSector * 40));
  const int classBefore = platform::GetPriorityClass();
  CCDGReader reader;
  reader.SetSourceFile(path);
  reader.Reset();
  ASSERT_EQ(reader.Start(false), 0);
  ASSERT_TRUE(reader.GetDoneEvent()->Wait(20000));
  reader.Stop(true, true);
  EXPECT_TRUE(reader.PriorityLowered());
  EXPECT_EQ(platform::GetPriorityClass(), classBefore);
  EXPECT_EQ(platform::GetThreadPriority(), platform::THREAD_PRIORITY_NORMAL);
}

}  // namespace
