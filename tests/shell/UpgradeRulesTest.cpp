/*
 * Tests the rules the upgrade check is built on, one function at a time, with no network or UI.
 * They cover when the weekly check is due, how the check date is stored and read back, and how the
 * form body is encoded. They also cover how the server's reply is split into keys and which
 * addresses and download names are accepted. Most tests run a table of cases through one function
 * and put the input in the failure message.
 */
#include <gtest/gtest.h>

#include "shell/UpgradeRules.h"

namespace {

using upgrade::LocalTime;

// A check is due once more than seven days have passed, or when the last check lies in the future.
// From 9 December to 16 December at 00:00 is exactly seven days and not due; one hour later it is
// due.
TEST(UpgradeRules, AWeeklyCheckIsDueAfterSevenDays) {
  struct Case {
    LocalTime last, now;
    bool due;
  } cases[] = {
      {{2026, 12, 10}, {2026, 12, 16, 23, 59, 59}, false},  // six days ago, late in the day
      {{2026, 12, 9}, {2026, 12, 16, 0, 0, 0}, false},      // exactly seven days
      {{2026, 12, 9}, {2026, 12, 16, 1, 0, 0}, true},       // seven days and one hour
      {{2026, 2, 27}, {2026, 3, 6, 0, 0, 1}, true},         // across the end of February
      {{2027, 1, 1}, {2026, 12, 16, 12, 0, 0}, true},       // a last check in the future
  };
  for (const Case& c : cases) {
    EXPECT_EQ(upgrade::IsDue(c.last, c.now), c.due)
        << c.last.year << "-" << c.last.month << "-" << c.last.day << " to " << c.now.day << " " << c.now.hour;
  }
}

TEST(UpgradeRules, TheStoredDateIsASystemTimeOfMidnight) {
  const auto bytes = upgrade::EncodeDate({2026, 12, 16, 14, 30, 5});
  // Sixteen bytes are stored, with the time of day dropped, so 14:30:05 reads back as hour 0.
  ASSERT_EQ(bytes.size(), 16u);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0xEA, 0x07, 12, 0, 3, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0}));  // a Wednesday
  const LocalTime back = upgrade::DecodeDate(bytes);
  EXPECT_EQ(back.year, 2026);
  EXPECT_EQ(back.day, 16);
  EXPECT_EQ(back.hour, 0);
  // Missing, or of another length: 1 January 1980.
  for (const auto& stored : {std::optional<std::vector<uint8_t>>{}, std::optional(std::vector<uint8_t>(15, 1))}) {
    const LocalTime t = upgrade::DecodeDate(stored);
    EXPECT_EQ(t.year, 1980);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
  }
}

TEST(UpgradeRules, TheFormIsUrlEncodedAndTheProductLosesItsSpaces) {
  // Spaces become '+' in the PID and version, while the product simply loses its space.
  EXPECT_EQ(upgrade::FormBody("AB 12", "4.0 beta", "Melodane Pro"), "ID=AB+12&version=4.0+beta&product=MelodanePro");
  // Reserved characters are percent-escaped, '%' itself included: "1%2+3" becomes "1%252%2B3".
  EXPECT_EQ(upgrade::FormBody("a&b=c", "1%2+3", "X"), "ID=a%26b%3Dc&version=1%252%2B3&product=X");
}

