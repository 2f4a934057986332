// The song preparation of the player: containers turned into temporary files, the song loader,
// the start of the audio player and of the lyrics display.
#include <algorithm>
#include <memory>

#include "platform/fs/Fs.h"
#include "playback/audio/AudioPlay.h"
#include "playback/cdg/CdgPlayer.h"
#include "playback/songs/ContainerSplit.h"
#include "playback/songs/Mp3gZip.h"
#include "playback/player/PlayerDisplay.h"
#include "playback/player/SongRun.h"
#include "playback/cdg/RwPlayer.h"
#include "playback/songs/Song.h"
#include "playback/songs/SongFiles.h"
#include "playback/songs/SongLoader.h"
#include "playback/songs/SongType.h"
#include "playback/effects/EffectSettings.h"
#include "shell/SettingsStore.h"
#include "shell/TempFiles.h"

namespace media = platform::media;

namespace {

bool Is(const std::string& t, std::initializer_list<const char*> codes) {
  return std::any_of(codes.begin(), codes.end(), [&](const char* c) { return t == c; });
}

std::string LowerTail(const std::string& path) {
  std::string tail = path.size() >= 3 ? path.substr(path.size() - 3) : path;
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return tail;
}

}  // namespace

bool SongRun::PrepareAndStart() {
  const std::string temp = ctx_.settings->GetTempFolder();
  // Nothing of a song is written outside the program's own temp folder.
  if (temp.empty()) return false;
  const SongType type = type_;
  std::string output = temp + "out.dat";
  std::string audioPath = path_;

  if (songtype::IsOneOf(type, {SongType::HdCdg, SongType::HdBin, SongType::HdMp3g})) {
    audioPath = temp + "auout.dat";
    tempFiles_.push_back(audioPath);
    tempFiles_.push_back(temp + "auout.cdg");
    if (!containers::SplitAtMarker(path_, audioPath, temp + "auout.cdg")) return false;
  } else if (type == SongType::HdZip) {
    hdZipPath_ = temp + "auout.zzz";
    tempFiles_.push_back(hdZipPath_);
    if (!containers::CopyBody(path_, hdZipPath_)) return false;
  }

  bool fromZip = false;
  uint32_t cdgSize = 0;
  if (songtype::IsOneOf(type, {SongType::Mp3g, SongType::Wmag, SongType::HdZip})) {
    const std::string archive = type == SongType::HdZip ? hdZipPath_ : audioPath;
    audioPath = archive;
    const std::string ext = songfiles::UpperExtension(archive);
    if (ext != "MP3" && ext != "WMA") {
      fromZip = true;
      std::string audio = tempfiles::UniquePath(temp, "rsn", ".mp3"), cdg;
      if (!OpenMp3gZip(archive, audio, cdg, false)) return false;
      tempFiles_.push_back(audio);
      tempFiles_.push_back(cdg);
      audioPath = audio;
      cdgSize = static_cast<uint32_t>(std::min<uint64_t>(platform::fs::FileSize(cdg).value_or(0), 0xFFFFFFF0u));
    }
  }

  const std::string tail = LowerTail(audioPath);
  std::string toPlay;
  if (tail == "wav") {
    toPlay = audioPath;
  } else if (Is(tail, {"kma", "kme", "kmh", "cdg", "mp3", "dat", "zzz", "wma"})) {
    if (!loader_) loader_ = std::make_unique<CSongLoader>();
    const bool plainPair = songtype::IsOneOf(type, {SongType::Mp3g, SongType::Wmag}) && !fromZip;
    loader_->SetCompanionMode(plainPair || songtype::IsOneOf(type, {SongType::HdCdg, SongType::HdBin, SongType::HdMp3g}));
    loader_->SetEmptyBufferMode(fromZip || type == SongType::HdZip);
    loader_->SetHeaderStripMode(type == SongType::HdAud);
    ctx_.songEvent->ResetEvent();
    if (!songtype::IsOneOf(type, {SongType::Mp3, SongType::Wma})) {
      if (songtype::IsOneOf(type, {SongType::HdAud, SongType::CdCdg, SongType::Cdg})) tempFiles_.push_back(output);
      if (!loader_->Load(audioPath, output, cdgSize)) return false;
      if (fromZip || type == SongType::HdZip) {
        if (!loader_->LoadCdgFile(songfiles::ReplaceExtension(audioPath, ".cdg"))) return false;
      }
    }
    toPlay = songtype::IsOneOf(type, {SongType::HdAud, SongType::CdCdg, SongType::Cdg}) ? output : audioPath;
  } else {
    return false;
  }

  ctx_.songEvent->ResetEvent();
  platform::Event& gate = playershared::AudioGate();
  const bool audioOnly = songtype::IsAudioOnly(type);
  if (audioOnly || songtype::IsOneOf(type, {SongType::Mp3g, SongType::Wmag})) ctx_.effects->HoldStereo(true);
  ctx_.audio->SetAudioGate(&gate);
  // The audio player pumps while it opens the file: a request that comes meanwhile is taken at
  // the run's next step.
  const media::HRESULT hr = ctx_.audio->Play(toPlay);
  if (audioOnly) gate.Set();
  return media::SUCCEEDED(hr);
}

bool SongRun::BeginDisplay() {
  if (!displayMade_) CreateDisplay();
  if (PlayerViewer* viewer = PlayerDisplay::Viewer()) viewer->SetFullScreen(*ctx_.viewerFullScreen != 0, 1);
  const bool hasData = engine_ == Engine::Audio && loader_ && loader_->GetCdgBuffer() && loader_->GetCdgSize() > 0;
  if (!hasData) {
    playershared::DisplayReady().Set();
    return false;
  }
  MRwPlayer* interpreter = PlayerDisplay::Interpreter();
  interpreter->SetBuffer(loader_->GetCdgBuffer(), loader_->GetCdgSize());
  // The pictures follow what the device has played of the song, not a clock of their own: a
  // device that takes its sound a little faster or slower, or runs dry for a moment, takes them
  // along. A negative "Offset" holds the sound back that many tenths of a second when it starts
  // (the audio player does): the pictures stay that far ahead of it.
  const int offset = ctx_.settings->GetOffset();
  const uint32_t lead = offset < 0 ? static_cast<uint32_t>(-offset) * 4410u : 0u;
  CAudioPlay* audio = ctx_.audio;
  interpreter->AttachClock([audio, lead] { return audio->FramesHeard() + lead; });
  deadline_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(ctx_.startDeadlineMs);
  return true;
}

void SongRun::StartPictures() {
  if (MRwPlayer* interpreter = PlayerDisplay::Interpreter()) interpreter->Start(true);
}
