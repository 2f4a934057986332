/*
 * Converts CD-Text between strings and packs. EncodeCdText turns album and track titles and
 * performers into packs of 12 text bytes, appends three size-information packs, and seals each
 * pack with a QCrc over its first 16 bytes. CdTextLeadIn spreads those packs, repeated, over
 * lead-in subcode as 6-bit symbols. CdTextPacks reads packs back: AddSector unpacks sectors of R-W
 * subcode and stops at the first repeat of the first pack, while AddPack takes ready packs.
 * Strings then rebuilds the texts. Texts are ISO 8859-1 in packs and UTF-8 in CdTextStrings.
 */
#include "platform/scsi/CdTextPacks.h"

#include <algorithm>

#include "platform/vdisc/RwCodec.h"
#include "platform/vdisc/VdiscTypes.h"

namespace platform::scsi {

namespace {

constexpr uint8_t kTitle = 0x80, kPerformer = 0x81;
constexpr size_t kTextBytes = 12;

// ISO 8859-1 to UTF-8, without control characters, which have no place in a line of disc.txt.
std::string Utf8(const std::string& latin1) {
  std::string out;
  for (unsigned char c : latin1) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) continue;
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else {
      // Example: 0xE9 becomes 0xC3 0xA9.
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  const size_t first = out.find_first_not_of(' '), last = out.find_last_not_of(' ');
  // Trims spaces at both ends; a text of only spaces or controls gives an empty string.
  return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

// UTF-8 to ISO 8859-1; what it cannot hold becomes '?'.
std::string Latin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    uint32_t code = c;
    // A byte that starts no sequence counts as one character with its own value.
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (n > 1 && i + n <= utf8.size()) {
      // 0x7F >> n keeps the lead byte's payload bits. Example: C3 A9 gives (0xC3 & 0x1F) << 6 |
      // 0x29 = 0xE9.
      code = c & (0x7F >> n);
      for (size_t k = 1; k < n; ++k) code = code << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    } else if (n > 1) {
      // A sequence cut off by the end of the text becomes '?' and only its lead byte is consumed.
      code = '?', n = 1;
    }
    i += n;
    if (code < 0x20 || (code >= 0x7F && code < 0xA0)) continue;
    out.push_back(code <= 0xFF ? static_cast<char>(code) : '?');
  }
  return out;
}

void Seal(CdTextPacks::Pack& p) {
  const uint16_t crc = platform::vdisc::QCrc(p.data(), 16);
  // The CRC is stored high byte first, which is how AddSector and AddPack compare it.
  p[16] = static_cast<uint8_t>(crc >> 8);
  p[17] = static_cast<uint8_t>(crc);
}

}  // namespace

std::vector<CdTextPacks::Pack> EncodeCdText(const CdTextStrings& text, int lastTrack) {
  using Pack = CdTextPacks::Pack;
  lastTrack = std::clamp(lastTrack, 1, platform::vdisc::kMaxTracks);
  std::vector<Pack> packs;
  // Pack counts indexed by the low nibble of the type; they fill the size information.
  std::array<int, 16> perType{};
  auto textOf = [&](uint8_t type, int track) {
    if (track == 0) return type == kTitle ? text.title : text.performer;
    const auto& m = type == kTitle ? text.trackTitle : text.trackPerformer;
    auto it = m.find(track);
    return it == m.end() ? std::string() : it->second;
  };
  for (uint8_t type : {kTitle, kPerformer}) {
    bool any = false;
    for (int t = 0; t <= lastTrack; ++t) any = any || !Latin1(textOf(type, t)).empty();
    if (!any) continue;
    // The texts one after the other, each with its terminator, and for every byte the track it
    // belongs to and its place in that text.
    std::string stream;
    std::vector<std::pair<int, int>> owner;
    std::string previous;
    for (int t = 0; t <= lastTrack; ++t) {
      std::string s = Latin1(textOf(type, t));
      // A non-empty text equal to the previous track's is stored as a single tab, which Strings
      // expands back. Track 0 is never replaced.
      const std::string stored = t > 0 && !s.empty() && s == previous ? std::string("\t") : s;
      previous = s;
      // The index runs to size inclusive so the terminator also gets an owner entry, one per
      // stream byte.
      for (size_t i = 0; i <= stored.size(); ++i) owner.emplace_back(t, static_cast<int>(i));
      stream += stored;
      stream.push_back('\0');
    }
    // At most 253 text packs, so with the three size packs every sequence number fits in a byte.
    for (size_t at = 0; at < stream.size() && packs.size() < 253; at += kTextBytes) {
      Pack p{};
      p[0] = type;
      // Byte 1 is the track of the pack's first byte and byte 3 its position in that text, capped
      // at 15. Example: "Album" then "Song One" makes a 15-byte stream; the pack at byte 12 gets
      // track 1, position 6.
      p[1] = static_cast<uint8_t>(owner[at].first);
      p[2] = static_cast<uint8_t>(packs.size());
      p[3] = static_cast<uint8_t>(std::min(owner[at].second, 15));
      // The last pack's unused text bytes stay zero from Pack p{}.
      for (size_t i = 0; i < kTextBytes && at + i < stream.size(); ++i) p[4 + i] = static_cast<uint8_t>(stream[at + i]);
      Seal(p);
      packs.push_back(p);
      ++perType[type & 0x0F];
    }
  }
  if (packs.empty()) return packs;
  perType[0x0F] = 3;
  // Size information: character code, first and last track, copyright, packs of each type, the last
  // sequence number of each block and each block's language.
  std::array<uint8_t, 36> info{};
  info[0] = 0x00;  // ISO 8859-1
  info[1] = 1;
  info[2] = static_cast<uint8_t>(lastTrack);
  for (int k = 0; k < 16; ++k) info[4 + k] = static_cast<uint8_t>(perType[k]);
  // The last sequence number: text packs plus three size packs, counted from 0.
  info[20] = static_cast<uint8_t>(packs.size() + 2);
  info[28] = 0x09;  // English
  for (int k = 0; k < 3; ++k) {
    Pack p{};
    p[0] = 0x8F;
    p[1] = static_cast<uint8_t>(k);
    p[2] = static_cast<uint8_t>(packs.size());
    // The 36 info bytes are split 12 per pack, with byte 1 numbering the three parts.
    std::copy(info.begin() + 12 * k, info.begin() + 12 * (k + 1), p.begin() + 4);
    Seal(p);
    packs.push_back(p);
  }
  return packs;
}

