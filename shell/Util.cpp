#include "shell/Util.h"

#include <sys/stat.h>
#include <unistd.h>

#include "shell/UpgradeCheck.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/audio/PcmFormat.h"
#include "platform/fs/Fs.h"
#include "platform/kma/KmaFile.h"
#include "platform/registry/Registry.h"
#include "platform/shell/Shell.h"
#include "platform/text/TextCodec.h"
#include "platform/text/TextNumber.h"
#include "shell/ProgramFiles.h"
#include "shell/ProcessObject.h"
#include "shell/UiPump.h"
#include "shell/SettingsStore.h"
#include "shell/TempFiles.h"

namespace {

using UtilObject = ProcessObject<CUtil>;

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// A day: no song lasts longer, and a duration beyond it says the file cannot be measured.
constexpr int64_t kMaxSongSeconds = 24 * 3600;

// Seconds within 0 .. kMaxSongSeconds, else 0.
int SongSeconds(int64_t seconds) {
  return seconds < 0 || seconds > kMaxSongSeconds ? 0 : static_cast<int>(seconds);
}

// Numbers of time texts: large enough for any time, small enough that the sums stay in range.
int64_t AtoI(const std::string& s) { return textnumber::LeadingNumber(s, 0x7FFFFFFF / 4500); }

// Without the blanks at either end.
std::string TrimBlanks(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// Tags are UTF-8, except ID3v1 tags, which carry the bytes of a code page: they are read as the
// song-list files read such bytes, so a song shows the same name before and after its row is
// kept. A cut inside a character would turn the whole name into another.
std::string Truncate(const std::string& s, size_t n) { return textcodec::CutUtf8(textcodec::ToUtf8(s), n); }

// Song names come from tags and from the online lookup: nothing in them may reach beyond the
// file's own folder or put control characters into a file name.
std::string FileNameSafe(const std::string& field) {
  std::string out;
  for (unsigned char c : field) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) continue;
    out += static_cast<char>(c);
  }
  return out;
}

// The archive's audio when it is a WAV: WAV songs carry no tags the program reads, and their
// length is in their header, so such an archive is never unpacked to be measured or named.
std::optional<SongMediaReader::ZipAudio> ZippedWav(SongMediaReader* reader, const std::string& zipPath) {
  std::optional<SongMediaReader::ZipAudio> audio = reader ? reader->PeekZipAudio(zipPath) : std::nullopt;
  if (audio && audio->extension != ".wav") audio.reset();
  return audio;
}

// Unpacks an MP3+G archive quietly into a pair of the temp folder's own; gives its audio file.
bool UnpackZip(SongMediaReader* reader, const std::string& zipPath, std::string& audioPath) {
  const std::string temp = GetSettings()->GetTempFolder();
  if (!reader || temp.empty()) return false;
  return reader->OpenMp3gZip(zipPath, tempfiles::UniquePath(temp, "zipped", ".mp3"), audioPath);
}

const char kAutoRunKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Policies\\Explorer";

}  // namespace

const char* const CUtil::kSeparators[9] = {"", "-", " - ", "_-_", "_", ".", "#", "&", " "};

std::optional<SongMediaReader::ZipAudio> SongMediaReader::PeekZipAudio(const std::string&) { return std::nullopt; }

CUtil* GetUtil() {
  return UtilObject::Instance().Get([] { return std::make_unique<CUtil>(); });
}

CUtil* CreateUtil(CUtil::Parts parts) {
  return UtilObject::Instance().Create(std::make_unique<CUtil>(std::move(parts)));
}

CUtil* PeekUtil() { return UtilObject::Instance().Peek(); }

bool DeleteUtil() { return UtilObject::Instance().Delete(); }

