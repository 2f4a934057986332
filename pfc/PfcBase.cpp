// The log, the tables of contents, queues, the drive filter and the lookup client.

#include <algorithm>
#include <memory>
#include <new>

#include "Pfc.h"

#include <algorithm>

#include "DeviceParts.h"
#include "platform/scsi/CdTextPacks.h"

#include <mutex>

#include "platform/net/CDDB.h"

// Backs the engine's log, disc table of contents, block queues, drive filter and disc lookup. The
// log's message boxes, kill and signal calls show nothing and return at once, and Message takes
// each message and frees it. Sizes in the table of contents build upward: a track is the sum of
// its index lengths, a session is the sum of its tracks, and addresses are running sums of those.
// The lookup functions share one server description and hello pair under a mutex. CDDBInit sets
// them, CDDBQuery copies them before any network call, and CDDBDeinit empties the host.
CCdxLog::CCdxLog(void* instance) : instance_(instance) {}
CCdxLog::~CCdxLog() = default;
int CCdxLog::MessageBoxPFC(const char*, const char*, unsigned) { return 1; }
void CCdxLog::Message(CCdxMessage* message) { delete message; }
int CCdxLog::MessageBoxA(const char*, const char*, unsigned) { return 1; }
void CCdxLog::MessageBoxKill() {}
void CCdxLog::Signal(int) {}
int CCdxLog::Copies() { return 1; }

// Message takes ownership of the heap message, so release hands it over.
void CCdxLog::Post(int code, const std::string& text) {
  auto message = std::make_unique<CCdxMessage>();
  message->code = code;
  message->text = text;
  Message(message.release());
}

// Sums the index lengths in 64 bits and clamps at the 32-bit maximum instead of wrapping; indices
// of 150, 300 and 4500 give 4950.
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

// Sums the sizes of all sessions before this one: with sessions of 1000 and 500, session 1 starts
// at 1000. A session number past the end stops at the last session.
uint32_t CCdxTOC::SessionAddress(int session) const {
  uint64_t address = 0;
  for (int i = 0; i < session && i < SessionTot(); ++i) address += sessions[i].SessionSize();
  return static_cast<uint32_t>(address);
}

// The end of the last session that holds tracks is the used size. With sessions of 1000 and 500
// and a capacity of 2000, it returns 1500 with a free length of 500; the free length never goes
// below zero.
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
  // The packs as the lead-in carries them.
  cdText.clear();
  // The encoder always gets a track count of at least 1, even for an empty table.
  for (const auto& pack : platform::scsi::EncodeCdText(pfc::CdTextOf(*this), std::max(TrackTot(), 1)))
    cdText.insert(cdText.end(), pack.begin(), pack.end());
}

// Places each track right after the one before it, across all sessions; lengths of 300 and 450 put
// the tracks at 0 and 300.
void CCdxTOC::Relayout() {
  uint32_t address = 0;
  for (CCdxSession& s : sessions)
    for (CCdxTrack& t : s.tracks) {
      t.address = address;
      address += t.Length();
    }
}

CCdxQueue* QueueAllocate(uint32_t blocks, uint32_t blockSize, int, CCdxLog*, int, int) {
  // Zero blocks or a zero block size give no queue. The caller frees a returned queue with
  // QueueFree.
  if (blocks == 0 || blockSize == 0) return nullptr;
  std::unique_ptr<CCdxQueue> queue;
  try {
    queue = std::make_unique<CCdxQueue>();
    queue->blocks = blocks;
    queue->blockSize = blockSize;
    // The blocks a drive writer reads ahead into, while its drive is fed from them.
    queue->memory.resize(static_cast<size_t>(blocks) * blockSize);
  } catch (const std::bad_alloc&) {
    // No memory for the cache is what a null cache says.
    return nullptr;
  }
  return queue.release();
}

void QueueFree(CCdxQueue* queue) { delete queue; }

int FilterDrive(int, bool, CCdxLog*) { return 1; }

namespace {
std::mutex g_lookupLock;
CCDDBServer g_lookupServer;
std::string g_helloUser = "auto", g_helloHost = "auto";
}  // namespace

