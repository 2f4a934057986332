#include "playback/audio/AudioPlay.h"

#include <strings.h>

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
#include "platform/samples/Samples.h"
#include "shell/SettingsStore.h"
#include "shell/UiPump.h"
#include "shell/UiServices.h"

namespace media = platform::media;
namespace audio = platform::audio;
using platform::DebugTrace;

std::recursive_mutex* CAudioPlay::WaveOutMutex(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<std::recursive_mutex>> named;
  std::lock_guard<std::mutex> guard(lock);
  auto& m = named[name];
  if (!m) m = std::make_unique<std::recursive_mutex>();
  return m.get();
}

std::string CAudioPlay::MusicTapPath() { return MusicTap::Path(); }

CAudioPlay::CAudioPlay() {
  SetTimeText(0);
  chain_.SetKeyStage(&key_);
  chain_.SetVocalRemover(VocalDspBuffer, &vocalParams_);
}

CAudioPlay::~CAudioPlay() {
  stopEvent_.Set();
  if (!exited_) Exit();
  sink_.Join();
  // The reader's worker ends here; until then it may be inside a callback that uses the members.
  driver_.Shutdown();
  decodeFile_.Finish(false);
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
  key_.Init(effects_.load()->Key());
  // A device that cannot be opened now is tried again when a song is played.
  if (outputMode_ == 2) sink_.OpenDirectSound();
  initDone_ = true;
  exited_ = false;
  return media::S_OK;
}

bool CAudioPlay::SetKey(int key) {
  if (key < -5 || key > 5) return false;
  effects_.load()->SetKey(key);
  return true;
}

bool CAudioPlay::SetChannelMode(int mode) {
  EffectSettings* effects = effects_;
  if (mode < 1 || mode > 3 || mode == effects->ChannelMode()) return false;
  effects->SetChannelMode(mode);
  return true;
}

bool CAudioPlay::SetVocalRemoval(bool on) {
  EffectSettings* effects = effects_;
  if (on == effects->VocalRemoval()) return false;
  effects->SetVocalRemoval(on);
  return true;
}

int64_t CAudioPlay::GetRemaining() const {
  const int64_t heard = static_cast<int64_t>(FramesHeard()) * media::kUnitsPerSecond / 44100;
  return std::max<int64_t>(0, duration_.load() - heard);
}

bool CAudioPlay::IsDeviceOpen() const {
  return sink_.IsOpen();
}

void CAudioPlay::CloseOutputFile() { decodeFile_.Finish(false); }

// ---- The "music.wav" tap -------------------------------------------------------------------

void CAudioPlay::TapStart() {
  const std::string failed = tap_.Start(MusicTapPath());
  if (!failed.empty()) AfxMessageBox(failed);
}

void CAudioPlay::TapAppend(const uint8_t* data, uint32_t length) { tap_.Append(data, length); }

void CAudioPlay::TapFinish() { tap_.Finish(); }

// ---- Play ----------------------------------------------------------------------------------

CAudioPlay::HRESULT CAudioPlay::Play(const std::string& path, const std::string* outputPath) {
  if (!sink_.HasMutex()) {
    AfxMessageBox("Mutex not initialized before calling \"Play\".");
    sink_.UseOwnMutex();
  }
  if (!initDone_) Init();
  platform::SetThreadPriority(platform::reg::GetProfileInt("Default", "AutoPlayAudioPriority", 1));
  sink_.Join();
  stopEvent_.ResetEvent();
  decoding_ = outputPath != nullptr;
  endOfStream_ = false;
  streamResult_ = media::S_OK;
  decodeFile_.ResetBytes();
  position_ = 0;
  peak_ = 0;
  // A song stopped part way leaves its last few hundred milliseconds in the shifter.
  key_.MarkNewSong();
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
  if (decoding_) {
    decodeFile_.Finish(false);
    hr = decodeFile_.Open(path, *outputPath);
    if (media::FAILED(hr)) return Fail("Could not create the output file", hr);
  }
  streaming_ = strncasecmp(path.c_str(), "http", 4) == 0;

  // A stream whose server accepts and never answers would otherwise hold the song here for good.
  bool gaveUp = false;
  hr = driver_.Open(path, openDeadlineMs_, &gaveUp);
  if (gaveUp) return failed("Stopped or timed out while opening the file", media::E_FAIL);
  if (media::FAILED(hr)) return failed("Could not open the specified file", hr);

  ReadHeaderInfo();
  SetTimeText(duration_);
  if (decoding_) driver_.Reader().SetUserProvidedClock(true);

  uint32_t outputs = 0;
  hr = driver_.Reader().GetOutputCount(&outputs);
  if (media::FAILED(hr)) return failed("Could not get output count.\n", hr);
  media::OutputProps props;
  bool found = false;
  for (uint32_t i = 0; i < outputs && !found; ++i) {
    hr = driver_.Reader().GetOutputProps(i, &props);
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
    hr = driver_.Reader().SetOutputProps(0, audio::WaveFormat::CdAudio());
    if (media::FAILED(hr)) return failed("Could not get media type", hr);
  }

  // Start.
  peak_ = 0;
  outputMode_ = GetSettings()->GetOutputMode();
  if (!decoding_) {
    const bool directSound = outputMode_ == 2;
    if (!sink_.Start(directSound))
      return failed(directSound ? "Could not open the DirectSound output device" : "Could not open the wave out device",
                    media::E_FAIL);
  }
  hr = driver_.Reader().Start(0, 0, 1.0f);
  if (media::FAILED(hr)) return failed("Could not start Reader", hr);
  return media::S_OK;
}