std::vector<uint8_t> CdTextLeadIn(const std::vector<CdTextPacks::Pack>& packs, size_t sectors) {
  std::vector<uint8_t> out(sectors * platform::vdisc::kSubcodeBytes, 0);
  // Without packs the lead-in stays all zero.
  if (packs.empty()) return out;
  const size_t symbols = platform::vdisc::kPackSymbols;
  // Packs repeat cyclically so that every pack slot of every sector is filled.
  for (size_t k = 0; k < sectors * platform::vdisc::kPacksPerSector; ++k) {
    const CdTextPacks::Pack& p = packs[k % packs.size()];
    for (size_t bit = 0; bit < 8 * p.size(); ++bit)
      if (p[bit / 8] >> (7 - bit % 8) & 1) out[k * symbols + bit / 6] |= static_cast<uint8_t>(0x20 >> (bit % 6));
  }
  return out;
}

CdTextPacks::Pack CdTextPacks::FromSymbols(const uint8_t* symbols) {
  Pack p{};
  for (size_t bit = 0; bit < 8 * p.size(); ++bit) {
    const uint8_t symbol = symbols[bit / 6] & 0x3F;
    if (symbol >> (5 - bit % 6) & 1) p[bit / 8] = static_cast<uint8_t>(p[bit / 8] | 0x80 >> (bit % 8));
  }
  return p;
}

void CdTextPacks::AddSector(const uint8_t* rw96) {
  for (int k = 0; k < platform::vdisc::kPacksPerSector && !roundDone_; ++k) {
    const Pack p = FromSymbols(rw96 + k * platform::vdisc::kPackSymbols);
    if (platform::vdisc::QCrc(p.data(), 16) != (p[16] << 8 | p[17])) continue;
    // Meeting the first pack again means the cycle has wrapped, so the rest is ignored.
    if (!packs_.empty() && p == packs_.front()) roundDone_ = true;
    else if (packs_.size() < kMaxPacks) packs_.push_back(p);
  }
}

void CdTextPacks::AddPack(const Pack& p) {
  if (platform::vdisc::QCrc(p.data(), 16) == (p[16] << 8 | p[17]) && packs_.size() < kMaxPacks) packs_.push_back(p);
}

CdTextStrings CdTextPacks::Strings() const {
  CdTextStrings out;
  for (uint8_t type : {kTitle, kPerformer}) {
    std::vector<Pack> ofType;
    // Single-byte text of the first block only.
    for (const Pack& p : packs_)
      if (p[0] == type && (p[3] & 0xF0) == 0) ofType.push_back(p);
    if (ofType.empty()) continue;
    // Sorting by sequence number rebuilds the stream whatever order the packs came in; a stable
    // sort keeps equal numbers in arrival order.
    std::stable_sort(ofType.begin(), ofType.end(), [](const Pack& a, const Pack& b) { return a[2] < b[2]; });
    std::string stream;
    for (const Pack& p : ofType) stream.append(p.begin() + 4, p.begin() + 4 + kTextBytes);
    // Counting starts at the first pack's track, and each terminator moves on one track.
    int track = ofType.front()[1] & 0x7F;
    std::string previous;
    for (size_t at = 0; at < stream.size() && track <= platform::vdisc::kMaxTracks; ++track) {
      // Without a terminator, the text runs to the end of the stream.
      const size_t end = std::min(stream.find('\0', at), stream.size());
      std::string text = stream.substr(at, end - at);
      at = end + 1;
      if (text == "\t") text = previous;  // the same as the one before
      previous = text;
      const std::string utf8 = Utf8(text);
      // Empty texts, including those made by zero padding, add no entry.
      if (utf8.empty()) continue;
      if (track == 0) (type == kTitle ? out.title : out.performer) = utf8;
      else (type == kTitle ? out.trackTitle : out.trackPerformer)[track] = utf8;
    }
  }
  return out;
}

}  // namespace platform::scsi
