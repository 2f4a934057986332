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
      out.push_back(static_cast<char>(0xC0 | c >> 6));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  const size_t first = out.find_first_not_of(' '), last = out.find_last_not_of(' ');
  return first == std::string::npos ? std::string() : out.substr(first, last - first + 1);
}

}  // namespace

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
    if (!packs_.empty() && p == packs_.front()) roundDone_ = true;
    else if (packs_.size() < kMaxPacks) packs_.push_back(p);
  }
}

CdTextStrings CdTextPacks::Strings() const {
  CdTextStrings out;
  for (uint8_t type : {kTitle, kPerformer}) {
    std::vector<Pack> ofType;
    // Single-byte text of the first block only.
    for (const Pack& p : packs_)
      if (p[0] == type && (p[3] & 0xF0) == 0) ofType.push_back(p);
    if (ofType.empty()) continue;
    std::stable_sort(ofType.begin(), ofType.end(), [](const Pack& a, const Pack& b) { return a[2] < b[2]; });
    std::string stream;
    for (const Pack& p : ofType) stream.append(p.begin() + 4, p.begin() + 4 + kTextBytes);
    int track = ofType.front()[1] & 0x7F;
    std::string previous;
    for (size_t at = 0; at < stream.size() && track <= platform::vdisc::kMaxTracks; ++track) {
      const size_t end = std::min(stream.find('\0', at), stream.size());
      std::string text = stream.substr(at, end - at);
      at = end + 1;
      if (text == "\t") text = previous;  // the same as the one before
      previous = text;
      const std::string utf8 = Utf8(text);
      if (utf8.empty()) continue;
      if (track == 0) (type == kTitle ? out.title : out.performer) = utf8;
      else (type == kTitle ? out.trackTitle : out.trackPerformer)[track] = utf8;
    }
  }
  return out;
}

}  // namespace platform::scsi
