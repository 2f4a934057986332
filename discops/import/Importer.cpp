#include "discops/import/Importer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "discops/DiscJob.h"
#include "discops/import/ImportDrive.h"
#include "discops/import/ImportLeftovers.h"
#include "discops/import/LameEncoder.h"
#include "discops/import/SectorPipe.h"
#include "discops/import/SongStream.h"
#include "drives/DeviceManager.h"
#include "library/SongListSync.h"
#include "platform/fs/Fs.h"
#include "platform/sync/Priority.h"
#include "playback/songs/CdgReader.h"
#include "playback/songs/SongLoader.h"
#include "playback/songs/SongType.h"
#include "shell/DiskFull.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"
#include "shell/Util.h"

using namespace importflags;

namespace {

std::mutex g_lock;
CImporter* g_importer = nullptr;
// The importer whose progress window ImportProgress drives.
std::atomic<CImporter*> g_progressImporter{nullptr};
std::atomic<bool> g_importRunning{false};

constexpr const char kOverwriteText[] =
    "You are attempting to overwrite an existing file.\nWould you like to continue?\n";
constexpr const char kNotReadyText[] = "CDR/CDROM device not ready.\nPlease insert a disc and try again.";
constexpr const char kNoMp3Text[] = "MP3 support is not available: no track was imported.";
constexpr uint32_t kPumpStepMs = 20;
// How long the encoding waits at a time for the next sectors before it looks at Cancel again.
constexpr uint32_t kSectorWaitMs = 100;

bool Exists(const std::string& path) { return platform::fs::FileExists(path); }

void Remove(const std::string& path) {
  if (!path.empty()) std::remove(path.c_str());
}

std::string Ext4(const std::string& path) { return path.size() >= 4 ? path.substr(path.size() - 4) : path; }

std::string WithExtension(const std::string& path, const char* ext) {
  const size_t dot = path.rfind('.');
  const size_t slash = path.rfind('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + ext;
  return path.substr(0, dot) + ext;
}

bool RenameOver(const std::string& from, const std::string& to) { return std::rename(from.c_str(), to.c_str()) == 0; }

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

CImporter* GetImporter() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_importer;
}

std::string MapTargetName(const std::string& name) {
  std::string out;
  out.reserve(name.size());
  for (unsigned char c : name) {
    switch (c) {
      case '/': case '\\': out += '~'; break;
      case '*': case '?': case ':': out += '+'; break;
      case '"': out += '\''; break;
      case '<': out += '('; break;
      case '>': out += ')'; break;
      case '|': out += '!'; break;
      default: out += (c < 0x20 || c == 0x7F) ? ' ' : static_cast<char>(c); break;
    }
  }
  // Windows drops trailing dots and spaces, so such a name could never be opened there again.
  while (!out.empty() && (out.back() == '.' || out.back() == ' ')) out.pop_back();
  return out;
}

const char* CImporter::Extension(int kind, int format) {
  if (kind == kImportAudio) return format == 1 ? ".mp3" : ".wav";
  return format == 1 ? ".mp3" : format == 2 ? ".zip" : ".bin";
}

std::string CImporter::TargetName(const std::string& folder, const std::string& artist, const std::string& title,
                                  const std::string& discId, const std::string& track, int kind, int format) {
  std::string name;
  // The fields are mapped first so their slashes become tildes rather than vanish.
  GetUtil()->FormatSongFileName(name, MapTargetName(artist), MapTargetName(title), MapTargetName(discId),
                                MapTargetName(track));
  name = MapTargetName(name);
  if (name.empty()) name = "Track-" + track;
  std::string dir = folder;
  CSettingsStore::AddTrailingBackslash(dir);
  return dir + name + Extension(kind, format);
}

CImporter::CImporter() : list_(std::make_unique<CImportList>()), drive_(MakeImportDrive(*this)) {
  std::lock_guard<std::mutex> g(g_lock);
  g_importer = this;
}

CImporter::~CImporter() {
  if (finisher_.joinable()) finisher_.join();
  if (g_progressImporter.load() == this) g_progressImporter = nullptr;
  std::lock_guard<std::mutex> g(g_lock);
  if (g_importer == this) g_importer = nullptr;
}

bool CImporter::AddEntry(const char* track, const char* time) {
  auto e = std::make_unique<_importdata>();
  e->SetTrack(track ? track : "");
  SetField(e->time, time ? time : "");
  e->type = SongType::CdCdg;
  list_->List().AddTail(std::move(e));
  return true;
}

void CImporter::ClearList() {
  list_->List().RemoveAll();
  list_->Refresh();
}

void CImporter::Changed() {
  list_->Refresh();
  if (listChanged_) listChanged_();
}

int CImporter::PrepareTargetFile(_importdata* entry, std::string& target, bool* isNew) {
  std::string folder = GetSettings()->GetDefaultSongFolder();
  CSettingsStore::AddTrailingBackslash(folder);
  artist_ = entry->artist;
  title_ = entry->title;
  target = TargetName(folder, artist_, title_, discId_, entry->track, kind_, format_);
  const std::string base = target.substr(0, target.size() - 4);
  cdgPath_ = base + ".cdg";
  // Every file this import writes beside the target is asked about with it.
  std::vector<std::string> written{target};
  // A ZIP is made straight from the disc, with part names of its own beside it.
  if (kind_ == kImportKaraoke && format_ == 1) written.push_back(cdgPath_);
  bool anyExists = false;
  for (const std::string& p : written) anyExists = anyExists || Exists(p);
  if (!anyExists) {
    if (isNew) *isNew = true;
    return 6;
  }
  if (isNew) *isNew = !Exists(target);
  if (AfxMessageBox(kOverwriteText, MB_YESNO) != IDYES) {
    entry->flags |= kExists;
    if (Exists(target)) SetField(entry->path, target);
    return 7;
  }
  return 6;
}

void CImporter::Post(const char* text, int percent, int blink) {
  std::lock_guard<std::mutex> g(pending_.lock);
  if (text && text[0]) {
    pending_.title = text;
    pending_.titleSet = true;
  }
  if (percent >= 0) pending_.percent = percent > 100 ? 100 : percent;
  pending_.blink = blink ? 1 : 0;
}

void CImporter::ImportProgress(const char* text, int percent, int blink) {
  if (CImporter* imp = g_progressImporter.load()) imp->Post(text, percent, blink);
}

void CImporter::ApplyProgress() {
  if (!progress_) return;
  bool titleSet, disable;
  std::string title;
  int percent, blink;
  {
    std::lock_guard<std::mutex> g(pending_.lock);
    titleSet = pending_.titleSet;
    title = pending_.title;
    percent = pending_.percent;
    blink = pending_.blink;
    disable = pending_.disableCancel;
    pending_.titleSet = false;
    pending_.percent = -1;
    pending_.blink = -1;
    pending_.disableCancel = false;
  }
  if (titleSet) progress_->SetTitle(title);
  if (percent >= 0) progress_->SetPercent(percent);
  if (blink >= 0) progress_->SetBlink(blink != 0);
  if (disable) progress_->DisableCancel();
}

std::string CImporter::NoRoomText(const std::string& folder) const {
  const uint64_t sectors = static_cast<uint64_t>(trackSeconds_) * 75;
  std::string text = DiskFullText(folder) + "\n\nTrack " + trackText_ + " could not be imported.";
  if (onePass_) {
    // Encoded as it is read: the song's own files, and a ZIP's packs twice while they go into it.
    const uint64_t packs = kind_ == kImportKaraoke ? sectors * CCDGReader::kSubcodeSectorBytes : 0;
    const uint64_t mp3 = static_cast<uint64_t>(trackSeconds_) * static_cast<uint64_t>(bitRate_) * 1000 / 8;
    const uint64_t room = mp3 + packs * (Ext4(target_) == ".zip" ? 2 : 1);
    if (room > 0) text += " Its song files need about " + RoomText(room) + ".";
    return text + " Make room on the disk and import the track again.";
  }
  // A track is read whole first, so the room it needs is that of all of it.
  const uint64_t rip = sectors * (kind_ == kImportKaraoke ? CCDGReader::kSectorBytes : CCDGReader::kAudioSectorBytes);
  if (rip > 0)
    text += " While it is read from the disc it needs room for the whole track, about " + RoomText(rip) +
            ", even when the song it becomes is smaller.";
  return text + " Make room on the disk and import the track again.";
}

void CImporter::Fail(const std::string& why) {
  success_ = false;
  std::lock_guard<std::mutex> g(failLock_);
  if (failReason_.empty()) failReason_ = why;
}

int CImporter::ReaderEventCallback(int event) {
  CImporter* imp = GetImporter();
  return imp ? imp->OnReaderEvent(event) : 0;
}

int CImporter::OnReaderEvent(int event) {
  switch (event) {
    case 1:
      return 1;
    case 2:
      if (finisher_.joinable()) finisher_.join();
      finished_.ResetEvent();
      finisher_ = std::thread([this] { FinishingThread(); });
      return 1;
    case 3:
      if (loader_) {
        loader_->Stop();
        success_ = true;
      }
      return 1;
    default:
      return 0;
  }
}

// The import of the selected tracks, one after another: each is read on the reader's thread and
// finished on the finishing thread, whose end is the job's event. The windows are pumped once
// before every track and all the while a track is under way.
class CImporter::Job : public DiscJobSteps {
 public:
  explicit Job(CImporter& importer) : imp_(importer) {}

