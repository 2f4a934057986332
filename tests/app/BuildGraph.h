#pragma once

// What a Ninja build folder says the compiler and the linker were given: each compiled source
// with its include folders and every file the compiler read for it (ninja's record of the
// compiler's dependency files), and which targets each target is built on.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

namespace layers {

struct CompiledUnit {
  std::filesystem::path source;
  std::string target;
  std::vector<std::filesystem::path> quoteDirs;    // -iquote
  std::vector<std::filesystem::path> includeDirs;  // -I, then -isystem, in the compiler's order
  // Every file the compiler read, as absolute normal paths; empty when this source was never
  // compiled in the folder.
  std::unordered_set<std::string> reads;
};

struct BuildGraph {
  std::filesystem::path buildDir;
  std::vector<CompiledUnit> units;
  // A target's CMakeLists folder in the build folder ("" for the top one).
  std::map<std::string, std::string> targetFolder;
  // Every target each target needs built first, directly or through others: what it links and
  // what it is made to depend on.
  std::map<std::string, std::set<std::string>> targetNeeds;
};

// Reads compile_commands.json, build.ninja and `ninja -t deps` of a configured Ninja build.
// Returns false with *error set when one of them cannot be read.
bool ReadNinjaBuild(const std::filesystem::path& buildDir, const std::string& ninja, BuildGraph* graph,
                    std::string* error);

// Words of a shell command line as the shell splits them (quotes and backslashes).
std::vector<std::string> SplitCommandLine(const std::string& command);

}  // namespace layers
