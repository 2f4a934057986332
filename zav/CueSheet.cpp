/*
 * Turns an INI cue sheet into tracks appended to the single session of a TOC. ReadCueSheet takes
 * the disc keys (first track number, UPC, CD-Text) from the disc section, but only while the
 * session has no tracks yet. It then counts the consecutive TrackNN sections that name a PathName
 * and mounts each named file through the reader, keeping the first track of that file's TOC. Each
 * track then gets its section's index, ISRC and control keys, and the free space is checked.
 * ApplyIndexKeys reshapes a track's index list from its IndexNN keys. CD-Text is encoded and the
 * layout is redone only after every track has been accepted.
 */
#include "CueSheet.h"

#include <cstdio>

#include "IniFile.h"
#include "Library.h"
#include "ResultText.h"

namespace zav {

namespace {

// Section numbers start at zero with two digits, so 0 gives "Track00".
std::string TrackSection(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "Track%02d", n);
  return name;
}

std::string IndexKey(int k) {
  char name[16];
  std::snprintf(name, sizeof name, "Index%02d", k);
  return name;
}

// The index keys of one track section.
void ApplyIndexKeys(const IniFile& ini, const std::string& section, bool firstTrack, CCdxTrack& track) {
  // Makes sure indices[0] and indices[1] exist, filling new entries with 0, because both are read
  // below.
  if (track.indices.size() < 2) track.indices.resize(2, 0);
  // Keys are taken in order from Index00 and stop at the first missing one, so Index02 is never
  // read without Index01.
  for (int k = 0; k <= 98; ++k) {
    auto present = ini.Find(section, IndexKey(k));
    if (!present) break;
    uint32_t v = ini.GetUInt(section, IndexKey(k), 0);
    if (k == 0) {
      // Only the session's first track has its pre-gap raised to at least 150 sectors.
      if (firstTrack && v < 150) v = 150;
      // The Pause key is clipped to v and defaults to v. For example, with indices[0]=0, v=200 and
      // Pause=150, start moves back by 150, taken is 50, indices[0] becomes 200, and indices[1]
      // loses 50 but stays at least kMinTrackSectors.
      uint32_t pause = std::min(v, ini.GetUInt(section, "Pause", v));
      // The pre-gap's silent part comes before the file; the rest of the pre-gap is taken from
      // the start of the file.
      track.start += static_cast<int64_t>(track.indices[0]) - pause;
      uint32_t taken = v - pause;
      track.indices[0] = v;
      track.indices[1] = track.indices[1] > taken ? track.indices[1] - taken : 0;
      track.indices[1] = std::max(track.indices[1], kMinTrackSectors);
    } else {
      // Key k splits entry k into min(v, old), and the remainder is appended at the end. For
      // example, {150,1000} with Index01=600 gives {150,600,400}. The loop ends when v is not
      // smaller than the entry, or when k is past the list.
      if (static_cast<size_t>(k) >= track.indices.size()) break;
      uint32_t old = track.indices[k];
      track.indices[k] = std::min(v, old);
      if (old > track.indices[k]) track.indices.push_back(old - track.indices[k]);
      else break;
    }
  }
  // A track shorter than the minimum is padded with silence.
  if (track.indices[1] < kMinTrackSectors && track.indices.size() == 2) track.indices[1] = kMinTrackSectors;
}

}  // namespace

