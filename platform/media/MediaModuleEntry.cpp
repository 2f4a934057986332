// The media module's one entry: the program's calls reach the outside libraries from here.
#include "platform/audio/AlsaCaptureMixer.h"
#include "platform/audio/AlsaErrors.h"
#include "platform/audio/SdlAudio.h"
#include "platform/media/FfmpegReader.h"
#include "platform/media/FfmpegWmaWriter.h"
#include "platform/media/MediaModule.h"
#include "platform/media/SoundTouchShifter.h"
#include "platform/net/CurlTransfer.h"
#include "platform/zip/MinizipArchive.h"

namespace platform {

namespace {

// Implements each MediaModule call by forwarding to the matching function of the SDL, ALSA,
// FFmpeg, SoundTouch, minizip and libcurl wrappers built into this library; it keeps no state of
// its own, so one static instance serves every caller.
class Module final : public MediaModule {
 public:
  bool InitAudio(std::string* error) override { return audio::InitSdlAudio(error); }
  std::vector<std::string> SdlDeviceNames(bool capture) override { return audio::ListSdlDevices(capture); }
  audio::MmResult OpenWaveOut(std::unique_ptr<audio::WaveOut>* out, const audio::OutputDevice& device,
                              const audio::WaveFormat& format, audio::WaveOutCallback callback,
                              audio::PlayedClock* clock) override {
    // The callback is taken by value and moved on rather than copied again.
    return audio::OpenSdlWaveOut(out, device, format, std::move(callback), clock);
  }
  audio::MmResult OpenWaveIn(std::unique_ptr<audio::WaveIn>* out, const std::string& sdlName,
                             const audio::WaveFormat& format, audio::WaveInCallback callback) override {
    return audio::OpenSdlWaveIn(out, sdlName, format, std::move(callback));
  }
  std::unique_ptr<audio::SoundRing> CreateSoundRing(const audio::OutputDevice& device, const audio::WaveFormat& format,
                                                    uint32_t bytes, std::string* error,
                                                    audio::PlayedClock* clock) override {
    return audio::CreateSdlSoundRing(device, format, bytes, error, clock);
  }
  std::string AlsaCardForDevice(const std::string& deviceName) override { return audio::FindAlsaCard(deviceName); }
  std::unique_ptr<audio::CaptureMixer> OpenCaptureMixer(const std::string& deviceName) override {
    return audio::OpenAlsaCaptureMixer(deviceName);
  }
  // The qualification calls the audio namespace's function; unqualified, the name would find this
  // member itself.
  void QuietAlsaErrors() override { audio::QuietAlsaErrors(); }

  // Each call makes a new FFmpeg decoder engine; Reader asks for one the first time it is used.
  std::unique_ptr<media::ReaderEngine> NewReader() override { return media::NewFfmpegReader(); }
  std::unique_ptr<media::KeyShifter> NewKeyShifter(int sampleRate, int channels, int semitones) override {
    return media::NewSoundTouchShifter(sampleRate, channels, semitones);
  }
  std::unique_ptr<media::WmaWriter> OpenWmaWriter(const std::string& path, int kbitPerSecond,
                                                 std::string* error) override {
    // On failure the writer's factory returns null and puts the reason in error.
    return media::NewFfmpegWmaWriter(path, kbitPerSecond, error);
  }

  bool ExtractZipMembers(const std::string& archive, const std::vector<zip::MemberOut>& members) override {
    return zip::MinizipExtractMembers(archive, members);
  }
  std::optional<std::vector<uint8_t>> ReadZipMemberStart(const std::string& archive, long index,
                                                         const std::string& name, uint64_t maxBytes, size_t bytes,
                                                         uint64_t* size) override {
    return zip::MinizipReadMemberStart(archive, index, name, maxBytes, bytes, size);
  }
  zip::WriteResult WriteZipArchive(const std::string& path, const std::vector<zip::MemberIn>& members) override {
    return zip::MinizipWriteArchive(path, members);
  }
  std::unique_ptr<zip::StreamWriter> OpenZipStreamWriter(const std::string& path) override {
    return zip::MinizipOpenStreamWriter(path);
  }

  net::Transfer HttpsPost(const std::string& url, const std::string& form, const std::string& caFile,
                          const std::atomic<bool>& cancel, const std::function<void(int)>& stage) override {
    return net::CurlPost(url, form, caFile, cancel, stage);
  }
  net::Transfer HttpsDownload(const std::string& url, const std::string& path, const std::string& caFile,
                              const std::atomic<bool>& cancel, const std::function<void(int)>& progress,
                              const net::DownloadLimits& limits) override {
    return net::CurlDownload(url, path, caFile, cancel, progress, limits);
  }
};

}  // namespace

}  // namespace platform

// The symbol Load finds with dlsym after dlopen; extern "C" keeps the name unmangled and default
// visibility exports it. Only a caller built with the same interface version gets the module; any
// other version gets null, which Load reports as a build mismatch.
extern "C" __attribute__((visibility("default"))) platform::MediaModule* melodane_media_module(int version) {
  // Made at the first call and shared by every later one; it lasts until the process ends, as does
  // the library, which is never closed.
  static platform::Module module;
  return version == platform::kMediaModuleVersion ? &module : nullptr;
}
