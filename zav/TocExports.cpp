// Reading a disc's TOC and tracks through the engine.

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "CopyProcess.h"
#include "Library.h"
#include "ResultText.h"
#include "platform/registry/Registry.h"

using namespace zav;

namespace {

constexpr size_t kTextMax = 240;
// The lookup server and hello names are the program's settings; without a host a lookup finds
// nothing.
void StartLookup() {
  using platform::reg::GetProfileInt;
  using platform::reg::GetProfileString;
  std::string host = GetProfileString("Default", "CDDBServerHost", "");
  if (host.find(':') != std::string::npos) host = "[" + host + "]";
  std::string path = GetProfileString("Default", "CDDBServerPath", "/dblookup");
  if (path.empty() || path[0] != '/') path = "/" + path;
  const std::string server = host.empty() ? "" : host + path;
  CDDBInit(GetProfileInt("Default", "EnableFreeDB", 1) ? 1 : 0, server.c_str(),
           GetProfileInt("Default", "CDDBServerPort", 80), 0);
  CDDBSetHello(GetProfileString("Default", "CDDBHelloUser", "auto").c_str(),
               GetProfileString("Default", "CDDBHelloHost", "auto").c_str());
}

void CopyText(char* buffer, const std::string& text) {
  if (!buffer) return;
  // Cut at 240 characters and terminated only when shorter, as the buffers are 241 long.
  std::strncpy(buffer, text.c_str(), kTextMax);
}

bool ValidDiscId(const std::string& id) {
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

// A reader on a real, single drive, with its disc mounted; null otherwise.
CCdxCDReader* OpenMounted(CCdxDeviceMgr* engine, int device, void* abort, CCdxMedium* medium) {
  CCdxDeviceInfo info;
  if (!engine || !engine->DeviceGet(device, info, 0, &Log()) || info.Virtual() || info.HasChanger()) return nullptr;
  CCdxCDChangerRange range;
  CCdxCDReader* reader = CDReaderOpen(device, 16, &range, &Log(), static_cast<platform::Event*>(abort));
  if (!reader) return nullptr;
  medium->SetIndex(0);
  if (!reader->WaitReady(engine->TimeoutMs(), *medium) || !reader->Mount(*medium) || !medium->IsMounted()) {
    CDReaderClose(reader);
    return nullptr;
  }
  return reader;
}

bool ReadCachedToc(CCdxCDReader* reader, const CCdxMedium& medium, int device) {
  CachedToc& c = Cache();
  if (!medium.IsCompatible() || !medium.IsValid()) return false;
  c.toc.Clear();
  bool ok = reader->ReadTOC(c.toc, 8448) != 0;
  c.device = device;
  c.serial = medium.GetSerial();
  c.valid = ok && c.toc.SessionTot() > 0 && c.toc.SessionGet(0)->State() == 0;
  return c.valid;
}

}  // namespace

ZAV_API void ZavClose(void) { Cache().valid = false; }

ZAV_API int ZavGetTOC(int device, void* abortEvent, int lookup, char* artist, char* title) {
  CachedToc& c = Cache();
  if (c.valid) c.toc.Clear();
  c.valid = false;
  c.serial = 0xFFFFFFFFu;
  auto engine = Engine();
  CCdxMedium medium;
  CCdxCDReader* reader = OpenMounted(engine.get(), device, abortEvent, &medium);
  if (!reader) return 0;
  ReadCachedToc(reader, medium, device);
  if (lookup && c.valid) {
    bool prompts = !((artist && !std::strncmp(artist, "UNKNOWN", 8)) || (title && !std::strncmp(title, "UNKNOWN", 8)));
    StartLookup();
    std::vector<CCdxCDDBEntry> entries;
    if (CDDBQuery(c.toc, entries) > 0 && !entries.empty()) {
      const CCdxCDDBEntry& e = entries[c.chosenEntry];
      CDDBDecode(c.toc, e);
      CopyText(artist, e.artist);
      CopyText(title, e.title);
      if (!ValidDiscId(e.title)) {
        if (prompts) {
          CopyText(title, "");
          Prompt(kInvalidIdText, "FreeDB Reply", kMbOk);
        }
        CopyText(title, "UNKNOWN");
        if (artist && !artist[0]) CopyText(artist, e.title);
      }
    } else if (prompts) {
      Prompt("FreeDB did not return any information for this disc.\nPlease enter a Brand and DiscID before continuing.",
             "FreeDB Reply", kMbOk);
    }
    CDDBDeinit();
  }
  reader->Unmount(false);
  CDReaderClose(reader);
  return c.valid ? 1 : 0;
}

ZAV_API int ZavValidateTOC(void) {
  CachedToc& c = Cache();
  auto engine = Engine();
  if (!c.valid || !engine) return 0;
  CCdxMedium medium;
  CCdxCDReader* reader = OpenMounted(engine.get(), c.device, nullptr, &medium);
  if (!reader) return 0;
  int same = medium.IsCompatible() && medium.IsValid() && medium.GetSerial() == c.serial ? 1 : 0;
  reader->Unmount(false);
  CDReaderClose(reader);
  return same;
}

ZAV_API unsigned long ZavGetNumTracks(void* abortEvent) {
  CachedToc& c = Cache();
  if (!ZavValidateTOC() && !ZavGetTOC(c.device, abortEvent, 0, nullptr, nullptr)) return 0;
  return c.toc.SessionTot() > 0 ? static_cast<unsigned long>(c.toc.SessionGet(0)->TrackTot()) : 0;
}

ZAV_API int ZavGetTrackInfo(int track, unsigned long* word1, unsigned long* word2, void*, char* artist,
                            char* title) {
  CachedToc& c = Cache();
  if (!c.valid || c.toc.SessionTot() == 0) return 0;
  CCdxTrack* t = c.toc.SessionGet(0)->TrackGet(track);
  if (!t) return 0;
  if (word1) *word1 = t->Word1();
  if (word2) *word2 = t->Word2();
  if (artist && title && !t->texts.empty()) {
    size_t entry = static_cast<size_t>(c.chosenEntry) < t->texts.size() ? static_cast<size_t>(c.chosenEntry) : 0;
    const std::string& text = t->texts[entry].title;
    size_t split = text.size() > 1 ? text.find(" / ", 1) : std::string::npos;
    if (!text.empty() && split != std::string::npos) {
      CopyText(artist, text.substr(0, split));
      CopyText(title, text.substr(split + 3));
    } else {
      std::string albumArtist =
          static_cast<size_t>(c.chosenEntry) < c.toc.albums.size() ? c.toc.albums[c.chosenEntry].artist : "";
      CopyText(artist, albumArtist);
      CopyText(title, text);
    }
  }
  return 1;
}

ZAV_API int ZavReadTrack(int track, char* destination, int raw, void* abortEvent, void* progress,
                         unsigned long readSpeed, void*) {
  CachedToc& c = Cache();
  auto engine = Engine();
  if (!c.valid || !engine) return 0;
  ConsoleProgressLog& log = Log();
  auto* event = static_cast<platform::Event*>(abortEvent);
  CCdxDeviceInfo info;
  CCdxCDReader* reader = CDReaderOpen(c.device, 16, nullptr, &log, event);
  if (!reader) return 0;
  reader->GetDeviceInfo(info);
  CCdxMedium medium;
  medium.SetIndex(0);
  bool ok = reader->WaitReady(engine->TimeoutMs(), medium) && reader->Mount(medium);
  if (ok && !c.valid) ok = ReadCachedToc(reader, medium, c.device);
  CCdxTrack* source = c.toc.SessionTot() > 0 ? c.toc.SessionGet(0)->TrackGet(track) : nullptr;
  ok = ok && c.valid && source;
  reader->Unmount(!c.valid);
  if (!ok) {
    CDReaderClose(reader);
    return 0;
  }
  std::string path = destination ? destination : "";
  CCdxCDWriter* writer = nullptr;
  if (!raw && !path.empty()) {
    int unit = FindVirtualDevice(true);
    if (unit >= 0) writer = CDWriterOpen(&unit, 1, 1, 16, nullptr, &log, event);
  }
  int result = 0;
  if (writer) {
    CCdxMedium dest;
    dest.SetName(path.c_str());
    if (writer->WaitReady(engine->TimeoutMs(), dest) && writer->Mount(dest)) {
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
      uint32_t after = t.Length() - t.IndexLength(0);
      t.start += static_cast<int64_t>(t.IndexLength(0)) - 150;
      t.indices = {150, after};
      std::string tail = path.size() >= 4 ? path.substr(path.size() - 4) : "";
      for (char& ch : tail) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      t.fileType = tail == ".wma" ? 2 : (tail == ".wav" || tail == ".bin") ? 1 : 0;
      t.av.SetQuality(0), t.av.SetBitRate(128), t.av.SetChannels(2), t.av.SetBits(16), t.av.SetFrequency(44100);
      t.needProcessing = true;
      session.tracks.push_back(t);
      toc.sessions.push_back(session);
      toc.albums = c.toc.albums;
      toc.capacity = writerToc.capacity;
      toc.Relayout();
      CopyOutcome outcome = CopyProcess(*engine, log, reader, writer, toc, nullptr, abortEvent,
                                        reinterpret_cast<ProgressCallback>(progress),
                                        static_cast<uint32_t>(readSpeed), 0, track,
                                        raw ? 0x0600 : 0x0200, -1, kImportError);
      result = !IsAbortSet(abortEvent) && outcome.cluster.IsAnyUnitActive() ? 1 : 0;
    }
  }
  CloseDevices(log, reader, true, writer, true);
  return result;
}
