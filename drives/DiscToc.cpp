#include "drives/DiscToc.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "drives/CddbDiscLookup.h"
#include "drives/DriveLayer.h"

using platform::scsi::Direction;
using platform::scsi::ScsiResult;

namespace {

std::mutex g_tocLock;
DiscToc g_toc;
DiscLookup* g_lookup = nullptr;

constexpr int kSessionGap = 11250;  // lead-out and lead-in between two sessions

template <size_t N>
void Put(char (&field)[N], const std::string& text) {
  CopyField(field, text.data(), text.size());
}

// The texts of an online lookup as they are kept: control characters dropped, cut to the field.
std::string Clean(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text)
    if (c >= 0x20 && c != 0x7F) out.push_back(static_cast<char>(c));
  return out;
}

bool ValidDiscIdText(const std::string& s) {
  if (s.size() > 16) return false;
  return std::all_of(s.begin(), s.end(), [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

ScsiResult ReadTocCommand(uint8_t msfAndFormat1, uint8_t format, uint8_t* data, size_t size) {
  const uint8_t cdb[10] = {0x43, msfAndFormat1, format, 0, 0, 0, 0, static_cast<uint8_t>(size >> 8),
                           static_cast<uint8_t>(size), 0};
  return SendDriveCommand(cdb, sizeof cdb, Direction::In, data, size, kDriveCommandTimeoutMs);
}

size_t Received(const ScsiResult& r, size_t size) { return size - std::min(r.residue, size); }

// Fills lengths from starts; the last track before a later session ends at the gap before it.
void LengthsFromStarts(DiscTocBlock& b, int entries) {
  for (int i = 0; i < entries; ++i) b.length[i] = b.start[i + 1] - b.start[i];
  if (b.sessionCount > 1 && entries >= 2) {
    b.length[entries - 2] -= kSessionGap;
    b.length[entries - 1] += kSessionGap;
  }
}

// The texts the lookup server gives for a disc: brand, DiscID and track lines.
DiscTexts LookUp(const TocRead& pending) {
  DiscTexts texts;
  const int n = static_cast<int>(pending.minutes.size()) - 1;
  const uint32_t id = ComputeDiscId(pending.minutes.data(), pending.seconds.data(), n);
  std::vector<DiscLookup::Match> matches;
  static CddbDiscLookup online;
  DiscLookup* lookup = g_lookup ? g_lookup : &online;
  try {
    matches = lookup->Query(id, pending.minutes, pending.seconds, pending.frames);
  } catch (...) {
    matches.clear();
  }
  if (matches.empty()) {
    texts.brand = texts.discIdText = "UNKNOWN";
    return texts;
  }
  const DiscLookup::Match& first = matches.front();
  std::string artist = Clean(first.artist), title = Clean(first.title);
  texts.brand = artist;
  if (ValidDiscIdText(title)) {
    texts.discIdText = title;
  } else {
    texts.discIdText = "UNKNOWN";
    if (artist.empty()) texts.brand = title;
  }
  std::vector<std::string> titles;
  bool read = false;
  try {
    read = lookup->Read(first.category, first.discId, &titles);
  } catch (...) {
    read = false;
  }
  if (read)
    for (size_t i = 0; i < titles.size() && i < static_cast<size_t>(kTocEntries); ++i)
      texts.trackLines.push_back(Clean(titles[i]));
  return texts;
}

}  // namespace

void SetDiscLookup(DiscLookup* lookup) { g_lookup = lookup; }

int DigitSum(int n) { return CddbDigitSum(n); }

uint32_t ComputeDiscId(const int* minutes, const int* seconds, int entries) {
  return CddbDiscId(minutes, seconds, entries);
}

bool ReadToc(int driveIndex, bool lookup, int) {
  TocRead read;
  const bool ok = ReadTocFromDrive(driveIndex, lookup, &read);
  FinishTocRead(read);
  return ok;
}

bool ReadTocFromDrive(int driveIndex, bool lookup, TocRead* read) {
  read->discFound = read->ok = false;
  read->lookup = lookup;
  // Every command of this read goes to the drive it waited for, whatever other threads open.
  DrivePin pin;
  if (!WaitForDisc(driveIndex, nullptr, 3000)) return false;
  read->discFound = true;

  // Work on a copy so that readers of the tables never see half a disc.
  DiscToc& toc = read->toc;
  {
    std::lock_guard<std::mutex> g(g_tocLock);
    toc = g_toc;
  }
  std::memset(toc.brand, 0, sizeof toc.brand);
  std::memset(toc.discIdText, 0, sizeof toc.discIdText);
  std::memset(toc.trackLines, 0, sizeof toc.trackLines);

  // TOC and sessions with minute/second/frame addresses.
  std::vector<uint8_t> data(804, 0);
  ScsiResult r = ReadTocCommand(0x02, 0, data.data(), data.size());
  if (r.ok && data[3] >= data[2]) {
    int n = data[3] - data[2] + 1;
    const int available = static_cast<int>((Received(r, data.size()) - 4) / 8) - 1;
    n = std::min({n, available, kTocEntries - 1});
    if (n > 0) {
      uint8_t session[12] = {};
      ScsiResult sr = ReadTocCommand(0x02, 1, session, sizeof session);
      toc.block.sessionCount = (sr.ok && session[3] >= session[2]) ? session[3] - session[2] + 1 : 1;
      toc.block.trackCount = toc.block.sessionCount > 1 ? n - (toc.block.sessionCount - 1) : n;
      toc.entries = n;
      for (int i = 0; i <= n; ++i) {
        const uint8_t* d = data.data() + 4 + 8 * i;
        toc.block.minute[i] = d[5];
        toc.block.second[i] = d[6];
        toc.block.frame[i] = d[7];
        toc.block.start[i] = d[5] * 4500 + d[6] * 75 + d[7];
      }
      if (toc.block.sessionCount > 1 && n >= 1) toc.block.start[n - 1] -= kSessionGap;
      for (int i = 1; i <= n; ++i) toc.block.length[i - 1] = toc.block.start[i] - toc.block.start[i - 1];
    }
  }

  // The lookup asks with the minute/second/frame addresses of this read; it runs once the drive
  // is let go, since it can take as long as the network does.
  const int n = toc.entries;
  read->minutes.assign(toc.block.minute, toc.block.minute + n + 1);
  read->seconds.assign(toc.block.second, toc.block.second + n + 1);
  read->frames.assign(toc.block.frame, toc.block.frame + n + 1);

  // Block addresses straight from the drive; the lengths follow from these same starts.
  bool ok = false;
  uint8_t session[12] = {};
  ScsiResult sr = ReadTocCommand(0x02, 1, session, sizeof session);
  if (sr.ok) toc.block.sessionCount = session[3];
  std::vector<uint8_t> lba(4896, 0);
  ScsiResult lr = ReadTocCommand(0x00, 0, lba.data(), lba.size());
  if (lr.ok && lba[3] >= lba[2]) {
    int l = lba[3] - lba[2] + 1;
    const int available = static_cast<int>((Received(lr, lba.size()) - 4) / 8) - 1;
    l = std::min({l, available, kTocEntries - 1});
    // A table with an address no disc has is no table.
    for (int i = 0; i <= l && l > 0; ++i)
      if (!IsDiscBlock(BlockAddress(lba.data() + 8 + 8 * i))) l = 0;
    if (l > 0) {
      toc.block.trackCount = toc.block.sessionCount >= 1 ? l - (toc.block.sessionCount - 1) : l;
      for (int i = 0; i <= l; ++i) {
        toc.block.start[i] = static_cast<int>(BlockAddress(lba.data() + 8 + 8 * i));
        // Minute/second/frame of the same read (addresses count from the 2-second pre-gap).
        const int a = toc.block.start[i] + 150;
        toc.block.minute[i] = a / 4500;
        toc.block.second[i] = a / 75 % 60;
        toc.block.frame[i] = a % 75;
      }
      toc.entries = l;
      LengthsFromStarts(toc.block, l);
      ok = true;
    }
  }
  if (ok) toc.discId = ComputeDiscId(toc.block.minute, toc.block.second, toc.entries);
  read->ok = ok;
  return ok;
}

void FinishTocRead(TocRead& read) {
  if (!read.discFound) return;
  DiscToc& toc = read.toc;
  if (read.lookup) {
    const DiscTexts texts = LookUp(read);
    Put(toc.brand, texts.brand);
    Put(toc.discIdText, texts.discIdText);
    for (size_t i = 0; i < texts.trackLines.size(); ++i) Put(toc.trackLines[i], texts.trackLines[i]);
  }
  std::lock_guard<std::mutex> g(g_tocLock);
  if (read.ok) {
    g_toc = toc;
  } else {
    // The tables keep the last disc read; only its looked-up texts are gone.
    std::memcpy(g_toc.brand, toc.brand, sizeof toc.brand);
    std::memcpy(g_toc.discIdText, toc.discIdText, sizeof toc.discIdText);
    std::memcpy(g_toc.trackLines, toc.trackLines, sizeof toc.trackLines);
  }
}

int GetTrackCount() {
  std::lock_guard<std::mutex> g(g_tocLock);
  return g_toc.block.trackCount;
}

namespace {
std::string TrackLine(int track) {
  if (track < 0 || track >= kTocEntries) return {};
  return std::string(g_toc.trackLines[track]);
}
}  // namespace

std::string GetTrackTitle(int track) {
  std::lock_guard<std::mutex> g(g_tocLock);
  std::string line = TrackLine(track);
  size_t at = line.find(" / ");
  if (at == std::string::npos || at == 0) return line;
  return line.substr(at + 3);
}

std::string GetTrackArtist(int track) {
  std::lock_guard<std::mutex> g(g_tocLock);
  std::string line = TrackLine(track);
  size_t at = line.find(" / ");
  if (at == std::string::npos || at == 0) return std::string(g_toc.brand);
  return line.substr(0, at);
}

std::string GetDiscBrand() {
  std::lock_guard<std::mutex> g(g_tocLock);
  return g_toc.brand;
}

std::string GetDiscId() {
  std::lock_guard<std::mutex> g(g_tocLock);
  return g_toc.discIdText;
}

bool IsSameDisc(int driveIndex) {
  DiscTocBlock before;
  {
    std::lock_guard<std::mutex> g(g_tocLock);
    before = g_toc.block;
  }
  // No disc, or a TOC that cannot be read, is never the disc we had.
  if (!ReadToc(driveIndex, false, 0)) return false;
  std::lock_guard<std::mutex> g(g_tocLock);
  return g_toc.block == before;
}

DiscToc GetDiscTocCopy() {
  std::lock_guard<std::mutex> g(g_tocLock);
  return g_toc;
}

uint32_t GetDiscIdValue() {
  std::lock_guard<std::mutex> g(g_tocLock);
  return g_toc.discId;
}

DiscTexts GetDiscTexts() {
  std::lock_guard<std::mutex> g(g_tocLock);
  DiscTexts t;
  t.brand = g_toc.brand;
  t.discIdText = g_toc.discIdText;
  for (int i = 0; i < kTocEntries; ++i) t.trackLines.emplace_back(g_toc.trackLines[i]);
  return t;
}

void SetDiscTexts(const DiscTexts& t) {
  std::lock_guard<std::mutex> g(g_tocLock);
  Put(g_toc.brand, t.brand);
  Put(g_toc.discIdText, t.discIdText);
  for (int i = 0; i < kTocEntries; ++i) Put(g_toc.trackLines[i], i < static_cast<int>(t.trackLines.size()) ? t.trackLines[static_cast<size_t>(i)] : std::string());
}

bool GetTocExtent(int track, int* start, int* length) {
  std::lock_guard<std::mutex> g(g_tocLock);
  const bool inside = track >= 0 && track < kTocEntries;
  if (start) *start = inside ? g_toc.block.start[track] : 0;
  if (length) *length = inside ? g_toc.block.length[track] : 0;
  return true;
}

void ResetDiscToc() {
  std::lock_guard<std::mutex> g(g_tocLock);
  g_toc = DiscToc{};
}
