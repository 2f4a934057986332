#include "playback/AudioSongReader.h"

#include <memory>
#include <mutex>

#include "platform/sync/Event.h"
#include "playback/AudioPlay.h"
#include "playback/Mp3gZip.h"

namespace media = platform::media;

namespace {

std::mutex g_installLock;
std::unique_ptr<CAudioSongReader> g_reader;

}  // namespace

long long CAudioSongReader::DurationMs(const std::string& path) {
  platform::Event status(platform::Event::Reset::Manual);
  auto player = std::make_unique<CAudioPlay>();
  if (media::FAILED(player->Init())) return -1;
  player->SetStatusEvent(&status);
  player->SetWaveOutMutex(CAudioPlay::WaveOutMutex("UtilWaveOutMutex"));
  // Measuring is silent and leaves the copy of the song last played alone: the samples wait at
  // a gate that never opens until the player is stopped.
  platform::Event gate(platform::Event::Reset::Auto);
  player->SetAudioGate(&gate);
  player->SetKeepMusicCopy(false);
  long long ms = -1;
  if (media::SUCCEEDED(player->Play(path))) ms = player->GetDurationMs();
  player->Stop();
  player->StopReader(true);
  player.reset();
  return ms;
}

bool CAudioSongReader::ReadHeaderInfo(const std::string& path, Tags& tags) {
  auto player = std::make_unique<CAudioPlay>();
  if (media::FAILED(player->Init())) return false;
  tags = Tags{};
  // The player gives the album artist in place of an empty author, and the track number in place
  // of an empty track.
  const media::HRESULT hr =
      player->ReadHeaderInfo(&path, &tags.title, &tags.author, nullptr, &tags.albumTitle, &tags.track);
  return media::SUCCEEDED(hr);
}

bool CAudioSongReader::OpenMp3gZip(const std::string& zipPath, const std::string& audioPath,
                                   std::string& extractedAudioPath) {
  // Only into a real folder: an empty temp folder must not turn into the working directory.
  if (audioPath.empty() || audioPath[0] != '/') return false;
  std::string audio = audioPath, cdg;
  if (!::OpenMp3gZip(zipPath, audio, cdg, true)) return false;
  extractedAudioPath = audio;
  return true;
}

void InstallAudioSongReader() {
  std::lock_guard<std::mutex> g(g_installLock);
  if (!g_reader) g_reader = std::make_unique<CAudioSongReader>();
  SetSongMediaReader(g_reader.get());
}

void RemoveAudioSongReader() {
  std::lock_guard<std::mutex> g(g_installLock);
  if (GetSongMediaReader() == g_reader.get()) SetSongMediaReader(nullptr);
  g_reader.reset();
}
