/*
 * Builds a BuildGraph from a configured Ninja build folder in three passes that must run in this
 * order. First, each compile_commands.json entry whose -o object lies under
 * CMakeFiles/<target>.dir becomes a CompiledUnit, and unitOfObject records which unit each object
 * belongs to. Next, build.ninja's order-dependency edges give each target's needs, which are then
 * closed over the targets they name. Last, `ninja -t deps` lists the files read for each object,
 * and those paths are added to the matching unit. graph->buildDir is set first because paths are
 * made relative to it or resolved against it.
 */
#include "BuildGraph.h"

#include <QByteArray>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <unordered_map>

namespace fs = std::filesystem;

namespace layers {

namespace {

// lexically_normal folds "." and ".." without touching the disk, so one file always gets one
// spelling; the map keys and the reads sets depend on that.
fs::path Absolute(const fs::path& base, const std::string& p) {
  const fs::path path(p);
  return (path.is_absolute() ? path : base / path).lexically_normal();
}

// "drives/CMakeFiles/melodane_drives.dir/DriveLayer.cpp.o" is an object of melodane_drives,
// declared in drives/.
bool TargetOfObject(const fs::path& object, std::string* target, std::string* folder) {
  // dir gathers the components before CMakeFiles: "drives/CMakeFiles/melodane_drives.dir/x.o"
  // gives folder "drives" and target "melodane_drives", and an object directly under the top
  // CMakeFiles gives folder "".
  fs::path dir;
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (*it == "CMakeFiles") {
      // A path that ends at CMakeFiles names no target folder.
      if (++it == object.end()) return false;
      const std::string name = it->string();
      // A name of "x.dir" or longer is needed; ".dir" alone is rejected because it would give an
      // empty target.
      if (name.size() < 5 || name.compare(name.size() - 4, 4, ".dir") != 0) return false;
      *target = name.substr(0, name.size() - 4);
      *folder = dir.generic_string();
      return true;
    }
    dir /= *it;
  }
  return false;
}

bool RunAndRead(const std::string& command, std::string* out) {
  // The unique_ptr closes the pipe on the early returns; release() hands it to the final pclose,
  // so its exit status can be read and the pipe is not closed twice.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out->append(buffer, n);
  // True only when the command exits with status zero; the output read so far stays in *out either
  // way.
  return pclose(pipe.release()) == 0;
}

std::string Quoted(const std::string& word) {
  std::string q = "'";
  // Each embedded single quote becomes '\'' (close, escaped quote, reopen), so a'b becomes
  // 'a'\''b' for sh.
  for (char c : word) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// The phony edges CMake writes for a target's objects list, as order-only inputs, the same
// edges of every target it needs.
void ReadTargetNeeds(const std::string& buildNinja, BuildGraph* graph) {
  const std::string kPrefix = "cmake_object_order_depends_target_";
  std::istringstream in(buildNinja);
  std::string line, logical;
  while (std::getline(in, line)) {
    // Ninja continues a statement with a trailing '$'; the pieces are joined into one logical line
    // before it is parsed.
    if (!line.empty() && line.back() == '$') {  // a statement continued on the next line
      logical += line.substr(0, line.size() - 1);
      continue;
    }
    logical += line;
    if (logical.rfind("build " + kPrefix, 0) == 0) {
      // substr(6) drops "build ", leaving the outputs, the ':' and then the inputs.
      std::istringstream words(logical.substr(6));
      std::string word;
      words >> word;
      // The first word is "<prefix>X:", so both the prefix and the closing ':' are cut, leaving X.
      const std::string target = word.substr(kPrefix.size(), word.size() - kPrefix.size() - 1);  // drop ':'
      // operator[] creates the entry even when no input matches, so every target with such an edge
      // appears in targetNeeds.
      auto& needs = graph->targetNeeds[target];
      // The other inputs (object files, "||") are skipped; only words with the same prefix name a
      // needed target.
      while (words >> word)
        if (word.rfind(kPrefix, 0) == 0) needs.insert(word.substr(kPrefix.size()));
    }
    logical.clear();
  }
}

}  // namespace

std::vector<std::string> SplitCommandLine(const std::string& command) {
  std::vector<std::string> words;
  std::string word;
  bool inWord = false;
  // Outside quotes, whitespace ends a word. Inside single quotes everything is literal. Inside
  // double quotes a backslash takes the next character. A bare backslash escapes one character,
  // and a trailing lone backslash is kept as it is. An unclosed quote runs to the end.
  for (size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (c == ' ' || c == '\t' || c == '\n') {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else if (c == '\'') {
      // inWord is set before the quote is read, so an empty '' or "" still yields an empty word.
      inWord = true;
      while (++i < command.size() && command[i] != '\'') word += command[i];
    } else if (c == '"') {
      inWord = true;
      while (++i < command.size() && command[i] != '"') {
        if (command[i] == '\\' && i + 1 < command.size()) ++i;
        word += command[i];
      }
    } else if (c == '\\' && i + 1 < command.size()) {
      inWord = true;
      word += command[++i];
    } else {
      inWord = true;
      word += c;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

bool ReadNinjaBuild(const fs::path& buildDir, const std::string& ninja, BuildGraph* graph, std::string* error) {
  graph->buildDir = buildDir.lexically_normal();

  QFile commandsFile(QString::fromStdString((buildDir / "compile_commands.json").string()));
  if (!commandsFile.open(QIODevice::ReadOnly)) {
    *error = "no compile_commands.json in " + buildDir.string();
    return false;
  }
  // fromJson gives a null document on a parse error, so malformed JSON also fails the isArray
  // check.
  const QJsonDocument commands = QJsonDocument::fromJson(commandsFile.readAll());
  if (!commands.isArray()) {
    *error = "compile_commands.json is not a list";
    return false;
  }

  // Indices rather than pointers, because graph->units grows and moves its elements while this
  // loop runs.
  std::map<fs::path, size_t> unitOfObject;
  for (const QJsonValue& value : commands.array()) {
    const QJsonObject entry = value.toObject();
    const fs::path dir = entry["directory"].toString().toStdString();
    CompiledUnit unit;
    unit.source = Absolute(dir, entry["file"].toString().toStdString());
    const std::vector<std::string> words = SplitCommandLine(entry["command"].toString().toStdString());
    fs::path object;
    std::vector<fs::path> systemDirs;
    for (size_t i = 0; i < words.size(); ++i) {
      const std::string& w = words[i];
      // Handles both "-I dir" and "-Idir": when the word is the flag itself, the next word is
      // taken and i is advanced past it so it is not read as a flag.
      auto value = [&](const std::string& flag) -> std::string {
        if (w == flag) return i + 1 < words.size() ? words[++i] : std::string();
        return w.substr(flag.size());
      };
      // Only a separate "-o" is taken; "-ofile" is ignored.
      if (w == "-o") {
        object = Absolute(dir, value("-o"));
      } else if (w.rfind("-iquote", 0) == 0) {
        unit.quoteDirs.push_back(Absolute(dir, value("-iquote")));
      } else if (w.rfind("-isystem", 0) == 0) {
        systemDirs.push_back(Absolute(dir, value("-isystem")));
      } else if (w.rfind("-I", 0) == 0) {
        unit.includeDirs.push_back(Absolute(dir, value("-I")));
      }
    }
    // -isystem folders go after every -I folder, as the compiler searches them, whatever their
    // order on the command line.
    unit.includeDirs.insert(unit.includeDirs.end(), systemDirs.begin(), systemDirs.end());
    std::string folder;
    // Entries with no object, or whose object is outside CMakeFiles/<target>.dir, produce no unit.
    if (object.empty() || !TargetOfObject(object.lexically_relative(graph->buildDir), &unit.target, &folder)) continue;
    graph->targetFolder[unit.target] = folder;
    // The current size is the index the unit gets from the following push_back.
    unitOfObject[object] = graph->units.size();
    graph->units.push_back(std::move(unit));
  }

  std::ifstream buildNinja(buildDir / "build.ninja");
  if (!buildNinja) {
    *error = "no build.ninja in " + buildDir.string();
    return false;
  }
  std::stringstream text;
  text << buildNinja.rdbuf();
  ReadTargetNeeds(text.str(), graph);
  // CMake leaves out of a target's edge what the targets it names already need.
  for (auto& [target, needs] : graph->targetNeeds) {
    std::vector<std::string> open(needs.begin(), needs.end());
    while (!open.empty()) {
      const std::string next = open.back();
      open.pop_back();
      const auto more = graph->targetNeeds.find(next);
      if (more == graph->targetNeeds.end()) continue;
      for (const std::string& m : more->second)
        if (m != target && needs.insert(m).second) open.push_back(m);
    }
  }

  std::string deps;
  // Both the ninja path and the build folder are quoted, so spaces or quotes in them survive the
  // shell.
  if (!RunAndRead(Quoted(ninja) + " -C " + Quoted(buildDir.string()) + " -t deps", &deps)) {
    *error = "`ninja -t deps` failed in " + buildDir.string();
    return false;
  }
  // "OBJECT: #deps N, deps mtime M (VALID)" and then one indented line per file read.
  std::istringstream lines(deps);
  std::string line;
  CompiledUnit* current = nullptr;
  std::unordered_map<std::string, std::string> normal;  // the same headers come in every source
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    if (line[0] != ' ') {
      // current is reset on every header, so the indented lines of an object with no unit (link
      // steps, dropped entries) are ignored.
      const size_t colon = line.find(": #deps");
      current = nullptr;
      if (colon == std::string::npos) continue;
      // The object path from ninja is resolved to the same absolute normal form as the -o keys, so
      // the lookup can match.
      const auto it = unitOfObject.find(Absolute(graph->buildDir, line.substr(0, colon)));
      if (it != unitOfObject.end()) current = &graph->units[it->second];
    } else if (current) {
      const std::string read = line.substr(line.find_first_not_of(' '));
      // normal caches the absolute form of each raw spelling, so a header read by many sources is
      // resolved only once.
      auto [it, fresh] = normal.try_emplace(read);
      if (fresh) it->second = Absolute(graph->buildDir, read).string();
      current->reads.insert(it->second);
    }
  }
  // Success does not imply any units were found; callers check that themselves.
  return true;
}

}  // namespace layers