int CUtil::GetSongDuration(const std::string& path) {
  size_t dot = path.rfind('.');
  std::string ext = dot == std::string::npos ? std::string() : Lower(path.substr(dot));
  // Only a regular file is a song: a pipe would keep the caller waiting for a writer.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), R_OK) != 0) return 0;
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (ext == ".wav") return SongSeconds(static_cast<int64_t>(size / pcm::kBytesPerSecond));
  if (ext == ".bin") return SongSeconds(static_cast<int64_t>(size / (pcm::kRawSectorBytes * pcm::kCdFramesPerSecond)));
  if (ext == ".cdg") return SongSeconds(static_cast<int64_t>(size / (pcm::kSectorSubcodeBytes * pcm::kCdFramesPerSecond)));
  if (ext == ".kma" || ext == ".kme") {
    const std::optional<kma::Header> header = kma::ReadHeader(path);
    if (!header) return 0;
    const std::string& t = header->duration;
    size_t colon = t.find(':');
    const int64_t minutes = AtoI(t);
    const int64_t seconds = colon == std::string::npos ? 0 : AtoI(t.substr(colon + 1));
    return SongSeconds(minutes * 60 + seconds);
  }
  if (ext == ".zip") {
    if (const auto wav = ZippedWav(MediaReader(), path)) return SongSeconds(wav->wavSeconds);
    // The length of the archive's audio member, measured on a copy that is removed again.
    std::string extracted;
    if (!UnpackZip(MediaReader(), path, extracted)) return 0;
    const int seconds = Lower(extracted).ends_with(".zip") ? 0 : GetSongDuration(extracted);
    tempfiles::RemovePair(extracted);
    return seconds;
  }
  if (ext == ".wma" || ext == ".mp3") {
    SongMediaReader* reader = MediaReader();
    if (!reader) return 0;
    long long ms = reader->DurationMs(path);
    return ms < 0 ? 0 : SongSeconds(ms / 1000 + (ms % 1000 >= 500 ? 1 : 0));
  }
  return 0;
}

void CUtil::FormatMinSec(int seconds, std::string& text) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d:%02d", seconds / 60, seconds % 60);
  text = buf;
}

int CUtil::TimeTextToFrames(const std::string& text) {
  size_t c1 = text.find(':');
  if (c1 == std::string::npos) return 0;
  const int64_t minutes = AtoI(text.substr(0, c1));
  const int64_t seconds = AtoI(text.substr(c1 + 1, 2));
  size_t c2 = text.find(':', c1 + 1);
  const int64_t frames = c2 == std::string::npos ? 0 : AtoI(text.substr(c2 + 1));
  const int64_t total = minutes * 4500 + seconds * 75 + frames;
  return static_cast<int>(std::clamp<int64_t>(total, -0x7FFFFFFF, 0x7FFFFFFF));
}

void CUtil::SplitPath(const std::string& path, std::string& folder, std::string& name) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    folder.clear();
    name = path;
  } else {
    folder = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
  }
}

void CUtil::GetLastErrorText(std::string& text) {
  int e = errno;
  if (e == 0) return;
  const char* m = std::strerror(e);
  if (m && *m) text = std::string(m) + "\n";
}

void CUtil::GetSongInfo(const std::string& path, std::string& artist, std::string& title,
                        std::string& discId, std::string& track) {
  std::string unpacked;
  const size_t slash = path.rfind('/');
  const size_t dot = path.rfind('.');
  const bool zip = dot != std::string::npos && (slash == std::string::npos || dot > slash) &&
                   Lower(path.substr(dot)) == ".zip";
  if (zip && ZippedWav(MediaReader(), path)) {
    GetUnpackedSongInfo(path, path, artist, title, discId, track);
    return;
  }
  if (zip && UnpackZip(MediaReader(), path, unpacked)) {
    GetUnpackedSongInfo(path, unpacked, artist, title, discId, track);
    tempfiles::RemovePair(unpacked);
    return;
  }
  GetUnpackedSongInfo(path, path, artist, title, discId, track);
}