int ReadCueSheet(CCdxCDReader* reader, CCdxTOC& toc, int* cdg, const std::string& path, int keepOpen) {
  IniFile ini;
  bool loaded = ini.Load(path);
  *cdg = ini.GetUInt(kDiscSection, "CDG", 0) ? 1 : 0;
  if (!loaded) {
    Log().Post(kInvalidInput, "cannot read the cue sheet " + path);
    return kInvalidInput;
  }
  // Only a TOC with exactly one session is accepted.
  if (toc.SessionTot() != 1) return kDiscInvalid;

  // With tracks already present, the disc keys are not read and cdText stays false, so the track
  // CD-Text keys are ignored as well.
  bool hadTracks = toc.TrackTot() > 0;
  bool cdText = false;
  if (!hadTracks) {
    // Track numbers run from 1 to 99: a first number outside names no track a disc can hold.
    const uint32_t firstTrack = ini.GetUInt(kDiscSection, "FirstTrackNumber", 1);
    if (firstTrack < 1 || firstTrack > static_cast<uint32_t>(kMaxTracks)) {
      Log().Post(kInvalidInput, "the cue sheet's first track number is not one of 1 to 99");
      return kInvalidInput;
    }
    toc.firstTrack = static_cast<int>(firstTrack);
    std::string upc = ini.GetString(kDiscSection, "UPC");
    // A UPC is kept only when it is exactly 13 characters long, and an ISRC only when it is
    // exactly 12.
    toc.catalogFlag = upc.size() == 13;
    toc.upc = toc.catalogFlag ? upc : "";
    if (ini.GetUInt(kDiscSection, "CDTEXT_Enable", 0)) {
      cdText = true;
      CCdxTextAlbum album;
      album.title = ini.GetString(kDiscSection, "CDTEXT_Title");
      album.language = static_cast<int>(ini.GetUInt(kDiscSection, "CDTEXT_Language", 9));
      album.text = static_cast<int>(ini.GetUInt(kDiscSection, "CDTEXT_Text", 1));
      album.genre = static_cast<int>(ini.GetUInt(kDiscSection, "CDTEXT_Genre", 20));
      album.artist = ini.GetString(kDiscSection, "CDTEXT_Artist");
      toc.CDTextSet(album);
      toc.flags |= CCdxTOC::kFlagCdText;
    }
  }

  // The track list ends at the first empty "PathName". A later section that still names a
  // file would be dropped without a word, and more tracks than a disc holds cannot be burned:
  // both are refused before anything is probed or written.
  int sections = 100 - toc.TrackTot();
  // For example, with Track00 and Track01 named, Track02 empty and Track05 named, count is 2 and
  // the loop below refuses the sheet.
  int count = 0;
  while (count < sections && !ini.GetString(TrackSection(count), "PathName").empty()) ++count;
  for (int n = count + 1; n < sections; ++n)
    if (!ini.GetString(TrackSection(n), "PathName").empty()) {
      Log().Post(kInvalidInput, "the cue sheet has no \"PathName\" for " + TrackSection(count) +
                                    " but names a file for " + TrackSection(n));
      return kInvalidInput;
    }
  // The last track number must also fit. With firstTrack 90, 5 existing tracks and 5 new ones,
  // 90+5+5-1 is 99 and passes, but one more track fails.
  if (toc.TrackTot() + count > kMaxTracks ||
      (count > 0 && toc.firstTrack + toc.TrackTot() + count - 1 > kMaxTracks)) {
    Log().Post(kInvalidInput, "the cue sheet asks for more than 99 tracks");
    return kInvalidInput;
  }
  if (count == 0) return kOk;

  // TOCSize reports the free sectors. Each accepted track's length is subtracted, and the first
  // track that does not fit returns kNoSpace.
  uint32_t freeLength = 0;
  toc.TOCSize(&freeLength);
  CCdxSession& session = toc.sessions[0];
  for (int n = 0; n < count; ++n) {
    std::string section = TrackSection(n);
    std::string file = ini.GetString(section, "PathName");
    CCdxMedium medium;
    medium.SetName(file.c_str());
    CCdxTOC fileToc;
    // A file is used only when it mounts, its TOC reads, and its first session is in state 0 with
    // at least one track. It is unmounted with eject whether or not it was usable.
    bool ok = reader->Mount(medium) && reader->ReadTOC(fileToc, 0) && fileToc.SessionTot() > 0 &&
              fileToc.SessionGet(0)->State() == 0 && fileToc.SessionGet(0)->TrackTot() > 0;
    reader->Unmount(true);
    if (!ok) {
      Log().Post(kInvalidMusicFile, "cannot use the track file " + file);
      return kInvalidMusicFile;
    }
    CCdxTrack track = *fileToc.SessionGet(0)->TrackGet(0);
    // Track CD-Text replaces the file's own texts only when the section gives a title.
    if (cdText) {
      std::string title = ini.GetString(section, "CDTEXT_Title");
      if (!title.empty()) {
        track.texts.clear();
        track.texts.push_back({title, ini.GetString(section, "CDTEXT_Artist")});
      }
    }
    // Only the session's first track counts as firstTrack, so only it gets the 150-sector pre-gap
    // minimum.
    ApplyIndexKeys(ini, section, session.tracks.empty(), track);
    uint64_t length = track.Length();
    if (length > freeLength) return kNoSpace;
    freeLength -= static_cast<uint32_t>(length);
    std::string isrc = ini.GetString(section, "ISRC");
    track.isrcFlag = isrc.size() == 12;
    track.isrc = track.isrcFlag ? isrc : "";
    track.control = static_cast<uint8_t>(ini.GetUInt(section, "Ctrl", 0) & 0xFF);
    track.needProcessing = true;
    session.tracks.push_back(track);
  }
  int mode = session.tracks[0].dataMode;
  // The session mode follows the first track's data mode: 0 stays 0, 1 stays 1, and any other mode
  // gives 2.
  session.mode = mode == 0 ? 0 : mode == 1 ? 1 : 2;
  // Unless keepOpen is set, an empty session is appended after the new tracks.
  if (!keepOpen) toc.sessions.push_back(CCdxSession());
  if (cdText) toc.CDTextEncode();
  toc.Relayout();
  return kOk;
}

}  // namespace zav
