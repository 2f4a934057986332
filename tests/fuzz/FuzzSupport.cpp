/*
 * Gives each fuzzing process one private scratch folder, made on the first call to WorkDir, with
 * HOME, the XDG folders and TMPDIR pointed inside it, and removed whole at exit. FreshFolder
 * empties and remakes a named subfolder of it, and WriteFile and ReadFile move whole files of
 * bytes. TempFile writes bytes to a uniquely named file in TMPDIR and unlinks it on destruction.
 * Since WorkDir resets TMPDIR, TempFiles made after the first WorkDir call land in its tmp
 * subfolder.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/fuzz/Fuzz.h"

namespace fuzz {

namespace {

std::string g_workDir;

void RemoveWorkDir() {
  std::error_code ec;
  if (!g_workDir.empty()) std::filesystem::remove_all(g_workDir, ec);
}

}  // namespace

const std::string& WorkDir() {
  // Made once per process; every later call returns the same path.
  if (!g_workDir.empty()) return g_workDir;
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/melodane-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  g_workDir = pattern + "/";
  // Registered only after the folder exists, so the handler never removes an unrelated path.
  std::atexit(RemoveWorkDir);
  for (const char* sub : {"home", "config", "data", "cache", "runtime", "tmp"})
    std::filesystem::create_directories(g_workDir + sub);
  setenv("HOME", (g_workDir + "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (g_workDir + "config").c_str(), 1);
  setenv("XDG_DATA_HOME", (g_workDir + "data").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", (g_workDir + "config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (g_workDir + "cache").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (g_workDir + "runtime").c_str(), 1);
  setenv("TMPDIR", (g_workDir + "tmp").c_str(), 1);
  return g_workDir;
}

std::string FreshFolder(const char* name) {
  const std::string folder = WorkDir() + name + "/";
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  std::filesystem::create_directories(folder, ec);
  return folder;
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return static_cast<bool>(out);
}

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TempFile::TempFile(const uint8_t* data, size_t size, const char* suffix) {
  const char* dir = std::getenv("TMPDIR");
  std::snprintf(path_, sizeof path_, "%s/melodane-fuzz-XXXXXX%s", dir && *dir ? dir : "/tmp", suffix);
  // mkstemps replaces only the six X's and keeps the suffix, whose length it is given.
  int fd = mkstemps(path_, static_cast<int>(std::strlen(suffix)));
  if (fd < 0) return;
  ok_ = true;
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    // A short write goes on from where it stopped; an error or a zero-byte write ends the loop
    // with ok_ false.
    if (n <= 0) {
      ok_ = false;
      break;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  close(fd);
}

TempFile::~TempFile() {
  if (path_[0]) unlink(path_);
}

}  // namespace fuzz
