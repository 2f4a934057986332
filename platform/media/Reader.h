#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/audio/WaveFormat.h"
#include "platform/media/HResult.h"

namespace platform::media {

// Status codes the reader reports, with their Windows Media values.
enum WmtStatus : int {
  WMT_ERROR = 0,
  WMT_OPENED = 1,
  WMT_BUFFERING_START = 2,
  WMT_BUFFERING_STOP = 3,
  WMT_EOF = 4,
  WMT_END_OF_FILE = 4,
  WMT_END_OF_SEGMENT = 5,
  WMT_END_OF_STREAMING = 6,
  WMT_LOCATING = 7,
  WMT_CONNECTING = 8,
  WMT_NO_RIGHTS = 9,
  WMT_MISSING_CODEC = 10,
  WMT_STARTED = 11,
  WMT_STOPPED = 12,
  WMT_CLOSED = 13,
};

// Times are in 100-ns units throughout.
constexpr int64_t kUnitsPerSecond = 10000000;

// Receives what the reader reports. Every call comes on the reader's own thread, one at a time,
// in the order the requests were made (the answer to Open before the answer to a later Close).
// The callbacks may call the reader's methods, but must not delete it.
class ReaderCallback {
 public:
  virtual ~ReaderCallback() = default;
  virtual void OnStatus(WmtStatus status, HRESULT hr) = 0;
  // One buffer of PCM in the output format; the buffer may be changed in place and is the
  // reader's again when the call returns.
  virtual HRESULT OnSample(uint32_t outputNumber, int64_t sampleTime, int64_t sampleDuration,
                           uint32_t flags, uint8_t* data, uint32_t length) = 0;
  // With the user clock on: every sample before `time` has been delivered.
  virtual void OnTime(int64_t time) { (void)time; }
};

enum class HeaderAttrType { Dword = 0, String = 1, Binary = 2, Bool = 3, Qword = 4, Word = 5 };
struct HeaderAttribute {
  HeaderAttrType type = HeaderAttrType::String;
  std::string text;     // UTF-8; numbers also as decimal text
  uint64_t number = 0;  // Dword, Qword, Word and Bool values
};

// The major type of an audio output ("auds").
constexpr uint32_t kMajorTypeAudio = 0x73647561;

struct OutputProps {
  uint32_t majorType = kMajorTypeAudio;
  audio::WaveFormat format;
};

// Reads and decodes a compressed audio file (MP3, WMA and what else FFmpeg decodes) or an http
// stream, with the shape of the Windows Media reader: Open, Start, Stop and Close return at once
// and their results arrive as statuses; the decoded PCM arrives in OnSample. While playing, the
// samples come in real time (a little ahead); with the user clock they come as fast as decoding
// goes, up to the time given to DeliverTime. The end of the stream is the decoder's end. The
// decoder is the media module's; when that module cannot be loaded, every call fails with E_FAIL.
class ReaderEngine;
class Reader {
 public:
  Reader();
  // Closes what is open. Not from within a callback.
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // A local path, a "file:" URL, or an http(s) URL. WMT_OPENED follows with the result.
  HRESULT Open(const std::string& url, ReaderCallback* callback);
  // WMT_CLOSED follows (after WMT_OPENED when the open is still going on).
  HRESULT Close();
  // Plays from `start` for `duration` (0: to the end) at `rate` (1.0 is real time). WMT_STARTED
  // follows, then the samples, then WMT_EOF (or WMT_ERROR when reading fails).
  HRESULT Start(int64_t start, int64_t duration, float rate);
  // WMT_STOPPED follows; no sample comes after it.
  HRESULT Stop();

  // These answer after WMT_OPENED until Close. The outputs are the file's audio streams (at
  // most one: the main audio stream).
  HRESULT GetOutputCount(uint32_t* count) const;
  // The format samples are delivered in. Until SetOutputProps it is the stream's own: its rate
  // and channels, 16 bits (24 for streams that carry more than 16).
  HRESULT GetOutputProps(uint32_t output, OutputProps* props) const;
  // Converts (and resamples) to this PCM format: 8000-192000 Hz, 1-8 channels, 16 or 24 bits.
  // Not while started.
  HRESULT SetOutputProps(uint32_t output, const audio::WaveFormat& format);
  // Header attributes by their Windows Media names: "Title", "Author", "WM/AlbumArtist",
  // "WM/AlbumTitle", "WM/Publisher", "WM/Track", "WM/TrackNumber", "Duration" (Qword, 100 ns).
  // ASF_E_NOTFOUND when the file does not carry it.
  HRESULT GetAttributeByName(const std::string& name, HeaderAttribute* value) const;

  // How long opening a file or a URL may take (reading its header included) before WMT_OPENED
  // reports E_TIMEOUT. 20 s unless set; applies to the opens that follow.
  void SetOpenTimeout(std::chrono::milliseconds limit);
  // How long a started file or stream may send nothing before WMT_ERROR reports E_TIMEOUT: a
  // server that stops sending without closing ends the play. 20 s unless set.
  void SetStallTimeout(std::chrono::milliseconds limit);

  // The user clock: samples come only up to the time given to DeliverTime.
  HRESULT SetUserProvidedClock(bool on);
  HRESULT DeliverTime(int64_t time);


 private:
  // Made at the first call, so that a reader that is only built loads nothing.
  ReaderEngine* Engine() const;
  mutable std::once_flag made_;
  mutable std::unique_ptr<ReaderEngine> engine_;
};

}  // namespace platform::media
