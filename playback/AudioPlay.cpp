#include "playback/AudioPlay.h"

#include <soundtouch/SoundTouch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "platform/fs/Fs.h"
#include "platform/log/Log.h"
#include "platform/registry/Registry.h"
#include "platform/sync/Priority.h"
#include "playback/PcmFormat.h"
#include "playback/Samples.h"
#include "shell/SettingsStore.h"
#include "shell/UiServices.h"

namespace media = platform::media;
namespace audio = platform::audio;
using platform::DebugTrace;

namespace {

// How long an open for reading the header may take before it is given up.
constexpr int kHeaderOpenSeconds = 30;

}  // namespace

struct CAudioPlay::Block {
  audio::WaveHeader header;
  int64_t time = 0;
  std::vector<uint8_t> data;
};

std::recursive_mutex* CAudioPlay::WaveOutMutex(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<std::recursive_mutex>> named;
  std::lock_guard<std::mutex> guard(lock);
  auto& m = named[name];
  if (!m) m = std::make_unique<std::recursive_mutex>();
  return m.get();
}

std::string CAudioPlay::MusicTapPath() { return MusicTap::Path(); }

CAudioPlay::CAudioPlay() : reader_(std::make_unique<media::Reader>()) { SetTimeText(0); }

CAudioPlay::~CAudioPlay() {
  stopEvent_.Set();
  if (!exited_) Exit();
  JoinWaveOutThread();
  asyncEvent_.Set();
  // The reader's worker ends here; until then it may be inside a callback that uses the members.
  reader_.reset();
  FinishOutputFile(false);
  TapFinish();
}

CAudioPlay::HRESULT CAudioPlay::Fail(const char* text, HRESULT hr) {
  char buf[512];
  snprintf(buf, sizeof buf, "%s (hr=0x%08x)", text, static_cast<unsigned>(hr));
  {
    std::lock_guard<std::mutex> g(textLock_);
    lastError_ = buf;
  }
  DebugTrace("%s\n", buf);
  return hr;
}

std::string CAudioPlay::GetLastErrorText() const {
  std::lock_guard<std::mutex> g(textLock_);
  return lastError_;
}

std::string CAudioPlay::GetTimeText() const {
  std::lock_guard<std::mutex> g(textLock_);
  return timeText_;
}

void CAudioPlay::SetTimeText(int64_t remaining) {
  const int64_t s = std::max<int64_t>(0, remaining) / media::kUnitsPerSecond;
  char buf[64];
  if (s / 3600 > 0)
    snprintf(buf, sizeof buf, "%d:%02d:%02d", static_cast<int>(s / 3600), static_cast<int>(s / 60 % 60),
             static_cast<int>(s % 60));
  else
    snprintf(buf, sizeof buf, "%02d:%02d", static_cast<int>(s / 60), static_cast<int>(s % 60));
  std::lock_guard<std::mutex> g(textLock_);
  timeText_ = buf;
}

CAudioPlay::HRESULT CAudioPlay::Init() {
  outputMode_ = GetSettings()->GetOutputMode();
  soundTouch_ = std::make_unique<soundtouch::SoundTouch>();
  soundTouch_->setSampleRate(44100);
  soundTouch_->setChannels(2);
  soundTouch_->setTempoChange(0);
  soundTouch_->setPitchSemiTones(effects_.Key());
  soundTouch_->setRateChange(0);
  soundTouch_->setSetting(SETTING_USE_AA_FILTER, 0);
  soundTouch_->setSetting(SETTING_USE_QUICKSEEK, 1);
  // A device that cannot be opened now is tried again when a song is played.
  if (outputMode_ == 2) OpenDirectSound();
  initDone_ = true;
  exited_ = false;
  return media::S_OK;
}

bool CAudioPlay::SetKey(int key) {
  if (key < -5 || key > 5) return false;
  effects_.SetKey(key);
  keyChanged_ = true;
  return true;
}

bool CAudioPlay::SetChannelMode(int mode) {
  if (mode < 1 || mode > 3 || mode == effects_.ChannelMode()) return false;
  effects_.SetChannelMode(mode);
  return true;
}

bool CAudioPlay::SetVocalRemoval(bool on) {
  if (on == effects_.VocalRemoval()) return false;
  effects_.SetVocalRemoval(on);
  return true;
}

