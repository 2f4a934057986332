// The archive written as its data comes: a stored member whose head is written again at the end,
// then a deflated file, read back through the archive reader, which checks every checksum.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/zip/ZipArchive.h"
#include "tests/fixtures/AudioFixtures.h"
#include "tests/support/TestEnv.h"

namespace {

// Each byte is i*7 + seed + i/251, cut to 8 bits; the i/251 term shifts the values every 251
// bytes, so the bytes at i and i+256 always differ and a piece written to the wrong place shows
// up.
std::vector<uint8_t> Pattern(size_t n, int seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(i * 7 + static_cast<size_t>(seed) + i / 251);
  return v;
}

// True only when every byte was written and the close succeeded; the file is closed even after a
// short write.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

TEST(ZipStream, AStoredMemberWithItsHeadWrittenAgainAndAFileBehindIt) {
  const std::string dir = testenv::CaseDir();
  const std::string zip = dir + "song.zip";
  // More than the head, in pieces that cut across its end.
  std::vector<uint8_t> stream = Pattern(platform::zip::StreamWriter::kRewritableBytes * 3 + 517, 1);
  const std::vector<uint8_t> packs = Pattern(36000, 2);
  ASSERT_TRUE(WriteFile(dir + "packs", packs));

  auto writer = platform::zip::OpenStreamWriter(zip);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->BeginMember("song.mp3"));
  // Pieces of 40000 bytes; the last one takes whatever remains, through std::min.
  for (size_t at = 0; at < stream.size(); at += 40000)
    ASSERT_TRUE(writer->Write(stream.data() + at, std::min<size_t>(40000, stream.size() - at)));
  const std::vector<uint8_t> head = Pattern(417, 3);
  // Offset 1000 with 417 bytes lies wholly inside the head that the writer keeps.
  ASSERT_TRUE(writer->Rewrite(1000, head.data(), head.size()));
  // Starting 10 bytes before the end of the kept head, 417 bytes would run 407 bytes past it, so
  // the call must fail.
  EXPECT_FALSE(writer->Rewrite(platform::zip::StreamWriter::kRewritableBytes - 10, head.data(), head.size()))
      << "only the head is kept to be written again";
  // The expected bytes get the same change, so the comparison after extraction covers the rewrite.
  std::copy(head.begin(), head.end(), stream.begin() + 1000);
  ASSERT_TRUE(writer->EndMember());
  // AddFile answers 0 on success and a nonzero code on failure.
  ASSERT_EQ(writer->AddFile(dir + "packs", "song.cdg"), 0);
  ASSERT_TRUE(writer->Close());
  EXPECT_EQ(writer->Error(), 0);

  ASSERT_TRUE(platform::zip::ExtractMembers(zip, {{0, "song.mp3", dir + "out.mp3"}, {1, "song.cdg", dir + "out.cdg"}}));
  EXPECT_EQ(fixtures::ReadFile(dir + "out.mp3"), stream);
  EXPECT_EQ(fixtures::ReadFile(dir + "out.cdg"), packs);
  // The outside check runs only where the unzip program is installed.
  if (testenv::HaveProgram("unzip")) {
    EXPECT_EQ(testenv::Run({"unzip", "-tqq", zip}), 0);
  }
}

TEST(ZipStream, AFileThatCannotBeReadFailsTheArchive) {
  const std::string dir = testenv::CaseDir();
  auto writer = platform::zip::OpenStreamWriter(dir + "song.zip");
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->BeginMember("song.mp3"));
  ASSERT_TRUE(writer->Write("abc", 3));
  EXPECT_NE(writer->AddFile(dir + "missing", "song.cdg"), 0) << "a member is still open";
  ASSERT_TRUE(writer->EndMember());
  // With the member closed, the refusal can only come from the unreadable file.
  EXPECT_NE(writer->AddFile(dir + "missing", "song.cdg"), 0);
  EXPECT_FALSE(platform::zip::OpenStreamWriter(dir + "no/such/folder/song.zip"));
}

}  // namespace