  bool Step(std::chrono::milliseconds budget) override {
    switch (state_) {
      case State::Between:
        state_ = State::Begin;
        return false;
      case State::Begin:
        // A program that is ending begins no other track.
        if (quitting_) return true;
        while (row_ < imp_.list_->GetCount() && !(imp_.list_->Entry(row_)->flags & kSelected)) ++row_;
        if (row_ >= imp_.list_->GetCount()) return true;
        entry_ = imp_.list_->Entry(row_++);
        switch (imp_.BeginTrack(entry_)) {
          case Begun::Skipped:
            state_ = State::Between;
            return false;
          case Begun::Stop:
            return true;
          case Begun::Reading:
            // The first wait for the track follows its start at once.
            state_ = State::Reading;
            break;
        }
        [[fallthrough]];
      case State::Reading:
        if (!imp_.finished_.Wait(static_cast<uint32_t>(budget.count()))) return false;
        if (imp_.EndTrack(entry_)) ++count_;
        if (imp_.aborted_) return true;
        state_ = State::Between;
        return false;
    }
    return true;
  }

  // The track under way stops as a Cancel stops it, and no other is begun.
  void Quit() override {
    quitting_ = true;
    if (state_ == State::Reading) GetDeviceManager(nullptr)->GetAbortEvent()->Set();
  }

