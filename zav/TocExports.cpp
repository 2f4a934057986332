// Reading a disc's TOC and tracks through the engine.

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "CopyProcess.h"
#include "ExportGuard.h"
#include "Library.h"
#include "ResultText.h"
#include "platform/registry/Registry.h"

using namespace zav;

namespace {

// Used only by CopyText, to bound every copy into a caller's artist or title buffer.
constexpr size_t kTextMax = 240;
// The lookup server and hello names are the program's settings; without a host a lookup finds
// nothing.
void StartLookup() {
  using platform::reg::GetProfileInt;
  using platform::reg::GetProfileString;
  std::string host = GetProfileString("Default", "CDDBServerHost", "");
  // A host that contains ':' is wrapped in brackets, the URL form of an IPv6 literal; for example,
  // "::1" becomes "[::1]".
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  std::string path = GetProfileString("Default", "CDDBServerPath", "/dblookup");
  // The path is made to start with '/', so "dblookup" becomes "/dblookup" and an empty setting
  // becomes "/".
  if (path.empty() || path[0] != '/') path = "/" + path;
  // An empty host leaves the whole server string empty rather than a bare path.
  const std::string server = host.empty() ? "" : host + path;
  // Lookup stays on unless EnableFreeDB is 0, and the port defaults to 80.
  CDDBInit(GetProfileInt("Default", "EnableFreeDB", 1) ? 1 : 0, server.c_str(),
           GetProfileInt("Default", "CDDBServerPort", 80), 0);
  CDDBSetHello(GetProfileString("Default", "CDDBHelloUser", "auto").c_str(),
               GetProfileString("Default", "CDDBHelloHost", "auto").c_str());
}

void CopyText(char* buffer, const std::string& text) {
  // A null buffer is skipped, which lets callers pass only an artist buffer, only a title buffer,
  // or neither.
  if (!buffer) return;
  // Cut at 240 characters and terminated only when shorter, as the buffers are 241 long.
  std::strncpy(buffer, text.c_str(), kTextMax);
}

bool ValidDiscId(const std::string& id) {
  // Accepts 1 to 16 characters, each a letter, a digit or '-'. For example, "SC8125-05" passes,
  // while "SC 8125" fails on its space.
  if (id.empty() || id.size() > 16) return false;
  for (char c : id)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-') return false;
  return true;
}

const char* const kInvalidIdText =
    "FreeDB did not return a valid DiscID. The Artist/Title data may be correct,\n"
    "but you need to enter a valid DiscID before you can import.\n\n"
    "You can remove the disc from the drive to look for the DiscID number.\n"
    "Then insert the same disc back into the CD/DVD drive.\n"
    "The full DiscID includes letters at the start that indicate the Brand\n"
    "(ex: SC for Sound Choice, CB for Chartbuster, etc.).\n\n"
    "Click the DiscID field down arrow for examples for the given Brand.";

// A reader on a real, single drive, with its disc mounted, held in `held`; false otherwise.
bool OpenMounted(CCdxDeviceMgr* engine, int device, void* abort, CCdxMedium* medium, HeldDevices* held) {
  CCdxDeviceInfo info;
  // The device must be known to the engine, be a physical drive and have no changer; anything else
  // is refused before a reader is opened.
  if (!engine || !engine->DeviceGet(device, info, 0, &Log()) || info.Virtual() || info.HasChanger()) return false;
  CCdxCDChangerRange range;
  held->reader = CDReaderOpen(device, 16, &range, &Log(), static_cast<platform::Event*>(abort));
  if (!held->reader) return false;
  // Index 0 selects the first medium before the wait. The result is true only when the drive
  // becomes ready, the mount succeeds and the medium then reports itself mounted.
  medium->SetIndex(0);
  return held->reader->WaitReady(engine->TimeoutMs(), *medium) && held->reader->Mount(*medium) &&
         medium->IsMounted();
}

// Only an audio disc is cached: its first session closed and every track of it audio. A data
// track read as audio would be noise.
bool IsAudioSession(CCdxSession& session) {
  // Session state, track count and mode are checked first, so an open, empty or non-zero-mode
  // session fails before any track is looked at. A track fails on a non-zero data mode or on the
  // 0x4 control bit, which marks a data track.
  if (session.State() != kPfcSessionClosed || session.TrackTot() == 0 || session.mode != 0) return false;
  for (const CCdxTrack& t : session.tracks)
    if (t.dataMode != 0 || (t.control & 4)) return false;
  return true;
}

bool ReadCachedToc(CCdxCDReader* reader, const CCdxMedium& medium, int device) {
  CachedToc& c = Cache();
  // An incompatible or invalid medium returns false and leaves the cache exactly as it was. Past
  // this check, the device and serial are recorded even when the read itself fails.
  if (!medium.IsCompatible() || !medium.IsValid()) return false;
  c.toc.Clear();
  bool ok = reader->ReadTOC(c.toc, 8448) != 0;
  c.device = device;
  c.serial = medium.GetSerial();
  c.valid = ok && c.toc.SessionTot() > 0 && IsAudioSession(*c.toc.SessionGet(0));
  if (!c.valid) {
    // Only a read that succeeded but found no audio session is logged; a failed read posts nothing
    // here.
    if (ok) Log().Post(kDiscInvalid, "the disc in device " + std::to_string(device) + " is no audio disc");
    c.toc.Clear();
  }
  return c.valid;
}

void ForgetToc() {
  // ZavGetTOC and ZavGetNumTracks pass this to Guarded, so an exception partway through a read
  // leaves an empty, invalid cache.
  CachedToc& c = Cache();
  c.valid = false;
  c.toc.Clear();
}

// The lookup client from its start to its end, also when a prompt throws.
struct LookupSession {
  LookupSession() { StartLookup(); }
  ~LookupSession() { CDDBDeinit(); }
};

int GetToc(int device, void* abortEvent, int lookup, char* artist, char* title) {
  CachedToc& c = Cache();
  // The cache is invalidated and its serial reset before anything is opened. Any early return
  // below therefore leaves no usable TOC behind.
  if (c.valid) c.toc.Clear();
  c.valid = false;
  c.serial = 0xFFFFFFFFu;
  auto engine = Engine();
  CCdxMedium medium;
  HeldDevices held(Log());
  held.ejectReader = false;
  // A failed open returns 0 without a log entry from this function.
  if (!OpenMounted(engine.get(), device, abortEvent, &medium, &held)) return 0;
  // The result is not checked here: c.valid, set by ReadCachedToc, decides both whether the lookup
  // runs and what is returned.
  ReadCachedToc(held.reader, medium, device);
  // The lookup works on the cached TOC: the drive is let go first, so that a slow server holds
  // no drive.
  held.Close();
  if (lookup && c.valid) {
    // A buffer preset to exactly "UNKNOWN" turns prompts off. The comparison includes the
    // terminator, so "UNKNOWNX" does not count. The lookup still runs and still writes the fields.
    bool prompts = !((artist && !std::strncmp(artist, "UNKNOWN", 8)) || (title && !std::strncmp(title, "UNKNOWN", 8)));
    LookupSession session;
    std::vector<CCdxCDDBEntry> entries;
    // An entry is used only when the query returns a positive count and a non-empty list;
    // chosenEntry, which starts at 0, picks it.
    if (CDDBQuery(c.toc, entries) > 0 && !entries.empty()) {
      const CCdxCDDBEntry& e = entries[c.chosenEntry];
      CDDBDecode(c.toc, e);
      CopyText(artist, e.artist);
      CopyText(title, e.title);
      // The entry's title is checked as a disc id. "SC8125-05" keeps the looked-up title, while
      // "Greatest Hits" fails on its space.
      if (!ValidDiscId(e.title)) {
        if (prompts) {
          CopyText(title, "");
          Prompt(kInvalidIdText, "FreeDB Reply", kMbOk);
        }
        // On failure the title ends as "UNKNOWN", and an artist left empty takes the rejected
        // title instead, so that text is not lost.
        CopyText(title, "UNKNOWN");
        if (artist && !artist[0]) CopyText(artist, e.title);
      }
    } else if (prompts) {
      Prompt("FreeDB did not return any information for this disc.\nPlease enter a Brand and DiscID before continuing.",
             "FreeDB Reply", kMbOk);
    }
  }
  // The return reflects only the TOC read, not whether the lookup found anything.
  return c.valid ? 1 : 0;
}

int ValidateToc() {
  // Reopens the cached device and compares the mounted disc's serial with the cached one. A
  // different disc, an incompatible medium or a failed open gives 0, and the cache is left as it
  // was.
  CachedToc& c = Cache();
  auto engine = Engine();
  if (!c.valid || !engine) return 0;
  CCdxMedium medium;
  HeldDevices held(Log());
  held.ejectReader = false;
  if (!OpenMounted(engine.get(), c.device, nullptr, &medium, &held)) return 0;
  int same = medium.IsCompatible() && medium.IsValid() && medium.GetSerial() == c.serial ? 1 : 0;
  held.Close();
  return same;
}

int TrackInfo(int track, unsigned long* word1, unsigned long* word2, char* artist, char* title) {
  CachedToc& c = Cache();
  // Works from the cache alone, without touching the drive. track is the 0-based index into the
  // first session, as ReadTrack's messages name it track+1; a missing track gives 0.
  if (!c.valid || c.toc.SessionTot() == 0) return 0;
  CCdxTrack* t = c.toc.SessionGet(0)->TrackGet(track);
  if (!t) return 0;
  if (word1) *word1 = t->Word1();
  if (word2) *word2 = t->Word2();
  // Texts are written only when both buffers are given and the track has texts. The text entry
  // falls back to 0 when chosenEntry is past the track's list.
  if (artist && title && !t->texts.empty()) {
    size_t entry = static_cast<size_t>(c.chosenEntry) < t->texts.size() ? static_cast<size_t>(c.chosenEntry) : 0;
    const std::string& text = t->texts[entry].title;
    // A title split by " / " after its first character is read as "artist / title": "Abba /
    // Waterloo" gives artist "Abba" and title "Waterloo". Searching from position 1 keeps a
    // leading " / " from yielding an empty artist.
    size_t split = text.size() > 1 ? text.find(" / ", 1) : std::string::npos;
    if (!text.empty() && split != std::string::npos) {
      CopyText(artist, text.substr(0, split));
      CopyText(title, text.substr(split + 3));
    } else {
      // Without a split, the artist comes from the album that chosenEntry names, or is empty when
      // there is no such album, and the whole text becomes the title.
      std::string albumArtist =
          static_cast<size_t>(c.chosenEntry) < c.toc.albums.size() ? c.toc.albums[c.chosenEntry].artist : "";
      CopyText(artist, albumArtist);
      CopyText(title, text);
    }
  }
  // A found track returns 1 even when no text was written.
  return 1;
}

std::string LowerTail(const std::string& path) {
  // Lower-cases the last four characters, so "Song.WAV" yields ".wav". A path shorter than four
  // characters gives an empty tail, which matches no type.
  std::string tail = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  for (char& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return tail;
}

// What the image writer makes of a track, by the destination's extension: 1 raw sectors
// (".bin") or a WAV file (".wav"), 2 a WMA file (".wma"); 0 nothing it can write.
int TrackFileType(const std::string& path) {
  std::string tail = LowerTail(path);
  if (tail == ".wma") return 2;
  if (tail == ".wav" || tail == ".bin") return 1;
  return 0;
}

// The track always goes to a file through the image writer, and the file's name says what it
// holds: a ".bin" keeps every sector whole with its subcode as the drive gives it, whatever the
// raw switch; the switch only asks the copy to carry the R-W subcode, which a ".wav" or ".wma"
// drops. Without a file there is nothing to copy to.
int ReadTrack(int track, char* destination, int raw, void* abortEvent, void* progress, unsigned long readSpeed) {
  CachedToc& c = Cache();
  auto engine = Engine();
  // Needs a cached TOC and a running engine; the cache also supplies the device, so a successful
  // ZavGetTOC must come first.
  if (!c.valid || !engine) return 0;
  ConsoleProgressLog& log = Log();
  const std::string path = destination ? destination : "";
  const std::string what = "track " + std::to_string(track + 1);
  if (path.empty()) {
    log.Post(kInvalidDestination, "cannot read " + what + ": no destination file was given");
    return 0;
  }
  const int fileType = TrackFileType(path);
  if (!fileType) {
    log.Post(kInvalidDestination, "cannot read " + what + " into " + path +
                                      ": a track is written as a .bin, .wav or .wma file");
    return 0;
  }
  auto* event = static_cast<platform::Event*>(abortEvent);
  HeldDevices held(log);
  held.reader = CDReaderOpen(c.device, 16, nullptr, &log, event);
  if (!held.reader) return 0;
  CCdxCDReader* reader = held.reader;
  CCdxDeviceInfo info;
  reader->GetDeviceInfo(info);
  CCdxMedium medium;
  medium.SetIndex(0);
  bool ok = reader->WaitReady(engine->TimeoutMs(), medium) && reader->Mount(medium);
  // If the cache has gone invalid since the check above, the TOC is reread from the disc just
  // mounted rather than the call failing.
  if (ok && !c.valid) ok = ReadCachedToc(reader, medium, c.device);
  // source points into the cached TOC; the destination track below is built as a copy of it.
  CCdxTrack* source = c.toc.SessionTot() > 0 ? c.toc.SessionGet(0)->TrackGet(track) : nullptr;
  if (ok && c.valid && !source) log.Post(kInvalidInput, "the disc has no " + what);
  ok = ok && c.valid && source;
  reader->Unmount(!c.valid);
  if (!ok) return 0;

  // The destination is the engine's virtual writer, whose medium is the destination file. With no
  // virtual writer there is no copy.
  int unit = FindVirtualDevice(true);
  if (unit >= 0) held.writer = CDWriterOpen(&unit, 1, 1, 16, nullptr, &log, event);
  if (!held.writer) {
    log.Post(kCannotOpenDestination, "cannot read " + what + ": the image writer cannot be opened");
    return 0;
  }
  CCdxCDWriter* writer = held.writer;
  CCdxMedium dest;
  dest.SetName(path.c_str());
  int result = 0;
  if (writer->WaitReady(engine->TimeoutMs(), dest) && writer->Mount(dest)) {
    // A destination that already holds data is deleted first. When the deletion fails, the user is
    // shown errno and the path, and the copy goes on regardless.
    if (!dest.IsBlank() && ::unlink(path.c_str()) != 0) {
      char text[600];
      std::snprintf(text, sizeof text, "Error preparing Destination:%d\n\n%s", errno, path.c_str());
      Prompt(text, "Delete File Error", kMbOk | kMbIconWarning);
    }
    CCdxTOC writerToc;
    writer->ReadTOC(writerToc);
    CCdxTOC toc;
    CCdxSession session;
    session.state = 0;
    CCdxTrack t = *source;
    // The track is rebased onto a 150-sector pregap. With a source index-0 length of 200 and a
    // track length of 10000, after is 9800, start moves 50 sectors later, and the indices become
    // {150, 9800}.
    uint32_t after = t.Length() - t.IndexLength(0);
    t.start += static_cast<int64_t>(t.IndexLength(0)) - 150;
    t.indices = {150, after};
    t.fileType = fileType;
    // The audio settings are the same for every file type: 16-bit stereo at 44100 Hz, bit rate 128
    // and quality 0.
    t.av.SetQuality(0), t.av.SetBitRate(128), t.av.SetChannels(2), t.av.SetBits(16), t.av.SetFrequency(44100);
    t.needProcessing = true;
    session.tracks.push_back(t);
    toc.sessions.push_back(session);
    toc.albums = c.toc.albums;
    // The layout is recomputed within the writer's own capacity.
    toc.capacity = writerToc.capacity;
    toc.Relayout();
    // raw turns the 0x0200 flag into 0x0600. readSpeed goes into the read-speed argument, and the
    // write speed is 0.
    CopyOutcome outcome = CopyProcess(*engine, log, reader, writer, toc, nullptr, abortEvent,
                                      reinterpret_cast<ProgressCallback>(progress),
                                      static_cast<uint32_t>(readSpeed), 0, track,
                                      (raw ? 0x0600 : 0x0200) | kPfcWriteFile, -1, kImportError);
    // Success needs no abort and an active unit in the outcome's cluster; the outcome's failure
    // code is not looked at here.
    result = !IsAbortSet(abortEvent) && outcome.cluster.IsAnyUnitActive() ? 1 : 0;
  }
  held.Close();
  return result;
}

}  // namespace

ZAV_API void ZavClose(void) {
  // Only marks the cache invalid; the TOC stays in memory until a later read replaces it.
  GuardedVoid("ZavClose", [] { Cache().valid = false; });
}

ZAV_API int ZavGetTOC(int device, void* abortEvent, int lookup, char* artist, char* title) {
  // A read that failed on the way leaves no TOC behind.
  return Guarded("ZavGetTOC", 0, [&] { return GetToc(device, abortEvent, lookup, artist, title); }, ForgetToc);
}

ZAV_API int ZavValidateTOC(void) { return Guarded("ZavValidateTOC", 0, ValidateToc); }

ZAV_API unsigned long ZavGetNumTracks(void* abortEvent) {
  // A cached TOC that no longer matches the disc, or one dropped by ZavClose, is reread from the
  // device last used, without a lookup. The count is the number of tracks in the first session.
  return Guarded("ZavGetNumTracks", 0ul, [&] {
    CachedToc& c = Cache();
    if (!ValidateToc() && !GetToc(c.device, abortEvent, 0, nullptr, nullptr)) return 0ul;
    return c.toc.SessionTot() > 0 ? static_cast<unsigned long>(c.toc.SessionGet(0)->TrackTot()) : 0ul;
  }, ForgetToc);
}

ZAV_API int ZavGetTrackInfo(int track, unsigned long* word1, unsigned long* word2, void*, char* artist,
                            char* title) {
  return Guarded("ZavGetTrackInfo", 0, [&] { return TrackInfo(track, word1, word2, artist, title); });
}

ZAV_API int ZavReadTrack(int track, char* destination, int raw, void* abortEvent, void* progress,
                         unsigned long readSpeed, void*) {
  return Guarded("ZavReadTrack", 0,
                 [&] { return ReadTrack(track, destination, raw, abortEvent, progress, readSpeed); });
}
