// library_bench: lists a song library the way My Songs does, first from the song files and then
// from the folders' song-list files, and prints the seconds and the peak memory of each.
//
//   library_bench [N ...]      (default: 10000 100000)
//   library_bench --mutagen N  (N tagged MP3+G songs: our first listing against mutagen_scan.py)
//
// The library is built in a fresh folder under $TMPDIR: MP3+G pairs, MP3+G ZIP archives and KMA
// files, 100 songs a folder. Every MP3 is a hard link of one short lame-encoded MP3, and every
// archive a hard link of one real archive of that MP3 and a .cdg, so building 100,000 songs takes
// seconds and little disk. Each measurement runs in a child process of its
// own, so its peak memory is its own.
//
// With --mutagen every song is a file of its own: an ID3v2 tag (title, artist, album; some songs
// with an ID3v1 tag too, some with ID3v1 alone) before one of three lame encodings (constant rate
// with an Info header, constant rate without one, variable rate with a Xing header), and its .cdg.
// The listing (from the song files, as the first one is) and the Python scan with mutagen each run
// three times after one run that fills the caches; the medians are printed. Pin the bench to one
// core (taskset -c 0) to compare the two on one core: the children keep its affinity.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <algorithm>

#include "library/SongGatherer.h"
#include "platform/fs/Fs.h"
#include "playback/songs/Mp3gZip.h"
#include "playback/audio/AudioSongReader.h"
#include "shell/SettingsStore.h"
#include "tests/fixtures/Id3Tags.h"
#include "tests/support/SongReaderUtil.h"

namespace fs = std::filesystem;

namespace {

bool Write(const std::string& path, const std::string& data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
  return std::fclose(f) == 0 && ok;
}

std::string KmaHeader(int i) {
  std::string h(256 + 64, '\0');
  std::string artist = "Artist " + std::to_string(i % 997), title = "Song " + std::to_string(i);
  std::memcpy(&h[28], artist.data(), artist.size());
  std::memcpy(&h[92], title.data(), title.size());
  std::memcpy(&h[156], "03:45", 5);
  return h;
}

// A tone as MP3, through sox and lame with the given arguments.
bool MakeMp3(const std::string& path, const std::string& lameArgs = "-b 128", double seconds = 1) {
  std::string wav = path + ".wav";
  std::string cmd = "sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth " + std::to_string(seconds) +
                    " sine 440 >/dev/null 2>&1 && lame --quiet " + lameArgs + " '" + wav + "' '" + path +
                    "' >/dev/null 2>&1";
  bool ok = std::system(cmd.c_str()) == 0;
  fs::remove(wav);
  return ok;
}

bool BuildLibrary(const std::string& root, int n, const std::string& mp3, const std::string& zip) {
  std::error_code ec;
  fs::remove_all(root, ec);
  for (int i = 0; i < n; ++i) {
    std::string dir = root + "folder" + std::to_string(i / 100) + "/";
    if (i % 100 == 0 && !platform::fs::CreateFolders(dir)) return false;
    std::string stem = dir + "Artist " + std::to_string(i % 997) + " - Song " + std::to_string(i);
    switch (i % 10) {
      case 0: case 1: case 2: case 3: case 4: case 5:  // MP3+G pair
        fs::create_hard_link(mp3, stem + ".mp3", ec);
        if (ec || !Write(stem + ".cdg", std::string(96, '\0'))) return false;
        break;
      case 6: case 7: case 8:  // KMA
        if (!Write(stem + ".kma", KmaHeader(i))) return false;
        break;
      default:  // MP3+G archive
        fs::create_hard_link(zip, stem + ".zip", ec);
        if (ec) return false;
    }
  }
  return true;
}

struct Figures {
  double seconds = 0;
  long peakKb = 0;
  int rows = 0;
  int failed = 0;
};

// Runs one listing of the library in a child; its figures come back through a pipe.
Figures Measure(const std::string& root, const std::string& data, bool fromFiles) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    testparts::UtilWithSongReader();
    GetSettings()->SetTempFolder(data);
    auto t0 = std::chrono::steady_clock::now();
    std::vector<SongFoldersStruct> folders{{root, "Karaoke", true}};
    gatherer::Result r = gatherer::Gather(gatherer::ScanFolders(folders, 0, fromFiles), 0, nullptr, {}, data);
    Figures f;
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.rows = static_cast<int>(r.rows.size());
    f.failed = static_cast<int>(r.failed.size());
    ssize_t w = write(fds[1], &f, sizeof f);
    (void)w;
    _exit(0);
  }
  close(fds[1]);
  Figures f;
  ssize_t got = read(fds[0], &f, sizeof f);
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  wait4(pid, &status, 0, &usage);
  if (got != sizeof f) return {};
  f.peakKb = usage.ru_maxrss;
  return f;
}

