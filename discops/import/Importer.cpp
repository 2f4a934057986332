#include "discops/import/Importer.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "discops/import/ImportDrive.h"
#include "discops/import/ImportLeftovers.h"
#include "discops/import/LameEncoder.h"
#include "drives/DeviceManager.h"
#include "library/SongListSync.h"
#include "platform/cd/RawSectorSplitter.h"
#include "platform/fs/Fs.h"
#include "platform/sync/Priority.h"
#include "playback/cdg/CdgReader.h"
#include "playback/songs/Mp3gZip.h"
#include "playback/songs/SongLoader.h"
#include "playback/songs/SongType.h"
#include "shell/DiskFull.h"
#include "shell/SettingsStore.h"
#include "shell/UiPump.h"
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
constexpr uint32_t kPumpStepMs = 20;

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

CImporter::CImporter() : list_(std::make_unique<CImportList>()) {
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
  SetField(e->track, track ? track : "");
  SetField(e->time, time ? time : "");
  SetField(e->type, songtype::Text(SongType::CdCdg));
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
  if (kind_ == kImportKaraoke && format_ == 1) written.push_back(cdgPath_);
  if (kind_ == kImportKaraoke && format_ == 2) {
    written.push_back(cdgPath_);
    written.push_back(base + ".mp3");
  }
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
  // A track is read whole before it is encoded, so the room it needs is that of all of it.
  const uint64_t sectors = static_cast<uint64_t>(trackSeconds_) * 75;
  const uint64_t rip = sectors * (kind_ == kImportKaraoke ? CCDGReader::kSectorBytes : CCDGReader::kAudioSectorBytes);
  std::string text = DiskFullText(folder) + "\n\nTrack " + trackText_ + " could not be imported.";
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

int CImporter::ImportTracks(int format) {
  bool expected = false;
  if (!g_importRunning.compare_exchange_strong(expected, true)) return 0;
  running_ = true;
  format_ = format;
  aborted_ = false;
  // What an import killed on the way left behind goes before anything new is written.
  importleftovers::RemoveLeftovers();
  int count = 0;
  CDeviceManager* manager = GetDeviceManager(nullptr);
  platform::Event* abortEvent = manager->GetAbortEvent();
  CSettingsStore* settings = GetSettings();
  const std::string temp = ImportTempFolder();
  for (int row = 0; row < list_->GetCount(); ++row) {
    _importdata* entry = list_->Entry(row);
    if (!(entry->flags & kSelected)) continue;
    bool isNew = true;
    std::string target;
    if (PrepareTargetFile(entry, target, &isNew) == 7) {
      Changed();
      continue;
    }
    busy_ = true;
    aborted_ = false;
    success_ = false;
    {
      std::lock_guard<std::mutex> g(failLock_);
      failReason_.clear();
    }
    if (!songtype::IsOneOf(songtype::FromText(entry->type), {SongType::CdCdg, SongType::Cdg})) {
      busy_ = false;
      continue;
    }
    target_ = target;
    trackText_ = entry->track;
    trackSeconds_ = 0;
    dropRip_ = false;
    // The rip is written beside the target and takes its place only when it is complete.
    partial_ = target + ".rip";
    loader_ = std::make_unique<CSongLoader>();
    reader_ = std::make_unique<CCDGReader>();
    reader_->SetTrack(std::atoi(entry->track) - 1);
    reader_->SetTargetPath(partial_);
    Remove(temp + "cdgout.wav");
    Remove(partial_);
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
                           settings->GetCompressRatioWMA() - 1, 0, temp);
    {
      std::vector<std::string> written{partial_};
      const std::string ext = Ext4(target_);
      if (ext == ".mp3" || ext == ".zip") {
        written.push_back(Mp3Part());
        if (kind_ == kImportKaraoke) written.push_back(cdgPath_ + ".part");
      }
      importleftovers::Note(written);
    }
    reader_->Reset();
    if (reader_->Start(false) != 0) {
      busy_ = false;
      CleanUpTrack();
      AfxMessageBox(kNotReadyText);
      break;
    }
    entry->flags |= kImporting;
    Changed();
    std::string time;
    trackSeconds_ = reader_->GetSeconds();
    CUtil::FormatMinSec(reader_->GetSeconds(), time);
    SetField(entry->time, time);
    OnReaderEvent(2);

    // The workers report through Post; their progress reaches the window here, on this thread.
    uipump::Wait wait(uipump::kUntilEnded);
    wait.step = std::chrono::milliseconds(kPumpStepMs);
    wait.idle = true;
    wait.endOnQuit = false;
    wait.eachStep = [this] { ApplyProgress(); };
    uipump::PumpUntil([this](std::chrono::milliseconds ms) { return finished_.Wait(static_cast<uint32_t>(ms.count())); },
                      wait);
    if (finisher_.joinable()) finisher_.join();
    // The rip must be over before its files are judged or removed.
    reader_->Stop(false, true);
    ApplyProgress();
    if (abortEvent->IsSet()) aborted_ = true;

    if (!success_ || aborted_) {
      Remove(temp + "cdgout.wav");
      // A cancelled track leaves nothing half-written; a failed encoding keeps its rip, unless
      // the disk is full, where the rip only takes the room the next try needs.
      if (aborted_ || !reader_ || !reader_->Succeeded() || dropRip_) Remove(partial_);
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
      ++count;
      entry->flags &= ~(kImporting | kSelected | kFailed | kTicked);
      entry->flags |= kImported | kExists;
      Remove(temp + "cdgout.wav");
    }
    Changed();
    CleanUpTrack();
    if (aborted_) break;
  }
  manager->SetRipProgress(nullptr);
  running_ = false;
  g_importRunning = false;
  return count;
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
  if (loader_) {
    loader_->Stop();
    loader_.reset();
  }
  success_ = false;
}

