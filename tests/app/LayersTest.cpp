// The folders of the program stand in layers: a folder reads from the folders below it and never
// from one above, a target is built only on targets below it, and Qt is read only by window code.
// The check holds what the compiler read and what the build links, not the text of the includes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BuildGraph.h"
#include "LayerCheck.h"

namespace fs = std::filesystem;
using layers::BuildGraph;
using layers::LayerOrder;
using layers::Violation;

namespace {

bool IsWindowCode(const std::string& path) {
  return path.find("/ui/") != std::string::npos || path.rfind("shell/controls/", 0) == 0 || path.rfind("app/", 0) == 0 ||
         path.rfind("resources/", 0) == 0;
}

// The order docs/layout.md draws, lowest first.
LayerOrder ProgramOrder() {
  LayerOrder order;
  order.folders = {"platform", "pfc", "zav", "resources", "shell", "drives", "playback", "library", "discops", "app"};
  order.subFolders["playback"] = {"effects", "songs", "audio", "cdg", "player", "ui"};
  order.isWindowCode = IsWindowCode;
  return order;
}

TEST(Layers, TheProgramReadsAndLinksOnlyDown) {
  BuildGraph graph;
  std::string error;
  ASSERT_TRUE(layers::ReadNinjaBuild(MELODANE_BUILD_DIR, MELODANE_NINJA, &graph, &error)) << error;
  size_t compiledProgramSources = 0;
  for (const auto& unit : graph.units)
    if (!unit.reads.empty() && unit.source.string().rfind(MELODANE_SOURCE_DIR "/tests/", 0) != 0) ++compiledProgramSources;
  ASSERT_GT(compiledProgramSources, 200u) << "the build folder holds no record of the program's compiles";
  ASSERT_TRUE(graph.targetNeeds.count("melodane_ui")) << "build.ninja names no target's needs";
  EXPECT_TRUE(graph.targetNeeds.at("melodane_ui").count("melodane_playback"));

  const auto violations = layers::CheckLayers(graph, MELODANE_SOURCE_DIR, ProgramOrder());
  EXPECT_TRUE(violations.empty()) << "the layers are broken:" << layers::Describe(violations);

  // Where two layers meet, the other order fails on what really binds them: zav reads the
  // recording engine's headers by bare name through its include folder, the CD+G engine reads
  // from the drives and plays through the audio player's music copy, the listing's song reader
  // reads MP3 headers.
  struct Swap {
    std::string lower, upper;
    Violation expected;
  };
  const std::vector<Swap> swaps = {
      {"pfc", "zav", {"zav/Library.h", "pfc/Pfc.h", layers::kReadsUp}},
      {"pfc", "zav", {"zav", "pfc", layers::kBuiltOnUp}},
      {"drives", "playback", {"playback/cdg/CdgDriveSource.cpp", "drives/RawReader.h", layers::kReadsUp}},
      {"drives", "playback", {"melodane_playback", "melodane_drives", layers::kBuiltOnUp}},
      {"audio", "cdg", {"playback/cdg/CdgPlayer.h", "playback/audio/MusicTap.h", layers::kReadsUp}},
      {"songs", "audio", {"playback/audio/AudioSongReader.cpp", "playback/songs/Mp3Header.h", layers::kReadsUp}},
  };
  for (const Swap& swap : swaps) {
    LayerOrder order = ProgramOrder();
    for (auto* list : {&order.folders, &order.subFolders["playback"]}) {
      auto lower = std::find(list->begin(), list->end(), swap.lower);
      auto upper = std::find(list->begin(), list->end(), swap.upper);
      if (lower != list->end() && upper != list->end()) std::iter_swap(lower, upper);
    }
    const auto swapped = layers::CheckLayers(graph, MELODANE_SOURCE_DIR, order);
    EXPECT_TRUE(std::find(swapped.begin(), swapped.end(), swap.expected) != swapped.end())
        << swap.upper << " under " << swap.lower << " should fail on " << swap.expected.from << " -> "
        << swap.expected.to << ":" << layers::Describe(swapped);
  }
}

void Write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

int RunLogged(const std::string& command, const fs::path& log) {
  return std::system((command + " >" + log.string() + " 2>&1").c_str());
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A small project of two layers, "low" under "high", built with CMake and Ninja, in which each
// way of reaching up that a reading of include texts misses is planted once, beside sources that
// keep to the order.
TEST(Layers, EachWayOfReachingUpIsFoundInARealBuild) {
  const fs::path root = fs::path(std::getenv("TMPDIR")) / "layered";
  Write(root / "CMakeLists.txt", R"(cmake_minimum_required(VERSION 3.25)
project(layered CXX)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
find_package(Qt6 REQUIRED COMPONENTS Widgets)
include_directories(${CMAKE_SOURCE_DIR})
add_subdirectory(low)
add_subdirectory(high)
)");
  Write(root / "low/CMakeLists.txt", R"(add_library(low STATIC Base.cpp Relative.cpp Angled.cpp)
# The high layer's folder is on the include path of the low one.
target_include_directories(low PRIVATE ${CMAKE_SOURCE_DIR}/high)
add_library(low_engine STATIC Engine.cpp)
target_link_libraries(low_engine PRIVATE Qt6::Widgets)
add_library(low_linked STATIC Linked.cpp)
target_link_libraries(low_linked PUBLIC high)
)");
  Write(root / "low/Base.h", "#pragma once\nint Base();\n");
  Write(root / "low/Base.cpp", "#include \"low/Base.h\"\nint Base() { return 1; }\n");
  Write(root / "low/Relative.cpp", "#include \"../high/High.h\"\nint Relative() { return High(); }\n");
  Write(root / "low/Angled.cpp", "#include <HighApi.h>\nint Angled() { return kHighApi; }\n");
  Write(root / "low/Engine.cpp", "#include <qwidget.h>\nint Engine() { return sizeof(QWidget); }\n");
  Write(root / "low/Linked.cpp", "int Linked() { return 3; }\n");
  // A low header that reaches up, included only by a high source.
  Write(root / "low/Reaching.h", "#pragma once\n#include \"high/HighApi.h\"\n");
  Write(root / "high/CMakeLists.txt", "add_library(high STATIC High.cpp)\ntarget_link_libraries(high PUBLIC low)\n");
  Write(root / "high/High.h", "#pragma once\nint High();\n");
  Write(root / "high/HighApi.h", "#pragma once\ninline constexpr int kHighApi = 2;\n");
  Write(root / "high/High.cpp",
        "#include \"high/High.h\"\n#include \"low/Base.h\"\n#include \"low/Reaching.h\"\nint High() { return Base() + kHighApi; }\n");

  const fs::path build = root / "build";
  ASSERT_EQ(RunLogged("cmake -S " + root.string() + " -B " + build.string() + " -G Ninja -DCMAKE_CXX_COMPILER=" MELODANE_CXX_COMPILER
                    " -DCMAKE_MAKE_PROGRAM=" MELODANE_NINJA,
                root / "configure.log"),
            0)
      << ReadAll(root / "configure.log");
  ASSERT_EQ(RunLogged(std::string(MELODANE_NINJA) + " -C " + build.string() + " -j 2", root / "build.log"), 0)
      << ReadAll(root / "build.log");

  BuildGraph graph;
  std::string error;
  ASSERT_TRUE(layers::ReadNinjaBuild(build, MELODANE_NINJA, &graph, &error)) << error;
  LayerOrder order;
  order.folders = {"low", "high"};
  order.isWindowCode = [](const std::string&) { return false; };
  const auto violations = layers::CheckLayers(graph, root, order);

  const std::vector<Violation> expected = {
      {"low/Angled.cpp", "high/HighApi.h", layers::kReadsUp},
      {"low/Reaching.h", "high/HighApi.h", layers::kReadsUp},
      {"low/Relative.cpp", "high/High.h", layers::kReadsUp},
      {"low_linked", "high", layers::kBuiltOnUp},
  };
  std::vector<Violation> withoutQt;
  bool engineReadsQt = false;
  for (const Violation& v : violations) {
    if (v.why == std::string(layers::kReadsQt)) {
      EXPECT_EQ(v.from, "low/Engine.cpp");
      engineReadsQt = engineReadsQt || fs::path(v.to).filename() == "qwidget.h";
    } else {
      withoutQt.push_back(v);
    }
  }
  EXPECT_EQ(withoutQt, expected) << layers::Describe(violations);
  EXPECT_TRUE(engineReadsQt) << "the lower-case Qt header was not found:" << layers::Describe(violations);
}

// A source the build folder has not compiled yet cannot pass for one that reads nothing.
TEST(Layers, ASourceWithNoRecordOfItsReadsFails) {
  BuildGraph graph;
  graph.buildDir = "/b";
  graph.targetFolder["low"] = "low";
  graph.units.push_back({"/s/low/Base.cpp", "low", {}, {}, {}});
  LayerOrder order;
  order.folders = {"low"};
  order.isWindowCode = [](const std::string&) { return false; };
  const auto violations = layers::CheckLayers(graph, "/s", order);
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations[0].why, std::string(layers::kNotCompiled));
}

TEST(Layers, CommandLinesSplitAsTheShellSplitsThem) {
  EXPECT_EQ(layers::SplitCommandLine(R"(cc -DX=\"a b\" -I'/p q' "-isystem" /r\ s)"),
            (std::vector<std::string>{"cc", "-DX=\"a", "b\"", "-I/p q", "-isystem", "/r s"}));
}

}  // namespace
