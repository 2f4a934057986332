#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "shell/SongFolders.h"

// The persistent values of profile section "Default", in the order they are loaded. I(...) are
// ints, S(...) strings; each has a getter and a setter named after it. Values that need more
// than a plain load and save (song folders, background colour, software boost, the retries, the
// known drives) are handled apart below.
#define MELODANE_SETTINGS(I, S)                                                             \
  I(AutoEject, 0) I(BeepIfDone, 0) I(MediaType, 1) I(JitterControl, 0) I(PreEmphasis, 0)    \
  S(BookFolder, kDriveRoot) S(ReadHdFolder, kDriveRoot) S(DupeDiscFolder, DefaultDupeFolder()) \
  S(BeepFolder, kDriveRoot) S(AudioTestFile, kDriveRoot) I(SaveToFolderDefault, 0)          \
  S(CurRecordFolder, "") I(KaraokeAudioID, 7) S(BuildSongDBFolder, kDriveRoot)              \
  S(SongFromFolder, kDriveRoot) S(ReaderName, "") S(WriterName, "") I(RWViewerSize, 0)      \
  I(DiskTimeMax, 80) I(UseSCSIDrive, 0) I(LastTab, 0) I(UseAutoName, 0) I(PlayProject, 0)  \
  S(ImportType, "CDG") I(Caching, 1) I(BurnProof, 1) I(UseZAVASPI, 1) I(CompressRatioWMA, 24) \
  I(CompressRatio, 4) I(CompressLimit, 58) I(CompressThreshold, 42)                         \
  I(CompressAttackTime, 6615) I(CompressReleaseTime, 88200) I(PlayWndFullscreen, 0)         \
  I(DisableCompLim, 1) I(DisableNormalize, 1) I(AddTrackHDSelectionMode, 1) I(AutoPlay, 1)  \
  I(KeyChange, 0) I(RetainSongAfterPlay, 0) I(TransparentBackground, 0)                     \
  I(SetPreviewWindow, 0) I(DisablePreviewWindow, 0)                                          \
  I(PlayWndLeftPos, ScreenWidth() - 400) I(PlayWndTopPos, ScreenHeight() - 320)             \
  I(PlayWndRightPos, ScreenWidth() - 40) I(PlayWndBottomPos, ScreenHeight() - 40)           \
  I(PreviewWinLeftPos, 0) I(PreviewWinTopPos, 0) I(PreviewWinRightPos, 0)                   \
  I(PreviewWinBottomPos, 0) I(NEWProgressDLGLeftPos, 0) I(NEWProgressDLGTopPos, 0)          \
  I(NEWProgressDLGRightPos, 0) I(NEWProgressDLGBottomPos, 0) I(ImportDlgLeftPos, 0)         \
  I(ImportDlgTopPos, 0) I(ImportDlgRightPos, 0) I(ImportDlgBottomPos, 0)                    \
  I(ChooseFolderDlgLeftPos, 0) I(ChooseFolderDlgTopPos, 0) I(ChooseFolderDlgRightPos, 0)    \
  I(ChooseFolderDlgBottomPos, 0) I(Offset, 0) I(BufferSize, 1) I(AudioDriver, 1)            \
  I(DisplaySingerCount, 2) I(DisplaySingerPerLine, 0) I(DisplaySingerTitle, 0)              \
  I(DisplaySingerEnable, 0) I(DisplaySingerFontHeight, -32) I(DisplaySingerFontWeight, 700) \
  I(DisplaySingerFontItalic, 0) S(DisplaySingerFontName, "Arial")                           \
  I(DisplaySingerFontColor, 0xFFFFFF) I(DisplayMicState, -1) I(PlaylistMicSlider, -1)       \
  I(PlaylistMusicSlider, -1) I(PlaylistMainSlider, -1) I(HeaderTemplateId, 0)               \
  S(HeaderTemplateStr, "") S(SongBookRecordID, "") I(SongBookNewTrkCount, 0)                \
  S(SongBookViewerPath, kDriveRoot) I(EnableFreeDB, 1) I(ShowToolTips, 1)                   \
  I(DiscMediaSpace, 4798) I(PhaseInvert, 0) I(CardSelect, 0) I(MicMusicOut, 1)       \
  S(CDDBServerHost, "") I(CDDBServerPort, 80) S(CDDBServerPath, "/dblookup")                \
  S(CDDBHelloUser, "auto") S(CDDBHelloHost, "auto")

typedef uint32_t COLORREF;

struct RECT {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const RECT&) const = default;
};

// The main window's placement as the frame reports it when it is destroyed.
struct WindowPlacementInfo {
  bool maximized = false;
  RECT normal;  // the restored rectangle
};

