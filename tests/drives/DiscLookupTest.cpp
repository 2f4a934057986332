/*
 * Tests of disc lookup against a local test server that replays scripted HTTP replies and records
 * each request. An emulated drive holds a TOC-only disc, and the settings point host and port at
 * the server. ReadToc's lookup then fills the brand, disc ID and track artists and titles. Tests
 * check the parsed result and the exact query and read request lines, including the hello part
 * built from settings. Other cases cover an HTTP error status, lookup turned off, the abort event,
 * a second drive used during a slow lookup, and the disc-info tool reading the same profile.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "drives/DeviceManager.h"
#include "drives/DiscToc.h"
#include "platform/registry/Registry.h"
#include "shell/SettingsStore.h"
#include "app/Startup.h"
#include "tests/drives/CddbTestServer.h"
#include "tests/drives/DriveTestSupport.h"
#include "tests/support/TestEnv.h"

using namespace drivetest;

namespace {

// Scripted query reply: the text after the category and id is split at " / " into brand and disc
// ID.
constexpr const char* kQueryReply = "200 karaoke 10025603 SoundBrand / SB1234-05\r\n";

// An emulated drive holding a disc with tracks at 0:02, 3:10 and 6:40 (disc id 10025603).
void KaraokeDiscInDrive() {
  const std::string folder = DiscFolder("disc");
  WriteTocOnlyDisc(folder, {0, 14100, 29850}, 44850);
  UseEmulatedDrives({folder});
  // A failing ASSERT here returns from this helper only; the calling test carries on.
  ASSERT_TRUE(EnumerateDrives());
}

void UseServer(const CddbTestServer& server) {
  GetSettings()->SetCDDBServerHost("127.0.0.1");
  GetSettings()->SetCDDBServerPort(server.Port());
}

TEST(DiscLookup, ReadTocLooksTheDiscUpOnTheServerOfTheSettings) {
  KaraokeDiscInDrive();
  CddbTestServer server({{HttpReply(kQueryReply)}, {ReadReplyOf(XmcdRecord())}});
  UseServer(server);
  GetSettings()->SetCDDBHelloUser("singer one");
  GetSettings()->SetCDDBHelloHost("stage");
  ASSERT_TRUE(ReadToc(0, true, 0));
  EXPECT_EQ(GetDiscBrand(), "SoundBrand");
  EXPECT_EQ(GetDiscId(), "SB1234-05");
  EXPECT_EQ(GetTrackArtist(0), "Singer One");
  EXPECT_EQ(GetTrackTitle(0), "First Song");
  EXPECT_EQ(GetTrackArtist(1), "SoundBrand");
  EXPECT_EQ(GetTrackTitle(1), "A title split over two lines");
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  // The user "singer one" becomes singer_one, and the fields are joined with '+'.
  const std::string hello = "&hello=singer_one+stage+MfcCDDB+1.28&proto=5 HTTP/1.0\r\n";
  EXPECT_EQ(requests[0].substr(0, requests[0].find("\r\n") + 2),
            "GET /dblookup?cmd=cddb+query+10025603+3+150+14250+30000+600" + hello);
  EXPECT_EQ(requests[1].substr(0, requests[1].find("\r\n") + 2), "GET /dblookup?cmd=cddb+read+karaoke+10025603" + hello);
}

TEST(DiscLookup, AServerErrorThatLooksLikeAMatchIsNoBrand) {
  KaraokeDiscInDrive();
  // Both replies carry bodies that would parse, but with status 500.
  CddbTestServer server({{HttpReply(kQueryReply, "\r\n", "HTTP/1.0 500 Internal Server Error")},
                         {HttpReply("210 karaoke 10025603 follows\r\n" + XmcdRecord() + ".\r\n", "\r\n",
                                    "HTTP/1.0 500 Internal Server Error")}});
  UseServer(server);
  ASSERT_TRUE(ReadToc(0, true, 0));
  // An error status is never taken as a match, so brand and ID stay UNKNOWN.
  EXPECT_EQ(GetDiscBrand(), "UNKNOWN");
  EXPECT_EQ(GetDiscId(), "UNKNOWN");
}

TEST(DiscLookup, NoRequestWithoutAServerWithLookupOffOrAfterCancel) {
  KaraokeDiscInDrive();
  CddbTestServer server({{HttpReply(kQueryReply)}, {ReadReplyOf(XmcdRecord())}});
  // No host: the disc is unknown and nothing is asked.
  ASSERT_TRUE(ReadToc(0, true, 0));
  EXPECT_EQ(GetDiscBrand(), "UNKNOWN");
  EXPECT_EQ(GetDiscId(), "UNKNOWN");
  UseServer(server);
  GetSettings()->SetEnableFreeDB(0);
  ASSERT_TRUE(ReadToc(0, true, 0));
  EXPECT_EQ(GetDiscBrand(), "UNKNOWN");
  GetSettings()->SetEnableFreeDB(1);
  // The device manager's abort event stops a lookup.
  GetDeviceManager(nullptr)->GetAbortEvent()->Set();
  ASSERT_TRUE(ReadToc(0, true, 0));
  EXPECT_EQ(GetDiscBrand(), "UNKNOWN");
  // None of the three lookups above reached the server.
  EXPECT_TRUE(server.Requests().empty());
  // Clearing the abort lets the next lookup send its query and read.
  GetDeviceManager(nullptr)->GetAbortEvent()->ResetEvent();
  ASSERT_TRUE(ReadToc(0, true, 0));
  EXPECT_EQ(GetDiscBrand(), "SoundBrand");
}

// A lookup waits on the network, not on the drive: others use the drives meanwhile, and the TOC
// read still ends on the disc it began with.
TEST(DiscLookup, OtherUsersOfTheDrivesGoOnWhileTheServerIsSlow) {
  const std::string karaoke = DiscFolder("karaoke"), other = DiscFolder("other");
  WriteTocOnlyDisc(karaoke, {0, 14100, 29850}, 44850);
  WriteTocOnlyDisc(other, {0, 4000}, 9000);
  UseEmulatedDrives({karaoke, other});
  ASSERT_TRUE(EnumerateDrives());
  // The server's only entry keeps the first request waiting, so the lookup stays on the network.
  CddbTestServer server({{"", 0, 0, true}});
  UseServer(server);
  platform::Event* abort = GetDeviceManager(nullptr)->GetAbortEvent();
  std::future<bool> lookup = std::async(std::launch::async, [] { return ReadToc(0, true, 0); });
  // Proceed only once the lookup's query has reached the server.
  ASSERT_TRUE(server.WaitForRequests(1, 10000));
  // The second drive is read without a lookup while the first lookup still waits.
  std::future<bool> otherRead = std::async(std::launch::async, [] { return ReadToc(1, false, 0); });
  const bool otherDone = otherRead.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
  const bool lookupWaiting = lookup.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
  abort->Set();  // ends the lookup
  EXPECT_TRUE(otherDone) << "the other drive waited for the lookup";
  EXPECT_TRUE(lookupWaiting);
  EXPECT_TRUE(otherRead.get());
  ASSERT_TRUE(lookup.get());
  // The global TOC is still the karaoke disc. Track 1 starts at 14100 and spans 29850-14100 =
  // 15750 frames.
  EXPECT_EQ(GetTrackCount(), 3);
  int start = 0, length = 0;
  GetTocExtent(1, &start, &length);
  EXPECT_EQ(start, 14100);
  EXPECT_EQ(length, 29850 - 14100);
  // The aborted lookup leaves the disc unknown.
  EXPECT_EQ(GetDiscBrand(), "UNKNOWN");
}

// A drive song that was stopped leaves the abort event set; the rescan before the next disc
// listing clears it, so that listing's lookup is asked.
TEST(DiscLookup, ARescanClearsAnEarlierAbortForTheNextLookup) {
  KaraokeDiscInDrive();
  CddbTestServer server({{HttpReply(kQueryReply)}, {ReadReplyOf(XmcdRecord())}});
  UseServer(server);
  CDeviceManager* m = GetDeviceManager(nullptr);
  m->GetAbortEvent()->Set();
  // A rescan with a 2000 ms timeout; no drive is in use, so it succeeds.
  ASSERT_TRUE(m->Reset(2000));
  m->Init(nullptr);
  EXPECT_FALSE(m->GetAbortEvent()->IsSet());
  ASSERT_EQ(m->LoadToc(0, true, false), 3);
  EXPECT_EQ(GetDiscBrand(), "SoundBrand");
  EXPECT_EQ(GetDiscId(), "SB1234-05");
  // The one lookup made both requests, the query and the read.
  EXPECT_EQ(server.Requests().size(), 2u);
}

// The tool reads the program's settings: the lookup server set there is the one asked.
TEST(DiscInfoTool, LookupShowsWhatTheServerReturns) {
  const std::string folder = DiscFolder("disc");
  WriteTocOnlyDisc(folder, {0, 14100, 29850}, 44850);
  UseEmulatedDrives({folder});
  CddbTestServer server({{HttpReply(kQueryReply)}, {ReadReplyOf(XmcdRecord())}});
  // Switching to the program's profile makes the values written below the ones the separately run
  // tool reads.
  startup::UseProgramProfile();
  ASSERT_TRUE(platform::reg::WriteProfileString("Default", "CDDBServerHost", "127.0.0.1"));
  ASSERT_TRUE(platform::reg::WriteProfileInt("Default", "CDDBServerPort", server.Port()));
  std::string out;
  // The tool must exit with 0; its output is shown if it does not.
  ASSERT_EQ(testenv::Run({testenv::BuiltProgram("tools/disc-info"), "--lookup"}, &out), 0) << out;
  EXPECT_NE(out.find("10025603\n"
                     "brand  SoundBrand\n"
                     "DiscID  SB1234-05\n"
                     "title 1  Singer One  First Song\n"
                     "title 2  SoundBrand  A title split over two lines\n"
                     "title 3  SoundBrand  Tabhereand \\ slash\n"),
            std::string::npos)
      << out;
}

}  // namespace
