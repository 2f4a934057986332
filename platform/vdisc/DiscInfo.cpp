/*
 * Reads and writes a folder's virtual disc description and its list of unreadable and short-read
 * sector ranges. Both are line-oriented text formats walked by ForEachLine, which drops blank and
 * '#' lines. ParseDiscInfo checks each line as it goes and then checks the track layout as a
 * whole. FormatDiscInfo writes the same keys that ParseDiscInfo reads. ReadDiscInfo, WriteDiscInfo
 * and ReadErrors add the file lookup in the folder through InFolder.
 */
#include "platform/vdisc/DiscInfo.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "platform/vdisc/FileOps.h"
#include "platform/vdisc/VdiscTypes.h"

namespace platform::vdisc {

namespace {

// A null error pointer means the caller wants no message.
void SetError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

// Unsigned decimal number, the whole word.
bool ParseUnsigned(const std::string& word, uint32_t* out) {
  // Ten digits cannot overflow uint64_t, so the bound is checked after the loop: "4294967296" is
  // refused. Empty words and signs fail too.
  if (word.empty() || word.size() > 10) return false;
  uint64_t v = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// A sector address of a disc: none lies past kMaxDiscSectors.
bool ParseSector(const std::string& word, uint32_t* out) { return ParseUnsigned(word, out) && *out <= kMaxDiscSectors; }

// A track number of the CD-Text and code lines: 1 to 99.
bool ParseTrackNumber(const std::string& word, uint32_t* out) {
  return ParseUnsigned(word, out) && *out >= 1 && *out <= static_cast<uint32_t>(kMaxTracks);
}

// Removes carriage returns as well, so CRLF files parse like LF files.
std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
  return s;
}

// The rest of the line after skipping `words` words and the blanks after them.
std::string RestAfter(const std::string& line, int words) {
  // With words 2, "track-title 3  My  Song" gives "My  Song", keeping its inner blanks as written.
  size_t pos = 0;
  for (int w = 0; w < words; ++w) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    while (pos < line.size() && line[pos] != ' ' && line[pos] != '\t') ++pos;
  }
  while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
  return line.substr(pos);
}

// Calls fn with each line that has content, after stripping blanks at both ends; a false return
// from fn stops the walk.
template <typename Fn>
void ForEachLine(const std::string& text, Fn fn) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = TrimRight(line);
    size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos || line[first] == '#') continue;
    if (!fn(line.substr(first))) return;
  }
}

}  // namespace

// A capacity of 0 means none was given.
uint32_t DiscInfo::Capacity() const { return capacity ? capacity : kDefaultCapacity; }

// A track runs to the next track's start, or to the lead-out for the last one: starts 0 and 1000
// with lead-out 5000 give 1000 and 4000. The result is 0 for an index out of range or an end not
// after the start.
uint32_t DiscInfo::TrackLength(size_t index) const {
  if (index >= tracks.size()) return 0;
  uint32_t end = index + 1 < tracks.size() ? tracks[index + 1].lba : leadout;
  return end > tracks[index].lba ? end - tracks[index].lba : 0;
}

const char* StateName(DiscState state) {
  switch (state) {
    case DiscState::None: return "none";
    case DiscState::Blank: return "blank";
    case DiscState::Complete: return "complete";
    case DiscState::Unusable: return "unusable";
  }
  // Reached only for a value outside the listed enumerators.
  return "none";
}

const char* MediumName(Medium medium) {
  switch (medium) {
    case Medium::CdR: return "cd-r";
    case Medium::CdRw: return "cd-rw";
    case Medium::CdRom: return "cd-rom";
    case Medium::Dvd: return "dvd";
  }
  return "cd-r";
}

// Accepts exactly the lowercase names StateName gives, so the two round-trip.
std::optional<DiscState> ParseState(const std::string& name) {
  for (DiscState s : {DiscState::None, DiscState::Blank, DiscState::Complete, DiscState::Unusable})
    if (name == StateName(s)) return s;
  return std::nullopt;
}

