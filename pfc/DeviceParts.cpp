/*
 * Converts between the engine's CCdxTOC and the disc layouts of the virtual-disc layer.
 * TocOfLayout turns a read layout into a TOC with pre-gaps, ISRCs and CD-Text, and PlanOf turns a
 * TOC back into a write layout plus the sectors of each track that are not stored. CdTextOf
 * collects a TOC's texts for CD-Text encoding, Fnv hashes strings, and PacksOfSector splits a
 * sector's subcode into R-W packs.
 */
#include "DeviceParts.h"

#include <algorithm>

namespace pfc {

// Tracks are numbered 1, 2, … by counting across all sessions rather than by their own numbers;
// for example, sessions of 3 and 2 tracks give keys 1 to 5, and empty strings get no key.
platform::scsi::CdTextStrings CdTextOf(const CCdxTOC& toc) {
  platform::scsi::CdTextStrings s;
  if (!toc.albums.empty()) s.title = toc.albums[0].title, s.performer = toc.albums[0].artist;
  int n = 0;
  for (const CCdxSession& session : toc.sessions)
    for (const CCdxTrack& t : session.tracks) {
      ++n;
      if (t.texts.empty()) continue;
      if (!t.texts[0].title.empty()) s.trackTitle[n] = t.texts[0].title;
      if (!t.texts[0].artist.empty()) s.trackPerformer[n] = t.texts[0].artist;
    }
  return s;
}

// This is FNV-1a with the 32-bit prime; because the starting hash h is an argument, one hash can
// carry on over another string.
uint32_t Fnv(const std::string& s, uint32_t h) {
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}


void TocOfLayout(const DiscLayout& layout, const std::string& medium, CCdxTOC& toc) {
  toc.Clear();
  const vd::DiscInfo& i = layout.info;
  bool dvd = i.medium == vd::Medium::Dvd;
  toc.capacity = dvd ? kPfcDvdCapacity : kPfcCdCapacity;
  CCdxSession session;
  // An incomplete disc or one with no tracks becomes a single open session with no tracks.
  if (i.state != vd::DiscState::Complete || i.tracks.empty()) {
    session.state = kPfcSessionOpen;
    toc.sessions.push_back(session);
    return;
  }
  session.state = kPfcSessionClosed;
  for (size_t t = 0; t < i.tracks.size(); ++t) {
    CCdxTrack track;
    uint32_t gap = t < layout.pregaps.size() ? layout.pregaps[t] : 0;
    // A track's own sectors end where the next one's pre-gap begins.
    uint32_t nextGap = t + 1 < layout.pregaps.size() ? layout.pregaps[t + 1] : 0;
    // Index 0 is the track's own pre-gap and index 1 runs to where the next pre-gap starts,
    // floored at zero; for example, a length of 20000 with a next gap of 150 gives index 1 =
    // 19850.
    track.indices = {gap, i.TrackLength(t) - std::min(nextGap, i.TrackLength(t))};
    track.start = static_cast<int64_t>(i.tracks[t].lba) - gap;
    track.control = static_cast<uint8_t>(i.tracks[t].control);
    // Bit 4 of the control field selects data mode 1; the session takes its mode from the first
    // track.
    track.dataMode = (i.tracks[t].control & 4) ? 1 : 0;
    track.medium = medium;
    int n = i.tracks[t].number;
    if (i.isrc.count(n)) track.isrc = i.isrc.at(n), track.isrcFlag = true;
    if (i.trackTitle.count(n) || i.trackPerformer.count(n))
      track.texts.push_back({i.trackTitle.count(n) ? i.trackTitle.at(n) : "",
                             i.trackPerformer.count(n) ? i.trackPerformer.at(n) : ""});
    session.tracks.push_back(track);
  }
  session.mode = session.tracks[0].dataMode;
  toc.sessions.push_back(session);
  // The album text entry and the CD-Text flag appear when any title or performer exists; encoding
  // happens only after Relayout.
  if (!i.title.empty() || !i.performer.empty() || !i.trackTitle.empty() || !i.trackPerformer.empty()) {
    CCdxTextAlbum a;
    a.title = i.title;
    a.artist = i.performer;
    toc.albums.push_back(a);
    toc.flags |= CCdxTOC::kFlagCdText;
  }
  if (!i.upc.empty()) toc.upc = i.upc, toc.catalogFlag = true;
  toc.Relayout();
  if (toc.flags & CCdxTOC::kFlagCdText) toc.CDTextEncode();
}


// Example for a later track with IndexLength(0) = 150 and Length 20150: pregap 150 and length
// 20000, nothing skipped. For the first track, up to kLeadInPregap sectors of its gap are skipped
// instead and its pregap is 0.
Plan PlanOf(const CCdxTOC& toc) {
  Plan p;
  for (const CCdxSession& s : toc.sessions)
    for (const CCdxTrack& t : s.tracks) {
      vd::WriteTrack w;
      w.control = t.control & 0x0F;
      uint32_t gap = t.IndexLength(0);
      if (p.layout.tracks.empty()) {
        uint32_t skip = std::min<uint32_t>(gap, vd::kLeadInPregap);
        p.skip.push_back(skip);
        w.pregap = 0;
        w.length = t.Length() - skip;
      } else {
        p.skip.push_back(0);
        w.pregap = gap;
        w.length = t.Length() - gap;
      }
      if (t.isrcFlag) w.isrc = t.isrc;
      if (!t.texts.empty()) w.title = t.texts[0].title, w.performer = t.texts[0].artist;
      p.layout.tracks.push_back(w);
    }
  if (!toc.albums.empty()) p.layout.title = toc.albums[0].title, p.layout.performer = toc.albums[0].artist;
  if (toc.catalogFlag) p.layout.upc = toc.upc;
  return p;
}

// Subcode byte j goes to pack j / kPackSymbols at symbol j % kPackSymbols, and only its low six
// bits, the R-W bits, are kept.
void PacksOfSector(const uint8_t* sector, std::array<vd::Pack, vd::kPacksPerSector>* packs) {
  for (int j = 0; j < vd::kSubcodeBytes; ++j)
    (*packs)[j / vd::kPackSymbols][j % vd::kPackSymbols] = sector[vd::kAudioBytes + j] & 0x3F;
}

}  // namespace pfc
