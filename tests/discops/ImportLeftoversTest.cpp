// The note of an import's files: the files of an import that is still running, in another
// process, stay; once that process is killed, the next import's clean-up takes them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "discops/import/ImportLeftovers.h"
#include "platform/fs/Fs.h"
#include "shell/SettingsStore.h"
#include "shell/Startup.h"
#include "tests/support/TestEnv.h"

namespace {

testenv::Registrar reset([] { CSettingsStore::ResetForTests(); });

TEST(ImportLeftovers, TheFilesOfAnImportStillRunningElsewhereStayUntilItIsKilled) {
  GetSettings()->SetDataFolder(startup::PrepareDataFolder());
  const std::string rip = testenv::CaseDir() + "Song.zip.rip", part = testenv::CaseDir() + "Song.mp3.part";
  ASSERT_TRUE(platform::fs::WriteFileAtomically(rip, "rip"));
  ASSERT_TRUE(platform::fs::WriteFileAtomically(part, "part"));

  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t importer = fork();
  ASSERT_GE(importer, 0);
  if (importer == 0) {
    // The other process notes its track and goes on importing until it is killed.
    importleftovers::Note({rip, part});
    (void)!write(ready[1], "x", 1);
    pause();
    _exit(0);
  }
  close(ready[1]);
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  close(ready[0]);

  EXPECT_EQ(importleftovers::RemoveLeftovers(), 0);
  EXPECT_TRUE(platform::fs::FileExists(rip));
  EXPECT_TRUE(platform::fs::FileExists(part));

  kill(importer, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(importer, &status, 0), importer);
  EXPECT_EQ(importleftovers::RemoveLeftovers(), 2);
  EXPECT_FALSE(platform::fs::FileExists(rip));
  EXPECT_FALSE(platform::fs::FileExists(part));
  EXPECT_TRUE(platform::fs::ListFolder(GetSettings()->GetDataFolder()).empty()) << "the note went too";
}

}  // namespace
