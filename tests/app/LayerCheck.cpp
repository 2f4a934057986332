#include "LayerCheck.h"

#include <fstream>
#include <optional>
#include <regex>
#include <set>

namespace fs = std::filesystem;

namespace layers {

namespace {

struct Place {
  int rank = -1;     // of the top folder
  int subRank = -1;  // of the sub-folder, -1 when it is not ordered
  std::string folder;
};

struct Include {
  bool angled;
  std::string name;
};

class Checker {
 public:
  Checker(const BuildGraph& graph, const fs::path& sourceDir, const LayerOrder& order)
      : graph_(graph), sourceDir_(sourceDir.lexically_normal()), order_(order) {}

  std::vector<Violation> Run() {
    for (const CompiledUnit& unit : graph_.units) CheckUnit(unit);
    CheckTargets();
    return {found_.begin(), found_.end()};
  }

 private:
  // The path from the top of the tree; files the build generates under generated/ count as
  // files of the folder they are generated for. Empty when the file is neither.
  std::string TreePath(const fs::path& file) const {
    for (const fs::path& root : {sourceDir_, graph_.buildDir / "generated"}) {
      const fs::path rel = file.lexically_relative(root);
      if (!rel.empty() && *rel.begin() != ".." && rel.is_relative()) {
        if (root == sourceDir_ && IsInBuildDir(file)) continue;
        return rel.generic_string();
      }
    }
    return {};
  }

  bool IsInBuildDir(const fs::path& file) const {
    const fs::path rel = file.lexically_relative(graph_.buildDir);
    return !rel.empty() && *rel.begin() != "..";
  }

  std::optional<Place> PlaceOf(const std::string& treePath) const {
    if (treePath.empty()) return std::nullopt;
    const fs::path p(treePath);
    auto it = p.begin();
    const std::string top = it->string();
    Place place;
    for (size_t i = 0; i < order_.folders.size(); ++i)
      if (order_.folders[i] == top) place.rank = static_cast<int>(i);
    if (place.rank < 0) return std::nullopt;
    place.folder = top;
    const auto subs = order_.subFolders.find(top);
    if (subs != order_.subFolders.end() && ++it != p.end() && std::next(it) != p.end()) {
      for (size_t i = 0; i < subs->second.size(); ++i)
        if (subs->second[i] == it->string()) {
          place.subRank = static_cast<int>(i);
          place.folder += "/" + it->string();
        }
    }
    return place;
  }

  static bool Below(const Place& reader, const Place& read) {
    if (reader.rank != read.rank) return read.rank < reader.rank;
    if (reader.subRank < 0 || read.subRank < 0 || reader.subRank == read.subRank) return true;
    return read.subRank < reader.subRank;
  }

  static bool IsQtHeader(const fs::path& file) {
    bool afterQtRoot = false;
    for (const fs::path& part : file) {
      const std::string s = part.string();
      if (afterQtRoot && s.size() > 2 && s.rfind("Qt", 0) == 0) return true;
      afterQtRoot = s == "qt6" || s == "qt5" || s == "qt";
    }
    return false;
  }

  void Report(std::string from, std::string to, const char* why) { found_.insert({std::move(from), std::move(to), why}); }

  const std::vector<Include>& IncludesOf(const fs::path& file) {
    auto [it, fresh] = includes_.try_emplace(file);
    if (fresh) {
      static const std::regex directive(R"re(^\s*#\s*include\s*([<"])([^>"]+)[>"])re");
      std::ifstream in(file);
      std::string line;
      std::smatch m;
      while (std::getline(in, line))
        if (line.find("include") != std::string::npos && std::regex_search(line, m, directive))
          it->second.push_back({m[1] == "<", m[2]});
    }
    return it->second;
  }

  bool Exists(const fs::path& file) {
    auto [it, fresh] = exists_.try_emplace(file, false);
    if (fresh) it->second = fs::is_regular_file(file);
    return it->second;
  }

