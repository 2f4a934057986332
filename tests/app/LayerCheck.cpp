#include "LayerCheck.h"

#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <unordered_map>

namespace fs = std::filesystem;

namespace layers {

namespace {

struct Place {
  int rank = -1;     // of the top folder
  int subRank = -1;  // of the sub-folder, -1 when it is not ordered
};

struct Include {
  bool angled;
  std::string name;
};

class Checker {
 public:
  Checker(const BuildGraph& graph, const fs::path& sourceDir, const LayerOrder& order)
      : graph_(graph),
        sourceRoot_(sourceDir.lexically_normal().string() + "/"),
        buildRoot_(graph.buildDir.lexically_normal().string() + "/"),
        generatedRoot_((graph.buildDir / "generated").lexically_normal().string() + "/"),
        order_(order) {}

  std::vector<Violation> Run() {
    for (const CompiledUnit& unit : graph_.units) CheckUnit(unit);
    CheckTargets();
    return {found_.begin(), found_.end()};
  }

 private:
  struct File {
    std::string treePath;  // from the top of the tree; empty for a file outside it
    std::optional<Place> place;
    bool qt = false;
    bool mayUseQt = false;
  };

  // Files the build generates under generated/ count as files of the folder they are generated
  // for; the rest of the build folder is outside the tree.
  std::string TreePath(const std::string& file) const {
    if (file.rfind(generatedRoot_, 0) == 0) return file.substr(generatedRoot_.size());
    if (file.rfind(buildRoot_, 0) == 0) return {};
    if (file.rfind(sourceRoot_, 0) == 0) return file.substr(sourceRoot_.size());
    return {};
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
    const auto subs = order_.subFolders.find(top);
    if (subs != order_.subFolders.end() && ++it != p.end() && std::next(it) != p.end()) {
      for (size_t i = 0; i < subs->second.size(); ++i)
        if (subs->second[i] == it->string()) place.subRank = static_cast<int>(i);
    }
    return place;
  }

  // Qt's headers of either spelling lie in the module folders under its include root
  // (.../qt6/QtWidgets/qwidget.h, .../qt6/QtWidgets/QWidget).
  static bool IsQtHeader(const std::string& file) {
    for (const char* root : {"/qt6/Qt", "/qt5/Qt", "/qt/Qt"})
      if (file.find(root) != std::string::npos) return true;
    return false;
  }

  const File& Look(const std::string& file) {
    auto [it, fresh] = files_.try_emplace(file);
    if (fresh) {
      File& f = it->second;
      f.treePath = TreePath(file);
      f.place = PlaceOf(f.treePath);
      f.qt = IsQtHeader(file);
      f.mayUseQt = f.treePath.empty() || order_.isWindowCode(f.treePath);
    }
    return it->second;
  }

  static bool Below(const Place& reader, const Place& read) {
    if (reader.rank != read.rank) return read.rank < reader.rank;
    if (reader.subRank < 0 || read.subRank < 0 || reader.subRank == read.subRank) return true;
    return read.subRank < reader.subRank;
  }

  void Report(std::string from, std::string to, const char* why) { found_.insert({std::move(from), std::move(to), why}); }

  const std::vector<Include>& IncludesOf(const std::string& file) {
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

  // The file an include names, searched for as the compiler searches: the includer's folder for
  // a quoted name, then -iquote, -I and -isystem in order. Empty when no folder holds it.
  const std::string& FirstFound(const CompiledUnit& unit, int searchPath, const std::string& includer,
                                const Include& inc) {
    std::string key = std::to_string(searchPath) + (inc.angled ? "<" : "\"" + includer) + "\n" + inc.name;
    auto [it, fresh] = foundFiles_.try_emplace(std::move(key));
    if (fresh) {
      std::vector<fs::path> dirs;
      if (!inc.angled) {
        dirs.push_back(fs::path(includer).parent_path());
        dirs.insert(dirs.end(), unit.quoteDirs.begin(), unit.quoteDirs.end());
      }
      dirs.insert(dirs.end(), unit.includeDirs.begin(), unit.includeDirs.end());
      for (const fs::path& dir : dirs) {
        const fs::path candidate = (dir / inc.name).lexically_normal();
        if (fs::is_regular_file(candidate)) {
          it->second = candidate.string();
          break;
        }
      }
    }
    return it->second;
  }

  void CheckUnit(const CompiledUnit& unit) {
    const auto target = graph_.targetFolder.find(unit.target);
    if (target == graph_.targetFolder.end() || !TargetPlace(target->second)) return;  // a test or a tool
    const File source = Look(unit.source.lexically_normal().string());
    if (!source.place) return;
    if (unit.reads.empty()) {
      Report(source.treePath, "", kNotCompiled);
      return;
    }
    const int searchPath = searchPaths_.try_emplace({unit.quoteDirs, unit.includeDirs}, searchPaths_.size()).first->second;
    std::string firstQt;
    for (const std::string& read : unit.reads) {
      const File& file = Look(read);
      if (file.qt && (firstQt.empty() || read < firstQt)) firstQt = read;
      if (!file.place) continue;
      if (!Below(*source.place, *file.place)) Report(source.treePath, file.treePath, kReadsUp);
      // A header answers for its own includes too, whoever includes it; the includes that name
      // Qt are named.
      CheckIncludes(unit, searchPath, read, file);
    }
    // Qt read however it came in (a macro include, a header outside the tree).
    if (!source.mayUseQt && !firstQt.empty()) Report(source.treePath, firstQt, kReadsQt);
  }

  void CheckIncludes(const CompiledUnit& unit, int searchPath, const std::string& header, const File& headerFile) {
    for (const Include& inc : IncludesOf(header)) {
      const std::string& found = FirstFound(unit, searchPath, header, inc);
      if (found.empty() || !unit.reads.count(found)) continue;  // an include the compiler skipped
      const File& file = Look(found);
      if (!headerFile.mayUseQt && file.qt) Report(headerFile.treePath, found, kReadsQt);
      if (file.place && !Below(*headerFile.place, *file.place)) Report(headerFile.treePath, file.treePath, kReadsUp);
    }
  }

  // Targets declared at the top of the tree stand above every folder.
  std::optional<Place> TargetPlace(const std::string& folder) const {
    if (folder.empty()) return Place{static_cast<int>(order_.folders.size()), -1};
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
        // Targets of one folder stand together; a sub-folder's target is a target of its folder.
        // A program target built on a test or a tool reaches up as well.
        if (!needPlace || needPlace->rank > place->rank) Report(target, need, kBuiltOnUp);
      }
    }
  }

  const BuildGraph& graph_;
  const std::string sourceRoot_, buildRoot_, generatedRoot_;
  const LayerOrder& order_;
  std::set<Violation> found_;
  std::unordered_map<std::string, File> files_;
  std::unordered_map<std::string, std::vector<Include>> includes_;
  std::unordered_map<std::string, std::string> foundFiles_;
  std::map<std::pair<std::vector<fs::path>, std::vector<fs::path>>, int> searchPaths_;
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
