#include "playback/audio/AudioSongReader.h"

#include <strings.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <memory>
#include <mutex>

#include "platform/fs/Fs.h"
#include "platform/sync/Event.h"
#include "platform/media/Reader.h"
#include "playback/songs/Mp3Header.h"
#include "playback/songs/Mp3gZip.h"

namespace media = platform::media;

namespace {

// A reader opened on the file alone: its header answers durations and tags, and no sound device
// is opened, so measuring works with the output busy or absent, from any thread.
class HeaderReader : public media::ReaderCallback {
 public:
  bool Open(const std::string& path) {
    if (media::FAILED(reader_.Open(path, this))) return false;
    if (!opened_.Wait(kOpenDeadlineMs)) return false;
    return media::SUCCEEDED(hr_.load());
  }
  bool Get(const char* name, media::HeaderAttribute& value) const {
    return media::SUCCEEDED(reader_.GetAttributeByName(name, &value));
  }
  std::string Text(const char* name) const {
    media::HeaderAttribute a;
    return Get(name, a) ? a.text : std::string();
  }
  void OnStatus(media::WmtStatus s, media::HRESULT h) override {
    if (s == media::WMT_OPENED) {
      hr_ = h;
      opened_.Set();
    }
  }
  media::HRESULT OnSample(uint32_t, int64_t, int64_t, uint32_t, uint8_t*, uint32_t) override { return 0; }

 private:
  static constexpr uint32_t kOpenDeadlineMs = 10000;
  platform::Event opened_{platform::Event::Reset::Manual};
  std::atomic<media::HRESULT> hr_{0};
  media::Reader reader_;  // closed before the members it calls back into go
};

// What one file's header says. The song list asks for the tags and then the duration of each
// song: the thread's last answer serves the second question without opening the file again.
struct HeaderInfo {
  bool opened = false;
  long long durationMs = -1;
  SongMediaReader::Tags tags;
};

void ReadWithMediaReader(const std::string& path, HeaderInfo& info) {
  HeaderReader reader;
  if (!reader.Open(path)) return;
  info.opened = true;
  media::HeaderAttribute d;
  if (reader.Get("Duration", d)) info.durationMs = static_cast<long long>(d.number / (media::kUnitsPerSecond / 1000));
  info.tags.title = reader.Text("Title");
  info.tags.author = reader.Text("Author");
  info.tags.albumArtist = reader.Text("WM/AlbumArtist");
  info.tags.albumTitle = reader.Text("WM/AlbumTitle");
  info.tags.track = reader.Text("WM/Track");
  info.tags.trackNumber = reader.Text("WM/TrackNumber");
}

// A track number as the media reader gives it: the leading number when there is one.
std::string TrackNumber(const std::string& text) {
  if (text.empty()) return text;
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(text.c_str(), &end, 10);
  return end != text.c_str() && errno == 0 ? std::to_string(n) : text;
}

// An MP3 whose tags and length its header tells for sure is measured without a decoder.
bool ReadMp3Header(const std::string& path, HeaderInfo& info) {
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || strcasecmp(path.c_str() + dot, ".mp3") != 0) return false;
  mp3header::Info mp3;
  if (!mp3header::ReadFile(path, mp3)) return false;
  info.opened = true;
  info.durationMs = mp3.durationUs / 1000;
  info.tags.title = mp3.title;
  info.tags.author = mp3.artist;
  info.tags.albumArtist = mp3.albumArtist;
  info.tags.albumTitle = mp3.album;
  info.tags.trackNumber = TrackNumber(mp3.track);
  return true;
}

HeaderInfo ReadHeader(const std::string& path) {
  struct Last {
    std::string path;
    std::optional<platform::fs::FileStamp> stamp;
    HeaderInfo info;
  };
  thread_local Last last;
  const std::optional<platform::fs::FileStamp> stamp = platform::fs::StampOf(path);
  auto same = [](const platform::fs::FileStamp& a, const platform::fs::FileStamp& b) {
    return a.device == b.device && a.inode == b.inode && a.size == b.size && a.modifiedNs == b.modifiedNs;
  };
  if (stamp && path == last.path && last.stamp && same(*last.stamp, *stamp)) return last.info;

  HeaderInfo info;
  if (!ReadMp3Header(path, info)) ReadWithMediaReader(path, info);
  if (stamp) last = {path, stamp, info};
  else last = {};
  return info;
}

}  // namespace

long long CAudioSongReader::DurationMs(const std::string& path) { return ReadHeader(path).durationMs; }

bool CAudioSongReader::ReadHeaderInfo(const std::string& path, Tags& tags) {
  HeaderInfo info = ReadHeader(path);
  tags = info.tags;
  return info.opened;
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

std::optional<SongMediaReader::ZipAudio> CAudioSongReader::PeekZipAudio(const std::string& zipPath) {
  const std::optional<Mp3gZipAudio> audio = PeekMp3gZipAudio(zipPath);
  if (!audio) return std::nullopt;
  return ZipAudio{audio->extension, audio->wavSeconds};
}