void CUtil::GetUnpackedSongInfo(const std::string& path, const std::string& audioPath, std::string& artist,
                                std::string& title, std::string& discId, std::string& track) {
  std::string ext, base;
  // Only a dot in the file's own name starts an extension; a dot in a folder name does not.
  size_t slash = path.rfind('/');
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  if (dot != std::string::npos && dot > 0 && dot >= nameStart) {
    ext = Lower(path.substr(dot + 1));
    base = path.substr(nameStart, dot - nameStart);
  }
  artist.clear();
  title.clear();
  discId.clear();
  track.clear();

  if (audioPath != path) {
    const size_t d = audioPath.rfind('.');
    ext = d == std::string::npos ? std::string() : Lower(audioPath.substr(d + 1));
  }
  SongMediaReader* reader = MediaReader();
  if ((ext == "mp3" || ext == "wma") && reader) {
    SongMediaReader::Tags tags;
    if (reader->ReadHeaderInfo(audioPath, tags)) {
      title = Truncate(tags.title, 64);
      artist = Truncate(tags.author.empty() ? tags.albumArtist : tags.author, 64);
      discId = Truncate(tags.albumTitle, 64);
      track = Truncate(tags.track.empty() ? tags.trackNumber : tags.track, 64);
    }
  }

  std::string remaining = base;
  if (title.empty() && artist.empty()) {
    std::string fields[5];
    int seps[5] = {0, 0, 0, 0, 0};
    const char* defaults[5] = {"Artist", "Title", "", "", ""};
    const int sepDefaults[4] = {1, 0, 0, 0};
    char name[32];
    for (int i = 0; i < 5; ++i) {
      std::snprintf(name, sizeof name, "DFO Field %d", i + 1);
      fields[i] = platform::reg::GetProfileString("Default", name, defaults[i]);
    }
    for (int i = 0; i < 4; ++i) {
      std::snprintf(name, sizeof name, "DFO Sep %d", i + 1);
      seps[i] = platform::reg::GetProfileInt("Default", name, sepDefaults[i]);
      if (seps[i] < 0 || seps[i] > 8) seps[i] = 0;
    }
    // Fields keep the text between separators as it stands in `lastRaw` (a "&This" part joins
    // it with the separator that stood there); what a field shows has the blanks around the
    // separators trimmed, so "Artist - Title" reads as "Artist" and "Title" by the "-" alone.
    std::string* last = nullptr;
    std::string lastRaw;
    bool artistCut = false, titleCut = false;
    for (int pos = 0; pos < 5; ++pos) {
      const std::string sep = kSeparators[seps[pos]];
      size_t found = seps[pos] != 0 ? remaining.find(sep) : std::string::npos;
      const std::string& field = fields[pos];
      std::string* target = nullptr;
      if (field == "Artist") target = &artist;
      else if (field == "Title") target = &title;
      else if (field == "DiscID") target = &discId;
      else if (field == "Track") target = &track;
      if (target) {
        if (found != std::string::npos) {
          lastRaw = remaining.substr(0, found);
          remaining = remaining.substr(found + sep.size());
          if (target == &artist) artistCut = true;
          if (target == &title) titleCut = true;
        } else {
          lastRaw = (target == &artist || target == &title) ? remaining : std::string();
        }
        *target = TrimBlanks(lastRaw);
        last = target;
      } else if (field == "&This" && pos > 0 && last) {
        if (found != std::string::npos) {
          lastRaw += std::string(kSeparators[seps[pos - 1]]) + remaining.substr(0, found);
          remaining = remaining.substr(found + sep.size());
          if (last == &artist) artistCut = true;
          if (last == &title) titleCut = true;
        } else {
          lastRaw += remaining;
        }
        *last = TrimBlanks(lastRaw);
      }
      if (seps[pos] == 0) break;
    }
    for (auto [text, cut] : {std::pair{&artist, artistCut}, std::pair{&title, titleCut}}) {
      if (!cut) continue;
      for (char& c : *text)
        if (c == '_') c = ' ';
      *text = TrimBlanks(*text);
    }
  }
  remaining = TrimBlanks(remaining);
  if (title.empty()) {
    title = remaining;
    artist = "Unknown";
  } else if (artist.empty()) {
    artist = remaining;
  }
}

