/*
 * Keeps the import dialog's track rows and their flag bits, and changes them as the user ticks
 * rows and edits cells. Ticking a row without names either fills them in (Auto Name) or refuses
 * the tick with a message. Editing a cell recomputes kSelected from the names. Every change ends
 * in Refresh, which repaints the attached view.
 */
#include "discops/import/ImportList.h"

#include <cstring>

#include "library/SongFiles.h"
#include "platform/text/TextNumber.h"
#include "shell/UiServices.h"

using namespace importflags;

namespace {

// A name counts as missing when it is empty or still shows its placeholder.
bool MissingName(const char* text, const char* placeholder) {
  return !text[0] || std::strcmp(text, placeholder) == 0;
}

}  // namespace

void _importdata::SetTrack(const std::string& text) {
  SetField(track, text);
  // The number is parsed here once, so TrackNumber() never re-reads the text.
  trackNumber = textnumber::TrackNumber(track);
}

// Without a naming source, rows are auto-named with an empty prefix.
CImportList::Naming CImportList::CurrentNaming() const { return naming_ ? naming_() : Naming{}; }

int CImportList::GetRowFlags(int row) {
  const _importdata* e = list_.GetAt(row);
  return e ? e->flags : 0;
}

void CImportList::UncheckAll() {
  for (int i = 0; i < list_.GetCount(); ++i) {
    _importdata* e = list_.GetAt(i);
    e->flags &= ~(kTicked | kSelected);
    // A row whose file is already on disk goes back to kImported, so SelectAll(false) passes it
    // over.
    if (e->flags & kExists) e->flags |= kImported;
  }
  Refresh();
}

void CImportList::CheckRow(int row) {
  _importdata* e = list_.GetAt(row);
  if (!e) return;
  e->flags |= kTicked;
  const Naming naming = CurrentNaming();
  bool missing = false;
  if (MissingName(e->title, kSongPlaceholder)) {
    if (naming.autoName) {
      // Each track gets a name of its own, so that two ticked tracks never share a file.
      SetField(e->title, songfiles::DiscTrackTitle(e->TrackNumber().value_or(0), naming.prefix));
    } else {
      SetField(e->title, kSongPlaceholder);
      missing = true;
    }
  }
  if (MissingName(e->artist, kArtistPlaceholder)) {
    if (naming.autoName) {
      SetField(e->artist, songfiles::kUnknownArtist);
    } else {
      SetField(e->artist, kArtistPlaceholder);
      missing = true;
    }
  }
  if (missing) {
    AfxMessageBox("To Import this track, you must first\nprovide a song name and/or artist name.\n",
                  MB_ICONINFORMATION);
    e->flags &= ~kTicked;
  } else {
    // A ticked row loses kImported, so a track already on disk is imported again.
    e->flags &= ~kImported;
    e->flags |= kSelected;
  }
  Refresh();
}

void CImportList::UncheckRow(int row) {
  _importdata* e = list_.GetAt(row);
  if (!e) return;
  e->flags &= ~(kTicked | kSelected);
  if (e->flags & kExists) e->flags |= kImported;
  Refresh();
}

const char* CImportList::GetText(int row, int field) {
  _importdata* e = list_.GetAt(row);
  if (!e) return nullptr;
  switch (field) {
    case 1: return e->track;
    case 2: return e->time;
    case 3: return e->title;
    case 4: return e->artist;
    default: return nullptr;
  }
}

void CImportList::SetText(int row, int field, const char* text) {
  _importdata* e = list_.GetAt(row);
  if (!e) return;
  const std::string value = text ? text : "";
  if (field == 1) e->SetTrack(value);
  else if (field == 3) SetField(e->title, value);
  else if (field == 4) SetField(e->artist, value);
  // Only a ticked row with both names becomes selected; a missing name deselects any row.
  if (MissingName(e->title, kSongPlaceholder) || MissingName(e->artist, kArtistPlaceholder)) {
    e->flags &= ~kSelected;
  } else if (e->flags & kTicked) {
    e->flags |= kSelected;
  }
  Refresh();
}

int CImportList::SelectAll(bool force) {
  int count = 0;
  for (int i = 0; i < list_.GetCount(); ++i) {
    _importdata* e = list_.GetAt(i);
    // With three rows, one of them kImported, force false selects and counts 2 rows; force true
    // counts 3.
    if (force || !(e->flags & kImported)) {
      e->flags &= ~kImported;
      e->flags |= kSelected | kTicked;
      ++count;
    }
  }
  Refresh();
  return count;
}

void CImportList::Refresh() {
  // Before Attach there is no view, and nothing is repainted.
  if (view_) view_->Refresh(-1);
}
