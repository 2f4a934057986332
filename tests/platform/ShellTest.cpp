// Opening addresses and files with the desktop's handler, and starting programs without a shell.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "platform/fs/Fs.h"
#include "platform/shell/Shell.h"
#include "platform/sync/Event.h"
#include "tests/support/TestEnv.h"

namespace shell = platform::shell;

namespace {

// rel is appended to the case folder by plain concatenation, with no separator added; the default
// gives the folder itself.
std::string Case(const std::string& rel = "") { return testenv::CaseDir() + rel; }

// A stand-in for xdg-open: writes each argument it got, NUL-terminated, to args.out.
std::string MakeRecorder() {
  // The script writes next to its own path ($0), which is the case folder, so RecordedArgs finds
  // the output there without being told where the script ran.
  std::string script = Case("opener.sh");
  // Each argument ends with a NUL, so arguments holding spaces or newlines stay apart; the list
  // goes to args.tmp first and is renamed to args.out only when complete, so a poll never reads
  // half a list.
  std::ofstream(script) << "#!/bin/sh\n"
                           "out=\"$(dirname \"$0\")/args\"\n"
                           "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$out.tmp\"\n"
                           "mv \"$out.tmp\" \"$out.out\"\n";
  // Without the execute bits the opener could not be started and every allowed case would time
  // out.
  chmod(script.c_str(), 0755);
  return script;
}

// The arguments the recorder got, once it has run (nullopt when it did not within the time).
std::optional<std::vector<std::string>> RecordedArgs(int timeoutMs = 5000) {
  std::optional<std::string> text;
  // The read happens inside the predicate, so text keeps the contents of the read that ended the
  // wait.
  if (!testenv::WaitUntil([&] { return (text = platform::fs::ReadWholeFile(Case("args.out"))).has_value(); },
                          timeoutMs, 10))
    return std::nullopt;
  std::vector<std::string> args;
  size_t start = 0, nul;
  // Splits at each NUL: "a b\0--x\0" gives {"a b", "--x"}; a run with no arguments leaves an empty
  // file and so an empty list, not nullopt.
  while ((nul = text->find('\0', start)) != std::string::npos) {
    args.push_back(text->substr(start, nul - start));
    start = nul + 1;
  }
  // Removing the output lets the next call in the same test wait for a new run instead of reading
  // this one again.
  unlink(Case("args.out").c_str());
  return args;
}

class Shell : public ::testing::Test {
 protected:
  void SetUp() override { shell::SetOpenerForTests(MakeRecorder()); }
  // Puts the real opener name back so tests outside this fixture are not left with the recorder.
  void TearDown() override { shell::SetOpenerForTests("xdg-open"); }
};

TEST_F(Shell, OnlyWebAndMailAddressesAreOpened) {
  const std::pair<const char*, bool> urls[] = {
      {"http://www.example.com/", true},
      {"https://example.com/path?q=1", true},
      {"HTTPS://EXAMPLE.COM/", true},
      {"mailto:support@example.com", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"ftp://example.com/", false},
      {"smb://server/share", false},
      {"/usr/bin/xterm", false},
      {"-e http://example.com/", false},
      {" http://example.com/", false},
      {"http:", false},
      {"httpx://example.com/", false},
      {"", false},
  };
  for (const auto& [url, allowed] : urls) {
    EXPECT_EQ(shell::IsOpenableUrl(url), allowed) << url;
    EXPECT_EQ(shell::OpenUrl(url), allowed) << url;
    // A refused address must never produce output, so a short wait is enough; allowed ones get
    // time for the recorder process to start and finish.
    auto got = RecordedArgs(allowed ? 5000 : 100);
    if (allowed) {
      ASSERT_TRUE(got) << url;
      EXPECT_EQ(*got, std::vector<std::string>{url});
    } else {
      EXPECT_FALSE(got) << url << " reached the opener";
    }
  }
}

TEST_F(Shell, HostileAddressReachesTheOpenerAsOneArgument) {
  const std::string marker = Case("pwned");
  // Quotes, semicolons, backquotes, $( ), redirections and a newline: any shell reading this
  // string would run touch and create the marker.
  const std::string url = "https://example.com/a b;touch " + marker + ";'x'\"y\"`touch " + marker +
                          "`$(touch " + marker + ")&|>" + marker + "\n--help";
  ASSERT_TRUE(shell::OpenUrl(url));
  auto got = RecordedArgs();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::vector<std::string>{url});
  // The marker's absence shows no shell read the address; the equality above shows it arrived
  // whole, trailing --help included.
  EXPECT_FALSE(platform::fs::FileExists(marker));
}

TEST_F(Shell, PathsAreOneArgumentAndNeverAnOption) {
  const std::string odd = Case("My Songs; rm -rf $HOME 'x'");
  std::filesystem::create_directories(odd);
  ASSERT_TRUE(shell::OpenPath(odd));
  auto got = RecordedArgs();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::vector<std::string>{odd});

  // A path starting with '-' would read as an option, so OpenPath prefixes it with ./, as the two
  // checks below require.
  ASSERT_TRUE(shell::OpenPath("--help"));
  got = RecordedArgs();
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 1u);
  EXPECT_NE((*got)[0].front(), '-');
  EXPECT_EQ((*got)[0], "./--help");
  EXPECT_FALSE(shell::OpenPath(""));
}

