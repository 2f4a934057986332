#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform::shell {

// Opens a file or folder with the desktop's handler (xdg-open). The target is one argument of
// the handler, never part of a command line.
bool OpenPath(const std::string& path);
// The same, then done(true) when the handler ended well, done(false) when it could not be started
// or failed (no program can open the path). done runs on a thread of its own, or at once on this
// one when nothing could be started.
void OpenPath(const std::string& path, std::function<void(bool opened)> done);
// Opens a web or mail address in the user's browser; only http, https and mailto are opened.
bool OpenUrl(const std::string& url);
// The same, then done(true) when the browser was started, done(false) when none could be (the
// handler failed or could not be started, or the address is not one that is opened). done runs
// as OpenPath's does.
void OpenUrl(const std::string& url, std::function<void(bool opened)> done);
bool IsOpenableUrl(const std::string& url);
// Starts a program with these arguments in workingFolder (empty: the current one) without a
// shell and without waiting. False when it could not be started.
bool Spawn(const std::string& program, const std::vector<std::string>& args,
           const std::string& workingFolder = {});
// Starts a program and waits up to timeoutMs for it (negative: no limit). Gives its exit status,
// or -1 when it could not be started, did not finish in time (it is then killed), or was killed.
int RunAndWait(const std::string& program, const std::vector<std::string>& args,
               const std::string& workingFolder, int timeoutMs);

// The program used by OpenPath and OpenUrl; tests point it elsewhere.
void SetOpenerForTests(const std::string& program);

}  // namespace platform::shell
