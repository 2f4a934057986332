// The .reg text of the hive files: what is written reads back the same, and files in the export
// format written by other tools are understood.

#include <gtest/gtest.h>

#include "platform/fs/Fs.h"
#include "platform/registry/RegFormat.h"
#include "platform/registry/Registry.h"

using namespace platform::reg;

namespace {

// "W" + std::to_string(i) trips a false -Wrestrict warning of GCC 12 in Release builds.
std::string Named(const char* prefix, size_t i) {
  // Builds the name by appending, not by operator+.
  std::string s(prefix);
  s += std::to_string(i);
  return s;
}

// The key every test here writes to and reads from in the current user's hive.
const char kKey[] = "Software\\Brelvane\\Melodane\\Default";

// Gives an empty string when the hive file cannot be read.
std::string UserFileText() { return platform::fs::ReadWholeFile(HiveFilePath(Hive::CurrentUser)).value_or(""); }

// Drops what the process has read, so the next query reads the file as a new run would.
void ForgetAndReload() { ResetForTests(); }

TEST(RegFormat, StringsRoundTripThroughTheFile) {
  // The texts hold quotes, backslashes, line breaks, tabs, non-ASCII text, bytes that are not
  // UTF-8, and text that would read as a key header or a value line if written unescaped.
  const std::vector<std::string> texts = {
      "",
      "plain",
      "say \"hi\"",
      "C:\\Songs\\",
      "\\\\server\\share\\\"x\\\"",
      "two\nlines",
      "crlf\r\nend\n",
      "tab\there",
      "Ünïcødé ♪ 日本語 😀",
      "ends with backslash \\",
      "\"",
      "=hex:00,\\",
      "[HKEY_CURRENT_USER\\Injected]",
      "\"Fake\"=dword:00000001",
      "line\n[HKEY_CURRENT_USER\\Injected]\n\"Fake\"=dword:1",
      "Ünï\n😀 ♪",
      "caf\xE9 \xFF latin-1 bytes",
  };
  {
    // The key lives only in this block, so it is gone before the hive is read again.
    auto key = RegKey::Create(Hive::CurrentUser, kKey);
    ASSERT_TRUE(key);
    for (size_t i = 0; i < texts.size(); ++i)
      ASSERT_TRUE(key->SetString(Named("Text", i), texts[i])) << i;
  }
  // From here every value must come from the file, not from what this process still holds.
  ForgetAndReload();
  auto key = RegKey::Open(Hive::CurrentUser, kKey);
  ASSERT_TRUE(key);
  for (size_t i = 0; i < texts.size(); ++i)
    EXPECT_EQ(key->QueryString(Named("Text", i)), texts[i]) << i;
  // The text that looks like a key header or a value line did not become one.
  EXPECT_FALSE(KeyExists(Hive::CurrentUser, "Injected"));
  EXPECT_FALSE(key->Query("Fake"));
}

TEST(RegFormat, DwordsRoundTrip) {
  // The edge values 0, the top of the signed range, the high bit alone and all bits set.
  const std::vector<uint32_t> words = {0, 1, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x00ABCDEF};
  {
    auto key = RegKey::Create(Hive::CurrentUser, kKey);
    ASSERT_TRUE(key);
    for (size_t i = 0; i < words.size(); ++i) ASSERT_TRUE(key->SetDword(Named("W", i), words[i]));
  }
  // A dword is written as eight lowercase hex digits.
  EXPECT_NE(UserFileText().find("\"W4\"=dword:ffffffff"), std::string::npos) << UserFileText();
  ForgetAndReload();
  auto key = RegKey::Open(Hive::CurrentUser, kKey);
  ASSERT_TRUE(key);
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(key->QueryDword(Named("W", i)), words[i]);
}

TEST(RegFormat, BinaryRoundTripsWithContinuationLines) {
  // The empty value, a lone zero byte, and bytes with and without the high bit.
  std::vector<std::vector<uint8_t>> blobs = {{}, {0x00}, {0xFF, 0x00, 0x7F}};
  std::vector<uint8_t> all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
  blobs.push_back(all);
  blobs.push_back(std::vector<uint8_t>(1000, 0x5C));  // '\' bytes
  {
    auto key = RegKey::Create(Hive::CurrentUser, kKey);
    ASSERT_TRUE(key);
    for (size_t i = 0; i < blobs.size(); ++i) ASSERT_TRUE(key->SetBinary(Named("B", i), blobs[i]));
  }
  std::string text = UserFileText();
  // A long hex list ends a line with ",\" and goes on after two spaces of indent.
  EXPECT_NE(text.find(",\\\n  "), std::string::npos) << "long lists continue on further lines";
  ForgetAndReload();
  auto key = RegKey::Open(Hive::CurrentUser, kKey);
  ASSERT_TRUE(key);
  for (size_t i = 0; i < blobs.size(); ++i) EXPECT_EQ(key->QueryBinary(Named("B", i)), blobs[i]) << i;
}

TEST(RegFormat, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  auto key = RegKey::Create(Hive::CurrentUser, kKey);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->SetDword("DefaultSongFolderIndex", 1));
  // The same key in other letter case is found; true opens it for writing.
  auto same = RegKey::Open(Hive::CurrentUser, "SOFTWARE\\brelvane\\MELODANE\\default", true);
  ASSERT_TRUE(same);
  ASSERT_TRUE(same->SetDword("DEFAULTSONGFOLDERINDEX", 2));
  // Value names are matched without regard to case.
  EXPECT_EQ(key->QueryDword("defaultsongfolderindex"), 2u);

