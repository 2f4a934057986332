#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/CaptureMixer.h"
#include "platform/audio/SoundRing.h"
#include "platform/audio/WaveIn.h"
#include "platform/audio/WaveOut.h"
#include "platform/media/KeyShifter.h"
#include "platform/media/ReaderEngine.h"
#include "platform/media/WmaWriter.h"
#include "platform/net/HttpsTransfer.h"
#include "platform/zip/ZipArchive.h"

// The code that calls the outside media libraries (FFmpeg, SDL2, ALSA, SoundTouch, minizip and
// libcurl) is built into a library of the program's own, libmelodane_media.so, which is loaded
// the first time something needs it; the program loads it as soon as its window is up. So a start
// does not wait for those libraries, which are most of what the program would otherwise load
// before its first paint. The rest of the program reaches the module through the headers of
// platform/audio, platform/media, platform/zip and platform/net, which forward to it; besides
// them only the application object, which has it loaded after the first paint, uses this one.
namespace platform {

// What the module does, one call for each thing the headers above need of an outside library.
// The calls mean what the headers say of the functions that forward to them.
class MediaModule {
 public:
  virtual ~MediaModule() = default;

  // Sound over SDL2 and the capture mixer over ALSA.
  virtual bool InitAudio(std::string* error) = 0;
  virtual std::vector<std::string> SdlDeviceNames(bool capture) = 0;
  virtual audio::MmResult OpenWaveOut(std::unique_ptr<audio::WaveOut>* out, const audio::OutputDevice& device,
                                      const audio::WaveFormat& format, audio::WaveOutCallback callback,
                                      audio::PlayedClock* clock) = 0;
  // sdlName empty: the default capture device.
  virtual audio::MmResult OpenWaveIn(std::unique_ptr<audio::WaveIn>* out, const std::string& sdlName,
                                     const audio::WaveFormat& format, audio::WaveInCallback callback) = 0;
  virtual std::unique_ptr<audio::SoundRing> CreateSoundRing(const audio::OutputDevice& device,
                                                            const audio::WaveFormat& format, uint32_t bytes,
                                                            std::string* error, audio::PlayedClock* clock) = 0;
  virtual std::string AlsaCardForDevice(const std::string& deviceName) = 0;
  virtual std::unique_ptr<audio::CaptureMixer> OpenCaptureMixer(const std::string& deviceName) = 0;
  // ALSA's own messages to standard error are silenced (a program without a sound card would
  // print them at every beep).
  virtual void QuietAlsaErrors() = 0;

  // Decoding over FFmpeg, key change over SoundTouch.
  virtual std::unique_ptr<media::ReaderEngine> NewReader() = 0;
  virtual std::unique_ptr<media::KeyShifter> NewKeyShifter(int sampleRate, int channels, int semitones) = 0;
  // WMA encoding over FFmpeg.
  virtual std::unique_ptr<media::WmaWriter> OpenWmaWriter(const std::string& path, int kbitPerSecond,
                                                         std::string* error) = 0;

  // ZIP archives over minizip.
  virtual bool ExtractZipMembers(const std::string& archive, const std::vector<zip::MemberOut>& members) = 0;
  virtual std::optional<std::vector<uint8_t>> ReadZipMemberStart(const std::string& archive, long index,
                                                                 const std::string& name, uint64_t maxBytes,
                                                                 size_t bytes, uint64_t* size) = 0;
  virtual zip::WriteResult WriteZipArchive(const std::string& path, const std::vector<zip::MemberIn>& members) = 0;
  virtual std::unique_ptr<zip::StreamWriter> OpenZipStreamWriter(const std::string& path) = 0;

  // HTTPS over libcurl.
  virtual net::Transfer HttpsPost(const std::string& url, const std::string& form, const std::string& caFile,
                                  const std::atomic<bool>& cancel, const std::function<void(int)>& stage) = 0;
  virtual net::Transfer HttpsDownload(const std::string& url, const std::string& path, const std::string& caFile,
                                      const std::atomic<bool>& cancel, const std::function<void(int)>& progress,
                                      const net::DownloadLimits& limits) = 0;
};

// The file of the module, found as the program's own libraries are (its RUNPATH), and the
// function in it that gives the module; it takes the interface version the caller was built with.
constexpr const char kMediaModuleLibrary[] = "libmelodane_media.so";
constexpr const char kMediaModuleEntry[] = "melodane_media_module";
constexpr int kMediaModuleVersion = 4;
using MediaModuleEntry = MediaModule* (*)(int version);

// The module, loaded at the first call (a call while another thread loads it waits for that
// load); null when it cannot be loaded, with the reason in MediaModuleError. It stays loaded until
// the process ends.
MediaModule* GetMediaModule();
std::string MediaModuleError();
// Whether the module has been loaded, without loading it.
bool MediaModuleLoaded();

}  // namespace platform
