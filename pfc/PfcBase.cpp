// The log, the tables of contents, queues, the drive filter and the lookup client.

#include <algorithm>

#include "Pfc.h"

CCdxLog::CCdxLog(void* instance) : instance_(instance) {}
CCdxLog::~CCdxLog() = default;
int CCdxLog::MessageBoxPFC(const char*, const char*, unsigned) { return 1; }
void CCdxLog::Message(CCdxMessage* message) { delete message; }
int CCdxLog::MessageBoxA(const char*, const char*, unsigned) { return 1; }
void CCdxLog::MessageBoxKill() {}
void CCdxLog::Signal(int) {}
int CCdxLog::Copies() { return 1; }

void CCdxLog::Post(int code, const std::string& text) {
  auto* message = new CCdxMessage;
  message->code = code;
  message->text = text;
  Message(message);
}

uint32_t CCdxTrack::Length() const {
  uint64_t sum = 0;
  for (uint32_t i : indices) sum += i;
  return static_cast<uint32_t>(std::min<uint64_t>(sum, 0xFFFFFFFFu));
}

uint32_t CCdxSession::SessionSize() const {
  uint64_t sum = 0;
  for (const CCdxTrack& t : tracks) sum += t.Length();
  return static_cast<uint32_t>(std::min<uint64_t>(sum, 0xFFFFFFFFu));
}

bool CCdxSession::NeedProcessing() const {
  return std::any_of(tracks.begin(), tracks.end(), [](const CCdxTrack& t) { return t.needProcessing; });
}

int CCdxTOC::TrackTot() const {
  int n = 0;
  for (const CCdxSession& s : sessions) n += s.TrackTot();
  return n;
}

uint32_t CCdxTOC::SessionAddress(int session) const {
  uint64_t address = 0;
  for (int i = 0; i < session && i < SessionTot(); ++i) address += sessions[i].SessionSize();
  return static_cast<uint32_t>(address);
}

uint32_t CCdxTOC::TOCSize(uint32_t* freeLength) const {
  uint32_t used = 0;
  for (int i = 0; i < SessionTot(); ++i)
    if (sessions[i].TrackTot() > 0) used = SessionAddress(i) + sessions[i].SessionSize();
  if (freeLength) *freeLength = capacity > used ? capacity - used : 0;
  return used;
}

void CCdxTOC::Clear() { *this = CCdxTOC(); }

void CCdxTOC::CDTextSet(const CCdxTextAlbum& album) { albums.push_back(album); }

void CCdxTOC::CDTextEncode() {
  // The engine's own form: the album and track texts, NUL-separated.
  cdText.clear();
  auto put = [&](const std::string& s) {
    cdText.insert(cdText.end(), s.begin(), s.end());
    cdText.push_back(0);
  };
  for (const CCdxTextAlbum& a : albums) put(a.title), put(a.artist);
  for (const CCdxSession& s : sessions)
    for (const CCdxTrack& t : s.tracks)
      for (const CCdxTextTrack& x : t.texts) put(x.title), put(x.artist);
}

void CCdxTOC::Relayout() {
  uint32_t address = 0;
  for (CCdxSession& s : sessions)
    for (CCdxTrack& t : s.tracks) {
      t.address = address;
      address += t.Length();
    }
}

CCdxQueue* QueueAllocate(uint32_t blocks, uint32_t blockSize, int, CCdxLog* log, int, int) {
  if (blocks == 0 || blockSize == 0) return nullptr;
  auto* queue = new CCdxQueue;
  queue->blocks = blocks;
  queue->blockSize = blockSize;
  // The simulated recorder writes as it goes: one block of staging memory is all it needs.
  queue->memory.resize(blockSize);
  if (log) log->Post(0, "cache of " + std::to_string(blocks) + " blocks ready");
  return queue;
}

void QueueFree(CCdxQueue* queue) { delete queue; }

int FilterDrive(int, bool, CCdxLog*) { return 1; }

namespace {
std::string g_lookupServer;
}

int CDDBInit(int enabled, const char* server, int, int) {
  g_lookupServer = enabled && server ? server : "";
  return 1;
}

int CDDBQuery(CCdxTOC&, std::vector<CCdxCDDBEntry>& entries) {
  // The simulated engine has no lookup service of its own: a query finds nothing.
  entries.clear();
  return 0;
}

int CDDBDecode(CCdxTOC& toc, const CCdxCDDBEntry& entry) {
  CCdxTextAlbum album;
  album.artist = entry.artist;
  album.title = entry.title;
  toc.albums.push_back(album);
  if (toc.SessionTot() > 0)
    for (size_t i = 0; i < entry.tracks.size() && i < toc.sessions[0].tracks.size(); ++i)
      toc.sessions[0].tracks[i].texts.push_back({entry.tracks[i], ""});
  return 1;
}

void CDDBDeinit() { g_lookupServer.clear(); }

std::string CdxGetFileTitle(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
