// The folders of the program stand in layers: a folder includes from the folders below it and
// never from one above, and every window lives where a window belongs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Lowest first. Folders of one rank do not include each other.
const std::map<std::string, int> kRank = {
    {"platform", 0}, {"resources", 1}, {"zav", 1},     {"pfc", 1},     {"shell", 2},
    {"playback", 3}, {"drives", 4},    {"library", 5}, {"discops", 6}, {"app", 7},
};

struct Include {
  std::string file;
  int line;
  std::string target;
};

std::vector<Include> ProgramIncludes() {
  const std::regex quoted(R"re(^\s*#\s*include\s+"([^"]+)")re");
  std::vector<Include> out;
  for (const auto& [folder, rank] : kRank) {
    const fs::path root = fs::path(MELODANE_SOURCE_DIR) / folder;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      std::ifstream in(entry.path());
      std::string text;
      int n = 0;
      while (std::getline(in, text)) {
        ++n;
        if (text.find('#') == std::string::npos) continue;
        std::smatch m;
        if (std::regex_search(text, m, quoted))
          out.push_back({fs::relative(entry.path(), MELODANE_SOURCE_DIR).string(), n, m[1].str()});
      }
    }
  }
  return out;
}

std::string TopFolder(const std::string& path) { return path.substr(0, path.find('/')); }

TEST(Layers, EveryIncludePointsDown) {
  const auto includes = ProgramIncludes();
  ASSERT_GT(includes.size(), 500u) << "the sources were not found under " << MELODANE_SOURCE_DIR;
  std::string upward;
  for (const Include& inc : includes) {
    const std::string from = TopFolder(inc.file), to = TopFolder(inc.target);
    if (inc.target.find('/') == std::string::npos || from == to) continue;  // beside itself
    const auto target = kRank.find(to);
    if (target == kRank.end()) continue;  // generated headers
    if (target->second >= kRank.at(from))
      upward += "\n  " + inc.file + ":" + std::to_string(inc.line) + " includes " + inc.target;
  }
  EXPECT_TRUE(upward.empty()) << "includes that point up or sideways:" << upward;
}

// Qt's headers only in window code: a ui/ folder of a subsystem, the common controls, the program
// itself and the program's resources (images, control names).
TEST(Layers, WindowsLiveInWindowFolders) {
  const std::regex qt(R"re(^\s*#\s*include\s+<Q)re");
  std::string misplaced;
  for (const auto& [folder, rank] : kRank) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(MELODANE_SOURCE_DIR) / folder)) {
      if (!entry.is_regular_file()) continue;
      const std::string rel = fs::relative(entry.path(), MELODANE_SOURCE_DIR).string();
      const bool windowPlace = rel.find("/ui/") != std::string::npos || rel.rfind("shell/controls/", 0) == 0 ||
                               rel.rfind("app/", 0) == 0 || rel.rfind("resources/", 0) == 0;
      if (windowPlace) continue;
      std::ifstream in(entry.path());
      std::string text;
      while (std::getline(in, text))
        if (text.find("<Q") != std::string::npos && std::regex_search(text, qt)) {
          misplaced += "\n  " + rel;
          break;
        }
    }
  }
  EXPECT_TRUE(misplaced.empty()) << "window code outside the window folders:" << misplaced;
}

}  // namespace
