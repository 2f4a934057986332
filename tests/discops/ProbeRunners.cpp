#include "tests/discops/ProbeRunners.h"

#include <gtest/gtest.h>

#include "platform/registry/Registry.h"
#include "tests/support/TestEnv.h"

namespace probetest {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

int RunImportProbe(int drive, const std::string& folder, std::vector<std::string> args,
                   std::vector<std::string>* lines, std::string* err) {
  args.insert(args.begin(),
              {testenv::BuiltProgram("tools/import-probe"), "--drive", std::to_string(drive), "--folder", folder});
  std::string out;
  const int status = testenv::Run(args, &out, 120000, err);
  *lines = Lines(out);
  return status;
}

std::string ImportedPath(const std::string& line, int track) {
  const std::string head = std::to_string(track) + " IMPORTED ";
  EXPECT_EQ(line.rfind(head, 0), 0u) << line;
  return line.size() > head.size() ? line.substr(head.size()) : std::string();
}

int RunPlayProbe(const std::string& typeAndPath, const std::string& snap, std::string* out) {
  // The probe's viewer window opens on the X server that the window tests share; at the default
  // place it would lie over the lyrics screen of a program that a window test is looking at.
  platform::reg::SetProfileKey("Brelvane", "Melodane");
  const int left = 0, top = 1080 - 320;
  for (const auto& [entry, value] : {std::pair<const char*, int>{"PlayWndLeftPos", left}, {"PlayWndTopPos", top},
                                     {"PlayWndRightPos", left + 360}, {"PlayWndBottomPos", top + 280}})
    EXPECT_TRUE(platform::reg::WriteProfileInt("Default", entry, value));
  std::vector<std::string> args = {testenv::BuiltProgram("tools/play-probe")};
  if (!snap.empty()) args.insert(args.end(), {"--snap", "1.0:" + snap});
  args.push_back(typeAndPath);
  return testenv::Run(args, out, 90000);
}

}  // namespace probetest
