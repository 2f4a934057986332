/*
 * Reads a zip's end record and central directory directly to find one audio member (.mp3, .wma or
 * .wav) and one .cdg member, refusing any song member too large for a disc. ScanMp3gZip is the
 * check that PeekMp3gZipAudio and OpenMp3gZip both start with; they then read the WAV header or
 * extract both members through the zip library. CreateMp3gZip builds an archive under a ".part"
 * name and renames it into place only when every member was written.
 */
#include "playback/songs/Mp3gZip.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/audio/PcmFormat.h"
#include "platform/wav/WaveFile.h"
#include "platform/zip/ZipArchive.h"
#include "shell/UiServices.h"

namespace {

constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr size_t kEndRecordBytes = 22;
constexpr size_t kCentralHeaderBytes = 46;
// 22 bytes of record plus a comment of up to 65535 bytes.
constexpr uint64_t kEndSearchBytes = 65557;  // the end record and the longest comment
constexpr unsigned kUnexpected = 0x200;
constexpr int kFileError = -1;  // minizip's ZIP_ERRNO

// No song is longer than a disc holds (100 minutes, more than any CD): a member beyond that is
// no song's, however well it compresses, and is never unpacked.
constexpr uint64_t kDiscSeconds = 100 * 60;
// 6000 seconds at 176400 bytes per second gives 1058400000 bytes.
constexpr uint64_t kMaxPcmMemberBytes = kDiscSeconds * 176400;     // CD audio: WAV, lossless WMA
// 6000 seconds at 80000 bytes per second gives 480000000 bytes.
constexpr uint64_t kMaxMp3MemberBytes = kDiscSeconds * 640000 / 8;  // the highest MP3 bit rate
constexpr uint64_t kMaxCdgMemberBytes = kDiscSeconds * pcm::kSectorSubcodeBytes * pcm::kCdFramesPerSecond;

const char kBadZip[] = "Bad Zip File!";
const char kNotExactly[] = "This zip file does not contain exactly\none *.mp3 file and one *.cdg file:\n";

// Lets every early return in the scan close the archive.
struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Zip fields are little-endian.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Keeps the dot and lowers only ASCII letters, so "SONG.MP3" gives ".mp3". A name without a dot
// gives an empty string.
std::string LowerExtension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return ext;
}

bool IsAudioExtension(const std::string& ext) { return ext == ".mp3" || ext == ".wma" || ext == ".wav"; }

// Every extension except .cdg and .mp3 falls to the PCM limit, so .wma and .wav share it.
uint64_t MaxMemberBytes(const std::string& ext) {
  if (ext == ".cdg") return kMaxCdgMemberBytes;
  return ext == ".mp3" ? kMaxMp3MemberBytes : kMaxPcmMemberBytes;
}

// Where the end record starts, or -1: the last signature within the searched tail of the file,
// read backwards in overlapping pieces.
int64_t FindEndRecord(FILE* f, uint64_t length) {
  // Example: a file of 100000 bytes is searched down to byte 34443, in pieces starting at 67232,
  // then 34467, then the floor itself.
  const uint64_t searched = std::min(length, kEndSearchBytes);
  const uint64_t floor = length - searched;
  constexpr uint64_t kPiece = 32768;
  std::vector<uint8_t> piece(kPiece);
  uint64_t end = length;
  while (end > floor) {
    const uint64_t start = end - floor > kPiece ? end - kPiece : floor;
    const size_t n = static_cast<size_t>(end - start);
    if (std::fseek(f, static_cast<long>(start), SEEK_SET) != 0) return -1;
    if (std::fread(piece.data(), 1, n, f) != n) return -1;
    // Walks from the last place where four bytes fit down to 0, so the latest signature in the
    // piece wins. A piece shorter than 4 bytes is not searched.
    for (size_t i = n >= 4 ? n - 4 + 1 : 0; i-- > 0;) {
      if (U32(piece.data() + i) == kEndSignature) return static_cast<int64_t>(start + i);
    }
    if (start == floor) break;
    // The next piece reaches 3 bytes into this one.
    end = start + 3;  // a signature across the cut is found in the next piece
  }
  return -1;
}

// Marks the scan failed and keeps the text; the caller decides whether it is shown.
std::string Fail(Mp3gZipScan& scan, const std::string& text) {
  scan.ok = false;
  scan.error = text;
  return text;
}

void Show(const std::string& text, const std::string& archive, bool quiet) {
  if (!quiet) AfxMessageBox(text + "\n" + archive, MB_ICONERROR);
}

std::string UnexpectedText() {
  char code[32];
  std::snprintf(code, sizeof code, "0x%08x\n", kUnexpected);
  return std::string("Unexpected error processing the ZIP file: ") + code;
}

// Removes a file that is in the way; false when one is there and stays.
bool ClearWay(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return true;
  ::chmod(path.c_str(), 0600);
  return ::unlink(path.c_str()) == 0;
}

}  // namespace

