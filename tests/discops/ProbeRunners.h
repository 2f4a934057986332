#pragma once

#include <string>
#include <vector>

// Runs the import and play probes as child processes, the way a user's import then play would.
namespace probetest {

// The text split at line ends.
std::vector<std::string> Lines(const std::string& text);

// Runs import-probe on drive N into folder; its exit status, its lines in *lines.
int RunImportProbe(int drive, const std::string& folder, std::vector<std::string> args,
                   std::vector<std::string>* lines, std::string* err = nullptr);

// The file a probe line names, after checking the line says that track was imported.
std::string ImportedPath(const std::string& line, int track);

// Plays "TYPE:path" through play-probe, with a snap of the picture near 1 s when snap is given.
int RunPlayProbe(const std::string& typeAndPath, const std::string& snap, std::string* out);

}  // namespace probetest