int CDDBInit(int enabled, const char* server, int port, int) {
  std::lock_guard<std::mutex> g(g_lookupLock);
  g_lookupServer = CCDDBServer{};
  g_lookupServer.path = "/dblookup";
  // A port of zero or below falls back to 80. The path stays /dblookup unless the server text
  // gives one.
  g_lookupServer.port = port > 0 ? port : 80;
  // When disabled or without a server, the host stays empty, and CDDBQuery then returns 0.
  if (!enabled || !server) return 1;
  // "host" or "host/path"; an IPv6 address in brackets.
  std::string text = server;
  // For a bracketed address, the slash search starts at the closing bracket.
  size_t slash = text.find('/', text[0] == '[' ? text.find(']') : 0);
  if (slash != std::string::npos) {
    g_lookupServer.path = text.substr(slash);
    text.resize(slash);
  }
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  g_lookupServer.host = text;
  return 1;
}

void CDDBSetHello(const char* user, const char* host) {
  std::lock_guard<std::mutex> g(g_lookupLock);
  g_helloUser = user && *user ? user : "auto";
  g_helloHost = host && *host ? host : "auto";
}

int CDDBQuery(CCdxTOC& toc, std::vector<CCdxCDDBEntry>& entries) {
  entries.clear();
  CCDDBServer server;
  CCDDB client;
  {
    // Copied under the lock so the network calls below run without holding it.
    std::lock_guard<std::mutex> g(g_lookupLock);
    server = g_lookupServer;
    client.SetUser(g_helloUser);
    client.SetHostname(g_helloHost);
  }
  CCdxSession* session = toc.SessionGet(0);
  // Only the first session is looked up.
  if (server.host.empty() || !session || session->TrackTot() < 1) return 0;
  // Track starts (index 1) and the lead-out as minute/second/frame from 00:00:00.
  std::vector<int> m, s;
  std::vector<CCDDBTrackPosition> positions;
  auto add = [&](uint32_t frames) {
    // There are 75 frames a second and 4500 a minute, so 13125 frames give 02:55:00.
    positions.push_back({static_cast<int>(frames / 4500), static_cast<int>(frames / 75 % 60), static_cast<int>(frames % 75)});
    m.push_back(positions.back().minute);
    s.push_back(positions.back().second);
  };
  // Each track start skips the track's index 0, and the lead-out follows the end of the last
  // track.
  for (const CCdxTrack& t : session->tracks) add(t.address + t.IndexLength(0));
  add(session->tracks.back().address + session->tracks.back().Length());
  const uint32_t id = CddbDiscId(m.data(), s.data(), session->TrackTot());
  std::vector<CCDDBQueryResult> results;
  try {
    client.Query(server, id, positions, results);
  } catch (const CCDDBException&) {
    return 0;
  }
  // One entry is made per match; only the first gets track titles, from the read below.
  for (const CCDDBQueryResult& r : results) entries.push_back({r.artist, r.title, {}});
  if (!results.empty()) {
    try {
      CCDDBDiscRecord record;
      client.Read(server, results[0].discId, results[0].category, record);
      entries[0].tracks = record.trackTitles;
    } catch (const CCDDBException&) {
      // The disc is known; only its track titles are missing.
    }
  }
  return static_cast<int>(entries.size());
}

int CDDBDecode(CCdxTOC& toc, const CCdxCDDBEntry& entry) {
  CCdxTextAlbum album;
  album.artist = entry.artist;
  album.title = entry.title;
  // Appends a further album instead of replacing earlier ones. Titles beyond the first session's
  // track count are dropped.
  toc.albums.push_back(album);
  if (toc.SessionTot() > 0)
    for (size_t i = 0; i < entry.tracks.size() && i < toc.sessions[0].tracks.size(); ++i)
      toc.sessions[0].tracks[i].texts.push_back({entry.tracks[i], ""});
  return 1;
}

void CDDBDeinit() {
  std::lock_guard<std::mutex> g(g_lookupLock);
  g_lookupServer.host.clear();
}

std::string CdxGetFileTitle(const std::string& path) {
  // Both separators count, so a\b/c.wav gives c.wav; a path with neither comes back whole.
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
