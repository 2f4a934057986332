// The engine's sector sources over track files and disc images: what a burn reads, and how often
// it asks the file system for it.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "pfc/Sources.h"
#include "platform/vdisc/DiscInfo.h"
#include "platform/vdisc/VdiscTypes.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

namespace vd = platform::vdisc;
constexpr size_t kSector = vd::kSectorBytes, kAudio = vd::kAudioBytes, kSub = vd::kSubcodeBytes;

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

void WriteFile(const std::string& path, const void* data, size_t n) {
  std::ofstream out(path, std::ios::binary);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
  ASSERT_TRUE(out.good()) << path;
}

// Read system calls made by this thread so far (the kernel's count, pread included).
long ReadCalls() {
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  long value = -1;
  while (io >> key >> value)
    if (key == "syscr:") return value;
  return -1;
}

// Reads every sector of the source, in order as a burn does, and returns them back to back.
std::vector<uint8_t> ReadAll(pfc::SectorSource& source, bool subcode, long* calls) {
  std::vector<uint8_t> all(static_cast<size_t>(source.Sectors()) * kSector);
  std::string error;
  const long before = ReadCalls();
  for (int64_t s = 0; s < source.Sectors(); ++s)
    if (!source.ReadSector(s, all.data() + s * kSector, subcode, &error)) {
      ADD_FAILURE() << "sector " << s << ": " << error;
      break;
    }
  *calls = ReadCalls() - before;
  return all;
}

// A two-minute WAV track (its last sector cut short) with a .cdg that ends a sector and a half
// before it: every sector reads as the files hold it, in a few hundred reads, not two per sector.
TEST(TrackSources, ATrackFileReadsWholeInLargeRuns) {
  ASSERT_GE(ReadCalls(), 0) << "the kernel keeps no count of this thread's reads";
  const size_t sectors = 9000, pcmBytes = (sectors - 1) * kAudio + 1000;
  const std::string dir = testenv::CaseDir();
  const std::vector<uint8_t> pcm = RandomBytes(pcmBytes, 1);
  std::vector<int16_t> samples(pcmBytes / 2);
  std::memcpy(samples.data(), pcm.data(), pcmBytes);
  ASSERT_TRUE(fixtures::WriteWav(dir + "song.wav", samples, 44100, 2));
  const size_t cdgBytes = (sectors - 2) * kSub + kSub / 2;
  const std::vector<uint8_t> cdg = RandomBytes(cdgBytes, 2);
  ASSERT_NO_FATAL_FAILURE(WriteFile(dir + "song.cdg", cdg.data(), cdg.size()));

  std::string error;
  auto source = pfc::OpenTrackFile(dir + "song.wav", &error);
  ASSERT_TRUE(source) << error;
  ASSERT_EQ(source->Sectors(), static_cast<int64_t>(sectors));

  std::vector<uint8_t> want(sectors * kSector, 0);
  for (size_t s = 0; s < sectors; ++s) {
    const size_t n = std::min(kAudio, pcmBytes - s * kAudio);
    std::memcpy(want.data() + s * kSector, pcm.data() + s * kAudio, n);
    if ((s + 1) * kSub <= cdgBytes)
      for (size_t j = 0; j < kSub; ++j) want[s * kSector + kAudio + j] = cdg[s * kSub + j] & 0x3F;
  }
  long calls = 0;
  const std::vector<uint8_t> got = ReadAll(*source, true, &calls);
  ASSERT_EQ(got.size(), want.size());
  for (size_t s = 0; s < sectors; ++s)
    ASSERT_EQ(std::memcmp(got.data() + s * kSector, want.data() + s * kSector, kSector), 0) << "sector " << s;
  EXPECT_LE(calls, static_cast<long>(sectors / 32)) << "reads for " << sectors << " sectors";

  // Read out of order, and again after the end, sectors are still the file's; outside the track
  // they are silence.
  std::vector<uint8_t> one(kSector);
  for (int64_t s : {int64_t{8999}, int64_t{3}, int64_t{4500}, int64_t{8998}, int64_t{0}}) {
    ASSERT_TRUE(source->ReadSector(s, one.data(), true, &error)) << error;
    EXPECT_EQ(std::memcmp(one.data(), want.data() + s * kSector, kSector), 0) << "sector " << s;
  }
  for (int64_t s : {int64_t{-1}, int64_t{9000}}) {
    std::memset(one.data(), 0xAA, kSector);
    ASSERT_TRUE(source->ReadSector(s, one.data(), true, &error));
    EXPECT_EQ(one, std::vector<uint8_t>(kSector, 0)) << "sector " << s;
  }
}

// A burn of a kept disc image reads it in runs too, with the same bytes.
TEST(TrackSources, ADiscImageReadsWholeInLargeRuns) {
  ASSERT_GE(ReadCalls(), 0) << "the kernel keeps no count of this thread's reads";
  const uint32_t sectors = 3000;
  pfc::DiscLayout layout;
  layout.info.state = vd::DiscState::Complete;
  layout.info.tracks = {{1, 0, 0}};
  layout.info.leadout = sectors;
  layout.pregaps = {150};
  std::string header = pfc::FormatImageHeader(layout);
  ASSERT_LT(header.size(), pfc::kImageHeaderBytes);
  header.resize(pfc::kImageHeaderBytes, '\0');
  const std::vector<uint8_t> body = RandomBytes(sectors * kSector, 3);
  const std::string path = testenv::CaseDir() + "IMAGE.CDI";
  {
    std::ofstream out(path, std::ios::binary);
    out.write(header.data(), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
  }
  std::string error;
  auto source = pfc::OpenImageSectors(path, &error);
  ASSERT_TRUE(source) << error;
  long calls = 0;
  EXPECT_TRUE(ReadAll(*source, true, &calls) == body);
  EXPECT_LE(calls, static_cast<long>(sectors / 32));
}

}  // namespace