bool CAudioPlay::IsDeviceOpen() const {
  std::lock_guard<std::recursive_mutex> g(DeviceMutex());
  return device_ != nullptr || dsActive_;
}

bool CAudioPlay::OpenDirectSound() {
  if (dsDevice_) return true;
  auto dev = std::make_unique<CDSWaveOutDev>();
  const HRESULT hr = dev->Open(nullptr, audio::WaveFormat::CdAudio(), &dsNotify_, kDsBufferBytes, kDsBufferCount);
  if (hr != 0) {
    DebugTrace("DirectSound output device not opened (hr=0x%08x)\n", static_cast<unsigned>(hr));
    return false;
  }
  dsDevice_ = std::move(dev);
  return true;
}

bool CAudioPlay::OnReaderThread() const { return std::this_thread::get_id() == readerThread_.load(); }

// Waits for the reader's answer to an asynchronous step until the deadline, keeping the owner's
// window alive.
bool CAudioPlay::WaitForStep(bool watchStop, uint32_t deadlineMs) {
  std::vector<platform::Event*> events = {&asyncEvent_};
  if (watchStop) events.push_back(&stopEvent_);
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  while (std::chrono::steady_clock::now() < until) {
    const int got = platform::WaitForAny(events, 10);
    if (got == 0) return true;
    if (got == 1) return false;
    GetUiServices().PumpMessages(false);
  }
  return false;
}

void CAudioPlay::CloseOutputFile() { FinishOutputFile(false); }

std::string CAudioPlay::GetDecodeErrorText() const {
  std::lock_guard<std::mutex> g(outputLock_);
  return decodeError_;
}