// N MP3+G songs of their own files, 100 a folder.
bool BuildTaggedLibrary(const std::string& root, int n, const std::vector<std::string>& encodings) {
  using namespace id3fix;
  std::error_code ec;
  fs::remove_all(root, ec);
  for (int i = 0; i < n; ++i) {
    std::string dir = root + "folder" + std::to_string(i / 100) + "/";
    if (i % 100 == 0 && !platform::fs::CreateFolders(dir)) return false;
    const std::string artist = "Artist " + std::to_string(i % 997), title = "Song " + std::to_string(i);
    const std::string stem = dir + artist + " - " + title;
    std::string file;
    if (i % 7 != 3)
      file = Tag(Frame("TIT2", Latin1(title)) + Frame("TPE1", Latin1(artist)) + Frame("TALB", Latin1("Album")), 3, 0,
                 256);
    file += encodings[static_cast<size_t>(i) % encodings.size()];
    if (i % 7 == 3 || i % 5 == 0) file += V1(title, artist);
    if (!Write(stem + ".mp3", file) || !Write(stem + ".cdg", std::string(96, '\0'))) return false;
  }
  return true;
}

// One run of the mutagen scan: its seconds and the songs it found.
bool MutagenScan(const std::string& root, double& seconds, int& songs) {
  const std::string cmd = std::string("/usr/bin/python3 '") + MUTAGEN_SCAN + "' '" + root + "'";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return false;
  const bool read = std::fscanf(p, "%lf %d", &seconds, &songs) == 2;
  return pclose(p) == 0 && read;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int VersusMutagen(const std::string& base, const std::string& data, int n) {
  std::vector<std::string> encodings;
  for (const char* args : {"-b 128", "-t -b 128", "-V 4"}) {
    const std::string mp3 = data + "enc.mp3";
    auto bytes = MakeMp3(mp3, args, 3.3) ? platform::fs::ReadWholeFile(mp3) : std::nullopt;
    if (!bytes) {
      std::fprintf(stderr, "library_bench: sox and lame are needed to make the songs\n");
      return 1;
    }
    encodings.push_back(*bytes);
  }
  const std::string root = base + "tagged/";
  if (!BuildTaggedLibrary(root, n, encodings)) {
    std::fprintf(stderr, "library_bench: could not build the library\n");
    return 1;
  }
  std::vector<double> ours, theirs;
  int rows = 0, failed = 0, found = 0;
  for (int run = 0; run < 4; ++run) {
    Figures f = Measure(root, data, true);
    double seconds = 0;
    if (!MutagenScan(root, seconds, found)) {
      std::fprintf(stderr, "library_bench: %s did not run (python3-mutagen is needed)\n", MUTAGEN_SCAN);
      return 1;
    }
    if (run == 0) continue;  // the caches are filled
    ours.push_back(f.seconds);
    theirs.push_back(seconds);
    rows = f.rows;
    failed = f.failed;
  }
  std::printf("%-8s %-34s %9s %8s %7s\n", "songs", "read by", "seconds", "rows", "failed");
  std::printf("%-8d %-34s %9.3f %8d %7d\n", n, "our first listing (median of 3)", Median(ours), rows, failed);
  std::printf("%-8d %-34s %9.3f %8d %7s\n", n, "mutagen scan (median of 3)", Median(theirs), found, "-");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int> sizes;
  int versusMutagen = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mutagen") == 0 && i + 1 < argc) versusMutagen = std::atoi(argv[++i]);
    else sizes.push_back(std::atoi(argv[i]));
  }
  if (sizes.empty()) sizes = {10000, 100000};
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/library_bench." + std::to_string(getpid()) + "/";
  const std::string data = base + "data/";
  if (!platform::fs::CreateFolders(data)) return 1;
  if (versusMutagen > 0) {
    const int status = VersusMutagen(base, data, versusMutagen);
    std::error_code ec;
    fs::remove_all(base, ec);
    return status;
  }
  const std::string mp3 = data + "tone.mp3";
  if (!MakeMp3(mp3)) {
    std::fprintf(stderr, "library_bench: sox and lame are needed to make the songs\n");
    return 1;
  }
  const std::string cdg = data + "tone.cdg";
  const std::string zip = data + "tone.zip";
  if (!Write(cdg, std::string(96 * 300, '\0')) || !CreateMp3gZip(zip, mp3, cdg, true)) {
    std::fprintf(stderr, "library_bench: could not make the archive\n");
    return 1;
  }
  std::printf("%-8s %-22s %9s %11s %8s %7s\n", "songs", "listed from", "seconds", "peak MB", "rows", "failed");
  for (int n : sizes) {
    const std::string root = base + "library/";
    if (!BuildLibrary(root, n, mp3, zip)) {
      std::fprintf(stderr, "library_bench: could not build the library\n");
      return 1;
    }
    for (bool fromFiles : {true, false}) {
      Figures f = Measure(root, data, fromFiles);
      std::printf("%-8d %-22s %9.2f %11.1f %8d %7d\n", n, fromFiles ? "the song files" : "the song-list files",
                  f.seconds, f.peakKb / 1024.0, f.rows, f.failed);
      std::fflush(stdout);
    }
  }
  std::error_code ec;
  fs::remove_all(base, ec);
  return 0;
}