  // The file an include names, searched for as the compiler searches; nothing when the compiler
  // did not read it for this source (an include it skipped).
  std::optional<fs::path> Resolve(const CompiledUnit& unit, const fs::path& includer, const Include& inc) {
    std::vector<fs::path> dirs;
    if (!inc.angled) {
      dirs.push_back(includer.parent_path());
      dirs.insert(dirs.end(), unit.quoteDirs.begin(), unit.quoteDirs.end());
    }
    dirs.insert(dirs.end(), unit.includeDirs.begin(), unit.includeDirs.end());
    for (const fs::path& dir : dirs) {
      const fs::path candidate = (dir / inc.name).lexically_normal();
      if (Exists(candidate)) {
        if (unit.reads.count(candidate)) return candidate;
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  void CheckUnit(const CompiledUnit& unit) {
    const auto target = graph_.targetFolder.find(unit.target);
    if (target == graph_.targetFolder.end() || !TargetPlace(target->second)) return;  // a test or a tool
    const std::string sourcePath = TreePath(unit.source);
    const auto sourcePlace = PlaceOf(sourcePath);
    if (!sourcePlace) return;
    if (unit.reads.empty()) {
      Report(sourcePath, "", kNotCompiled);
      return;
    }
    const bool sourceMayUseQt = order_.isWindowCode(sourcePath);
    for (const fs::path& read : unit.reads) {
      if (!sourceMayUseQt && IsQtHeader(read)) Report(sourcePath, read.string(), kReadsQt);
      const std::string readPath = TreePath(read);
      const auto readPlace = PlaceOf(readPath);
      if (readPlace && !Below(*sourcePlace, *readPlace)) Report(sourcePath, readPath, kReadsUp);
      // A header answers for its own includes too, whoever includes it.
      if (readPlace && read != unit.source) CheckHeader(unit, read, readPath, *readPlace);
    }
  }

  void CheckHeader(const CompiledUnit& unit, const fs::path& header, const std::string& headerPath,
                   const Place& headerPlace) {
    const bool mayUseQt = order_.isWindowCode(headerPath);
    for (const Include& inc : IncludesOf(header)) {
      const auto found = Resolve(unit, header, inc);
      if (!found) continue;
      if (!mayUseQt && IsQtHeader(*found)) Report(headerPath, found->string(), kReadsQt);
      const std::string foundPath = TreePath(*found);
      const auto foundPlace = PlaceOf(foundPath);
      if (foundPlace && !Below(headerPlace, *foundPlace)) Report(headerPath, foundPath, kReadsUp);
    }
  }

  // Targets declared at the top of the tree stand above every folder.
  std::optional<Place> TargetPlace(const std::string& folder) const {
    if (folder.empty()) return Place{static_cast<int>(order_.folders.size()), -1, ""};
    return PlaceOf(folder + "/CMakeLists.txt");
  }

  void CheckTargets() {
    for (const auto& [target, needs] : graph_.targetNeeds) {
      const auto folder = graph_.targetFolder.find(target);
      if (folder == graph_.targetFolder.end()) continue;
      const auto place = TargetPlace(folder->second);
      if (!place) continue;
      for (const std::string& need : needs) {
        const auto needFolder = graph_.targetFolder.find(need);
        if (needFolder == graph_.targetFolder.end()) continue;
        const auto needPlace = TargetPlace(needFolder->second);
        if (!needPlace) {
          Report(target, need, kBuiltOnUp);  // a program target built on a test or a tool
          continue;
        }
        // Targets of one folder stand together; a sub-folder's target is a target of its folder.
        if (needPlace->rank == place->rank) continue;
        if (needPlace->rank > place->rank) Report(target, need, kBuiltOnUp);
      }
    }
  }

  const BuildGraph& graph_;
  const fs::path sourceDir_;
  const LayerOrder& order_;
  std::set<Violation> found_;
  std::map<fs::path, std::vector<Include>> includes_;
  std::map<fs::path, bool> exists_;
};

}  // namespace

std::vector<Violation> CheckLayers(const BuildGraph& graph, const fs::path& sourceDir, const LayerOrder& order) {
  return Checker(graph, sourceDir, order).Run();
}

std::string Describe(const std::vector<Violation>& violations) {
  std::string text;
  for (const Violation& v : violations) text += "\n  " + v.from + " " + v.why + (v.to.empty() ? "" : ": " + v.to);
  return text;
}

}  // namespace layers