CAudioPlay::HRESULT CAudioPlay::OpenOutputFile(const std::string& input, const std::string& output) {
  std::lock_guard<std::mutex> g(outputLock_);
  auto refuse = [&](const std::string& why, HRESULT hr) {
    decodeError_ = why;
    decodeResult_ = hr;
    return hr;
  };
  decodeError_.clear();
  outputFailed_ = false;
  if (output.empty()) return refuse("no output file was named", media::E_INVALIDARG);
  // Decoding a file over itself (also through a link) would destroy the song.
  struct stat in {}, out {};
  if (strncasecmp(input.c_str(), "http", 4) != 0 && stat(input.c_str(), &in) == 0 &&
      stat(output.c_str(), &out) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
    return refuse(output + " is the file to decode", media::E_INVALIDARG);
  // The decoded file is made beside the output and takes its name only once it is complete, so a
  // failed decode leaves whatever the name held before.
  const size_t slash = output.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : output.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? output : output.substr(slash + 1);
  std::string temp = dir + "." + base + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return refuse("cannot create a file beside " + output + ": " + std::strerror(errno), media::E_FAIL);
  output_ = fdopen(fd, "wb");
  if (!output_) {
    const int e = errno;
    ::close(fd);
    unlink(temp.c_str());
    return refuse("cannot write " + output + ": " + std::strerror(e), media::E_FAIL);
  }
  outputPath_ = output;
  outputTemp_ = temp;
  decodeResult_ = media::E_PENDING;
  const uint8_t zeros[pcm::kWavHeaderBytes] = {};
  if (fwrite(zeros, 1, sizeof zeros, output_) != sizeof zeros) {
    const int e = errno;
    fclose(output_);
    output_ = nullptr;
    unlink(temp.c_str());
    return refuse("cannot write " + output + ": " + std::strerror(e), media::E_FAIL);
  }
  return media::S_OK;
}

void CAudioPlay::WriteOutput(const uint8_t* data, uint32_t length) {
  std::lock_guard<std::mutex> g(outputLock_);
  if (!output_ || outputFailed_ || length == 0) return;
  const size_t wrote = fwrite(data, 1, length, output_);
  outputBytes_ += wrote;
  if (wrote != length) {
    outputFailed_ = true;
    decodeError_ = "cannot write " + outputPath_ + ": " + std::strerror(errno ? errno : EIO);
  }
}

void CAudioPlay::FinishOutputFile(bool keep) {
  std::lock_guard<std::mutex> g(outputLock_);
  if (!output_) return;
  if (fflush(output_) != 0 && !outputFailed_) {
    outputFailed_ = true;
    decodeError_ = "cannot write " + outputPath_ + ": " + std::strerror(errno);
  }
  if (fclose(output_) != 0 && !outputFailed_) {
    outputFailed_ = true;
    decodeError_ = "cannot write " + outputPath_ + ": " + std::strerror(errno);
  }
  output_ = nullptr;
  bool kept = false;
  if (keep && !outputFailed_) {
    if (rename(outputTemp_.c_str(), outputPath_.c_str()) == 0) {
      kept = true;
    } else {
      decodeError_ = "cannot replace " + outputPath_ + ": " + std::strerror(errno);
    }
  }
  if (!kept) unlink(outputTemp_.c_str());
  decodeResult_ = kept ? media::S_OK : media::E_FAIL;
  outputTemp_.clear();
}

// ---- The "music.wav" tap -------------------------------------------------------------------

void CAudioPlay::TapStart() {
  const std::string failed = tap_.Start(MusicTapPath());
  if (!failed.empty()) AfxMessageBox(failed);
}

void CAudioPlay::TapAppend(const uint8_t* data, uint32_t length) { tap_.Append(data, length); }

void CAudioPlay::TapFinish() { tap_.Finish(); }

// ---- Play ----------------------------------------------------------------------------------

CAudioPlay::HRESULT CAudioPlay::Play(const std::string& path, const std::string* outputPath) {
  if (!waveOutMutex_) {
    AfxMessageBox("Mutex not initialized before calling \"Play\".");
    waveOutMutex_ = &ownMutex_;
  }
  if (!initDone_) Init();
  platform::SetThreadPriority(platform::reg::GetProfileInt("Default", "AutoPlayAudioPriority", 1));
  JoinWaveOutThread();
  stopEvent_.ResetEvent();
  decoding_ = outputPath != nullptr;
  endOfStream_ = false;
  outputBytes_ = 0;
  position_ = 0;
  peak_ = 0;
  queued_ = 0;
  // Decoding makes a file for the caller; only playing keeps the copy of what is heard.
  if (!decoding_ && keepMusicCopy_) TapStart();
  if (path.empty()) return media::E_INVALIDARG;

  HRESULT hr = media::S_OK;
  auto failed = [&](const char* text, HRESULT code) {
    Fail(text, code);
    StopReader(true);
    CloseOutputFile();
    return code;
  };
  asyncEvent_.ResetEvent();
  if (decoding_) {
    FinishOutputFile(false);
    hr = OpenOutputFile(path, *outputPath);
    if (media::FAILED(hr)) return Fail("Could not create the output file", hr);
  }
  streaming_ = strncasecmp(path.c_str(), "http", 4) == 0;

  readerClosed_ = false;
  hr = reader_->Open(path, this);
  if (media::FAILED(hr)) {
    readerClosed_ = true;
    return failed("Could not open the specified file", hr);
  }
  // A stream whose server accepts and never answers would otherwise hold the song here for good.
  if (!WaitForStep(true, openDeadlineMs_)) return failed("Stopped or timed out while opening the file", media::E_FAIL);
  hr = asyncResult_;
  if (media::FAILED(hr)) return failed("Could not open the specified file", hr);

  ReadHeaderInfo();
  SetTimeText(duration_);
  if (decoding_) reader_->SetUserProvidedClock(true);

  uint32_t outputs = 0;
  hr = reader_->GetOutputCount(&outputs);
  if (media::FAILED(hr)) return failed("Could not get output count.\n", hr);
  media::OutputProps props;
  bool found = false;
  for (uint32_t i = 0; i < outputs && !found; ++i) {
    hr = reader_->GetOutputProps(i, &props);
    if (media::FAILED(hr)) return failed("Could not get output props", hr);
    found = props.majorType == media::kMajorTypeAudio;
  }
  if (!found) return failed("Could not get audio stream in the specified file", media::E_UNEXPECTED);
  if (decoding_) {
    if (props.format.samplesPerSec != 44100) return failed("Input stream is not 44100", media::E_NOTIMPL);
    if (props.format.bitsPerSample != 16)
      return failed("Input stream is not 16 bits per sample", media::E_NOTIMPL);
    if (props.format.channels != 2) return failed("Input music file is not stereo", media::E_NOTIMPL);
  } else {
    // What is played is always CD audio, whatever the stream: the reader converts it.
    hr = reader_->SetOutputProps(0, audio::WaveFormat::CdAudio());
    if (media::FAILED(hr)) return failed("Could not get media type", hr);
  }

  // Start.
  peak_ = 0;
  outputMode_ = GetSettings()->GetOutputMode();
  dsMode_ = !decoding_ && outputMode_ == 2;
  if (dsMode_) {
    if (!OpenDirectSound()) return failed("Could not open the DirectSound output device", media::E_FAIL);
    dsDevice_->Rewind();
    collect_.clear();
    collect_.reserve(kDsBufferBytes);
    {
      std::lock_guard<std::mutex> g(dsLock_);
      dsTimes_.clear();
    }
    dsPlayedAtStart_ = dsDevice_->BuffersPlayed();
    dsQuit_ = false;
    dsWake_.ResetEvent();
    dsActive_ = true;
    waveOutThread_ = std::thread([this] { DsThread(); });
  } else if (!decoding_) {
    std::lock_guard<std::recursive_mutex> g(*waveOutMutex_);
    CloseDevice(CloseTrace::None);
    int number = 0;  // the callers always play on the default device
    if (number >= audio::GetNumMixerDevices()) number = 0;
    std::unique_ptr<audio::WaveOut> dev;
    const audio::MmResult r = audio::WaveOut::Open(
        &dev, number, audio::WaveFormat::CdAudio(),
        [this](audio::WaveOutMessage m, audio::WaveHeader* h) {
          Post(m == audio::WaveOutMessage::Open    ? Msg::Open
               : m == audio::WaveOutMessage::Close ? Msg::Close
                                                   : Msg::Done,
               h);
        });
    if (r != audio::MMSYSERR_NOERROR) return failed("Could not open the wave out device", media::E_FAIL);
    dev->SetVolume(0xFFFFFFFFu);
    device_ = std::move(dev);
    {
      std::lock_guard<std::mutex> m(msgLock_);
      messages_.clear();
    }
    waveOutThread_ = std::thread([this] { WaveOutThread(); });
  }
  hr = reader_->Start(0, 0, 1.0f);
  if (media::FAILED(hr)) return failed("Could not start Reader", hr);
  return media::S_OK;
}

CAudioPlay::HRESULT CAudioPlay::ReadHeaderInfo(const std::string* path, std::string* title, std::string* author,
                                   std::string* publisher, std::string* albumTitle, std::string* track) {
  // Reading a file of its own uses a reader of its own, so a song being played is not disturbed.
  std::unique_ptr<media::Reader> own;
  struct Waiter : media::ReaderCallback {
    platform::Event opened{platform::Event::Reset::Manual};
    std::atomic<HRESULT> hr{0};
    void OnStatus(media::WmtStatus s, HRESULT h) override {
      if (s == media::WMT_OPENED) {
        hr = h;
        opened.Set();
      }
    }
    HRESULT OnSample(uint32_t, int64_t, int64_t, uint32_t, uint8_t*, uint32_t) override { return 0; }
  } waiter;
  media::Reader* reader = reader_.get();
  if (path) {
    own = std::make_unique<media::Reader>();
    reader = own.get();
    HRESULT hr = reader->Open(*path, &waiter);
    if (media::FAILED(hr)) return Fail("Could not open the specified file", hr);
    // A file or a server that never answers must not hold the caller: the open is given up.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kHeaderOpenSeconds);
    while (!waiter.opened.Wait(10)) {
      if (std::chrono::steady_clock::now() >= until) {
        reader->Close();
        return Fail("Could not open the specified file", media::E_TIMEOUT);
      }
      GetUiServices().PumpMessages(false);
    }
    if (media::FAILED(waiter.hr)) return Fail("Could not open the specified file", waiter.hr);
  }
  // A tag the file does not carry reads as empty; its text is kept as the last error.
  auto get = [&](const char* name, std::string* out, const char* failure) {
    media::HeaderAttribute a;
    const HRESULT hr = reader->GetAttributeByName(name, &a);
    if (media::SUCCEEDED(hr)) {
      if (out) *out = a.text;
      return true;
    }
    if (out) {
      out->clear();
      if (failure) Fail(failure, hr);
    }
    return false;
  };
  get("Title", title, "Could not get the Title attribute");
  if (!get("Author", author, nullptr) || (author && author->empty()))
    get("WM/AlbumArtist", author, "Could not get the AlbumArtist attribute");
  get("WM/Publisher", publisher, "Could not get the Brand attribute");
  get("WM/AlbumTitle", albumTitle, "Could not get the DiscId attribute");
  if (!get("WM/Track", track, nullptr) || (track && track->empty()))
    get("WM/TrackNumber", track, "Could not get the Track attribute");
  if (!streaming_ || path) {
    media::HeaderAttribute d;
    const HRESULT hr = reader->GetAttributeByName("Duration", &d);
    if (media::FAILED(hr)) return Fail("Could not get the Duration attribute", hr);
    if (!path) duration_ = static_cast<int64_t>(d.number);
  }
  return media::S_OK;
}

// ---- Reader callbacks ----------------------------------------------------------------------

void CAudioPlay::OnStatus(media::WmtStatus status, HRESULT hr) {
  readerThread_ = std::this_thread::get_id();
  switch (status) {
    case media::WMT_ERROR:
    case media::WMT_MISSING_CODEC:
      CloseOutputFile();
      asyncResult_ = hr;
      asyncEvent_.Set();
      // What was decoded before the failure is still played.
      if (dsMode_) DsHandCollected();
      endOfStream_ = true;
      dsWake_.Set();
      if (statusEvent_) statusEvent_->Set();
      DebugTrace("audio player end of file.\n");
      Post(Msg::EndOfStream, nullptr);
      if (queued_ == 0 && streaming_) {
        StopReader(false);
        streaming_ = false;
      }
      break;
    case media::WMT_OPENED:
      asyncResult_ = hr;
      asyncEvent_.Set();
      position_ = 0;
      break;
    case media::WMT_EOF:
    case media::WMT_END_OF_STREAMING: {
      // The shifter still holds the last few hundred milliseconds: they belong to the song.
      if (!decoding_ && effects_.Key() != 0) FlushSoundTouch();
      if (dsMode_) DsHandCollected();
      bool hadFile;
      {
        std::lock_guard<std::mutex> g(outputLock_);
        hadFile = output_ != nullptr;
      }
      // The whole stream was decoded: the file takes its name, if every write worked.
      FinishOutputFile(true);
      if (hadFile && statusEvent_) statusEvent_->Set();
      asyncResult_ = hr;
      asyncEvent_.Set();
      endOfStream_ = true;
      dsWake_.Set();
      DebugTrace("audio player end of file.\n");
      Post(Msg::EndOfStream, nullptr);
      break;
    }
    case media::WMT_LOCATING:
      streaming_ = true;
      break;
    case media::WMT_STARTED:
      endOfStream_ = false;
      if (statusEvent_) statusEvent_->Set();
      DebugTrace("audio player started!!!\n");
      if (decoding_) {
        reader_->DeliverTime(std::numeric_limits<int64_t>::max());
      } else {
        // A negative offset holds the start back; a stop ends the delay at once.
        const int offset = GetSettings()->GetOffset();
        if (offset < 0) stopEvent_.Wait(static_cast<uint32_t>(-offset) * 100);
      }
      break;
    case media::WMT_STOPPED:
      CloseOutputFile();
      asyncResult_ = hr;
      asyncEvent_.Set();
      if (statusEvent_) statusEvent_->Set();
      DebugTrace("audio player stopped.\n");
      if (streaming_) {
        StopReader(false);
        streaming_ = false;
      }
      break;
    case media::WMT_CLOSED:
      CloseOutputFile();
      readerClosed_ = true;
      asyncResult_ = hr;
      asyncEvent_.Set();
      DebugTrace("audio player closed.\n");
      break;
    default:
      break;
  }
}

void CAudioPlay::OnTime(int64_t time) {
  if (!endOfStream_) reader_->DeliverTime(time + 30 * media::kUnitsPerSecond);
}

void CAudioPlay::ApplyEffects(std::vector<uint8_t>& buf, bool withKey, bool withVocal) {
  // The flag first: a key set after it is seen by the next buffer.
  const bool keyChanged = withKey && keyChanged_.exchange(false);
  // Read once for the whole buffer.
  const EffectValues values = effects_.Read();
  const int key = values.key;
  if (keyChanged && soundTouch_) {
    soundTouch_->setPitchSemiTones(key);
    // What the shifter held was made for the old key.
    soundTouch_->clear();
  }
  if (withVocal && values.vocalRemoval) {
    vocalParams_.fadeFlag = values.vocalFade ? 1 : 0;
    VocalDspBuffer(buf.data(), static_cast<int>(buf.size()), &vocalParams_);
  }
  if (withKey && key != 0 && soundTouch_) {
    const uint32_t frames = static_cast<uint32_t>(buf.size() / 4);
    stIn_.resize(frames * 2);
    samples::ToFloat(buf.data(), frames * 2, stIn_.data());
    soundTouch_->putSamples(stIn_.data(), frames);
    stOut_.resize(static_cast<size_t>(frames) * 2 * 4);
    const uint32_t got = soundTouch_->receiveSamples(stOut_.data(), frames * 4);
    buf.resize(static_cast<size_t>(got) * 4);
    samples::FromFloat(stOut_.data(), got * 2, buf.data());
  }
  const int v = values.volume == EffectValues::kNoVolume ? 100 : values.volume;
  // This player's volume: the factor v * v / 10000.
  const double f = v != 100 ? static_cast<double>(v) * v / 10000.0 : 1.0;
  const int mode = values.channelMode;
  const uint32_t bytes = static_cast<uint32_t>(buf.size());
  samples::SelectChannel(buf.data(), bytes, mode);
  if (f != 1.0) samples::Gain(buf.data(), bytes / 4 * 4, f);
}

CAudioPlay::HRESULT CAudioPlay::OnSample(uint32_t, int64_t sampleTime, int64_t, uint32_t, uint8_t* data, uint32_t length) {
  readerThread_ = std::this_thread::get_id();
  if (!decoding_ && !gatePassed_) {
    if (gateEvent_) {
      // The song player opens the gate when the pictures are ready. Stop, StopReader, Exit and
      // the destructor all set the stop event, so none of them waits for a gate never opened.
      atGate_ = true;
      const int got = platform::WaitForAny({gateEvent_, &stopEvent_}, platform::Event::kInfinite);
      atGate_ = false;
      if (got != 0) return media::S_OK;
      gateEvent_->ResetEvent();
    }
    gatePassed_ = true;
  }
  if (stopEvent_.IsSet()) return media::S_OK;
  if (!data) return media::E_POINTER;
  work_.assign(data, data + length);
  ApplyEffects(work_);
  if (decoding_) {
    WriteOutput(work_.data(), static_cast<uint32_t>(work_.size()));
    return media::S_OK;
  }
  QueueToDevice(work_.data(), static_cast<uint32_t>(work_.size()), sampleTime);
  return media::S_OK;
}

void CAudioPlay::FlushSoundTouch() {
  if (!soundTouch_) return;
  soundTouch_->flush();
  std::vector<uint8_t> rest;
  std::vector<float> out(8192);
  while (true) {
    const uint32_t got = soundTouch_->receiveSamples(out.data(), 4096);
    if (got == 0) break;
    const size_t at = rest.size();
    rest.resize(at + static_cast<size_t>(got) * 4);
    samples::FromFloat(out.data(), got * 2, rest.data() + at);
  }
  soundTouch_->clear();
  if (rest.empty()) return;
  // The rest has been through the vocal remover and the shifter already; the channel select and
  // the volume remain.
  ApplyEffects(rest, false, false);
  QueueToDevice(rest.data(), static_cast<uint32_t>(rest.size()), position_);
}

void CAudioPlay::QueueToDevice(const uint8_t* data, uint32_t length, int64_t time) {
  if (length == 0) return;
  TapAppend(data, length);
  if (dsMode_) {
    DsCollect(data, length, time);
    return;
  }
  auto* block = new Block;
  block->data.assign(data, data + length);
  block->time = time;
  block->header.data = block->data.data();
  block->header.bufferLength = length;
  block->header.user = reinterpret_cast<uintptr_t>(block);
  std::lock_guard<std::recursive_mutex> g(*waveOutMutex_);
  if (!device_ || device_->Prepare(&block->header) != audio::MMSYSERR_NOERROR) {
    delete block;
    return;
  }
  peak_ = samples::Peak(data, length);
  // Counted before the write: the device may hand it back before Write returns.
  ++queued_;
  if (device_->Write(&block->header) != audio::MMSYSERR_NOERROR) {
    --queued_;
    device_->Unprepare(&block->header);
    delete block;
    Stop();
  }
}

// ---- Wave-out thread -----------------------------------------------------------------------

void CAudioPlay::Post(Msg msg, audio::WaveHeader* header) {
  std::lock_guard<std::mutex> g(msgLock_);
  messages_.emplace_back(msg, header);
  msgWake_.notify_all();
}

void CAudioPlay::WaveOutThread() {
  while (true) {
    std::pair<Msg, audio::WaveHeader*> m;
    {
      std::unique_lock<std::mutex> g(msgLock_);
      msgWake_.wait(g, [&] { return !messages_.empty(); });
      m = messages_.front();
      messages_.pop_front();
    }
    if (m.first == Msg::Close) {
      if (statusEvent_) statusEvent_->Set();
      DebugTrace("audio player closing\n");
      return;
    }
    if (m.first == Msg::Open) continue;
    if (m.first == Msg::Done) {
      auto* block = reinterpret_cast<Block*>(m.second->user);
      bool unprepared = true;
      {
        std::lock_guard<std::recursive_mutex> g(*waveOutMutex_);
        if (device_) unprepared = device_->Unprepare(&block->header) == audio::MMSYSERR_NOERROR;
      }
      if (!streaming_) {
        position_ = block->time;
        SetTimeText(duration_ - position_);
      }
      delete block;
      if (!unprepared) {
        Stop();
        continue;
      }
      --queued_;
    }
    // After the last buffer of the song: close the device, which ends the song for the owner.
    if (endOfStream_ && queued_ == 0) {
      const Closed closed = CloseDevice(CloseTrace::None, &CAudioPlay::SongOver);
      if (closed != Closed::NoDevice && streaming_) StopReader(false);
    }
  }
}

void CAudioPlay::JoinWaveOutThread() {
  if (waveOutThread_.joinable() && waveOutThread_.get_id() != std::this_thread::get_id()) {
    CloseDevice(CloseTrace::None);
    dsQuit_ = true;
    dsWake_.Set();
    waveOutThread_.join();
  }
}

// The one way the wave-out device is closed: under the wave-out mutex, reset (which hands back
// every queued buffer), close and forget. Closing returns once the device has let go of its
// buffers: nothing is left to wait for.
CAudioPlay::Closed CAudioPlay::CloseDevice(CloseTrace trace, void (CAudioPlay::*whileClosing)()) {
  std::lock_guard<std::recursive_mutex> g(DeviceMutex());
  if (!device_) return Closed::NoDevice;
  if (trace == CloseTrace::Reset) DebugTrace("resetting wave out device...\n");
  if (trace == CloseTrace::Closing) DebugTrace("closing wave out device...\n");
  const bool reset = device_->Reset() == audio::MMSYSERR_NOERROR;
  if (trace == CloseTrace::Reset)
    DebugTrace(reset ? "wave out device reset.\n" : "ERROR: wave out device not reset.\n");
  const bool closed = device_->Close() == audio::MMSYSERR_NOERROR;
  if (whileClosing) (this->*whileClosing)();
  device_.reset();
  if (trace == CloseTrace::Closing)
    DebugTrace(closed ? "wave out device closed.\n" : "error closing wave out device.\n");
  return closed ? Closed::Closed : Closed::Failed;
}

// The last buffer of the song has played: the owner reads the length as the remaining time, and
// the copy is complete and readable before the owner hears of the end.
void CAudioPlay::SongOver() {
  SetTimeText(duration_);
  TapFinish();
}

void CAudioPlay::RewindDirectSound() {
  if (!dsDevice_) return;
  dsDevice_->Rewind();
  {
    // The follower updates the remaining time under this lock only while active.
    std::lock_guard<std::mutex> g(dsLock_);
    dsActive_ = false;
  }
  dsWake_.Set();
}

// ---- Stop ----------------------------------------------------------------------------------

CAudioPlay::HRESULT CAudioPlay::Stop() {
  stopEvent_.Set();
  reader_->Stop();
  reader_->Close();
  TapFinish();
  if (!streaming_) {
    SetTimeText(duration_);
  }
  const HRESULT hr = CloseDevice(CloseTrace::None) == Closed::Failed ? media::E_FAIL : media::S_OK;
  RewindDirectSound();
  if (!streaming_) SetTimeText(duration_);
  return hr;
}

CAudioPlay::HRESULT CAudioPlay::StopReader(bool closeDevice) {
  // Ends a first sample's wait at the gate; the next play clears it.
  stopEvent_.Set();
  TapFinish();
  reader_->Stop();
  DebugTrace("closing audio player reader...\n");
  const HRESULT hr = reader_->Close();
  DebugTrace("audio player reader closed.\n");
  if (media::SUCCEEDED(hr) && !OnReaderThread()) {
    // The stop's answer may come first; the close's is the one to wait for.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!readerClosed_ && std::chrono::steady_clock::now() < until) {
      asyncEvent_.Wait(10);
      GetUiServices().PumpMessages(false);
    }
  }
  CloseDevice(CloseTrace::Reset);
  RewindDirectSound();
  if (closeDevice) DeviceClose();
  return media::S_OK;
}

