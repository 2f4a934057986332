/*
 * Turns a host's cue sheet into a CuePlan and builds a cue sheet from a CueLayout. ParseCueSheet
 * reads 8-byte entries in order: catalogue and ISRC code pairs wherever they appear, the lead-in
 * entry first, each track's indices at strictly rising addresses, and one lead-out entry last.
 * While it reads, it records each entry's sub-channel form as a run keyed by LBA, which FormAt and
 * Uses query later. After the lead-out it converts the placed tracks into pre-gaps, lengths and
 * index offsets. BuildCueSheet writes the same entry shapes back out from a layout.
 */
#include "platform/scsi/MmcCueSheet.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/vdisc/VdiscTypes.h"

namespace platform::scsi {

namespace {

namespace vd = platform::vdisc;

// Track number that marks the lead-out entry.
constexpr int kLeadOut = 0xAA;

// Appends each character to out as it is checked; on a failure out keeps a partial code, but every
// caller then fails.
bool CodeChars(const uint8_t* p, size_t n, bool lettersToo, std::string* out) {
  for (size_t i = 0; i < n; ++i) {
    const char c = static_cast<char>(p[i]);
    const bool ok = (c >= '0' && c <= '9') || (lettersToo && c >= 'A' && c <= 'Z');
    if (!ok) return false;
    out->push_back(c);
  }
  return true;
}

// One track as its entries place it.
struct Placed {
  int control = 0;
  // Absent when the track starts at its index 1 and has no pre-gap.
  std::optional<uint32_t> index0;
  uint32_t index1 = 0;
  std::vector<uint32_t> later;  // where index 2, 3, ... begin
  // -1 until the track's first entry is read.
  int lastIndex = -1;
};

}  // namespace

std::optional<CuePlan> ParseCueSheet(const uint8_t* data, size_t size, std::string* why) {
  auto fail = [&](const std::string& reason) -> std::optional<CuePlan> {
    if (why) *why = reason;
    return std::nullopt;
  };
  if (!data || size == 0 || size % 8 != 0 || size > kMaxCueSheetBytes)
    return fail("a cue sheet is whole 8-byte entries, at most " + std::to_string(kMaxCueSheetBytes) + " bytes");
  const size_t count = size / 8;
  CuePlan plan;
  std::vector<Placed> tracks;
  bool leadIn = false, leadOut = false;
  int64_t lastAddress = -1;
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* e = data + 8 * k;
    // ADR is the low nibble and control the high nibble of the first byte.
    const int adr = e[0] & 0x0F, control = e[0] >> 4;
    if (leadOut) return fail("an entry after the lead-out");
    if (adr == 2 || adr == 3) {
      // A code occupies two consecutive entries with the same ADR, and the second half is skipped
      // at the continue below.
      if (k + 1 >= count || (data[8 * (k + 1)] & 0x0F) != adr) return fail("a code entry without its second half");
      const uint8_t* f = e + 8;
      std::string code;
      if (adr == 2) {
        if (!CodeChars(e + 1, 7, false, &code) || !CodeChars(f + 1, 6, false, &code))
          return fail("the catalogue number is not 13 digits");
        plan.layout.upc = code;
      } else {
        const int track = e[1];
        if (track < 1 || track > vd::kMaxTracks || f[1] != e[1] || !CodeChars(e + 2, 6, true, &code) ||
            !CodeChars(f + 2, 6, true, &code))
          return fail("an ISRC is not 12 letters and digits of a track");
        // Kept by number and put on its track once the tracks are known.
        while (plan.layout.tracks.size() < static_cast<size_t>(track)) plan.layout.tracks.emplace_back();
        plan.layout.tracks[static_cast<size_t>(track - 1)].isrc = code;
      }
      ++k;
      continue;
    }
    if (adr != 1) return fail("entry " + std::to_string(k) + " has ADR " + std::to_string(adr));
    // Track and index numbers are binary: 1-99, the lead-in 0, the lead-out AAh.
    const int tno = e[1], index = e[2], dataForm = e[3];
    if ((tno > vd::kMaxTracks && tno != kLeadOut) || index > 99)
      return fail("entry " + std::to_string(k) + " has track " + std::to_string(tno) + " index " + std::to_string(index));
    if (e[5] > 99 || e[6] >= 60 || e[7] >= 75) return fail("entry " + std::to_string(k) + " has no valid time");
    // MSF to a sector count: 00:02:00 gives 2*75 = 150, and 01:00:00 gives 4500.
    const int64_t address = static_cast<int64_t>(e[5]) * 4500 + e[6] * 75 + e[7];
    // The lead-in entry's address is never checked, and it does not count toward the
    // rising-address order. A data form of 41h marks a CD-Text lead-in.
    if (!leadIn) {
      if (tno != 0 || index != 0) return fail("the cue sheet does not start with the lead-in");
      if (dataForm != 0x00 && dataForm != 0x01 && dataForm != 0x41) return fail("the lead-in's data form is not one of 00h, 01h, 41h");
      plan.cdText = dataForm == 0x41;
      leadIn = true;
      continue;
    }
    // The order is strict, so two entries at the same address are refused.
    if (address <= lastAddress) return fail("entry " + std::to_string(k) + " does not follow the one before it");
    lastAddress = address;
    if (tno == kLeadOut) {
      if (index != 1 || tracks.empty()) return fail("the lead-out is not index 1 after a track");
      leadOut = true;
      plan.leadout = static_cast<uint32_t>(address - vd::kLeadInPregap);
      continue;
    }
    // Control bit 04h marks a data track. The low six bits of the data form must be 0 for CD-DA,
    // and the top two bits give the sub-channel form.
    if ((control & 0x04) || (dataForm & 0x3F) != 0) return fail("track " + std::to_string(tno) + " is not CD-DA audio");
    if ((dataForm >> 6) == 2) return fail("entry " + std::to_string(k) + " has sub-channel form 10b, which is reserved");
    // Addresses rise, so the runs are sorted by LBA, which FormAt's binary search relies on.
    plan.forms.push_back({address - vd::kLeadInPregap, static_cast<SubchannelForm>(dataForm >> 6)});
    // A new track must take the next number, and the track before it must already have reached
    // index 1.
    if (tracks.empty() || tno != static_cast<int>(tracks.size())) {
      if (tno != static_cast<int>(tracks.size()) + 1 || tno > vd::kMaxTracks || (!tracks.empty() && tracks.back().lastIndex < 1))
        return fail("track " + std::to_string(tno) + " out of order");
      tracks.emplace_back();
      tracks.back().control = control;
    }
    Placed& t = tracks.back();
    // Each index follows the one before; a track may begin at its index 1 (no pre-gap).
    const bool follows = index == t.lastIndex + 1 || (t.lastIndex < 0 && index == 1);
    if (!follows || index > 99)
      return fail("track " + std::to_string(tno) + " index " + std::to_string(index) + " out of order");
    if (index == 0) t.index0 = static_cast<uint32_t>(address);
    if (index == 1) {
      t.index1 = static_cast<uint32_t>(address);
      t.control = control;
    }
    // Stored relative to index 1: index 1 at 1000 and index 2 at 1300 store 300.
    if (index > 1) t.later.push_back(static_cast<uint32_t>(address) - t.index1);
    t.lastIndex = index;
  }
  if (!leadOut) return fail("no lead-out");
  if (plan.layout.tracks.size() > tracks.size()) return fail("an ISRC of a track that is not on the disc");
  // Track 1 must have an index 0 at address 0 and its index 1 at kLeadInPregap.
  if (tracks.front().index0.value_or(1) != 0 || tracks.front().index1 != static_cast<uint32_t>(vd::kLeadInPregap))
    return fail("track 1 does not run from 00:00:00 with index 1 at 00:02:00");
  if (plan.leadout > vd::kMaxDiscSectors) return fail("the lead-out lies beyond any disc");
  plan.layout.tracks.resize(tracks.size());
  for (size_t i = 0; i < tracks.size(); ++i) {
    vd::WriteTrack& w = plan.layout.tracks[i];
    const uint32_t start = tracks[i].index1;
    // A track ends where the next one's pre-gap begins, or at the next one's index 1 when it has
    // none. The last track ends at the lead-out, converted back from LBA to an address.
    const uint32_t end = i + 1 < tracks.size() ? tracks[i + 1].index0.value_or(tracks[i + 1].index1)
                                               : plan.leadout + vd::kLeadInPregap;
    w.control = tracks[i].control;
    // Track 1's pre-gap is the fixed one before LBA 0, so it counts as 0 here.
    w.pregap = i == 0 ? 0 : start - tracks[i].index0.value_or(start);
    w.length = end - start;
    w.indexStarts = tracks[i].later;
  }
  return plan;
}