// The caller learns whether a browser was started: the opener's status tells, and an address that
// is not opened is answered at once.
TEST(OpenUrlWithAnswer, TellsWhetherTheBrowserStarted) {
  // Exit status 0 must be reported as opened (1) and any other, here 3, as not (0); opened starts
  // at -1 so a callback that never ran is told apart.
  for (int status : {0, 3}) {
    SCOPED_TRACE(status);
    const std::string script = Case("opener-" + std::to_string(status) + ".sh");
    std::ofstream(script) << "#!/bin/sh\nexit " << status << "\n";
    chmod(script.c_str(), 0755);
    shell::SetOpenerForTests(script);
    // Manual reset keeps the signal even if the callback runs before Wait is reached.
    platform::Event answered(platform::Event::Reset::Manual);
    std::atomic<int> opened{-1};
    shell::OpenUrl("https://example.com/", [&](bool ok) {
      opened = ok;
      answered.Set();
    });
    ASSERT_TRUE(answered.Wait(5000));
    EXPECT_EQ(opened, status == 0 ? 1 : 0);
  }
  // These callbacks set plain bools that are checked right after OpenUrl returns, so the checks
  // pass only if the answer is given before OpenUrl returns.
  shell::SetOpenerForTests(Case("no-such-opener"));
  bool told = false, ok = true;
  shell::OpenUrl("https://example.com/", [&](bool o) { told = true; ok = o; });
  EXPECT_TRUE(told) << "an opener that cannot be started is answered at once";
  EXPECT_FALSE(ok);
  told = false;
  ok = true;
  shell::OpenUrl("file:///etc/passwd", [&](bool o) { told = true; ok = o; });
  EXPECT_TRUE(told);
  EXPECT_FALSE(ok);
  // This test is not under the fixture, so it restores the opener itself.
  shell::SetOpenerForTests("xdg-open");
}

TEST(RunAndWait, GivesTheExitStatus) {
  EXPECT_EQ(shell::RunAndWait("sh", {"-c", "exit 0"}, "", 10000), 0);
  EXPECT_EQ(shell::RunAndWait("sh", {"-c", "exit 3"}, "", 10000), 3);
  // -1 as the time limit is accepted and still yields the status; 255 is the highest exit status.
  EXPECT_EQ(shell::RunAndWait("/bin/sh", {"-c", "exit 255"}, "", -1), 255);
  // kill -9 $$ kills the shell itself; a death by signal has no exit status and comes back as -1,
  // like a program that cannot be started.
  EXPECT_EQ(shell::RunAndWait("sh", {"-c", "kill -9 $$"}, "", 10000), -1) << "killed is no status";
  EXPECT_EQ(shell::RunAndWait("no-such-program-here", {}, "", 10000), -1);
  EXPECT_EQ(shell::RunAndWait(Case("missing"), {}, "", 10000), -1);
  EXPECT_FALSE(shell::Spawn("no-such-program-here", {}));
}

TEST(RunAndWait, ArgumentsAndFolderReachTheProgramAsGiven) {
  std::string folder = Case("work dir");
  std::filesystem::create_directories(folder);
  const std::string hostile = "a b;c'd\"e $(touch pwned) `touch pwned`";
  // With sh -c, the word after the script becomes $0 and the two copies of hostile become $1 and
  // $2; the script succeeds only if both arrived unsplit and equal and there are exactly two, then
  // writes pwd into the working folder.
  EXPECT_EQ(shell::RunAndWait("sh", {"-c", "[ \"$1\" = \"$2\" ] && [ $# -eq 2 ] && pwd > where", "sh", hostile,
                                     hostile}, folder, 10000), 0);
  EXPECT_EQ(platform::fs::ReadWholeFile(folder + "/where"), folder + "\n");
  // No pwned file means neither the $( ) nor the backquotes in the argument ran.
  EXPECT_FALSE(platform::fs::FileExists(folder + "/pwned"));
  // A working folder that does not exist makes the run fail with -1 instead of running elsewhere.
  EXPECT_EQ(shell::RunAndWait("true", {}, Case("no such folder"), 10000), -1);
}

TEST(RunAndWait, KillsAProgramThatRunsTooLong) {
  std::string pidFile = Case("pid");
  auto start = std::chrono::steady_clock::now();
  // The shell writes its pid to the file named by $0, then exec makes sleep keep that pid, so the
  // pid read below is the process the 500 ms limit must end.
  EXPECT_EQ(shell::RunAndWait("sh", {"-c", "echo $$ > \"$0\"; exec sleep 30", pidFile}, "", 500), -1);
  auto took = std::chrono::steady_clock::now() - start;
  // At least the limit, with 10 ms slack, and far less than the 30 s sleep.
  EXPECT_GE(took, std::chrono::milliseconds(490));
  EXPECT_LT(took, std::chrono::seconds(10));
  auto text = platform::fs::ReadWholeFile(pidFile);
  ASSERT_TRUE(text);
  pid_t pid = static_cast<pid_t>(std::stol(*text));
  ASSERT_GT(pid, 0);
  // kill with signal 0 still succeeds on an unreaped zombie, so failure here shows the process was
  // both killed and reaped.
  EXPECT_NE(kill(pid, 0), 0) << "the program is gone and reaped";
}

TEST(Spawn, StartsWithoutWaiting) {
  std::string done = Case("done");
  auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(shell::Spawn("sh", {"-c", "sleep 0.3; : > \"$0\"", done}));
  // Spawn must return well before the script's 0.3 s sleep ends.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  EXPECT_FALSE(platform::fs::FileExists(done));
  // Polls up to 500 × 10 ms = 5 s for the script to finish.
  for (int i = 0; i < 500 && !platform::fs::FileExists(done); ++i) platform::SleepMs(10);
  EXPECT_TRUE(platform::fs::FileExists(done));
}

}  // namespace
