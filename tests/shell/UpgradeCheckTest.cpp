/*
 * Runs the upgrade check end to end against a local HTTPS server. The install values are written
 * into a registry hive file, and the user's answers are scripted in advance. Each test installs a
 * product, sets the server's reply and file routes, queues prompt answers in the order the check
 * asks them, and runs a check. It then inspects the requests the server saw, the prompts and boxes
 * the UI recorded, the status window's log and the files left on disk. The fixture's view factory
 * gives each check a ScriptedView over one shared ViewLog, and PumpingUi lets a test act on a
 * chosen message pump to cancel a run or give up on it.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/fs/Fs.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "shell/ScriptedUiServices.h"
#include "shell/SettingsStore.h"
#include "shell/UpgradeCheck.h"
#include "shell/UpgradeRules.h"
#include "shell/Util.h"
#include "tests/shell/TestHttpsServer.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TestEnv.h"

namespace {

// Resets the process-wide objects these tests touch: it deletes the shared Util, resets the
// settings store and sets the profile key that the profile reads and writes below go through.
testenv::Registrar resetProcessObjects([] {
  DeleteUtil();
  CSettingsStore::ResetForTests();
  platform::reg::SetProfileKey("Brelvane", "Melodane");
});

// The status window as the check drives it.
struct ViewLog {
  // Each status text with its percent, in the order SetStatus gave them; the download test picks
  // the "Downloading..." entries from here.
  std::vector<std::pair<std::string, int>> statuses;
  // Every path AskSaveFile was offered, in order.
  std::vector<std::string> saveAsked;
  // Returned by Cancelled, so a test sets it to act as the user cancelling from the window.
  bool cancelled = false;
  bool closed = false;
};
// Writes into a ViewLog held by the fixture, so what a check did to its window can still be read
// after the check and its view are gone.
class ScriptedView : public UpgradeStatusView {
 public:
  explicit ScriptedView(ViewLog& log) : log_(log) {}
  void ShowView(bool) override {}
  void SetStatus(const std::string& text, int percent) override { log_.statuses.emplace_back(text, percent); }
  bool Cancelled() const override { return log_.cancelled; }
  void Close() override { log_.closed = true; }
  // Notes the suggestion and accepts it unchanged, as a user pressing Save would.
  std::string AskSaveFile(const std::string& suggested) override {
    log_.saveAsked.push_back(suggested);
    return suggested;
  }

 private:
  ViewLog& log_;
};

// Pumps as the program does; can act on the n-th pump, as a user closing the window would.
class PumpingUi : public ScriptedUiServices {
 public:
  // Counts each pump and passes the count to onPump before the scripted pump runs, so a hook can
  // cancel at a fixed point of a check or watch the clock.
  bool PumpMessages(bool idle) override {
    ++pumps;
    if (onPump) onPump(pumps);
    return ScriptedUiServices::PumpMessages(idle);
  }
  std::function<void(int)> onPump;
  int pumps = 0;
};

class UpgradeCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Make writes the certificates under this case's folder with the openssl program, and the
    // server serves its certificate and key from there.
    certs_ = &certificates_;
    ASSERT_TRUE(certificates_.Make(testenv::CaseDir())) << "the openssl program could not make the test certificates";
    ASSERT_TRUE(server_.Start(certs_->certFile, certs_->keyFile));
    // The check asks its questions through these scripted services; TearDown removes them before
    // it stops the server.
    SetUiServices(&ui_);
    // With new-song checks on, a check ends with the new-songs prompt, which is why most tests
    // queue a second answer after the upgrade one.
    EXPECT_TRUE(platform::reg::WriteProfileInt("Default", "CheckForNewSongs", 1));
  }
  void TearDown() override {
    SetUiServices(nullptr);
    server_.Stop();
  }
  // The install values of a product: its server, the authority it trusts, its id and version.
  void Install(const std::string& product, const std::string& caFile, const std::string& server = {}) {
    // Writes the LocalMachine hive as a registry export with the install folder, version, PID,
    // upgrade server and the CA file the check must verify the server against. The server is the
    // test server's root unless one is given.
    const std::string file = platform::reg::HiveFilePath(platform::reg::Hive::LocalMachine);
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Brelvane\\"
                        << product << "\\User]\n\"InstallFolder\"=\"/opt/m/\"\n\"Version\"=\"4.0 beta\"\n"
                        << "\"PID\"=\"AB 12\"\n\"UpgradeServer\"=\"" << (server.empty() ? server_.Url("/") : server)
                        << "\"\n\"UpgradeCertificates\"=\"" << caFile << "\"\n";
    // The reset makes the registry read the file just written; the profile key is then set to the
    // same product the Registrar sets.
    platform::reg::ResetForTests();
    platform::reg::SetProfileKey("Brelvane", "Melodane");
  }
  void Reply(const std::string& body) { server_.SetRoute("/check-for-upgrade.php", {body, 200, {}}); }
  std::vector<PromptRequest> UpgradePrompts() {
    std::vector<PromptRequest> out;
    // Keeps only prompts whose caption names an available upgrade, leaving out the new-songs
    // prompt.
    for (const PromptRequest& p : ui_.Prompts())
      if (p.caption.find("Upgrade available") != std::string::npos) out.push_back(p);
    return out;
  }

  TestCertificates certificates_;
  TestCertificates* certs_ = nullptr;
  // A check that shows the scripted status window.
  CUpgradeCheck Check(bool interactive, const std::string& product) {
    // The factory ignores its arguments and hands out a fresh ScriptedView writing to log_ each
    // time the check asks for a window.
    return CUpgradeCheck(interactive, product, nullptr,
                         [this](const std::string&, WindowRef) { return std::make_unique<ScriptedView>(log_); });
  }
  TestHttpsServer server_;
  PumpingUi ui_;
  ViewLog log_;
};

TEST_F(UpgradeCheckTest, ADownloadIsOfferedFetchedWithProgressAndSavedNeverRun) {
  Install("Melodane Pro", certs_->caFile);
  // Bytes i * 7 wrap around the char range, so a lost, doubled or reordered piece changes the
  // content compared at the end.
  std::string installer(300000, '\0');
  for (size_t i = 0; i < installer.size(); ++i) installer[i] = static_cast<char>(i * 7);
  // The file comes in pieces, as over a real line, so its progress shows.
  server_.SetRoute("/files/Melodane-5.zip", {installer, 200, {}, std::chrono::milliseconds(15)});
  Reply("code=2\ntext=\"Version 5 is here.\"\nurl=\"" + server_.Url("/files/Melodane-5.zip") +
        "\"\nurl2=\"https://www.example.com/v5\"\nversion=\"5.0\"\n");
  // Answers are taken in order: the upgrade prompt first, then the new-songs prompt.
  ui_.QueuePromptAnswer({6, false});  // Download Now
  ui_.QueuePromptAnswer({2, false});  // new songs: Later

  Check(true, "Melodane Pro").Run();

  auto requests = server_.Requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/check-for-upgrade.php");
  // PID and version have their spaces sent as '+', while the product name simply loses its space.
  EXPECT_EQ(requests[0].body, "ID=AB+12&version=4.0+beta&product=MelodanePro");
  EXPECT_NE(requests[0].headers.find("Content-Type: application/x-www-form-urlencoded"), std::string::npos);
  EXPECT_EQ(requests[1].path, "/files/Melodane-5.zip");

  auto prompts = UpgradePrompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].caption, "Melodane Pro Upgrade available");
  EXPECT_EQ(prompts[0].text, "Version 5 is here.");
  // The url2 page gives "Tell Me More" as 9, because that address is a web page; 6 downloads the
  // url and 1 declines.
  EXPECT_EQ(prompts[0].buttons, (std::vector<std::pair<int, std::string>>{
                                    {9, "Tell Me More"}, {6, "Download Now"}, {1, "No, Thanks"}}));
  EXPECT_EQ(prompts[0].checkBoxText, "Hide this message for version 5.0");

  // The suggested save path is the download folder plus the last path segment of the offered url.
  const std::string saved = platform::fs::DownloadFolder() + "Melodane-5.zip";
  ASSERT_EQ(log_.saveAsked, std::vector<std::string>{saved});
  EXPECT_EQ(platform::fs::ReadWholeFile(saved).value_or(""), installer);
  struct stat st {};
  ASSERT_EQ(stat(saved.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0u) << "a downloaded file is never made runnable";
  std::vector<int> downloading;
  for (auto& [text, percent] : log_.statuses)
    if (text == "Downloading...") downloading.push_back(percent);
  // The 15 ms pause between pieces gives at least three progress reports, which must never go back
  // and must end at 100.
  ASSERT_GE(downloading.size(), 3u);
  EXPECT_TRUE(std::is_sorted(downloading.begin(), downloading.end()));
  EXPECT_EQ(downloading.back(), 100);
  auto boxes = ui_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The single message box tells the user where the file was saved.
  EXPECT_NE(boxes[0].text.find(saved), std::string::npos);
  EXPECT_TRUE(log_.closed);
  // The new-songs prompt comes last; "Later" keeps asking.
  ASSERT_EQ(ui_.Prompts().size(), 2u);
  EXPECT_EQ(ui_.Prompts()[1].caption, "Melodane Pro - New Songs Available");
  // "Later" leaves CheckForNewSongs at 1; the 9 is only what a missing value would read as.
  EXPECT_EQ(platform::reg::GetProfileInt("Default", "CheckForNewSongs", 9), 1);
}

// A download that a server sends without end, or past its size, is stopped at the check's
// limits: the user is told why and nothing is saved, not even part of it.
TEST_F(UpgradeCheckTest, ADownloadThatGoesOnForEverIsStoppedAndLeavesNothing) {
  Install("Melodane", certs_->caFile);
  const std::string piece(16384, 'x');
  struct Case {
    const char* name;
    TestHttpsServer::Route route;
    platform::net::DownloadLimits limits;
    std::string error;
  };
  // 16 KiB pieces every 2 ms reach the 1 MiB size limit after 64 pieces, long before the 60 s time
  // limit.
  TestHttpsServer::Route fastEndless{piece, 200, {}, std::chrono::milliseconds(2)};
  fastEndless.endless = true;
  // At 40 ms a piece, 2 s brings about 50 pieces, some 800 KiB, far under the 1 GiB size limit, so
  // only the time limit can stop it.
  TestHttpsServer::Route slowEndless{piece, 200, {}, std::chrono::milliseconds(40)};
  slowEndless.endless = true;
  TestHttpsServer::Route overAnnounced{piece, 200, {}, std::chrono::milliseconds(2)};
  // A body announcing 3 << 20 bytes, three times the 1 MiB limit, must be refused with the same
  // size message.
  overAnnounced.announced = 3 << 20;
  const Case cases[] = {
      {"endless and fast: the size", fastEndless, {1u << 20, std::chrono::seconds(60), std::chrono::seconds(60)},
       "The download is larger than 1 MB, more than any upgrade, so it was stopped."},
      {"endless and slow: the time", slowEndless, {1024u << 20, std::chrono::seconds(2), std::chrono::seconds(60)},
       "The download did not finish within 2 seconds, so it was stopped."},
      {"a length past the size", overAnnounced, {1u << 20, std::chrono::seconds(60), std::chrono::seconds(60)},
       "The download is larger than 1 MB, more than any upgrade, so it was stopped."},
  };
  const std::string folder = platform::fs::DownloadFolder();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui_.Clear();
    // Each case starts from an empty UI record and a fresh ViewLog, so the counts below are its
    // own.
    log_ = ViewLog{};
    server_.SetRoute("/files/Melodane-5.zip", c.route);
    Reply("code=2 text=\"New\" url=\"" + server_.Url("/files/Melodane-5.zip") + "\" version=\"5\"");
    ui_.QueuePromptAnswer({6, false});  // Download Now
    ui_.QueuePromptAnswer({2, false});
    // Without a limit the download would never end: the test gives up on it rather than wait.
    bool overran = false;
    const auto start = std::chrono::steady_clock::now();
    // After 20 s the hook cancels the check, and overran marks the case failed instead of leaving
    // the run hanging.
    ui_.onPump = [&](int) {
      if (!overran && std::chrono::steady_clock::now() - start > std::chrono::seconds(20)) {
        overran = true;
        CUpgradeCheck::CancelRunning();
      }
    };
    CUpgradeCheck check = Check(true, "Melodane");
    // Set before Run, so the download in this run uses this case's limits.
    check.SetDownloadLimits(c.limits);
    check.Run();
    ui_.onPump = nullptr;
    EXPECT_FALSE(overran) << "the download went on past its limits";
    const auto boxes = ui_.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "The upgrade could not be downloaded:\n" + c.error);
    EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
    // The download folder must stay empty: no partial file survives the stop.
    EXPECT_EQ(platform::fs::ListFolder(folder), std::vector<std::string>{}) << "nothing is kept of the download";
  }
}

TEST_F(UpgradeCheckTest, ADownloadOntoAFullDiskSaysSoAndLeavesNothing) {
  Install("Melodane", certs_->caFile);
  // Mounts a 64 KiB disk over the download folder, too small for the 300000-byte file; where it
  // cannot be mounted, the test is skipped.
  testenv::SmallDisk disk(platform::fs::DownloadFolder(), 64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << disk.Why();
  server_.SetRoute("/files/Melodane-5.zip", {std::string(300000, 'z'), 200, {}});
  Reply("code=2 text=\"New\" url=\"" + server_.Url("/files/Melodane-5.zip") + "\" version=\"5\"");
  ui_.QueuePromptAnswer({6, false});
  ui_.QueuePromptAnswer({2, false});
  Check(true, "Melodane").Run();
  const auto boxes = ui_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // rfind at 0 tests for a prefix: the text must start with the download error and then name the
  // full disk.
  EXPECT_EQ(boxes[0].text.rfind("The upgrade could not be downloaded:\nThe disk tmpfs at ", 0), 0u) << boxes[0].text;
  EXPECT_NE(boxes[0].text.find("is full"), std::string::npos) << boxes[0].text;
  EXPECT_EQ(platform::fs::ListFolder(disk.Folder()), std::vector<std::string>{});
}

// An address that names no file leads the browser nowhere it should not: the user is told what
// is wrong, and nothing is fetched or opened.
TEST_F(UpgradeCheckTest, AnOfferedAddressThatNamesNoFileOpensNothing) {
  Install("Melodane", certs_->caFile);
  const std::string opened = testenv::CaseDir() + "opened.txt";
  const std::string opener = testenv::CaseDir() + "opener.sh";
  // The opener is a script that appends each address it is given to opened.txt, so the test can
  // see what was opened.
  std::ofstream(opener) << "#!/bin/sh\necho \"$1\" >> '" << opened << "'\n";
  chmod(opener.c_str(), 0755);
  platform::shell::SetOpenerForTests(opener);
  // With new-song checks off, each run asks only the one upgrade question, so one queued answer is
  // enough.
  EXPECT_TRUE(platform::reg::WriteProfileInt("Default", "CheckForNewSongs", 0));
  // The addresses name the server root, a parent folder written plainly or percent-encoded, or the
  // current folder behind a query; none of them names a file.
  for (const std::string& url : {server_.Url("/"), server_.Url("/files/.."), server_.Url("/files/%2e%2E"),
                                 server_.Url("/files/.?x=1")}) {
    // Code 2 offers a download and code 3 a page to open, and both must refuse these addresses.
    for (const char* code : {"2", "3"}) {
      SCOPED_TRACE(url + " code " + code);
      ui_.Clear();
      Reply(std::string("code=") + code + " text=\"New\" url=\"" + url + "\" version=\"5\"");
      ui_.QueuePromptAnswer({6, false});
      Check(true, "Melodane").Run();
      const auto boxes = ui_.Boxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text,
                "The upgrade server gave an address that names no file or page, only a folder of the server, so "
                "nothing was opened:\n" + url);
      EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
    }
  }
  // Only the check request reached the server, so none of the refused downloads was fetched.
  for (const auto& r : server_.Requests()) EXPECT_EQ(r.path, "/check-for-upgrade.php");
  // A page that may be opened is, and it is the only one.
  ui_.Clear();
  Reply("code=3 text=\"Buy\" url=\"https://shop.example.com/buy\" version=\"5\"");
  ui_.QueuePromptAnswer({6, false});
  Check(true, "Melodane").Run();
  EXPECT_TRUE(ui_.Boxes().empty());
  std::string log;
  // The opener runs apart from the check, so the test polls until its log appears.
  EXPECT_TRUE(testenv::WaitUntil([&] {
    log = platform::fs::ReadWholeFile(opened).value_or("");
    return !log.empty();
  }));
  EXPECT_EQ(log, "https://shop.example.com/buy\n");
  // Restores the default opener for the tests that follow.
  platform::shell::SetOpenerForTests("xdg-open");
}

TEST_F(UpgradeCheckTest, AServerWithAnUntrustedCertificateIsRefused) {
  // The install trusts another authority than the one that signed the server's certificate, so the
  // TLS connection fails.
  Install("Melodane", certs_->otherCaFile);
  Reply("code=2 text=\"New\" url=\"" + server_.Url("/files/x.zip") + "\" version=\"5\"");
  // The only answer queued is for the new-songs prompt, since no upgrade prompt may appear.
  ui_.QueuePromptAnswer({2, true});  // new songs: Later, do not ask again
  Check(true, "Melodane").Run();
  EXPECT_TRUE(UpgradePrompts().empty());
  auto boxes = ui_.Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("The check for updates failed:\n", 0), 0u) << boxes[0].text;
  EXPECT_EQ(boxes[0].type, MB_OK | MB_ICONERROR);
  // Ticking "do not ask again" on the new-songs prompt turned CheckForNewSongs off.
  EXPECT_EQ(platform::reg::GetProfileInt("Default", "CheckForNewSongs", 9), 0);

  // The weekly check says nothing of it, and asks no more about new songs.
  ui_.Clear();
  (void)platform::reg::DeleteProfileValue("Settings", "LastUpdateCheck");
  // With LastUpdateCheck deleted the weekly check is due, yet its failure shows no box.
  Check(false, "Melodane").Run();
  EXPECT_TRUE(ui_.Boxes().empty());
  EXPECT_TRUE(ui_.Prompts().empty());
  EXPECT_EQ(server_.Requests().size(), 0u) << "the refused connection never carried a request";
}

TEST_F(UpgradeCheckTest, AReplyOffersOnlyWhatItsKeysSay) {
  Install("Melodane", certs_->caFile);
  // The url= inside the quoted text is no url key, and a file address is no web page.
  Reply("code=2 text=\"Get it: url=\" url2=\"file:///etc/passwd\" version=\"5\"");
  ui_.QueuePromptAnswer({2, false});
  Check(true, "Melodane").Run();
  // No url: no upgrade. The menu command shows the text.
  EXPECT_TRUE(UpgradePrompts().empty());
  // An interactive check with nothing to offer shows the reply's text in a plain box.
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(ui_.Boxes()[0].text, "Get it: url=");

  // A url2 that is no web page gets no "Tell Me More".
  ui_.Clear();
  Reply("code=3 text=\"Buy\" url=\"https://shop.example.com/buy\" url2=\"file:///etc/passwd\" version=\"5\"");
  ui_.QueuePromptAnswer({1, true});  // No, Thanks; hide this version
  // Then "Later" for the new-songs prompt.
  ui_.QueuePromptAnswer({2, false});
  Check(true, "Melodane").Run();
  auto prompts = UpgradePrompts();
  ASSERT_EQ(prompts.size(), 1u);
  EXPECT_EQ(prompts[0].buttons, (std::vector<std::pair<int, std::string>>{{6, "Purchase Now"}, {1, "No, Thanks"}}));
  // Declining with the box ticked stores the offered version as one to skip.
  EXPECT_EQ(platform::reg::GetProfileString("Settings", "IgnoreUpgradesForVersion", ""), "5");

  // The weekly check keeps quiet about the hidden version.
  ui_.Clear();
  (void)platform::reg::DeleteProfileValue("Settings", "LastUpdateCheck");
  ui_.QueuePromptAnswer({2, false});
  // The weekly check finds version 5 hidden, so it shows neither prompt nor box.
  Check(false, "Melodane").Run();
  EXPECT_TRUE(UpgradePrompts().empty());
  EXPECT_TRUE(ui_.Boxes().empty());
}

TEST_F(UpgradeCheckTest, TheWeeklyCheckRunsOnlyWhenDueAndCode1IsQuiet) {
  Install("Melodane", certs_->caFile);
  // Code 1 means the install is current: the weekly check says nothing, while an interactive one
  // shows the text.
  Reply("code=1 text=\"You have the latest.\" url=\"\" version=\"4\"");
  EXPECT_TRUE(platform::reg::WriteProfileInt("Default", "CheckForNewSongs", 0));
  upgrade::LocalTime now = upgrade::Now();
  // A check stored today makes the weekly check not due, so no request is sent.
  EXPECT_TRUE(platform::reg::WriteProfileBinary("Settings", "LastUpdateCheck", upgrade::EncodeDate(now)));
  Check(false, "Melodane").Run();
  EXPECT_TRUE(server_.Requests().empty());
  (void)platform::reg::DeleteProfileValue("Settings", "LastUpdateCheck");
  // With the stored date gone, the weekly check is due and sends its request.
  Check(false, "Melodane").Run();
  EXPECT_EQ(server_.Requests().size(), 1u);
  EXPECT_TRUE(ui_.Boxes().empty());
  EXPECT_TRUE(ui_.Prompts().empty());
  // The date is rewritten before the request.
  auto stored = platform::reg::GetProfileBinary("Settings", "LastUpdateCheck");
  // The stored date holds the same bytes EncodeDate gives for now.
  EXPECT_EQ(stored, upgrade::EncodeDate(now));
  // An interactive check runs whatever the stored date and shows the code 1 text.
  Check(true, "Melodane").Run();
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(ui_.Boxes()[0].text, "You have the latest.");
}

TEST_F(UpgradeCheckTest, ClosingTheProgramDuringACheckCancelsAndJoinsIt) {
  Install("Melodane", certs_->caFile);
  // The server holds its reply for 20 s, so the check is still waiting on the fourth pump.
  server_.SetRoute("/check-for-upgrade.php", {"code=1", 200, std::chrono::milliseconds(20000)});
  bool wasRunning = false;
  ui_.onPump = [&](int pump) {
    // CancelRunning, as the program calls it when closing, reports whether there was a running
    // check to cancel.
    if (pump == 4) wasRunning = CUpgradeCheck::CancelRunning();
  };
  const auto start = std::chrono::steady_clock::now();
  Check(true, "Melodane").Run();
  // Run must return well inside the server's 20 s, so the cancel cut the request short rather than
  // waiting it out.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(wasRunning);
  EXPECT_FALSE(CUpgradeCheck::IsRunning());
  EXPECT_TRUE(ui_.Boxes().empty());
  EXPECT_TRUE(ui_.Prompts().empty());
  // With nothing left running, a second cancel finds nothing to cancel.
  EXPECT_FALSE(CUpgradeCheck::CancelRunning());
}

TEST_F(UpgradeCheckTest, CancelDuringTheRequestSaysItTimedOut) {
  Install("Melodane", certs_->caFile);
  server_.SetRoute("/check-for-upgrade.php", {"code=1", 200, std::chrono::milliseconds(20000)});
  EXPECT_TRUE(platform::reg::WriteProfileInt("Default", "CheckForNewSongs", 0));
  ui_.onPump = [&](int pump) {
    // The window's own cancel, unlike CancelRunning, is reported to the user as a timeout.
    if (pump == 4) log_.cancelled = true;
  };
  Check(true, "Melodane").Run();
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_EQ(ui_.Boxes()[0].text, "Request timed out. Please try again later.");
  EXPECT_TRUE(UpgradePrompts().empty());
}

TEST_F(UpgradeCheckTest, WithoutAServerNoCheckIsMade) {
  const std::string file = platform::reg::HiveFilePath(platform::reg::Hive::LocalMachine);
  std::filesystem::create_directories(std::filesystem::path(file).parent_path());
  // The install names an empty upgrade server and nothing else.
  std::ofstream(file) << "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Brelvane\\"
                         "Melodane\\User]\n\"UpgradeServer\"=\"\"\n";
  platform::reg::ResetForTests();
  platform::reg::SetProfileKey("Brelvane", "Melodane");
  // The weekly check stops quietly and does not even store the date of a check.
  Check(false, "Melodane").Run();
  EXPECT_TRUE(ui_.Boxes().empty());
  EXPECT_FALSE(platform::reg::GetProfileBinary("Settings", "LastUpdateCheck").has_value());
  // When the user asks for the check, it explains why nothing was sent.
  Check(true, "Melodane").Run();
  ASSERT_EQ(ui_.Boxes().size(), 1u);
  EXPECT_NE(ui_.Boxes()[0].text.find("No update server is set up"), std::string::npos);
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