void CImporter::FinishingThread() {
  platform::SetThreadPriority(platform::THREAD_PRIORITY_LOWEST);
  platform::Event* abortEvent = GetDeviceManager(nullptr)->GetAbortEvent();
  CCDGReader* reader = reader_.get();
  // The reader sets its done event on every way out; Cancel ends the wait too.
  while (!reader->GetDoneEvent()->Wait(100)) {
    if (abortEvent->IsSet()) break;
  }
  if (abortEvent->IsSet()) aborted_ = true;
  if (!aborted_ && !reader->GetDoneEvent()->IsSet()) aborted_ = true;
  const std::string ext = Ext4(target_);
  if (!aborted_) {
    {
      std::lock_guard<std::mutex> g(pending_.lock);
      pending_.disableCancel = true;
    }
    if (ext == ".bin" || ext == ".wav")
      ImportProgress("Finalizing file...", 100, 0);
    else
      ImportProgress("Writing MP3...", 0, 0);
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
    if (ext != ".mp3" && ext != ".zip") {
      if (!RenameOver(partial_, target_)) Fail("The imported file could not be saved as \"" + target_ + "\".");
    } else if (!FinishEncoded(ext)) {
      success_ = false;
    }
  }
  busy_ = false;
  finished_.Set();
}

bool CImporter::SplitRaw(const std::string& source, const std::string& wav, const std::string& cdg,
                         std::string* failedFile, int* writeError) {
  std::FILE* in = std::fopen(source.c_str(), "rb");
  std::FILE* a = std::fopen(wav.c_str(), "wb");
  if (!a) {
    *failedFile = wav;
    *writeError = errno;
  }
  std::FILE* c = std::fopen(cdg.c_str(), "wb");
  if (!c && a) {
    *failedFile = cdg;
    *writeError = errno;
  }
  bool ok = in && a && c;
  if (ok) {
    struct Outputs {
      std::FILE* audio;
      std::FILE* cdg;
      const std::string& wav;
      const std::string& cdgPath;
      std::string* failedFile;
      int* writeError;
    } outputs{a, c, wav, cdg, failedFile, writeError};
    auto write = [](uint8_t* audio, int audioBytes, const uint8_t* subcode, int subcodeBytes, int, void* user) {
      auto* o = static_cast<Outputs*>(user);
      if (std::fwrite(audio, 1, static_cast<size_t>(audioBytes), o->audio) != static_cast<size_t>(audioBytes)) {
        *o->failedFile = o->wav;
        *o->writeError = errno;
        return 0;
      }
      if (std::fwrite(subcode, 1, static_cast<size_t>(subcodeBytes), o->cdg) != static_cast<size_t>(subcodeBytes)) {
        *o->failedFile = o->cdgPath;
        *o->writeError = errno;
        return 0;
      }
      return 1;
    };
    CRawSectorSplitter splitter;
    std::vector<uint8_t> block(13 * CCDGReader::kSectorBytes);
    ok = splitter.SetCallback(+write, 13, 13, &outputs);
    size_t n;
    while (ok && (n = std::fread(block.data(), 1, block.size(), in)) > 0) ok = splitter.Feed(block.data(), static_cast<int>(n));
    // A short last sector is completed with silence and empty packs.
    if (ok) ok = splitter.Finish();
    if (std::ferror(in)) ok = false;
  }
  if (in) std::fclose(in);
  // What stdio still held is written here: a full disk may show only now.
  if (a && std::fclose(a) != 0) {
    if (ok) *failedFile = wav, *writeError = errno;
    ok = false;
  }
  if (c && std::fclose(c) != 0) {
    if (ok) *failedFile = cdg, *writeError = errno;
    ok = false;
  }
  return ok;
}