CAudioPlay::HRESULT CAudioPlay::ReadHeaderInfo(const std::string* path, std::string* title, std::string* author,
                                   std::string* publisher, std::string* albumTitle, std::string* track) {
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
  // Reading a file of its own uses a reader of its own, so a song being played is not disturbed.
  // It is made after the waiter so that it goes first: its worker reports to the waiter until it
  // has ended (an open given up at the deadline still answers).
  std::unique_ptr<media::Reader> own;
  media::Reader* reader = &driver_.Reader();
  if (path) {
    own = std::make_unique<media::Reader>();
    reader = own.get();
    HRESULT hr = reader->Open(*path, &waiter);
    if (media::FAILED(hr)) return Fail("Could not open the specified file", hr);
    // A file or a server that never answers must not hold the caller: the open is given up.
    uipump::Wait wait{std::chrono::milliseconds(headerOpenDeadlineMs_)};
    wait.step = std::chrono::milliseconds(10);
    wait.endOnQuit = false;
    const uipump::End end = uipump::PumpUntil(
        [&](std::chrono::milliseconds ms) { return waiter.opened.Wait(static_cast<uint32_t>(ms.count())); }, wait);
    if (end != uipump::End::Done) {
      reader->Close();
      return Fail("Could not open the specified file", media::E_TIMEOUT);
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
  switch (status) {
    case media::WMT_ERROR:
    case media::WMT_MISSING_CODEC:
      CloseOutputFile();
      streamResult_ = media::FAILED(hr) ? hr : media::E_FAIL;
      if (hr == media::E_TIMEOUT) Fail("The stream stopped sending", hr);
      // What was decoded before the failure is still played.
      sink_.Flush();
      endOfStream_ = true;
      if (statusEvent_) statusEvent_->Set();
      DebugTrace("audio player end of file.\n");
      sink_.Wake();
      if (sink_.Queued() == 0 && streaming_) {
        StopReader(false);
        streaming_ = false;
      }
      break;
    case media::WMT_OPENED:
      position_ = 0;
      break;
    case media::WMT_EOF:
    case media::WMT_END_OF_STREAMING: {
      // The shifter still holds the last few hundred milliseconds: they belong to the song.
      if (!decoding_ && effects_.load()->Key() != 0) FlushSoundTouch();
      sink_.Flush();
      const bool hadFile = decodeFile_.IsOpen();
      // The whole stream was decoded: the file takes its name, if every write worked.
      decodeFile_.Finish(true);
      if (hadFile && statusEvent_) statusEvent_->Set();
      endOfStream_ = true;
      DebugTrace("audio player end of file.\n");
      sink_.Wake();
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
        driver_.Reader().DeliverTime(std::numeric_limits<int64_t>::max());
      } else {
        // A negative offset holds the start back; a stop ends the delay at once.
        const int offset = GetSettings()->GetOffset();
        if (offset < 0) stopEvent_.Wait(static_cast<uint32_t>(-offset) * 100);
      }
      break;
    case media::WMT_STOPPED:
      CloseOutputFile();
      if (statusEvent_) statusEvent_->Set();
      DebugTrace("audio player stopped.\n");
      if (streaming_) {
        StopReader(false);
        streaming_ = false;
      }
      break;
    case media::WMT_CLOSED:
      CloseOutputFile();
      DebugTrace("audio player closed.\n");
      break;
    default:
      break;
  }
}

void CAudioPlay::OnTime(int64_t time) {
  if (!endOfStream_) driver_.Reader().DeliverTime(time + 30 * media::kUnitsPerSecond);
}

PcmSpan CAudioPlay::ApplyEffects(PcmSpan pcm, bool withKey, bool withVocal) {
  // Read once for the whole buffer.
  const EffectValues values = effects_.load()->Read();
  if (withKey) key_.FollowKey(values.key);
  return chain_.Run(pcm, values, nullptr, {!withKey, !withVocal});
}

CAudioPlay::HRESULT CAudioPlay::OnSample(uint32_t, int64_t sampleTime, int64_t, uint32_t, uint8_t* data, uint32_t length) {
  if (!decoding_ && !driver_.PassGate()) return media::S_OK;
  if (stopEvent_.IsSet()) return media::S_OK;
  if (!data) return media::E_POINTER;
  work_.assign(data, data + length);
  const PcmSpan out = ApplyEffects({work_.data(), static_cast<uint32_t>(work_.size())});
  if (decoding_) {
    decodeFile_.Write(out.data, out.bytes);
    return media::S_OK;
  }
  QueueToDevice(out.data, out.bytes, sampleTime);
  return media::S_OK;
}

void CAudioPlay::FlushSoundTouch() {
  if (!key_.IsReady()) return;
  std::vector<uint8_t> rest = key_.Flush();
  if (rest.empty()) return;
  // The rest has been through the vocal remover and the shifter already; the channel select and
  // the volume remain.
  const PcmSpan out = ApplyEffects({rest.data(), static_cast<uint32_t>(rest.size())}, false, false);
  QueueToDevice(out.data, out.bytes, position_);
}

void CAudioPlay::QueueToDevice(const uint8_t* data, uint32_t length, int64_t time) {
  if (length == 0) return;
  TapAppend(data, length);
  peak_ = samples::Peak(data, length);
  sink_.Queue(data, length, time);
}

// ---- The sound output's reports -------------------------------------------------------------

bool CAudioPlay::StreamEnded() const { return endOfStream_; }

void CAudioPlay::OnPlayedUpTo(int64_t time) {
  if (streaming_) return;
  position_ = time;
  SetTimeText(duration_ - position_);
}

// The last buffer of the song has played: the owner reads the length as the remaining time, and
// the copy is complete and readable before the owner hears of the end.
void CAudioPlay::OnSongOver() {
  SetTimeText(duration_);
  TapFinish();
}

void CAudioPlay::OnClosedAtEnd() {
  if (streaming_) StopReader(false);
}

void CAudioPlay::OnDeviceFault() { Stop(); }

void CAudioPlay::OnThreadEnd() {
  if (statusEvent_) statusEvent_->Set();
  DebugTrace("audio player closing\n");
}

// ---- Stop ----------------------------------------------------------------------------------

CAudioPlay::HRESULT CAudioPlay::Stop() {
  stopEvent_.Set();
  driver_.Reader().Stop();
  driver_.Reader().Close();
  TapFinish();
  if (!streaming_) {
    SetTimeText(duration_);
  }
  const HRESULT hr = sink_.Close(AudioSink::CloseTrace::None) == AudioSink::Closed::Failed ? media::E_FAIL : media::S_OK;
  sink_.Rewind();
  if (!streaming_) SetTimeText(duration_);
  return hr;
}

CAudioPlay::HRESULT CAudioPlay::StopReader(bool closeDevice) {
  // Ends a first sample's wait at the gate; the next play clears it.
  stopEvent_.Set();
  TapFinish();
  driver_.StopAndClose();
  sink_.Close(AudioSink::CloseTrace::Reset);
  sink_.Rewind();
  if (closeDevice) DeviceClose();
  return media::S_OK;
}

void CAudioPlay::DeviceClose() {
  TapFinish();
  sink_.Rewind();
  sink_.Close(AudioSink::CloseTrace::Closing);
}

void CAudioPlay::Exit() {
  stopEvent_.Set();
  StopReader(true);
  CloseOutputFile();
  sink_.Join();
  sink_.Release();
  exited_ = true;
}