void CUtil::FormatSongFileName(std::string& name, const std::string& artist,
                               const std::string& title, const std::string& discId,
                               const std::string& track) {
  const char* defaults[4] = {"Artist", "Title", "", ""};
  const int sepDefaults[3] = {1, 0, 0};
  char key[32];
  name.clear();
  for (int pos = 0; pos < 4; ++pos) {
    std::snprintf(key, sizeof key, "DFO Field %d", pos + 1);
    std::string field = platform::reg::GetProfileString("Default", key, defaults[pos]);
    int sep = 0;
    if (pos < 3) {
      std::snprintf(key, sizeof key, "DFO Sep %d", pos + 1);
      sep = platform::reg::GetProfileInt("Default", key, sepDefaults[pos]);
      if (sep < 0 || sep > 8) sep = 0;
    }
    if (field == "Artist") name += FileNameSafe(artist);
    else if (field == "Title") name += FileNameSafe(title);
    else if (field == "DiscID") name += FileNameSafe(discId);
    else if (field == "Track") name += FileNameSafe(track);
    if (sep == 0) break;
    name += kSeparators[sep];
  }
  // A name of dots alone would name the folder itself or its parent.
  if (name.find_first_not_of('.') == std::string::npos) name.clear();
}

bool CUtil::HoldAutoRun(bool restore) {
  using namespace platform::reg;
  auto key = RegKey::Open(Hive::CurrentUser, kAutoRunKey, true);
  if (!key) return false;
  auto current = key->QueryDword("NoDriveTypeAutoRun");
  uint32_t value = 149;
  if (current) {
    value = *current;
  } else {
    // Nothing to delete when the value is missing; the call only makes sure of it.
    (void)key->DeleteValue("NoDriveTypeAutoRun");
  }
  bool ok;
  if (!restore) {
    // The hold is what the result tells; a failed write of the saved value is told once by the settings-file notice.
    (void)WriteProfileInt("Default", "HoldAutoRunValue", static_cast<int>(value));
    ok = key->SetDword("NoDriveTypeAutoRun", value | 0x20);
  } else {
    int saved = GetProfileInt("Default", "HoldAutoRunValue", 149);
    // A policy write that fails is told once by the settings-file notice; the result tells whether the hold was given back.
    (void)key->SetDword("NoDriveTypeAutoRun", static_cast<uint32_t>(saved));
    ok = WriteProfileInt("Default", "HoldAutoRunValue", 149);
  }
  return ok;
}

void CUtil::OpenManual() { OpenInstalledPage(GetSettings()->GetInstallFolder(), "Manual/melodman-frame.htm", "manual"); }

void CUtil::OpenInstalledPage(const std::string& installFolder, const std::string& page, const std::string& what) {
  if (installFolder.empty()) {
    AfxMessageBox("The " + what +
                      " cannot be shown: the install folder of Melodane is not known (\"InstallFolder\" in "
                      "HKEY_LOCAL_MACHINE\\Software\\Brelvane\\Melodane\\User), so there is nowhere to look for\n\n" +
                      page,
                  MB_ICONEXCLAMATION);
    return;
  }
  const std::string path = platform::fs::WithTrailingSlash(installFolder) + page;
  if (!platform::fs::FileExists(path)) {
    AfxMessageBox("The " + what + " was not found. It was looked for here:\n\n" + path, MB_ICONEXCLAMATION);
    return;
  }
  // The handler's answer comes on a thread of its own; the box is put up on the UI thread.
  platform::shell::OpenPath(path, [path](bool opened) {
    if (!opened) AfxMessageBox("No program could be started to show the page\n\n" + path, MB_ICONEXCLAMATION);
  });
}