Mp3gZipScan ScanMp3gZip(const std::string& archivePath) {
  Mp3gZipScan scan;
  File f(std::fopen(archivePath.c_str(), "rb"));
  struct stat st {};
  if (!f || ::fstat(fileno(f.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
    Fail(scan, "Cannot open Zip file!");
    return scan;
  }
  const uint64_t length = static_cast<uint64_t>(st.st_size);
  const int64_t endAt = FindEndRecord(f.get(), length);
  // An end record at offset 0 is refused too, along with one not found.
  if (endAt <= 0) {
    Fail(scan, kBadZip);
    return scan;
  }
  uint8_t end[kEndRecordBytes];
  if (std::fseek(f.get(), static_cast<long>(endAt), SEEK_SET) != 0 ||
      std::fread(end, 1, sizeof end, f.get()) != sizeof end) {
    Fail(scan, kBadZip);
    return scan;
  }
  // The total entry count sits at offset 10, the directory size at 12, its offset at 16 and the
  // comment length at 20.
  const uint32_t entries = U16(end + 10);
  const uint64_t cdSize = U32(end + 12);
  const uint64_t cdOffset = U32(end + 16);
  const uint32_t commentBytes = U16(end + 20);
  // Fewer than two entries cannot hold both an audio member and a .cdg member.
  if (entries < 2) {
    Fail(scan, kNotExactly);
    return scan;
  }
  // Requires four things: the directory ends by the end record, the comment fits in the file, the
  // directory is not empty, and cdSize is no larger than endAt, which keeps the subtraction below
  // from wrapping.
  if (static_cast<uint64_t>(endAt) < cdOffset + cdSize ||
      static_cast<uint64_t>(endAt) + kEndRecordBytes + commentBytes > length || cdSize == 0 ||
      cdSize > static_cast<uint64_t>(endAt)) {
    Fail(scan, kBadZip);
    return scan;
  }

  // The central directory lies just before the end record; each header must lie whole inside it.
  const uint64_t cdStart = static_cast<uint64_t>(endAt) - cdSize;
  std::vector<uint8_t> cd(static_cast<size_t>(cdSize));
  if (std::fseek(f.get(), static_cast<long>(cdStart), SEEK_SET) != 0 ||
      std::fread(cd.data(), 1, cd.size(), f.get()) != cd.size()) {
    Fail(scan, kBadZip);
    return scan;
  }
  int audioCount = 0, cdgCount = 0;
  size_t at = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    // The checks here and at the name lengths keep at within cd, so the unsigned differences never
    // wrap.
    if (cd.size() - at < kCentralHeaderBytes || U32(cd.data() + at) != kCentralSignature) {
      Fail(scan, kBadZip);
      return scan;
    }
    // The name length sits at offset 28, the extra field length at 30 and the comment length at
    // 32. All three are skipped to reach the next header.
    const size_t nameBytes = U16(cd.data() + at + 28);
    const size_t rest = nameBytes + U16(cd.data() + at + 30) + U16(cd.data() + at + 32);
    if (cd.size() - at - kCentralHeaderBytes < rest) {
      Fail(scan, kBadZip);
      return scan;
    }
    const std::string name(reinterpret_cast<const char*>(cd.data() + at + kCentralHeaderBytes), nameBytes);
    const std::string ext = LowerExtension(name);
    // The uncompressed size, at offset 24. One oversized song member fails the whole scan; members
    // of other kinds are neither limited nor counted.
    const uint64_t unpacked = U32(cd.data() + at + 24);
    if ((IsAudioExtension(ext) || ext == ".cdg") && unpacked > MaxMemberBytes(ext)) {
      Fail(scan, "This zip file holds a file larger than any song:\n" + name);
      return scan;
    }
    if (IsAudioExtension(ext)) {
      ++audioCount;
      // Indexes count entries in directory order. A later member of the same kind overwrites the
      // earlier one, and the count check below then fails the scan.
      scan.audioIndex = i;
      scan.audioName = name;
    } else if (ext == ".cdg") {
      ++cdgCount;
      scan.cdgIndex = i;
      scan.cdgName = name;
    }
    at += kCentralHeaderBytes + rest;
  }
  if (audioCount != 1 || cdgCount != 1) {
    std::string text = "This is not a valid zip file - ";
    // Either kind missing is reported first; with both present in excess, the text names the
    // audio.
    if (audioCount == 0 || cdgCount == 0)
      text += "a required file is missing.";
    else
      text += std::string("contains too many ") + (audioCount > 1 ? "audio" : "cdg") + " files.";
    Fail(scan, text);
    return scan;
  }
  scan.ok = true;
  return scan;
}

std::optional<Mp3gZipAudio> PeekMp3gZipAudio(const std::string& archivePath) {
  const Mp3gZipScan scan = ScanMp3gZip(archivePath);
  // Only a failed scan gives no answer. A member that is not WAV comes back with its extension
  // alone.
  if (!scan.ok) return std::nullopt;
  Mp3gZipAudio audio;
  audio.extension = LowerExtension(scan.audioName);
  if (audio.extension != ".wav") return audio;
  // The header and the chunks before the audio lie in the first few kilobytes of any WAV song.
  constexpr size_t kHeadBytes = 65536;
  uint64_t size = 0;
  // Reads at most 64 KiB from the start of the member, within the member's size limit, and reports
  // the member's full size in size.
  const auto head = platform::zip::ReadMemberStart(archivePath, scan.audioIndex, scan.audioName,
                                                   MaxMemberBytes(audio.extension), kHeadBytes, &size);
  if (!head) return audio;
  platform::wav::Layout layout;
  const platform::wav::Fault fault =
      platform::wav::ReadLayout(head->data(), head->size(), size, platform::wav::Accept::kCdAudio, &layout);
  // A format the player would refuse still counts as WAV songs on disk do: by its bytes.
  if (fault == platform::wav::Fault::kNone || (fault == platform::wav::Fault::kRefusedFormat && layout.dataOffset > 0))
    audio.wavSeconds = static_cast<int>(layout.dataSize / pcm::kBytesPerSecond);
  return audio;
}

bool OpenMp3gZip(const std::string& archivePath, std::string& audioPath, std::string& cdgPath, bool quiet) {
  const Mp3gZipScan scan = ScanMp3gZip(archivePath);
  if (!scan.ok) {
    Show(scan.error, archivePath, quiet);
    return false;
  }
  // The requested audio path takes the member's own kind of audio.
  const std::string memberExt = LowerExtension(scan.audioName);
  // Example: "/tmp/song.wav" with the member "a.MP3" becomes "/tmp/song.mp3". "/tmp/v1.0/song" has
  // no dot after its last slash, so it becomes "/tmp/v1.0/song.mp3".
  if (LowerExtension(audioPath) != memberExt) {
    const size_t slash = audioPath.rfind('/');
    const size_t dot = audioPath.rfind('.');
    const bool hasDot = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    audioPath = (hasDot ? audioPath.substr(0, dot) : audioPath) + memberExt;
  }
  if (cdgPath.empty()) {
    // audioPath now always ends in one of the three audio extensions, so a dot is always found.
    const size_t dot = audioPath.rfind('.');
    cdgPath = audioPath.substr(0, dot) + ".cdg";
  }
  // Both destinations are cleared before anything is extracted.
  for (const std::string* path : {&audioPath, &cdgPath}) {
    if (!ClearWay(*path)) {
      // Shown also when quiet: the user has to free the file.
      AfxMessageBox("The destination file appears to be in use. It cannot be overwritten.\n\n" + *path);
      return false;
    }
  }

  const bool ok = platform::zip::ExtractMembers(
      archivePath, {{scan.audioIndex, scan.audioName, audioPath, MaxMemberBytes(LowerExtension(scan.audioName))},
                    {scan.cdgIndex, scan.cdgName, cdgPath, MaxMemberBytes(LowerExtension(scan.cdgName))}});
  // Both outputs are removed, so no partial pair is left behind.
  if (!ok) {
    ::unlink(audioPath.c_str());
    ::unlink(cdgPath.c_str());
    Show(UnexpectedText(), archivePath, quiet);
  }
  return ok;
}

bool CreateMp3gZip(const std::string& archivePath, const std::string& audioPath,
                   const std::string& cdgPath, bool quiet) {
  // Writing goes to the ".part" file, so a failed write leaves whatever sits at archivePath
  // untouched.
  const std::string partPath = archivePath + ".part";
  ClearWay(partPath);
  const size_t slash = archivePath.rfind('/');
  // Example: "/x/My Song.zip" gives base "My Song", and the members are named "My Song.mp3" and
  // "My Song.cdg".
  std::string base = slash == std::string::npos ? archivePath : archivePath.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos) base = base.substr(0, dot);
  const std::string ext = LowerExtension(audioPath.substr(audioPath.rfind('/') == std::string::npos ? 0 : audioPath.rfind('/') + 1));

  int error = 0;
  std::string adding = audioPath;
  // An audio file of another kind is refused before any writing, and the message names audioPath.
  if (!IsAudioExtension(ext)) {
    error = static_cast<int>(kUnexpected);
  } else {
    const std::vector<platform::zip::MemberIn> members = {{audioPath, base + ext}, {cdgPath, base + ".cdg"}};
    const platform::zip::WriteResult written = platform::zip::WriteArchive(partPath, members);
    if (!written.created) {
      if (!quiet) AfxMessageBox("An unexpected error occurred while creating the ZIP compressed file.", MB_ICONERROR);
      return false;
    }
    error = written.error;
    // The member index is clamped to the last member, so the message names a source that exists.
    adding = members[std::min(written.member, members.size() - 1)].source;
  }
  // A failed rename is reported as a file error.
  if (error == 0 && std::rename(partPath.c_str(), archivePath.c_str()) != 0) error = kFileError;
  if (error != 0) {
    ::unlink(partPath.c_str());
    if (!quiet) {
      char text[64];
      std::snprintf(text, sizeof text, "0x%08x\n\n", static_cast<unsigned>(error));
      AfxMessageBox(std::string("An unexpected error occurred while processing the ZIP compressed file: ") + text + adding,
                    MB_ICONERROR);
    }
    return false;
  }
  return true;
}