void CAudioPlay::DeviceClose() {
  TapFinish();
  if (dsDevice_) dsDevice_->Rewind();
  CloseDevice(CloseTrace::Closing);
}

void CAudioPlay::Exit() {
  stopEvent_.Set();
  StopReader(true);
  CloseOutputFile();
  JoinWaveOutThread();
  if (dsDevice_) {
    dsDevice_->Rewind();
    dsDevice_.reset();
  }
  exited_ = true;
}

// ---- "AudioDriver" 2 ------------------------------------------------------------------------

void CAudioPlay::DsCollect(const uint8_t* data, uint32_t length, int64_t time) {
  peak_ = samples::Peak(data, length);
  collectTime_ = time;
  while (length > 0) {
    const uint32_t n = std::min<uint32_t>(length, kDsBufferBytes - static_cast<uint32_t>(collect_.size()));
    collect_.insert(collect_.end(), data, data + n);
    data += n;
    length -= n;
    if (collect_.size() >= kDsBufferBytes) DsHandCollected();
  }
}

// On the reader's thread: the collected audio becomes the device's next buffer.
void CAudioPlay::DsHandCollected() {
  if (collect_.empty() || !dsDevice_) return;
  {
    std::lock_guard<std::mutex> g(dsLock_);
    dsTimes_.push_back(collectTime_);
  }
  const bool handed =
      !stopEvent_.IsSet() && dsDevice_->PlayBuffer(collect_.data(), static_cast<uint32_t>(collect_.size()), &stopEvent_);
  collect_.clear();
  if (!handed) {
    std::lock_guard<std::mutex> g(dsLock_);
    dsTimes_.pop_back();
  }
  // A Stop that came while the buffer was handed over must not let it be heard.
  if (stopEvent_.IsSet()) dsDevice_->Rewind();
}

// Follows the device while a song plays on it: the remaining time from the buffers played, and
// the end of the song once the last buffer has played after the end of the stream.
void CAudioPlay::DsThread() {
  while (dsActive_ && !dsQuit_) {
    platform::WaitForAny({&dsNotify_, &dsWake_}, 50);
    if (!dsActive_ || dsQuit_) break;
    const uint64_t played = dsDevice_->BuffersPlayed() - dsPlayedAtStart_;
    if (played > 0 && !streaming_) {
      std::lock_guard<std::mutex> g(dsLock_);
      if (dsActive_ && played <= dsTimes_.size()) {
        position_ = dsTimes_[played - 1];
        SetTimeText(duration_ - position_);
      }
    }
    if (endOfStream_ && !dsDevice_->IsPlaying()) {
      SetTimeText(duration_);
      // The song is over: its copy is complete and readable before the owner hears of it.
      TapFinish();
      dsActive_ = false;
      if (streaming_) StopReader(false);
      break;
    }
  }
  if (statusEvent_) statusEvent_->Set();
  DebugTrace("audio player closing\n");
}