  std::string text = UserFileText();
  // The file keeps the spellings first written for both the key and the value name.
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Brelvane\\Melodane\\Default]"), std::string::npos) << text;
  EXPECT_NE(text.find("\"DefaultSongFolderIndex\"=dword:00000002"), std::string::npos) << text;
  EXPECT_EQ(text.find("DEFAULTSONGFOLDERINDEX"), std::string::npos) << text;
  EXPECT_EQ(text.find("MELODANE"), std::string::npos) << text;

  ForgetAndReload();
  // Forward slashes, a trailing slash and other letter case still name the same key.
  EXPECT_TRUE(KeyExists(Hive::CurrentUser, "software/BRELVANE/melodane/Default/"));
  EXPECT_EQ(RegKey::Open(Hive::CurrentUser, kKey)->QueryDword("DefaultSongFolderIndex"), 2u);
}

// A name or key that cannot stand on one line of the file must not damage the whole hive.
TEST(RegFormat, ControlCharactersInNamesNeverBreakTheFile) {
  auto key = RegKey::Create(Hive::CurrentUser, kKey);
  ASSERT_TRUE(key);
  ASSERT_TRUE(key->SetDword("Keep", 7));
  // A name with a line break may be refused; if it is taken, it must read back.
  bool storedName = key->SetDword("bad\nname", 1);
  auto badKey = RegKey::Create(Hive::CurrentUser, "Software\\bad\nkey]");
  ForgetAndReload();
  auto again = RegKey::Open(Hive::CurrentUser, kKey);
  ASSERT_TRUE(again) << UserFileText();
  EXPECT_EQ(again->QueryDword("Keep"), 7u);
  if (storedName) {
    EXPECT_EQ(again->QueryDword("bad\nname"), 1u);
  }
  if (badKey) {
    EXPECT_TRUE(KeyExists(Hive::CurrentUser, "Software\\bad\nkey]"));
  }
  // Nothing was set aside as damaged.
  for (const auto& name : platform::fs::ListFolder(platform::fs::ConfigHome() + "Brelvane/"))
    EXPECT_EQ(name.find("damaged"), std::string::npos) << name;
}

