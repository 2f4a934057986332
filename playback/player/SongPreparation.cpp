// The song preparation of the player: containers turned into temporary files, the song loader,
// the start of the audio player and of the lyrics display.
#include <algorithm>
#include <memory>

#include "platform/fs/Fs.h"
#include "playback/audio/AudioPlay.h"
#include "playback/cdg/CdgPlayer.h"
#include "playback/songs/ContainerSplit.h"
#include "playback/songs/Mp3gZip.h"
#include "playback/player/Player.h"
#include "playback/player/PlayerDisplay.h"
#include "playback/player/PlayerSongRun.h"
#include "playback/cdg/RwPlayer.h"
#include "playback/songs/Song.h"
#include "playback/songs/SongFiles.h"
#include "playback/songs/SongLoader.h"
#include "playback/songs/SongType.h"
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

bool CPlayer::PrepareAndStart(SongRun& run) {
  const std::string temp = settings_->GetTempFolder();
  // Nothing of a song is written outside the program's own temp folder.
  if (temp.empty()) return false;
  const SongType type = run.type;
  std::string output = temp + "out.dat";
  std::string audioPath = run.path;

  if (songtype::IsOneOf(type, {SongType::HdCdg, SongType::HdBin, SongType::HdMp3g})) {
    audioPath = temp + "auout.dat";
    run.tempFiles.push_back(audioPath);
    run.tempFiles.push_back(temp + "auout.cdg");
    if (!containers::SplitAtMarker(run.path, audioPath, temp + "auout.cdg")) return false;
  } else if (type == SongType::HdZip) {
    hdZipPath_ = temp + "auout.zzz";
    run.tempFiles.push_back(hdZipPath_);
    if (!containers::CopyBody(run.path, hdZipPath_)) return false;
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
      run.tempFiles.push_back(audio);
      run.tempFiles.push_back(cdg);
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
    songEvent_.ResetEvent();
    if (!songtype::IsOneOf(type, {SongType::Mp3, SongType::Wma})) {
      if (songtype::IsOneOf(type, {SongType::HdAud, SongType::CdCdg, SongType::Cdg})) run.tempFiles.push_back(output);
      if (!loader_->Load(audioPath, output, cdgSize)) return false;
      if (fromZip || type == SongType::HdZip) {
        if (!loader_->LoadCdgFile(songfiles::ReplaceExtension(audioPath, ".cdg"))) return false;
      }
    }
    toPlay = songtype::IsOneOf(type, {SongType::HdAud, SongType::CdCdg, SongType::Cdg}) ? output : audioPath;
  } else {
    return false;
  }

  songEvent_.ResetEvent();
  platform::Event& gate = playershared::AudioGate();
  const bool audioOnly = songtype::IsAudioOnly(type);
  if (audioOnly || songtype::IsOneOf(type, {SongType::Mp3g, SongType::Wmag})) effects_->HoldStereo(true);
  audio_->SetAudioGate(&gate);
  const media::HRESULT hr = audio_->Play(toPlay);
  if (audioOnly) gate.Set();
  if (media::FAILED(hr)) return false;
  if (RowOf(run.song) >= 0) timeText_ = run.song->GetDurationText();
  return true;
}

bool CPlayer::StartDisplay(SongRun& run) {
  if (!displayMade_) CreateDisplay();
  if (PlayerViewer* viewer = PlayerDisplay::Viewer()) viewer->SetFullScreen(viewerFullScreen_ != 0, 1);
  const bool hasData = run.engine == Engine::Audio && loader_ && loader_->GetCdgBuffer() && loader_->GetCdgSize() > 0;
  if (!hasData) {
    playershared::DisplayReady().Set();
    return true;
  }
  MRwPlayer* interpreter = PlayerDisplay::Interpreter();
  interpreter->SetBuffer(loader_->GetCdgBuffer(), loader_->GetCdgSize());
  // The pictures follow what the device has played of the song, not a clock of their own: a
  // device that takes its sound a little faster or slower, or runs dry for a moment, takes them
  // along. A negative "Offset" holds the sound back that many tenths of a second when it starts
  // (the audio player does): the pictures stay that far ahead of it.
  const int offset = settings_->GetOffset();
  const uint32_t lead = offset < 0 ? static_cast<uint32_t>(-offset) * 4410u : 0u;
  CAudioPlay* audio = audio_.get();
  interpreter->AttachClock([audio, lead] { return audio->FramesHeard() + lead; });
  if (!WaitForAudioStart()) return false;
  playershared::DisplayReady().Set();
  if (offset >= 1 && offset <= 5 && !PumpFor(static_cast<uint32_t>(offset) * 500 + 10)) return false;
  interpreter->Start(true);
  return true;
}