std::optional<Medium> ParseMedium(const std::string& name) {
  for (Medium m : {Medium::CdR, Medium::CdRw, Medium::CdRom, Medium::Dvd})
    if (name == MediumName(m)) return m;
  return std::nullopt;
}

// The first line with content must be the magic word followed by "1". Keys it does not know are
// ignored, and a later line for a single-valued key replaces an earlier one. The first failure is
// kept and ends the walk, and on success the track layout is then checked as a whole.
std::optional<DiscInfo> ParseDiscInfo(const std::string& text, std::string* error) {
  DiscInfo info;
  bool sawMagic = false;
  bool sawLeadout = false;
  std::string failure;
  ForEachLine(text, [&](const std::string& line) {
    std::istringstream words(line);
    std::string key;
    words >> key;
    if (!sawMagic) {
      std::string version;
      words >> version;
      if (key != kDiscInfoMagic || version != "1") {
        failure = "not a virtual disc description (first line \"" + line + "\")";
        return false;
      }
      sawMagic = true;
      return true;
    }
    std::vector<std::string> args;
    for (std::string w; words >> w;) args.push_back(w);
    auto bad = [&]() {
      failure = "malformed line \"" + line + "\"";
      return false;
    };
    uint32_t a = 0, b = 0, c = 0;
    if (key == "state") {
      auto s = args.size() == 1 ? ParseState(args[0]) : std::nullopt;
      if (!s) return bad();
      info.state = *s;
    } else if (key == "medium") {
      auto m = args.size() == 1 ? ParseMedium(args[0]) : std::nullopt;
      if (!m) return bad();
      info.medium = *m;
    } else if (key == "track") {
      // A control value above 15 is refused.
      if (args.size() != 3 || !ParseUnsigned(args[0], &a) || !ParseSector(args[1], &b) ||
          !ParseUnsigned(args[2], &c) || c > 15)
        return bad();
      // Tracks must be listed in order with no gaps: the second track line must carry 2.
      if (a != info.tracks.size() + 1 || a > static_cast<uint32_t>(kMaxTracks)) {
        failure = "track " + args[0] + " out of order";
        return false;
      }
      // Start sectors must strictly increase from one track to the next.
      if (!info.tracks.empty() && b <= info.tracks.back().lba) {
        failure = "track " + args[0] + " does not start after the track before it";
        return false;
      }
      info.tracks.push_back({static_cast<int>(a), b, static_cast<int>(c)});
    } else if (key == "leadout") {
      if (args.size() != 1 || !ParseSector(args[0], &a)) return bad();
      info.leadout = a;
      sawLeadout = true;
    } else if (key == "capacity") {
      // A capacity of 0 is refused because Capacity() reads 0 as the default.
      if (args.size() != 1 || !ParseSector(args[0], &a) || a == 0) return bad();
      info.capacity = a;
    } else if (key == "upc") {
      if (args.size() != 1) return bad();
      info.upc = args[0];
    } else if (key == "isrc") {
      if (args.size() != 2 || !ParseTrackNumber(args[0], &a)) return bad();
      // A later isrc line for the same track replaces the earlier one.
      info.isrc[static_cast<int>(a)] = args[1];
    } else if (key == "title") {
      // Taken from the raw line rather than the split words, so blanks inside the title survive.
      info.title = RestAfter(line, 1);
    } else if (key == "performer") {
      info.performer = RestAfter(line, 1);
    } else if (key == "track-title" || key == "track-performer") {
      if (args.empty() || !ParseTrackNumber(args[0], &a)) return bad();
      (key == "track-title" ? info.trackTitle : info.trackPerformer)[static_cast<int>(a)] =
          RestAfter(line, 2);
    }
    return true;
  });
  if (failure.empty() && !sawMagic) failure = "empty virtual disc description";
  // These checks run only once every track is known: the lead-out must follow the last track's
  // start.
  if (failure.empty() && !info.tracks.empty() &&
      (!sawLeadout || info.leadout <= info.tracks.back().lba))
    failure = "lead-out missing or not after the last track";
  if (failure.empty() && !info.tracks.empty() && info.tracks.front().lba != 0)
    failure = "track 1 does not start at sector 0";
  if (!failure.empty()) {
    SetError(error, failure);
    return std::nullopt;
  }
  return info;
}