void CUtil::OpenWebPage(const std::string& url) {
  platform::shell::OpenUrl(url, [url](bool opened) {
    if (!opened) AfxMessageBox("No web browser could be started to open\n\n" + url, MB_ICONEXCLAMATION);
  });
}

bool CUtil::ChooseFolder(std::string& path, const std::string& initialFolder,
                         const std::string& filterText, bool allowProgramFiles, int* filterIndex,
                         WindowRef parent, const int* offset) {
  FolderRequest request;
  request.initialFolder = initialFolder.empty() ? platform::fs::SystemDriveRoot() : initialFolder;
  request.filterText = filterText;
  request.filterIndex = filterIndex ? *filterIndex : 0;
  request.parent = parent;
  if (offset) {
    request.offsetX = offset[0];
    request.offsetY = offset[1];
  }
  bool result = false;
  while (true) {
    FolderResult chosen = GetUiServices().ChooseFolder(request);
    if (!chosen.ok) {
      path = initialFolder;
      result = false;
      break;
    }
    std::string programFiles = ProgramFilesFolderOf(chosen.path);
    if (!allowProgramFiles && !programFiles.empty()) {
      char text[1024];
      std::snprintf(text, sizeof text,
                    "You are no longer allowed to save or work with files\nin the \"%s\" folder.  "
                    "Any files that you\nalready have in the \"Program Files\" folder must be\n"
                    "moved to another location.  Please choose another folder\nor press "
                    "\"Cancel\" at this time.",
                    programFiles.c_str());
      GetUiServices().MessageBox(text, "Melodane", MB_OK | MB_ICONINFORMATION, parent);
      request.initialFolder = chosen.path;
      continue;
    }
    path = chosen.path;
    if (filterIndex) *filterIndex = chosen.filterIndex;
    result = true;
    break;
  }
  CSettingsStore::AddTrailingBackslash(path);
  return result;
}

void CUtil::ReadWriteList(std::string& text) {
  text.clear();
  std::string p = GetSettings()->GetWriteListPath();
  if (!p.empty()) ReadWriteListFile(p, text);
}

bool CUtil::ReadWriteListFile(const std::string& path, std::string& text) {
  auto content = platform::fs::ReadRegularFile(path, kMaxWriteListBytes);
  if (!content) return false;
  text = std::move(*content);
  return true;
}

bool CUtil::AppendWriteListLine(const std::string& line) {
  std::string p = GetSettings()->GetWriteListPath();
  if (p.empty()) return false;
  std::ofstream out(p, std::ios::app);
  if (!out) return false;
  out << line << "\n";
  out.flush();
  return static_cast<bool>(out);
}

void CUtil::DeleteWriteList() {
  std::string p = GetSettings()->GetWriteListPath();
  if (!p.empty()) std::remove(p.c_str());
}

bool CUtil::PumpMessages(bool idle) { return uipump::PumpOnce(idle); }

void CUtil::StartUpgradeCheck(bool interactive) {
  CUpgradeCheck check(interactive, "Melodane", GetUiServices().MainWindow(), parts_.upgradeView);
  check.Run();
}

bool CUtil::CheckRecordFolder(bool choose) {
  CSettingsStore* s = GetSettings();
  std::string folder = s->GetCurRecordFolder();
  if (folder.empty()) {
    folder = s->GetDataFolder() + "Recorded Songs/";
    // A folder that cannot be made fails the takes saved into it, and they say so.
    (void)platform::fs::CreateFolders(folder);
  }
  std::string result = folder;
  bool ok = true;
  if (choose) ok = ChooseFolder(result, folder, "", false, nullptr, nullptr, nullptr);
  if (ok) s->SetCurRecordFolder(result);
  return ok;
}
