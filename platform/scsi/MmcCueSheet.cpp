#include "platform/scsi/MmcCueSheet.h"

#include <vector>

#include "platform/vdisc/VdiscTypes.h"

namespace platform::scsi {

namespace {

namespace vd = platform::vdisc;

constexpr int kLeadOut = 0xAA;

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
  std::optional<uint32_t> index0;
  uint32_t index1 = 0;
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
  std::optional<int> form;
  bool leadIn = false, leadOut = false;
  int64_t lastAddress = -1;
  for (size_t k = 0; k < count; ++k) {
    const uint8_t* e = data + 8 * k;
    const int adr = e[0] & 0x0F, control = e[0] >> 4;
    if (adr == 2 || adr == 3) {
      if (k + 1 >= count || (data[8 * (k + 1)] & 0x0F) != adr) return fail("a code entry without its second half");
      const uint8_t* f = e + 8;
      std::string code;
      if (adr == 2) {
        if (!CodeChars(e + 1, 7, false, &code) || !CodeChars(f + 1, 6, false, &code))
          return fail("the catalogue number is not 13 digits");
        plan.layout.upc = code;
      } else {
        if (e[1] < 1 || e[1] > vd::kMaxTracks || f[1] != e[1] || !CodeChars(e + 2, 6, true, &code) ||
            !CodeChars(f + 2, 6, true, &code))
          return fail("an ISRC is not 12 letters and digits of a track");
        // Kept by number and put on its track once the tracks are known.
        while (plan.layout.tracks.size() < e[1]) plan.layout.tracks.emplace_back();
        plan.layout.tracks[e[1] - 1].isrc = code;
      }
      ++k;
      continue;
    }
    if (adr != 1) return fail("entry " + std::to_string(k) + " has ADR " + std::to_string(adr));
    if (leadOut) return fail("an entry after the lead-out");
    const int tno = e[1], index = e[2], dataForm = e[3];
    if (e[6] >= 60 || e[7] >= 75) return fail("entry " + std::to_string(k) + " has no valid time");
    const int64_t address = static_cast<int64_t>(e[5]) * 4500 + e[6] * 75 + e[7];
    if (!leadIn) {
      if (tno != 0 || index != 0) return fail("the cue sheet does not start with the lead-in");
      if (dataForm != 0x00 && dataForm != 0x01 && dataForm != 0x41) return fail("the lead-in's data form is not one of 00h, 01h, 41h");
      plan.cdText = dataForm == 0x41;
      leadIn = true;
      continue;
    }
    if (address <= lastAddress) return fail("entry " + std::to_string(k) + " does not follow the one before it");
    lastAddress = address;
    if (tno == kLeadOut) {
      if (index != 1 || tracks.empty()) return fail("the lead-out is not index 1 after a track");
      leadOut = true;
      plan.leadout = static_cast<uint32_t>(address - vd::kLeadInPregap);
      continue;
    }
    if ((control & 0x04) || (dataForm & 0x3F) != 0) return fail("track " + std::to_string(tno) + " is not CD-DA audio");
    if (form && *form != (dataForm >> 6)) return fail("the tracks do not share one sub-channel form");
    form = dataForm >> 6;
    if (tracks.empty() || tno != static_cast<int>(tracks.size())) {
      if (tno != static_cast<int>(tracks.size()) + 1 || tno > vd::kMaxTracks || (!tracks.empty() && tracks.back().lastIndex < 1))
        return fail("track " + std::to_string(tno) + " out of order");
      tracks.emplace_back();
      tracks.back().control = control;
    }
    Placed& t = tracks.back();
    if (index != t.lastIndex + 1 || index > 99 || (t.lastIndex < 0 && index > 1))
      return fail("track " + std::to_string(tno) + " index " + std::to_string(index) + " out of order");
    if (index == 0) t.index0 = static_cast<uint32_t>(address);
    if (index == 1) {
      t.index1 = static_cast<uint32_t>(address);
      t.control = control;
    }
    t.lastIndex = index;
  }
  if (!leadOut) return fail("no lead-out");
  if (*form == 2) return fail("sub-channel form 10b is reserved");
  if (plan.layout.tracks.size() > tracks.size()) return fail("an ISRC of a track that is not on the disc");
  if (tracks.front().index0.value_or(1) != 0 || tracks.front().index1 != static_cast<uint32_t>(vd::kLeadInPregap))
    return fail("track 1 does not run from 00:00:00 with index 1 at 00:02:00");
  if (plan.leadout > vd::kMaxDiscSectors) return fail("the lead-out lies beyond any disc");
  plan.subchannel = static_cast<SubchannelForm>(*form);
  plan.layout.tracks.resize(tracks.size());
  for (size_t i = 0; i < tracks.size(); ++i) {
    vd::WriteTrack& w = plan.layout.tracks[i];
    const uint32_t start = tracks[i].index1;
    const uint32_t end = i + 1 < tracks.size() ? tracks[i + 1].index0.value_or(tracks[i + 1].index1)
                                               : plan.leadout + vd::kLeadInPregap;
    w.control = tracks[i].control;
    w.pregap = i == 0 ? 0 : start - tracks[i].index0.value_or(start);
    w.length = end - start;
  }
  return plan;
}

}  // namespace platform::scsi