class CSettingsStore {
 public:
  static constexpr const char* kSection = "Default";
  static constexpr const char* kDriveRoot = "/";

  // The primary screen, for the default viewer rectangle; the program sets it before the first
  // GetSettings.
  static void SetPrimaryScreenSize(int width, int height);
  static int ScreenWidth();
  static int ScreenHeight();
  static std::string DefaultDupeFolder();

  static CSettingsStore* PeekInstance();
  static bool SaveAndDelete();
  // Forgets the store and puts every value back to its default (tests).
  static void ResetForTests();

  void LoadSettings();
  void SaveSettings();
  // Writes one persistent value of the table (by its profile name, with "BackgroundColor" and
  // "SoftwareBoost") to the profile now, as a setting changed by a command is. False for an
  // unknown name or a failed write.
  [[nodiscard]] bool SaveValue(const std::string& name);

#define MELODANE_DECLARE_INT(name, def) \
  int Get##name() const;                \
  void Set##name(int value);
#define MELODANE_DECLARE_STR(name, def) \
  std::string Get##name() const;        \
  void Set##name(const std::string& value);
  MELODANE_SETTINGS(MELODANE_DECLARE_INT, MELODANE_DECLARE_STR)
#undef MELODANE_DECLARE_INT
#undef MELODANE_DECLARE_STR

  // "AudioDriver": 1 wave-out, 2 the DirectSound-style device.
  int GetOutputMode() const { return GetAudioDriver(); }
  void SetOutputMode(int mode) { SetAudioDriver(mode); }
  std::string GetReadDriveName() const { return GetReaderName(); }
  void SetReadDriveName(const std::string& name) { SetReaderName(name); }
  std::string GetWriteDriveName() const { return GetWriterName(); }
  void SetWriteDriveName(const std::string& name) { SetWriterName(name); }

  int GetAutoPlayDelay() const;
  void SetAutoPlayDelay(int value);
  int GetPlayRetries() const;
  void SetPlayRetries(int value);
  int GetImportRetries() const;
  void SetImportRetries(int value);

  COLORREF GetBackgroundColor() const;
  // 0 is kept as 0x010101; the text colour becomes white on a dark background, else black.
  void SetBackgroundColor(COLORREF color);
  COLORREF GetTextColor() const;

  float GetSoftwareBoost() const;
  void SetSoftwareBoost(float boost);

  // Run-time values, not persisted.
  std::string GetInstallFolder() const;
  void SetInstallFolder(const std::string& path);
  std::string GetDataFolder() const;
  void SetDataFolder(const std::string& path);
  std::string GetMusicFolder() const;
  void SetMusicFolder(const std::string& path);
  std::string GetTempFolder() const;
  void SetTempFolder(const std::string& path);
  std::string GetCurRecordFolderPath() const { return GetCurRecordFolder(); }
  std::string GetWriteListPath() const;
  void SetWriteListPath(const std::string& path);
  bool IsPlaying() const;
  void SetPlaying(bool playing);
  int GetMicLevel() const;
  void SetMicLevel(int level);
  int GetDrivesNeedTesting() const;
  void SetDrivesNeedTesting(int flag);

  static void AddTrailingBackslash(std::string& path);

  // Song folders.
  std::vector<SongFoldersStruct> GetSongFolders() const;
  int GetDefaultSongFolderIndex() const;
  void SetDefaultSongFolderIndex(int index);
  // The default folder's path; empty when there is no folder.
  std::string GetDefaultSongFolder() const;
  void SetDefaultSongFolderPath(const std::string& path, bool commit);
  void SetSongFolders(const std::vector<SongFoldersStruct>& list, bool commit);
  bool ChooseSongFolders(bool prompt);
  void ParseSongFolders(const std::string& text);
  static std::string FormatSongFolders(const std::vector<SongFoldersStruct>& list,
                                       int defaultIndex);
  std::string FormatSongFolders(const std::vector<SongFoldersStruct>& list) const;

  // Known drives.
  bool GetKnownDriveState(const std::string& name, int& state) const;
  void SetKnownDriveState(const std::string& name, int state);
  void MarkDriveGood(const std::string& name);
  void MarkDriveBad(const std::string& name);
  std::vector<std::pair<std::string, int>> GetKnownDrives() const;

  // The main frame's placement, read and written directly in the profile.
  bool LoadWindowPlacement(RECT& rect) const;
  void SaveWindowPlacement(const WindowPlacementInfo* placement);

  // The progress dialog's rectangle.
  RECT GetProgressRect() const;
  void SetProgressRect(const RECT& rect);

 private:
  friend CSettingsStore* GetSettings();
  CSettingsStore() = default;
};

CSettingsStore* GetSettings();
