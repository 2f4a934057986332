/*
 * Reads durations and tags from a song file's header through media::Reader, with a HeaderReader
 * acting as the reader's own status callback. Open starts the reader and then waits for the
 * asynchronous WMT_OPENED status, which carries the open result. DurationMs and ReadHeaderInfo
 * each build a fresh HeaderReader per call, so they share no state. Install and Remove keep one
 * process-wide CAudioSongReader under a lock and register it with SetSongMediaReader.
 */
#include "playback/AudioSongReader.h"

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/sync/Event.h"
#include "platform/media/Reader.h"

namespace media = platform::media;

namespace {

std::mutex g_installLock;
std::unique_ptr<CAudioSongReader> g_reader;

}  // namespace

namespace {

// A reader opened on the file alone: its header answers durations and tags, and no sound device
// is opened, so measuring works with the output busy or absent, from any thread.
class HeaderReader : public media::ReaderCallback {
 public:
  bool Open(const std::string& path) {
    if (media::FAILED(reader_.Open(path, this))) return false;
    // reader_.Open only starts the open; OnStatus sets opened_, so a file that never reports
    // opening gives false after the 10 s deadline.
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
    // Only the open status wakes Open; every other status is ignored.
    if (s == media::WMT_OPENED) {
      hr_ = h;
      opened_.Set();
    }
  }
  // Sample data is never wanted here, so each sample is dropped with 0.
  media::HRESULT OnSample(uint32_t, int64_t, int64_t, uint32_t, uint8_t*, uint32_t) override { return 0; }

 private:
  static constexpr uint32_t kOpenDeadlineMs = 10000;
  platform::Event opened_{platform::Event::Reset::Manual};
  std::atomic<media::HRESULT> hr_{0};
  media::Reader reader_;  // closed before the members it calls back into go
};

}  // namespace

long long CAudioSongReader::DurationMs(const std::string& path) {
  HeaderReader reader;
  if (!reader.Open(path)) return -1;
  media::HeaderAttribute d;
  if (!reader.Get("Duration", d)) return -1;
  // Integer division converts reader units to whole milliseconds, truncating; 2.5 seconds' worth
  // of units gives 2500.
  return static_cast<long long>(d.number / (media::kUnitsPerSecond / 1000));
}

bool CAudioSongReader::ReadHeaderInfo(const std::string& path, Tags& tags) {
  HeaderReader reader;
  // Cleared first, so a failed open returns false with empty tags rather than the caller's old
  // values.
  tags = Tags{};
  if (!reader.Open(path)) return false;
  tags.title = reader.Text("Title");
  tags.author = reader.Text("Author");
  tags.albumArtist = reader.Text("WM/AlbumArtist");
  tags.albumTitle = reader.Text("WM/AlbumTitle");
  tags.track = reader.Text("WM/Track");
  tags.trackNumber = reader.Text("WM/TrackNumber");
  return true;
}

bool CAudioSongReader::OpenMp3gZip(const std::string&, const std::string&, std::string&) { return false; }

void InstallAudioSongReader() {
  std::lock_guard<std::mutex> g(g_installLock);
  // A repeated install keeps and re-registers the existing object.
  if (!g_reader) g_reader = std::make_unique<CAudioSongReader>();
  SetSongMediaReader(g_reader.get());
}

void RemoveAudioSongReader() {
  std::lock_guard<std::mutex> g(g_installLock);
  // Clears the registration only while it still points at this object, so another reader set since
  // stays installed.
  if (GetSongMediaReader() == g_reader.get()) SetSongMediaReader(nullptr);
  g_reader.reset();
}