  int Count() const { return count_; }

 private:
  enum class State { Between, Begin, Reading };

  CImporter& imp_;
  State state_ = State::Between;
  int row_ = 0;
  _importdata* entry_ = nullptr;
  int count_ = 0;
  bool quitting_ = false;
};

int CImporter::ImportTracks(int format) {
  bool expected = false;
  if (!g_importRunning.compare_exchange_strong(expected, true)) return 0;
  running_ = true;
  format_ = format;
  aborted_ = false;
  // What an import killed on the way left behind goes before anything new is written.
  importleftovers::RemoveLeftovers();
  Job job(*this);
  DiscJobPace pace;
  pace.step = std::chrono::milliseconds(kPumpStepMs);
  pace.idle = true;
  // The workers report through Post; their progress reaches the window here, on this thread.
  pace.eachStep = [this] { ApplyProgress(); };
  DriveDiscJob(job, pace);
  GetDeviceManager(nullptr)->SetRipProgress(nullptr);
  running_ = false;
  g_importRunning = false;
  return job.Count();
}

CImporter::Begun CImporter::BeginTrack(_importdata* entry) {
  CDeviceManager* manager = GetDeviceManager(nullptr);
  platform::Event* abortEvent = manager->GetAbortEvent();
  const std::string temp = ImportTempFolder();
  bool isNew = true;
  std::string target;
  if (PrepareTargetFile(entry, target, &isNew) == 7) {
    Changed();
    return Begun::Skipped;
  }
  busy_ = true;
  aborted_ = false;
  success_ = false;
  {
    std::lock_guard<std::mutex> g(failLock_);
    failReason_.clear();
  }
  if (!songtype::IsOneOf(entry->type, {SongType::CdCdg, SongType::Cdg})) {
    busy_ = false;
    return Begun::Skipped;
  }
  target_ = target;
  trackText_ = entry->track;
  trackSeconds_ = 0;
  onePass_ = Ext4(target_) == ".mp3" || Ext4(target_) == ".zip";
  if (onePass_ && !LameBound()) {
    // Known before the disc is read: no track of these formats can be made.
    busy_ = false;
    entry->flags |= kFailed;
    Changed();
    AfxMessageBox(kNoMp3Text, MB_ICONERROR);
    return Begun::Stop;
  }
  // The rip is written beside the target and takes its place only when it is complete.
  partial_ = target + ".rip";
  loader_ = std::make_unique<CSongLoader>();
  reader_ = std::make_unique<CCDGReader>(drive_.get());
  reader_->SetTrack(entry->TrackNumber().value_or(0) - 1);
  if (onePass_) {
    pipe_ = std::make_unique<SectorPipe>();
    stream_ = std::make_unique<SongStream>();
    reader_->SetTargetSink(pipe_.get());
  } else {
    reader_->SetTargetPath(partial_);
  }
  Remove(temp + "cdgout.wav");
  if (!onePass_) Remove(partial_);
  manager->SetRipProgress(&CImporter::ImportProgress);

  // The window exists and the abort event is clear before any worker can report or test it.
  {
    std::lock_guard<std::mutex> g(pending_.lock);
    pending_.titleSet = false;
    pending_.percent = pending_.blink = -1;
    pending_.disableCancel = false;
  }
  if (progressFactory_) progress_ = progressFactory_();
  abortEvent->ResetEvent();
  g_progressImporter = this;
  if (progress_) {
    progress_->Open(abortEvent);
    progress_->SetTitle("Preparing file...");
    progress_->SetBlink(true);
  }

  loader_->PrepareImport(&CImporter::ReaderEventCallback, target_, cdgPath_,
                         GetSettings()->GetCompressRatioWMA() - 1, 0, temp);
  {
    std::vector<std::string> written;
    if (!onePass_) written.push_back(partial_);
    else if (Ext4(target_) == ".zip") written.push_back(target_ + ".part");
    else written.push_back(Mp3Part());
    if (onePass_ && kind_ == kImportKaraoke) written.push_back(cdgPath_ + ".part");
    importleftovers::Note(written);
  }
  reader_->Reset();
  if (reader_->Start(false) != 0) {
    busy_ = false;
    CleanUpTrack();
    AfxMessageBox(kNotReadyText);
    return Begun::Stop;
  }
  entry->flags |= kImporting;
  Changed();
  std::string time;
  trackSeconds_ = reader_->GetSeconds();
  CUtil::FormatMinSec(reader_->GetSeconds(), time);
  SetField(entry->time, time);
  OnReaderEvent(2);
  return Begun::Reading;
}

bool CImporter::EndTrack(_importdata* entry) {
  platform::Event* abortEvent = GetDeviceManager(nullptr)->GetAbortEvent();
  const std::string temp = ImportTempFolder();
  if (finisher_.joinable()) finisher_.join();
  // The rip must be over before its files are judged or removed.
  reader_->Stop(false, true);
  ApplyProgress();
  if (abortEvent->IsSet()) aborted_ = true;

  bool imported = false;
  if (!success_ || aborted_) {
    Remove(temp + "cdgout.wav");
    // A track that failed or was cancelled leaves nothing half-written.
    if (onePass_) stream_->Discard();
    else Remove(partial_);
    entry->flags &= ~kImporting;
    entry->flags |= kFailed;
    std::string why;
    {
      std::lock_guard<std::mutex> g(failLock_);
      why = failReason_;
    }
    if (!aborted_ && !why.empty()) AfxMessageBox(why, MB_ICONERROR);
  } else {
    SetField(entry->path, target_);
    // Into every song list of the folder that lists the new file; a file imported again keeps
    // its one line.
    songlistsync::SongWritten({entry->time, entry->title, entry->artist, target_});
    imported = true;
    entry->flags &= ~(kImporting | kSelected | kFailed | kTicked);
    entry->flags |= kImported | kExists;
    Remove(temp + "cdgout.wav");
  }
  Changed();
  CleanUpTrack();
  return imported;
}

void CImporter::CleanUpTrack() {
  importleftovers::Clear();
  if (progress_) {
    progress_->Close();
    progress_.reset();
  }
  if (g_progressImporter.load() == this) g_progressImporter = nullptr;
  if (finisher_.joinable()) finisher_.join();
  reader_.reset();
  // The reader that wrote into them is gone.
  pipe_.reset();
  stream_.reset();
  if (loader_) {
    loader_->Stop();
    loader_.reset();
  }
  success_ = false;
}

void CImporter::FinishingThread() {
  platform::SetThreadPriority(platform::THREAD_PRIORITY_LOWEST);
  if (onePass_) {
    StreamTrack();
    busy_ = false;
    finished_.Set();
    return;
  }
  platform::Event* abortEvent = GetDeviceManager(nullptr)->GetAbortEvent();
  CCDGReader* reader = reader_.get();
  // The reader sets its done event on every way out; Cancel ends the wait too.
  while (!reader->GetDoneEvent()->Wait(100)) {
    if (abortEvent->IsSet()) break;
  }
  if (abortEvent->IsSet()) aborted_ = true;
  if (!aborted_ && !reader->GetDoneEvent()->IsSet()) aborted_ = true;
  if (!aborted_) {
    {
      std::lock_guard<std::mutex> g(pending_.lock);
      pending_.disableCancel = true;
    }
    ImportProgress("Finalizing file...", 100, 0);
  }
  if (!aborted_ && !reader->Succeeded()) {
    // A rip that could not be written is no fault of the disc.
    const int writeError = reader->GetWriteError();
    if (platform::fs::NoRoomLeft(writeError, FolderOf(partial_)))
      Fail(NoRoomText(FolderOf(partial_)));
    else if (writeError != 0)
      Fail("The track could not be written to \"" + partial_ + "\": " + std::strerror(writeError) + ".");
    else
      Fail("The track could not be read from the disc.");
  } else if (!aborted_ && busy_) {
    loader_->CloseWriter(aborted_);
    if (!RenameOver(partial_, target_)) Fail("The imported file could not be saved as \"" + target_ + "\".");
  }
  busy_ = false;
  finished_.Set();
}

bool CImporter::OpenStream() {
  SongStream::Files files;
  const std::string ext = Ext4(target_);
  if (ext == ".zip") {
    files.zip = target_ + ".part";
    // The archive names its members after itself.
    const std::string base = WithExtension(target_.substr(target_.rfind('/') + 1), "");
    files.zipMp3 = base + ".mp3";
    files.zipCdg = base + ".cdg";
  } else {
    files.mp3 = Mp3Part();
  }
  if (kind_ == kImportKaraoke) files.cdg = cdgPath_ + ".part";
  return stream_->Open(files, bitRate_, title_, artist_);
}

void CImporter::FailStream() {
  if (stream_->EncoderFailed()) {
    Fail(LameBound() ? "The MP3 encoding failed." : kNoMp3Text);
    return;
  }
  const std::string& file = stream_->FailedFile();
  const int error = stream_->Error();
  if (platform::fs::NoRoomLeft(error, FolderOf(file)))
    Fail(NoRoomText(FolderOf(file)));
  else
    Fail("The track could not be written to \"" + file + "\": " + std::strerror(error) + ".");
}

void CImporter::StreamTrack() {
  platform::Event* abortEvent = GetDeviceManager(nullptr)->GetAbortEvent();
  CCDGReader* reader = reader_.get();
  bool streamed = OpenStream();
  while (streamed) {
    const uint8_t* sectors = nullptr;
    int count = 0;
    const SectorPipe::Next next = pipe_->Wait(&sectors, &count, kSectorWaitMs);
    if (next == SectorPipe::Next::kBatch) {
      streamed = stream_->Add(sectors, count);
      pipe_->Release();
    } else if (next != SectorPipe::Next::kTimeOut || abortEvent->IsSet()) {
      break;
    }
  }
  // Nothing more is taken: a reader still reading stops at its next batch.
  pipe_->Stop();
  while (!reader->GetDoneEvent()->Wait(kSectorWaitMs)) {
    if (abortEvent->IsSet()) break;
  }
  if (abortEvent->IsSet() || !reader->GetDoneEvent()->IsSet()) aborted_ = true;
  if (aborted_) return;
  {
    std::lock_guard<std::mutex> g(pending_.lock);
    pending_.disableCancel = true;
  }
  ImportProgress("Writing MP3...", 100, 0);
  if (!streamed) {
    FailStream();
  } else if (!reader->Succeeded() || !pipe_->Whole()) {
    Fail("The track could not be read from the disc.");
  } else if (busy_) {
    if (!stream_->Finish()) {
      FailStream();
      return;
    }
    loader_->CloseWriter(aborted_);
    if (!FinishStream()) success_ = false;
  }
}

bool CImporter::FinishStream() {
  if (Ext4(target_) == ".zip") {
    if (RenameOver(target_ + ".part", target_)) return true;
    Fail("The imported file could not be saved as \"" + target_ + "\".");
    return false;
  }
  if (kind_ == kImportKaraoke && !RenameOver(cdgPath_ + ".part", cdgPath_)) {
    Fail("The graphics file \"" + cdgPath_ + "\" could not be saved.");
    return false;
  }
  if (!RenameOver(Mp3Part(), target_)) {
    if (kind_ == kImportKaraoke) Remove(cdgPath_);
    Fail("The MP3 file \"" + target_ + "\" could not be saved.");
    return false;
  }
  return true;
}

std::string CImporter::Mp3Part() const {
  const std::string final = Ext4(target_) == ".zip" ? WithExtension(target_, ".mp3") : target_;
  return final + ".part";
}
