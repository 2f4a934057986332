#pragma once

#include <functional>
#include <optional>
#include <string>

#include "playback/player/LinkedList.h"
#include "playback/songs/SongType.h"
#include "shell/controls/TrellingCList.h"

// One track of the disc in the import list.
struct _importdata {
  int flags = 0;
  char track[32] = {};  // as the list shows it: "07"
  char time[64] = {};
  char title[128] = {};
  char artist[132] = {};
  char path[384] = {};
  SongType type = SongType::Unknown;

  // Sets the track text and the number it names, read once here.
  void SetTrack(const std::string& text);
  // The track the text names; nothing when it names none.
  std::optional<int> TrackNumber() const { return trackNumber; }

 private:
  std::optional<int> trackNumber;
};

namespace importflags {
constexpr int kSelected = 0x10;
constexpr int kImported = 0x20;
constexpr int kImporting = 0x40;
constexpr int kFailed = 0x80;
constexpr int kTicked = 0x2000;
constexpr int kExists = 0x10000;
}  // namespace importflags

// Copies text into a fixed field, cut to fit with its terminating NUL.
template <size_t N>
void SetField(char (&field)[N], const std::string& text) {
  const size_t n = text.size() < N - 1 ? text.size() : N - 1;
  text.copy(field, n);
  field[n] = 0;
}

// The model behind the import dialog's track list.
class CImportList : public TrellingCList {
 public:
  static constexpr const char* kSongPlaceholder = "<Enter song name here>";
  static constexpr const char* kArtistPlaceholder = "<Enter artist name here>";

  // How the dialog names tracks: Auto Name and its prefix.
  struct Naming {
    bool autoName = true;
    std::string prefix;
  };

  CImportList() = default;
  ~CImportList() override = default;

  int GetRowFlags(int row) override;
  void UncheckAll() override;
  void CheckRow(int row) override;
  void UncheckRow(int row) override;
  const char* GetText(int row, int field) override;
  void SetText(int row, int field, const char* text) override;
  int GetCount() override { return list_.GetCount(); }

  int SelectAll(bool force);
  void Refresh();

  void Attach(SuperListView* view) { view_ = view; }
  void SetNamingSource(std::function<Naming()> source) { naming_ = std::move(source); }
  CLinkedList<_importdata>& List() { return list_; }
  _importdata* Entry(int row) { return list_.GetAt(row); }

 private:
  Naming CurrentNaming() const;

  CLinkedList<_importdata> list_;
  SuperListView* view_ = nullptr;
  std::function<Naming()> naming_;
};
