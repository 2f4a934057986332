#pragma once

// The layers of a source tree held against what its build really reads and links.
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "BuildGraph.h"

namespace layers {

struct LayerOrder {
  // Top folders of the tree, lowest first. Targets declared at the top of the tree (the program
  // and its window library) stand above them all; folders not named (tests, tools) are not held.
  std::vector<std::string> folders;
  // Sub-folders of a folder, lowest first; files beside them in the folder are not ordered.
  std::map<std::string, std::vector<std::string>> subFolders;
  // Where Qt may be read, by the path from the top of the tree.
  std::function<bool(const std::string&)> isWindowCode;
};

struct Violation {
  std::string from;  // a source, a header or a target
  std::string to;    // what it reads or is built on
  std::string why;
  bool operator<(const Violation& o) const {
    return std::tie(from, to, why) < std::tie(o.from, o.to, o.why);
  }
  bool operator==(const Violation& o) const { return from == o.from && to == o.to && why == o.why; }
};

inline constexpr const char* kReadsUp = "reads a layer above it or beside it";
inline constexpr const char* kReadsQt = "reads Qt outside window code";
inline constexpr const char* kBuiltOnUp = "is built on a target above it or beside it";
inline constexpr const char* kNotCompiled = "has no record of what it read: build the program first";

// Every source of the tree the build compiles, every header it read (with the include that
// brought in each file, found as the compiler finds it) and every target, against the order.
std::vector<Violation> CheckLayers(const BuildGraph& graph, const std::filesystem::path& sourceDir,
                                   const LayerOrder& order);

std::string Describe(const std::vector<Violation>& violations);

}  // namespace layers
