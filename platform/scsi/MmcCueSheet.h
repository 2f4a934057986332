#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/vdisc/DiscWriter.h"

namespace platform::scsi {

// What sub-channel data a session-at-once write carries after each 2352 bytes of audio: bits 7-6
// of the cue sheet's data form.
enum class SubchannelForm : uint8_t {
  None = 0,    // no sub-channel data: R-W written empty
  Raw = 1,     // 96 bytes of P-W, R-W as on the disc (parity added, interleaved); P and Q are the drive's
  Packed = 3,  // 96 bytes of four R-W packs whose parity and interleave the drive adds
};

// The sub-channel form of the blocks from one cue-sheet entry's address on.
struct CueFormRun {
  int64_t lba = 0;  // from -150, the pre-gap of track 1
  SubchannelForm form = SubchannelForm::None;
};

// A cue sheet as SEND CUE SHEET gives it, read for an audio disc.
struct CuePlan {
  platform::vdisc::WriteLayout layout;
  // Each entry of a track carries its own data form: one run per entry, rising.
  std::vector<CueFormRun> forms;
  uint32_t leadout = 0;  // block address of the lead-out: the sectors stored on the disc
  // The lead-in carries CD-Text (data form 41h): the host writes it, 96 bytes of R-W a sector.
  bool cdText = false;

  // The form of the block at lba (-150 on); the lead-in's blocks are CD-Text alone.
  SubchannelForm FormAt(int64_t lba) const;
  bool Uses(SubchannelForm form) const;
};

// What a host puts in the cue sheet of one track: its index-0 sectors (track 1 always has the 150
// before 00:02:00, whatever is given), the sectors of index 1, 2, ... and its ISRC.
struct CueTrack {
  int control = 0;
  uint32_t pregap = 0;
  std::vector<uint32_t> indices;
  std::string isrc;
};
struct CueLayout {
  std::vector<CueTrack> tracks;
  std::string upc;
};

// The cue sheet of a session-at-once audio disc written from LBA -150: the catalogue number, the
// lead-in (data form 41h when the host writes CD-Text there, else 01h), each track's ISRC and
// indices with the sub-channel form of the blocks, the lead-out. Track and index numbers are binary
// (01h-63h, the lead-out AAh), as are the times' minutes, seconds and frames.
std::vector<uint8_t> BuildCueSheet(const CueLayout& layout, SubchannelForm form, bool cdText);

// The longest cue sheet the drive takes: 99 tracks of a few entries each fit many times over.
inline constexpr size_t kMaxCueSheetBytes = 8192;

// Reads the 8-byte entries of a cue sheet: CTL/ADR, TNO and INDEX (binary: tracks 1-99, the lead-in 0,
// the lead-out AAh), DATA FORM, SCMS, then the absolute time as binary minutes, seconds and frames,
// each entry later than the one before and the lead-out last. ADR 1 entries place the lead-in (TNO 0), the indices of
// tracks 1, 2, ... (index 0 optional, index 1 required, further indices rising) and the lead-out
// (TNO AAh); ADR 2 entry pairs carry the 13-digit catalogue number, ADR 3 pairs a track's ISRC.
// Track 1 runs from 00:00:00 with index 1 at 00:02:00, because the disc is stored from its index 1.
// The lead-in's data form is 00h or 01h (the drive makes it), or 41h (the host sends its R-W: CD-Text).
// Audio only; each entry's data form gives the sub-channel of the blocks up to the next entry, so
// tracks may differ (R-W on a graphics track alone). Nothing, with the reason in *why, for anything
// else.
std::optional<CuePlan> ParseCueSheet(const uint8_t* data, size_t size, std::string* why = nullptr);

}  // namespace platform::scsi