SubchannelForm CuePlan::FormAt(int64_t lba) const {
  // upper_bound finds the first run starting after lba, and the run before it covers lba. With
  // runs at 0 and 5000, LBA 4999 gets the first run's form and 5000 the second; an LBA before
  // every run gets None.
  const auto after = std::upper_bound(forms.begin(), forms.end(), lba,
                                      [](int64_t at, const CueFormRun& run) { return at < run.lba; });
  return after == forms.begin() ? SubchannelForm::None : std::prev(after)->form;
}

bool CuePlan::Uses(SubchannelForm form) const {
  return std::any_of(forms.begin(), forms.end(), [form](const CueFormRun& run) { return run.form == form; });
}

std::vector<uint8_t> BuildCueSheet(const CueLayout& layout, SubchannelForm form, bool cdText) {
  using Entry = std::array<uint8_t, 8>;
  const uint8_t blocks = static_cast<uint8_t>(static_cast<uint8_t>(form) << 6);
  std::vector<Entry> entries;
  auto entry = [&](uint8_t ctlAdr, uint8_t tno, uint8_t index, uint8_t dataForm, uint32_t address) {
    // For example, address 1650 is written as 00:22:00.
    entries.push_back({ctlAdr, tno, index, dataForm, 0, static_cast<uint8_t>(address / 4500),
                       static_cast<uint8_t>(address / 75 % 60), static_cast<uint8_t>(address % 75)});
  };
  // A code in two entries: ADR, then 7 and 6 characters (the catalogue number), or the track and 6
  // and 6 characters (an ISRC).
  auto code = [&](uint8_t ctlAdr, const std::string& text, std::optional<uint8_t> track) {
    Entry a{}, b{};
    a[0] = b[0] = ctlAdr;
    const size_t first = track ? 6 : 7, at = track ? 2 : 1;
    if (track) a[1] = b[1] = *track;
    // The first 7 characters (catalogue) or 6 (ISRC, after the track byte) go into the first entry
    // and the rest into the second. Only callers that check the length reach this code.
    std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(first), a.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy(text.begin() + static_cast<std::ptrdiff_t>(first), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
    entries.push_back(a);
    entries.push_back(b);
  };
  if (layout.upc.size() == 13) code(0x02, layout.upc, std::nullopt);
  // A data form of 41h announces the CD-Text lead-in, which ParseCueSheet reads back as cdText.
  entry(0x01, 0, 0, cdText ? 0x41 : 0x01, 0);
  uint32_t address = 0;
  for (size_t i = 0; i < layout.tracks.size(); ++i) {
    const CueTrack& t = layout.tracks[i];
    const uint8_t ctl = static_cast<uint8_t>((t.control & 0x0F) << 4), tno = static_cast<uint8_t>(i + 1);
    if (t.isrc.size() == 12) code(static_cast<uint8_t>(ctl | 3), t.isrc, tno);
    // Track 1's pre-gap is always kLeadInPregap whatever the layout holds, so its index 0 lands at
    // 0 as ParseCueSheet requires.
    const uint32_t pregap = i == 0 ? static_cast<uint32_t>(vd::kLeadInPregap) : t.pregap;
    if (pregap) entry(static_cast<uint8_t>(ctl | 1), tno, 0, blocks, address);
    address += pregap;
    // Indices of no sectors have no entry; the others are numbered on from 1.
    int number = 1;
    // With track 1 given indices {1000, 500}, entries are index 0 at 0, index 1 at 150 if
    // kLeadInPregap is 150, and index 2 at 1150; the next track then starts at 1650. Numbering
    // stops at 99.
    for (size_t x = 0; x < t.indices.size() && number <= 99; ++x) {
      // The first index always gets an entry even when it is empty, so every track keeps its index
      // 1.
      if (x > 0 && t.indices[x] == 0) continue;
      entry(static_cast<uint8_t>(ctl | 1), tno, static_cast<uint8_t>(number++), blocks, address);
      address += t.indices[x];
    }
  }
  entry(0x01, kLeadOut, 1, 0x01, address);
  std::vector<uint8_t> cue(entries.size() * 8);
  for (size_t k = 0; k < entries.size(); ++k) std::memcpy(cue.data() + 8 * k, entries[k].data(), 8);
  return cue;
}

}  // namespace platform::scsi
