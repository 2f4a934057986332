#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace platform::scsi {

// The album's and the tracks' titles and performers a disc's CD-Text gives (UTF-8).
struct CdTextStrings {
  std::string title, performer;
  std::map<int, std::string> trackTitle, trackPerformer;
};

// The packs of a disc's CD-Text as a writer sends them and READ TOC format 5 gives them: the titles
// (pack type 80h) and performers (81h) of the album (track 0) and of tracks 1..lastTrack in one
// block of ISO 8859-1 text (UTF-8 in, characters beyond it become '?'), a tab standing for a text
// the same as the one before, then the three size information packs (8Fh). Each pack carries its
// sequence number, block and character position, 12 text bytes and its CRC. Empty when there is
// no text at all.
std::vector<std::array<uint8_t, 18>> EncodeCdText(const CdTextStrings& text, int lastTrack);
// 96 bytes of R-W for each of `sectors` lead-in sectors: the packs as 24 six-bit symbols, four a
// sector, round after round.
std::vector<uint8_t> CdTextLeadIn(const std::vector<std::array<uint8_t, 18>>& packs, size_t sectors);

// The CD-Text of a lead-in as a writer sends it: 96 bytes of R-W a sector, four packs of 24
// six-bit symbols, each pack 18 bytes with its CRC. The packs repeat through the lead-in; the
// first round of them is kept (those whose CRC is good) and read for the first language block's
// titles (pack type 80h) and performers (81h), in ISO 8859-1.
class CdTextPacks {
 public:
  using Pack = std::array<uint8_t, 18>;
  // Eight blocks of 256 packs: all the CD-Text a disc holds.
  static constexpr size_t kMaxPacks = 2048;

  void AddSector(const uint8_t* rw96);
  // One pack as READ TOC format 5 gives it; kept when its CRC is good.
  void AddPack(const Pack& pack);
  CdTextStrings Strings() const;

  // The 18 bytes carried by 24 six-bit symbols, high bits first.
  static Pack FromSymbols(const uint8_t* symbols);

 private:
  std::vector<Pack> packs_;
  bool roundDone_ = false;
};

}  // namespace platform::scsi