std::string CImporter::Mp3Part() const {
  const std::string final = Ext4(target_) == ".zip" ? WithExtension(target_, ".mp3") : target_;
  return final + ".part";
}

bool CImporter::FinishEncoded(const std::string& ext) {
  const std::string temp = ImportTempFolder();
  const std::string source = partial_;
  const std::string mp3 = ext == ".zip" ? WithExtension(target_, ".mp3") : target_;
  const std::string mp3Part = Mp3Part();
  const std::string cdgPart = cdgPath_ + ".part";
  std::string wav = source;
  if (kind_ == kImportKaraoke) {
    wav = temp + "tempaud.wav";
    std::string failedFile;
    int writeError = 0;
    if (!SplitRaw(source, wav, cdgPart, &failedFile, &writeError)) {
      // Judged before the parts are removed: they hold the room that was missing.
      const bool noRoom = !failedFile.empty() && platform::fs::NoRoomLeft(writeError, FolderOf(failedFile));
      Remove(wav);
      Remove(cdgPart);
      if (noRoom) {
        dropRip_ = true;
        Fail(NoRoomText(FolderOf(failedFile)));
      } else {
        Fail("The ripped track could not be split into its audio and its graphics.");
      }
      return false;
    }
  }
  int writeError = 0;
  const bool encoded =
      EncodeWavToMp3(wav.c_str(), mp3Part.c_str(), bitRate_, [](int percent) {
        ImportProgress("", percent, 0);
        return true;
      }, title_.c_str(), artist_.c_str(), &writeError);
  if (!encoded) {
    const bool noRoom = LameBound() && platform::fs::NoRoomLeft(writeError, FolderOf(mp3Part));
    Remove(mp3Part);
    Remove(cdgPart);
    if (wav != source) Remove(wav);
    if (noRoom) {
      dropRip_ = true;
      Fail(NoRoomText(FolderOf(mp3Part)));
    } else {
      Fail(LameBound() ? "The MP3 encoding failed. The ripped track was kept as \"" + source + "\"."
                       : "MP3 support is not available. The ripped track was kept as \"" + source + "\".");
    }
    return false;
  }
  // Only now is the rip no longer needed.
  Remove(source);
  if (wav != source) Remove(wav);
  if (ext == ".zip") {
    // The archive names its members after itself; they are made under their final names.
    bool ok = (kind_ != kImportKaraoke || RenameOver(cdgPart, cdgPath_)) && RenameOver(mp3Part, mp3);
    const bool zipped = ok && CreateMp3gZip(target_, mp3, cdgPath_, true);
    if (!zipped) {
      const std::string kept = "The ZIP file \"" + target_ + "\" could not be made; its MP3 and CDG files were kept.";
      Fail(ok && platform::fs::NoRoomLeft(errno, FolderOf(target_)) ? DiskFullText(FolderOf(target_)) + "\n\n" + kept
                                                                    : kept);
      return false;
    }
    Remove(mp3);
    Remove(cdgPath_);
    return true;
  }
  if (kind_ == kImportKaraoke && !RenameOver(cdgPart, cdgPath_)) {
    Remove(mp3Part);
    Fail("The graphics file \"" + cdgPath_ + "\" could not be saved.");
    return false;
  }
  if (!RenameOver(mp3Part, mp3)) {
    Fail("The MP3 file \"" + mp3 + "\" could not be saved.");
    return false;
  }
  return true;
}