std::string FormatDiscInfo(const DiscInfo& info) {
  std::ostringstream out;
  out << kDiscInfoMagic << " 1\n";
  out << "state " << StateName(info.state) << "\n";
  out << "medium " << MediumName(info.medium) << "\n";
  for (const TrackEntry& t : info.tracks)
    out << "track " << t.number << " " << t.lba << " " << t.control << "\n";
  // The lead-out is written whenever there are tracks, so a layout that ParseDiscInfo accepted
  // reads back the same.
  if (!info.tracks.empty() || info.leadout) out << "leadout " << info.leadout << "\n";
  if (info.capacity) out << "capacity " << info.capacity << "\n";
  if (!info.upc.empty()) out << "upc " << info.upc << "\n";
  for (const auto& [n, code] : info.isrc) out << "isrc " << n << " " << code << "\n";
  // ForEachLine trims trailing blanks on reading, so a title's trailing blanks do not survive a
  // write and read.
  if (!info.title.empty()) out << "title " << info.title << "\n";
  if (!info.performer.empty()) out << "performer " << info.performer << "\n";
  for (const auto& [n, text] : info.trackTitle) out << "track-title " << n << " " << text << "\n";
  for (const auto& [n, text] : info.trackPerformer)
    out << "track-performer " << n << " " << text << "\n";
  return out.str();
}

std::optional<DiscInfo> ReadDiscInfo(const std::string& folder, std::string* error) {
  // A missing or unreadable file is reported as an error, not treated as an empty description.
  auto text = ReadTextFile(InFolder(folder, kDiscInfoFile));
  if (!text) {
    SetError(error, "no " + std::string(kDiscInfoFile) + " in " + folder);
    return std::nullopt;
  }
  return ParseDiscInfo(*text, error);
}

bool WriteDiscInfo(const std::string& folder, const DiscInfo& info, std::string* error) {
  if (!ReplaceFile(InFolder(folder, kDiscInfoFile), FormatDiscInfo(info))) {
    SetError(error, "cannot write " + InFolder(folder, kDiscInfoFile));
    return false;
  }
  return true;
}

// Lines read "unreadable lba count [times]" or "short lba count". A malformed line or one with an
// extra word is skipped rather than failing the whole list, and times stays at its default when
// absent.
std::vector<UnreadableRange> ParseErrors(const std::string& text, std::vector<ShortReadRange>* shortReads) {
  std::vector<UnreadableRange> ranges;
  if (shortReads) shortReads->clear();
  ForEachLine(text, [&](const std::string& line) {
    std::istringstream words(line);
    std::string key, lba, count, times, extra;
    words >> key >> lba >> count;
    if (key == "unreadable") {
      UnreadableRange r;
      const bool counted = static_cast<bool>(words >> times);
      if (ParseUnsigned(lba, &r.lba) && ParseUnsigned(count, &r.count) && (!counted || ParseUnsigned(times, &r.times)) &&
          !(words >> extra))
        ranges.push_back(r);
    } else if (key == "short" && shortReads) {
      // Short-read lines are collected only when the caller passed a vector for them.
      ShortReadRange r;
      if (ParseUnsigned(lba, &r.lba) && ParseUnsigned(count, &r.count) && !(words >> extra)) shortReads->push_back(r);
    }
    return true;
  });
  return ranges;
}

// No errors file means no known errors: the result is empty and shortReads is cleared.
std::vector<UnreadableRange> ReadErrors(const std::string& folder, std::vector<ShortReadRange>* shortReads) {
  auto text = ReadTextFile(InFolder(folder, kErrorsFile));
  if (!text) {
    if (shortReads) shortReads->clear();
    return {};
  }
  return ParseErrors(*text, shortReads);
}

// "disc" and "disc/" both give "disc/name", and an empty folder gives the name alone.
std::string InFolder(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace platform::vdisc
