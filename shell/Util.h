#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "shell/UiServices.h"
#include "shell/UpgradeView.h"

// What the utility object needs of the players and the ZIP handling, which live above the shell:
// the program hands the playback library's implementation to the utility object it makes. Without
// one, MP3 and WMA songs measure 0 s, carry no tags, and ZIP songs are named by their file name.
class SongMediaReader {
 public:
  struct Tags {
    std::string title, author, albumArtist, albumTitle, track, trackNumber;
  };
  virtual ~SongMediaReader() = default;
  // The length of an MP3 or WMA file in milliseconds; negative when it cannot be read.
  virtual long long DurationMs(const std::string& path) = 0;
  virtual bool ReadHeaderInfo(const std::string& path, Tags& tags) = 0;
  // Extracts an MP3+G archive quietly; gives the path of its audio file.
  virtual bool OpenMp3gZip(const std::string& zipPath, const std::string& audioPath,
                           std::string& extractedAudioPath) = 0;
  // What an MP3+G archive's audio member is, read without unpacking it: its extension (".mp3",
  // ".wma" or ".wav") and, for a WAV, its length in seconds from its own header (0 when that
  // gives none). Nothing when this reader cannot tell: the archive is then unpacked to be read.
  struct ZipAudio {
    std::string extension;
    int wavSeconds = 0;
  };
  virtual std::optional<ZipAudio> PeekZipAudio(const std::string& zipPath);
};
class CUtil {
 public:
  // What the utility object reaches above the shell, given by whoever makes it; each may be
  // missing (see SongMediaReader, UpgradeViewFactory). The caller keeps the reader alive for as
  // long as the object.
  struct Parts {
    SongMediaReader* mediaReader = nullptr;
    UpgradeViewFactory upgradeView;
  };
  CUtil() = default;
  explicit CUtil(Parts parts) : parts_(std::move(parts)) {}

  // The song reader it was made with; null when none.
  SongMediaReader* MediaReader() const { return parts_.mediaReader; }

  int GetSongDuration(const std::string& path);
  static void FormatMinSec(int seconds, std::string& text);
  static int TimeTextToFrames(const std::string& text);
  static void SplitPath(const std::string& path, std::string& folder, std::string& name);
  static void GetLastErrorText(std::string& text);
  void GetSongInfo(const std::string& path, std::string& artist, std::string& title,
                   std::string& discId, std::string& track);
  // As GetSongInfo for an MP3+G archive already unpacked: the tags come from its audio file, the
  // names from the archive's file name.
  void GetUnpackedSongInfo(const std::string& archivePath, const std::string& audioPath, std::string& artist,
                           std::string& title, std::string& discId, std::string& track);
  void FormatSongFileName(std::string& name, const std::string& artist, const std::string& title,
                          const std::string& discId, const std::string& track);
  bool HoldAutoRun(bool restore);
  void OpenManual();
  // Opens a page the program brings along (for example "Manual/test-drive.htm" of the install
  // folder) with the desktop's handler. When it is not there, or no program could show it, a
  // message box says so and where it was looked for; `what` names it ("manual").
  static void OpenInstalledPage(const std::string& installFolder, const std::string& page, const std::string& what);
  // Opens a web address in the user's browser; when none could be started, a message box gives
  // the address.
  static void OpenWebPage(const std::string& url);
  bool ChooseFolder(std::string& path, const std::string& initialFolder,
                    const std::string& filterText, bool allowProgramFiles, int* filterIndex = nullptr,
                    WindowRef parent = nullptr, const int* offset = nullptr);
  void ReadWriteList(std::string& text);
  // The text of a write-list file (the current one or a ".lst" file); false when it cannot be
  // read or is none: not a regular file (a pipe is never waited on, a device never read) or
  // larger than kMaxWriteListBytes.
  static bool ReadWriteListFile(const std::string& path, std::string& text);
  // Far more than the lines of the songs a disc holds, with the longest paths.
  static constexpr uint64_t kMaxWriteListBytes = 1 << 20;
  // True when the line reached the write-list file.
  [[nodiscard]] bool AppendWriteListLine(const std::string& line);
  void DeleteWriteList();
  // Pumps once on the UI thread; elsewhere pumps nothing.
  bool PumpMessages(bool idle);
  bool CheckRecordFolder(bool choose);
  // The upgrade check of the program; returns when it and its prompts are over.
  void StartUpgradeCheck(bool interactive);

  // The separator texts of the field order, by index.
  static const char* const kSeparators[9];
  // The rule FitPathToWindow (shell/UtilWindow.h) applies, with the caller's measure of a text's
  // width.
  template <typename Width>
  static std::string FitPath(std::string path, int windowWidth, Width width) {
    while (width(path) > windowWidth) {
      size_t slash = path.find('/');
      if (slash == std::string::npos || slash == path.size() - 1) break;
      path = path.substr(slash + 1);
    }
    return path;
  }

 private:
  Parts parts_;
};

// The process's utility object; one made on first use has no parts.
CUtil* GetUtil();
// Puts the process's utility object in place (the program's start-up does, before any use).
CUtil* CreateUtil(CUtil::Parts parts);
CUtil* PeekUtil();
bool DeleteUtil();
