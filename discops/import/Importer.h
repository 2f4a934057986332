#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "discops/import/ImportList.h"
#include "platform/sync/Event.h"

class CCDGReader;
class CdgReaderDrive;
class CSongLoader;
class SectorPipe;
class SongStream;

// The progress window of the track being imported. Called on the UI thread only: workers leave
// their progress with the importer, which hands it on while it waits.
class ImportProgressView {
 public:
  virtual ~ImportProgressView() = default;
  // Shows the window; Cancel sets the event.
  virtual void Open(platform::Event* cancel) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void SetPercent(int percent) = 0;
  virtual void SetBlink(bool blink) = 0;
  virtual void DisableCancel() = 0;
  virtual void Close() = 0;
};

enum ImportKind : int { kImportKaraoke = 0, kImportAudio = 2 };

// Turns the selected tracks of the import list into song files in the default song folder.
class CImporter {
 public:
  CImporter();
  virtual ~CImporter();
  CImporter(const CImporter&) = delete;
  CImporter& operator=(const CImporter&) = delete;

  // Imports the selected entries; how many were imported.
  int ImportTracks(int format);
  // 6 go on, 7 skip the entry.
  int PrepareTargetFile(_importdata* entry, std::string& target, bool* isNew);
  // The target file name of an entry (folder, mapped name and extension) for a kind and format.
  static std::string TargetName(const std::string& folder, const std::string& artist, const std::string& title,
                                const std::string& discId, const std::string& track, int kind, int format);
  static const char* Extension(int kind, int format);

  bool AddEntry(const char* track, const char* time);
  void ClearList();
  CLinkedList<_importdata>& GetList() { return list_->List(); }
  CImportList* GetImportList() { return list_.get(); }

  void SetSetNumber(const std::string& text) { setNumber_ = text; }
  void SetBrand(const std::string& brand) { brand_ = brand; }
  void SetDiscId(const std::string& id) { discId_ = id; }
  void SetKind(int kind) { kind_ = kind; }
  int GetKind() const { return kind_; }
  void SetBitRate(int kbps) { bitRate_ = kbps; }
  // The progress windows the import shows (a window on screen, or one a test or tool records).
  void SetProgressViewFactory(std::function<std::unique_ptr<ImportProgressView>()> factory) {
    progressFactory_ = std::move(factory);
  }
  // Called on the UI thread when the list's rows changed state.
  void SetListChanged(std::function<void()> changed) { listChanged_ = std::move(changed); }

  // The progress dialog's Cancel.
  void SetAborted() { aborted_ = true; }
  bool IsRunning() const { return running_.load(); }

  int OnReaderEvent(int event);
  static int ReaderEventCallback(int event);
  // Of the drive layer's progress type; any thread.
  static void ImportProgress(const char* text, int percent, int blink);

 private:
  class Job;
  enum class Begun { Reading, Skipped, Stop };

  // The track's files and workers set up and its reading begun; Stop ends the import.
  Begun BeginTrack(_importdata* entry);
  // The track judged and its files kept or removed, once its finishing thread is done; true when
  // it was imported.
  bool EndTrack(_importdata* entry);

  struct Pending {
    std::mutex lock;
    bool titleSet = false;
    std::string title;
    int percent = -1;
    int blink = -1;
    bool disableCancel = false;
  };

  void FinishingThread();
  // The MP3 formats: the sectors go from the pipe into the song files while the disc is read.
  void StreamTrack();
  bool OpenStream();
  bool FinishStream();
  // Why the stream failed, told to the user.
  void FailStream();
  // The file the encoder writes the MP3 into (the target, or the MP3 a ZIP is made of).
  std::string Mp3Part() const;
  // What the user is told when a track found no room in folder.
  std::string NoRoomText(const std::string& folder) const;
  void ApplyProgress();
  void Post(const char* text, int percent, int blink);
  void Fail(const std::string& why);
  void CleanUpTrack();
  void Changed();

  std::unique_ptr<ImportProgressView> progress_;
  std::atomic<bool> busy_{false};
  std::atomic<bool> aborted_{false};
  std::atomic<bool> success_{false};
  std::thread finisher_;
  platform::Event finished_;
  std::string artist_, title_;
  std::unique_ptr<CImportList> list_;
  std::unique_ptr<CSongLoader> loader_;
  std::unique_ptr<CdgReaderDrive> drive_;  // what the reader rips through
  std::unique_ptr<CCDGReader> reader_;
  std::string target_, cdgPath_, partial_;
  std::string trackText_;
  int trackSeconds_ = 0;
  // MP3, MP3+G and ZIP: encoded in one pass, as the track is read.
  bool onePass_ = false;
  std::unique_ptr<SectorPipe> pipe_;
  std::unique_ptr<SongStream> stream_;
  std::string discId_, brand_, setNumber_;
  int kind_ = kImportKaraoke;
  int format_ = 0;
  int bitRate_ = 128;
  std::atomic<bool> running_{false};
  Pending pending_;
  std::mutex failLock_;
  std::string failReason_;
  std::function<std::unique_ptr<ImportProgressView>()> progressFactory_;
  std::function<void()> listChanged_;
};

CImporter* GetImporter();

// The characters a file name cannot hold (and every control character) replaced, trailing dots
// and spaces trimmed.
std::string MapTargetName(const std::string& name);