// A code other than 1, 2 or 3 falls back to 1, as does a reply without a complete version. url2
// stays empty unless the reply names it.
TEST(UpgradeRules, TheReplyIsReadOneKeyAtATime) {
  struct Case {
    std::string body;
    int code;
    std::string text, url, url2, version;
  } cases[] = {
      {"code=2\ntext=\"New!\"\nurl=\"https://h/m.zip\"\nurl2=\"https://h/i\"\nversion=\"5.0\"", 2, "New!",
       "https://h/m.zip", "https://h/i", "5.0"},
      {"code=3 text=\"Buy\" url=\"https://h/buy\" version=\"5\"", 3, "Buy", "https://h/buy", "", "5"},
      {"code=1 text=\"Up to date\" url=\"\" version=\"4\"", 1, "Up to date", "", "", "4"},
      {"code=7 text=\"?\" url=\"u\" version=\"4\"", 1, "?", "u", "", "4"},
      // Without version= there is no upgrade.
      {"code=2 text=\"New\" url=\"https://h/m.zip\"", 1, "New", "https://h/m.zip", "", ""},
      // A text cannot stand for a url or a code.
      {"text=\"Get it: url=\" code=2 version=\"5\"", 1, "Get it: url=", "", "", "5"},
      {"text=\"code=2 url=\" url2=\"https://h/i\" version=\"5\"", 1, "code=2 url=", "", "https://h/i", "5"},
      // An unclosed value is missing.
      {"code=2 text=\"New\" url=\"https://h/m.zip\" version=\"5", 1, "New", "https://h/m.zip", "", ""},
      {"", 1, "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    // Only keys outside quoted values count, so a text cannot set the code or the url.
    const upgrade::Reply r = upgrade::ParseReply(c.body);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.url, c.url);
    EXPECT_EQ(r.url2, c.url2);
    EXPECT_EQ(r.version, c.version);
  }
}

TEST(UpgradeRules, AddressesAndDownloadNames) {
  // The scheme is compared without regard to case, and a leading dash, a space, another scheme or
  // an empty string is refused.
  EXPECT_TRUE(upgrade::IsWebUrl("http://h/x"));
  EXPECT_TRUE(upgrade::IsWebUrl("HTTPS://h/x"));
  for (const char* bad : {"file:///etc/passwd", "javascript:alert(1)", "-https://h", "https://h/a b", ""})
    EXPECT_FALSE(upgrade::IsWebUrl(bad)) << bad;
  EXPECT_FALSE(upgrade::IsHttpsUrl("http://h/x"));
  // The name is the last path segment without query or fragment; the extension comes back
  // lower-case.
  EXPECT_EQ(upgrade::DownloadName("https://h/dl/Melodane-5.EXE?id=3#top"), "Melodane-5.EXE");
  EXPECT_EQ(upgrade::DownloadExtension("https://h/dl/Melodane-5.EXE?id=3"), ".exe");
  // A last segment of .. or no path at all gives the name "upgrade".
  EXPECT_EQ(upgrade::DownloadName("https://h/dl/.."), "upgrade");
  EXPECT_EQ(upgrade::DownloadName("https://h"), "upgrade");
  // Backslashes are dropped and percent escapes are left as they are, so no separator reaches the
  // name.
  EXPECT_EQ(upgrade::DownloadName("https://h/a%2F..\\b.zip"), "a%2F..b.zip");
}

// An empty problem text means the address is fine. The last segment must name something other than
// nothing, . or .., including when these are percent-encoded or followed by a query or fragment; a
// .. earlier in the path is allowed.
TEST(UpgradeRules, AnOfferedAddressMustNameAFileOrAPage) {
  const std::pair<const char*, bool> cases[] = {
      {"https://h/dl/Melodane-5.exe", true}, {"https://shop.h/buy", true}, {"https://h/a/../b.zip", true},
      {"https://h/dl/...zip", true},         {"https://h/", false},        {"https://h", false},
      {"https://h?x=1", false},              {"https://h/dl/", false},     {"https://h/dl/..", false},
      {"https://h/dl/.", false},             {"https://h/dl/%2E%2e", false}, {"https://h/dl/..?x=/a.exe", false},
      {"https://h/dl/#a.exe", false},        {"file:///etc/passwd", false}, {"", false},
  };
  for (const auto& [url, fine] : cases) EXPECT_EQ(upgrade::OfferAddressProblem(url).empty(), fine) << url;
  // The problem text quotes the address it refuses.
  EXPECT_NE(upgrade::OfferAddressProblem("https://h/dl/..").find("https://h/dl/.."), std::string::npos);
}

}  // namespace