TEST(RegFormat, ReadsExportsOfOtherTools) {
  // The text has a UTF-8 byte order mark, CRLF line ends, a comment, spaces around "=", an
  // indented continuation line, a hex(2) value, a value deleted with "=-", the "@" default value,
  // a key deleted with "[-...]" and a key header that appears twice.
  const std::string text =
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
      "\r\n"
      "; a comment\r\n"
      "[HKEY_CURRENT_USER\\Software\\Brelvane\\Melodane\\Default]\r\n"
      "\"Folder\"=\"C:\\\\Karaoke\\\\\"\r\n"
      "\"Count\" = dword:0000002A\r\n"
      "\"Blob\"=hex:01,02,\\\r\n"
      "    03,04\r\n"
      "\"Wide\"=hex(2):41,00,e9,00,00,00\r\n"
      "\"Gone\"=\"x\"\r\n"
      "\"Gone\"=-\r\n"
      "@=\"default value\"\r\n"
      "\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Old]\r\n"
      "[HKEY_CURRENT_USER\\Software\\Brelvane\\Melodane\\Default]\r\n"
      "\"Later\"=dword:00000001\r\n";
  HiveData hive;
  std::string error;
  ASSERT_TRUE(ParseRegText(text, "HKEY_CURRENT_USER", hive, &error)) << error;
  // HiveData is keyed by the case-folded key path; each value is keyed by its folded name and
  // holds its spelling and its value.
  const auto& values = hive[FoldCase(kKey)].values;
  EXPECT_EQ(values.at("folder").second, Value::Str("C:\\Karaoke\\"));
  EXPECT_EQ(values.at("count").second, Value::Dw(42));
  EXPECT_EQ(values.at("blob").second, Value::Bin({1, 2, 3, 4}));
  // A hex(2) value is read as UTF-16 text and stored as UTF-8, without its terminating zero.
  EXPECT_EQ(values.at("wide").second, Value::Str("A\xC3\xA9"));
  // The later "=-" line removed the value set on the line before.
  EXPECT_EQ(values.count("gone"), 0u);
  EXPECT_EQ(values.at("").second, Value::Str("default value"));
  // The second header for the same key adds to it rather than replacing it.
  EXPECT_EQ(values.at("later").second, Value::Dw(1));
  // A "[-...]" line deletes a key and does not create one.
  EXPECT_EQ(hive.count(FoldCase("Software\\Old")), 0u);

  // Written again and read back, nothing changes.
  HiveData again;
  // Formatting the parsed hive and parsing it again must give the same values.
  ASSERT_TRUE(ParseRegText(FormatRegText(hive, "HKEY_CURRENT_USER"), "HKEY_CURRENT_USER", again, &error)) << error;
  EXPECT_EQ(again.at(FoldCase(kKey)).values, values);
}

TEST(RegFormat, HexTypesAreThirtyTwoBitNumbers) {
  // Each case line is added after a header and one key, so only the value line decides the result.
  const std::string head = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\K]\n";
  struct Case {
    const char* line;
    bool parses;
  } cases[] = {
      {"\"V\"=hex(7fffffff):01,02", true},
      {"\"V\"=hex(ffffffff):01,02", true},
      {"\"V\"=hex(100000000):01,02", false},
      {"\"V\"=hex(ffffffffffffffffffffffff):01", false},
      {"\"V\"=hex():01", false},
      {"\"V\"=hex(-1):01", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    HiveData hive;
    std::string error;
    EXPECT_EQ(ParseRegText(head + c.line + "\n", "HKEY_CURRENT_USER", hive, &error), c.parses) << error;
    if (c.parses) {
      // The key "K" and the name "V" are looked up by their folded spellings.
      EXPECT_EQ(hive.at("k").values.at("v").second, Value::Bin({1, 2}));
    }
  }
}

// A large binary value (a few megabytes, written over many continuation lines) reads back whole.
TEST(RegFormat, LargeBinaryValueReadsBackWhole) {
  // 3 MiB, written over many continuation lines.
  std::vector<uint8_t> blob(3 << 20);
  uint32_t x = 12345;
  // A linear congruential sequence, keeping its top byte, gives varied bytes that are the same
  // each run.
  for (auto& b : blob) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  HiveData hive;
  // The map key is the folded path, while path keeps the spelling that is written to the file.
  hive["k"].path = "K";
  hive["k"].values["big"] = {"Big", Value::Bin(blob)};
  const std::string text = FormatRegText(hive, "HKEY_CURRENT_USER");
  HiveData back;
  std::string error;
  ASSERT_TRUE(ParseRegText(text, "HKEY_CURRENT_USER", back, &error)) << error;
  EXPECT_TRUE(back.at("k").values.at("big").second == Value::Bin(blob));
}

}  // namespace
