#include "platform/media/FfmpegReader.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/fs/Fs.h"
#include "platform/log/Log.h"

namespace platform::media {

namespace {

namespace fs = platform::fs;

using Clock = std::chrono::steady_clock;

// How far ahead of real time samples are delivered while playing: enough to ride out a busy
// moment, short enough that a key or volume change is heard soon.
constexpr int64_t kLeadUnits = kUnitsPerSecond / 2;
// Each delivered buffer holds this much audio (the last one may hold less).
constexpr uint32_t kBufferDivisor = 10;  // 100 ms

bool IsHttp(const std::string& url) {
  return strncasecmp(url.c_str(), "http://", 7) == 0 || strncasecmp(url.c_str(), "https://", 8) == 0;
}

HRESULT FromAvError(int err) {
  if (err == AVERROR(ENOENT)) return E_FILE_NOT_FOUND;
  if (err == AVERROR(EACCES) || err == AVERROR(EPERM)) return E_ACCESSDENIED;
  if (err == AVERROR(ENOMEM)) return E_OUTOFMEMORY;
  if (err == AVERROR_INVALIDDATA) return E_INVALID_DATA;
  if (err == AVERROR_DECODER_NOT_FOUND || err == AVERROR_DEMUXER_NOT_FOUND ||
      err == AVERROR_PROTOCOL_NOT_FOUND)
    return E_NOT_SUPPORTED;
  return E_FAIL;
}

std::string AvErrorText(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

// The rates and channel counts songs come in, and the ones the reader converts to. A stream
// that claims others is damaged: converting it would cost minutes and gigabytes for nothing.
constexpr int kMinRate = 8000, kMaxRate = 192000, kMaxChannels = 8;
bool SongShape(int64_t rate, int64_t channels) {
  return rate >= kMinRate && rate <= kMaxRate && channels >= 1 && channels <= kMaxChannels;
}

bool SupportedOutput(const audio::WaveFormat& f) {
  return f.formatTag == 1 && (f.bitsPerSample == 16 || f.bitsPerSample == 24) &&
         SongShape(f.samplesPerSec, f.channels) && f.blockAlign == f.bitsPerSample / 8 * f.channels;
}

}  // namespace

// The decoder: its calls post commands to a worker thread of its own, which opens, decodes and
// delivers, and reports through the callback.
class FfmpegReader final : public ReaderEngine {
 public:
  FfmpegReader();
  ~FfmpegReader() override;
  HRESULT Open(const std::string& url, ReaderCallback* callback) override;
  HRESULT Close() override;
  HRESULT Start(int64_t start, int64_t duration, float rate) override;
  HRESULT Stop() override;
  HRESULT GetOutputCount(uint32_t* count) const override;
  HRESULT GetOutputProps(uint32_t output, OutputProps* props) const override;
  HRESULT SetOutputProps(uint32_t output, const audio::WaveFormat& format) override;
  HRESULT GetAttributeByName(const std::string& name, HeaderAttribute* value) const override;
  void SetOpenTimeout(std::chrono::milliseconds limit) override;
  void SetStallTimeout(std::chrono::milliseconds limit) override;
  HRESULT SetUserProvidedClock(bool on) override;
  HRESULT DeliverTime(int64_t time) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

struct FfmpegReader::Impl {
  enum class Cmd { Open, Start, Stop, Close, Quit };
  struct Command {
    explicit Command(Cmd c, std::string u = {}, ReaderCallback* cb = nullptr)
        : cmd(c), url(std::move(u)), callback(cb) {}
    Cmd cmd;
    std::string url;
    ReaderCallback* callback = nullptr;
    int64_t start = 0, duration = 0;
    float rate = 1.0f;
    uint64_t generation = 0;
  };
  enum class Phase { Closed, Opening, Opened };

  // Shared with the callers' threads, under `lock`.
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Command> commands;
  Phase phase = Phase::Closed;
  uint64_t openGeneration = 0;  // counts Open calls, so a stale open cannot set the phase
  bool haveOutput = false;
  audio::WaveFormat nativeFormat, outputFormat;
  std::map<std::string, HeaderAttribute> attributes;
  bool userClock = false;
  int64_t deliverTime = 0;
  std::atomic<bool> abortIo{false};
  std::atomic<int64_t> openTimeoutMs{20000};
  // While an open runs: when it must have finished, in steady-clock nanoseconds; 0 otherwise.
  std::atomic<int64_t> openDeadlineNs{0};
  // How long one read of a started stream may wait for data, and while it waits, until when.
  std::atomic<int64_t> stallTimeoutMs{20000};
  std::atomic<int64_t> readDeadlineNs{0};
  std::atomic<bool> readStalled{false};

  // The worker's own.
  std::thread worker;
  ReaderCallback* callback = nullptr;
  std::string url;
  AVFormatContext* fmt = nullptr;
  AVCodecContext* dec = nullptr;
  SwrContext* swr = nullptr;
  AVChannelLayout swrInLayout{};
  int swrInRate = 0;
  int swrInFormat = -1;
  int streamIndex = -1;
  bool consumed = false;  // packets were read since the file was opened
  // A local file as it was when it was opened: one cut or written while it is read is not read
  // whole.
  std::string localPath;
  std::optional<fs::FileStamp> opened;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;

  bool running = false;
  audio::WaveFormat out;  // the format of this play
  float rate = 1.0f;
  Clock::time_point t0;
  int64_t startTime = 0;
  uint64_t posFrames = 0;    // converted frames counted from the start of the file
  uint64_t skipFrames = 0;   // frames before the start of the play
  uint64_t endFrames = 0;    // frames up to the end of the play
  uint64_t nextFrame = 0;    // position of the first frame in `pcm`
  bool inputDone = false;
  bool readError = false;
  bool stalled = false;  // the read error was a source that stopped sending
  bool swrFlushed = false;
  bool decoderDraining = false;
  std::vector<uint8_t> pcm;  // converted, not yet delivered
  std::vector<uint8_t> sample;
  std::vector<uint8_t> convertBuf;
  uint64_t deliverCalls = 0;    // DeliverTime calls, under `lock`
  uint64_t deliverNotified = 0; // the last of them answered with OnTime
  bool firstDelivered = false;

  Impl() {
    // FFmpeg's own complaints about damaged files go to the debug trace's stream only when it is on.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(DebugEnabled() ? AV_LOG_WARNING : AV_LOG_QUIET); });
    packet = av_packet_alloc();
    frame = av_frame_alloc();
    worker = std::thread([this] { Run(); });
  }

  ~Impl() {
    {
      std::lock_guard<std::mutex> guard(lock);
      commands.clear();
      commands.push_back(Command(Cmd::Quit));
    }
    abortIo = true;
    wake.notify_all();
    worker.join();
    CloseFile();
    av_packet_free(&packet);
    av_frame_free(&frame);
  }

  void Post(Command c) {
    commands.push_back(std::move(c));
    wake.notify_all();
  }

  static int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  }

  bool OpenDeadlinePassed() const {
    const int64_t deadline = openDeadlineNs.load();
    return deadline != 0 && NowNs() > deadline;
  }

  bool ReadDeadlinePassed() const {
    const int64_t deadline = readDeadlineNs.load();
    return deadline != 0 && NowNs() > deadline;
  }

  static int InterruptCallback(void* opaque) {
    auto* self = static_cast<Impl*>(opaque);
    if (self->abortIo.load() || self->OpenDeadlinePassed()) return 1;
    if (!self->ReadDeadlinePassed()) return 0;
    // The demuxer may hand on what it had before it reports the end: the stall is kept here.
    self->readStalled = true;
    return 1;
  }

  // A local path is read only when it names a regular file: opening a pipe or a device would
  // wait for a writer for ever, and no deadline can end a blocked open.
  static HRESULT CheckLocalFile(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      if (errno == EACCES || errno == EPERM) return E_ACCESSDENIED;
      return E_FILE_NOT_FOUND;
    }
    return S_ISREG(st.st_mode) ? S_OK : E_BAD_FILE_TYPE;
  }

  void CloseFile() {
    swr_free(&swr);
    av_channel_layout_uninit(&swrInLayout);
    swrInRate = 0;
    swrInFormat = -1;
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    streamIndex = -1;
    consumed = false;
  }

  // Opens url and its audio decoder within the open deadline.
  HRESULT OpenFile() {
    openDeadlineNs = NowNs() + openTimeoutMs.load() * 1000000;
    HRESULT hr = OpenFileNow();
    const bool timedOut = FAILED(hr) && !abortIo.load() && OpenDeadlinePassed();
    openDeadlineNs = 0;
    if (timedOut) {
      CloseFile();
      DebugTrace("media reader: opening %s took too long\n", url.c_str());
      return E_TIMEOUT;
    }
    return hr;
  }

  HRESULT OpenFileNow() {
    CloseFile();
    localPath.clear();
    opened.reset();
    std::string target = url;
    AVDictionary* opts = nullptr;
    if (IsHttp(url)) {
      av_dict_set(&opts, "protocol_whitelist", "http,https,tcp,tls,crypto,httpproxy", 0);
    } else {
      // A path is only ever a file: nothing in its name may pick another protocol or a device.
      if (strncasecmp(target.c_str(), "file:", 5) != 0) target = "file:" + target;
      HRESULT hr = CheckLocalFile(target.substr(5));
      if (FAILED(hr)) return hr;
      localPath = target.substr(5);
      opened = fs::StampOf(localPath);
      av_dict_set(&opts, "protocol_whitelist", "file", 0);
    }
    fmt = avformat_alloc_context();
    if (!fmt) {
      av_dict_free(&opts);
      return E_OUTOFMEMORY;
    }
    fmt->interrupt_callback.callback = InterruptCallback;
    fmt->interrupt_callback.opaque = this;
    int r = avformat_open_input(&fmt, target.c_str(), nullptr, &opts);
    av_dict_free(&opts);
    if (r < 0) {
      DebugTrace("media reader: cannot open %s: %s\n", url.c_str(), AvErrorText(r).c_str());
      fmt = nullptr;  // freed by avformat_open_input
      return FromAvError(r);
    }
    r = avformat_find_stream_info(fmt, nullptr);
    if (r < 0) {
      CloseFile();
      return FromAvError(r);
    }
    const AVCodec* codec = nullptr;
    streamIndex = av_find_best_stream(fmt, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (streamIndex >= 0) {
      if (!codec) {
        CloseFile();
        return E_NOT_SUPPORTED;
      }
      dec = avcodec_alloc_context3(codec);
      if (!dec) {
        CloseFile();
        return E_OUTOFMEMORY;
      }
      avcodec_parameters_to_context(dec, fmt->streams[streamIndex]->codecpar);
      dec->pkt_timebase = fmt->streams[streamIndex]->time_base;
      if (!SongShape(dec->sample_rate, dec->ch_layout.nb_channels)) {
        DebugTrace("media reader: %s claims %d Hz and %d channels\n", url.c_str(), dec->sample_rate,
                   dec->ch_layout.nb_channels);
        CloseFile();
        return E_INVALID_DATA;
      }
      r = avcodec_open2(dec, codec, nullptr);
      if (r < 0) {
        CloseFile();
        return FromAvError(r);
      }
    } else {
      streamIndex = -1;
    }
    return S_OK;
  }

  void ReadHeader() {
    std::map<std::string, HeaderAttribute> attrs;
    auto tag = [&](const char* key) -> const char* {
      const AVDictionaryEntry* e = av_dict_get(fmt->metadata, key, nullptr, 0);
      if (!e && streamIndex >= 0) e = av_dict_get(fmt->streams[streamIndex]->metadata, key, nullptr, 0);
      return (e && e->value && *e->value) ? e->value : nullptr;
    };
    auto text = [&](const char* name, const char* key) {
      if (const char* v = tag(key)) attrs[name] = {HeaderAttrType::String, v, 0};
    };
    auto number = [&](const char* name, const char* key) {
      const char* v = tag(key);
      if (!v) return;
      char* end = nullptr;
      errno = 0;
      unsigned long long n = strtoull(v, &end, 10);
      if (end != v && errno == 0)
        attrs[name] = {HeaderAttrType::Dword, std::to_string(n), n};
      else
        attrs[name] = {HeaderAttrType::String, v, 0};
    };
    text("Title", "title");
    text("Author", "artist");
    text("WM/AlbumArtist", "album_artist");
    text("WM/AlbumTitle", "album");
    text("WM/Publisher", "publisher");
    number("WM/TrackNumber", "track");
    number("WM/Track", "WM/Track");
    int64_t duration = 0;
    if (fmt->duration != AV_NOPTS_VALUE && fmt->duration > 0) {
      duration = av_rescale(fmt->duration, kUnitsPerSecond, AV_TIME_BASE);
    } else if (streamIndex >= 0) {
      const AVStream* s = fmt->streams[streamIndex];
      if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
        duration = av_rescale_q(s->duration, s->time_base, AVRational{1, static_cast<int>(kUnitsPerSecond)});
    }
    attrs["Duration"] = {HeaderAttrType::Qword, std::to_string(duration), static_cast<uint64_t>(duration)};

    std::lock_guard<std::mutex> guard(lock);
    attributes = std::move(attrs);
    haveOutput = streamIndex >= 0;
    if (haveOutput) {
      const uint16_t bits = dec->bits_per_raw_sample > 16 ? 24 : 16;
      nativeFormat = audio::WaveFormat::Pcm(static_cast<uint32_t>(dec->sample_rate),
                                            static_cast<uint16_t>(dec->ch_layout.nb_channels), bits);
      outputFormat = nativeFormat;
    }
  }

  void Report(WmtStatus status, HRESULT hr) {
    if (callback) callback->OnStatus(status, hr);
  }

  void HandleOpen(const Command& c) {
    callback = c.callback;
    url = c.url;
    if (IsHttp(url)) Report(WMT_LOCATING, S_OK);
    HRESULT hr = OpenFile();
    if (SUCCEEDED(hr)) ReadHeader();
    {
      std::lock_guard<std::mutex> guard(lock);
      // A Close made while opening has already moved the phase on.
      if (phase == Phase::Opening && openGeneration == c.generation) phase = SUCCEEDED(hr) ? Phase::Opened : Phase::Closed;
    }
    if (FAILED(hr)) CloseFile();
    Report(WMT_OPENED, hr);
  }

  void HandleClose() {
    running = false;
    pcm.clear();
    CloseFile();
    {
      std::lock_guard<std::mutex> guard(lock);
      attributes.clear();
      haveOutput = false;
    }
    Report(WMT_CLOSED, S_OK);
    callback = nullptr;
    abortIo = false;
  }

  void HandleStop() {
    running = false;
    pcm.clear();
    Report(WMT_STOPPED, S_OK);
  }

  void HandleStart(const Command& c) {
    running = false;
    pcm.clear();
    if (!fmt || streamIndex < 0) {
      Report(WMT_ERROR, fmt ? E_UNEXPECTED : NS_E_INVALID_REQUEST);
      return;
    }
    if (consumed) {
      // Play again from the beginning: reopening is exact for every format, seeking is not.
      HRESULT hr = OpenFile();
      if (FAILED(hr)) {
        Report(WMT_ERROR, hr);
        return;
      }
    }
    {
      std::lock_guard<std::mutex> guard(lock);
      out = outputFormat;
    }
    rate = c.rate > 0 ? c.rate : 1.0f;
    startTime = std::max<int64_t>(0, c.start);
    skipFrames = static_cast<uint64_t>(av_rescale(startTime, out.samplesPerSec, kUnitsPerSecond));
    endFrames = c.duration > 0 ? static_cast<uint64_t>(av_rescale(startTime + c.duration, out.samplesPerSec,
                                                                  kUnitsPerSecond))
                               : std::numeric_limits<uint64_t>::max();
    posFrames = 0;
    nextFrame = skipFrames;
    inputDone = false;
    readError = false;
    stalled = false;
    readStalled = false;
    swrFlushed = false;
    decoderDraining = false;
    swr_free(&swr);
    av_channel_layout_uninit(&swrInLayout);
    swrInRate = 0;
    swrInFormat = -1;
    Report(WMT_STARTED, S_OK);
    // Real time counts from when the start was reported (a caller may hold it back there), and
    // again from when the first sample was taken: a caller that waits there before it starts its
    // output must not get the wait's worth of samples in one burst.
    t0 = Clock::now();
    firstDelivered = false;
    running = true;
  }

  bool SetUpResampler(const AVFrame* f) {
    // A frame of a shape no song has is skipped.
    if (!SongShape(f->sample_rate, f->ch_layout.nb_channels)) return false;
    if (swr && swrInRate == f->sample_rate && swrInFormat == f->format &&
        av_channel_layout_compare(&swrInLayout, &f->ch_layout) == 0)
      return true;
    if (swr) FlushResampler();
    swr_free(&swr);
    AVChannelLayout outLayout;
    av_channel_layout_default(&outLayout, out.channels);
    const AVSampleFormat outFmt = out.bitsPerSample == 16 ? AV_SAMPLE_FMT_S16 : AV_SAMPLE_FMT_S32;
    AVChannelLayout inLayout{};
    av_channel_layout_copy(&inLayout, &f->ch_layout);
    if (inLayout.order == AV_CHANNEL_ORDER_UNSPEC) {
      const int n = inLayout.nb_channels;
      av_channel_layout_uninit(&inLayout);
      av_channel_layout_default(&inLayout, n);
    }
    int r = swr_alloc_set_opts2(&swr, &outLayout, outFmt, static_cast<int>(out.samplesPerSec), &inLayout,
                                static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&outLayout);
    av_channel_layout_uninit(&inLayout);
    if (r < 0 || swr_init(swr) < 0) {
      swr_free(&swr);
      return false;
    }
    av_channel_layout_uninit(&swrInLayout);
    av_channel_layout_copy(&swrInLayout, &f->ch_layout);
    swrInRate = f->sample_rate;
    swrInFormat = f->format;
    return true;
  }

  // Keeps the converted frames that fall inside the play.
  void Append(const uint8_t* data, int frames) {
    const uint64_t first = posFrames;
    const uint64_t last = posFrames + static_cast<uint64_t>(frames);
    posFrames = last;
    const uint64_t from = std::max(first, skipFrames);
    const uint64_t to = std::min(last, endFrames);
    if (to >= endFrames) inputDone = true;
    if (from >= to) return;
    const size_t inFrameBytes = (out.bitsPerSample == 16 ? 2 : 4) * out.channels;
    const uint8_t* begin = data + (from - first) * inFrameBytes;
    const uint8_t* end = data + (to - first) * inFrameBytes;
    if (out.bitsPerSample == 16) {
      pcm.insert(pcm.end(), begin, end);
    } else {
      // 32-bit samples to 24-bit little-endian: drop the lowest byte.
      for (const uint8_t* p = begin; p < end; p += 4) pcm.insert(pcm.end(), p + 1, p + 4);
    }
  }

  void Convert(const uint8_t** in, int inFrames) {
    const int cap = swr_get_out_samples(swr, inFrames);
    if (cap <= 0) return;
    const size_t sampleBytes = out.bitsPerSample == 16 ? 2 : 4;
    convertBuf.resize(static_cast<size_t>(cap) * sampleBytes * out.channels);
    uint8_t* outPtr = convertBuf.data();
    const int got = swr_convert(swr, &outPtr, cap, in, inFrames);
    if (got > 0) Append(convertBuf.data(), got);
  }

  void FlushResampler() {
    if (swr) Convert(nullptr, 0);
  }

  // A connection that drops part way reaches the demuxer as the end of the file. The source
  // tells the two apart: a read that failed leaves its error, and a source that announced its size
  // (a file, an http Content-Length) and ran dry before delivering all of it was cut off.
  bool SourceCutShort() const {
    AVIOContext* pb = fmt ? fmt->pb : nullptr;
    if (!pb) return false;
    if (pb->error < 0 && pb->error != AVERROR_EOF) return true;
    if (opened) {
      const std::optional<fs::FileStamp> now = fs::StampOf(localPath);
      if (now && fs::WrittenSince(*opened, *now)) return true;
    }
    if (!pb->eof_reached) return false;
    int64_t size = avio_size(pb);
    if (opened) size = std::max(size, static_cast<int64_t>(opened->size));
    return size > 0 && pb->pos < size;
  }

  // Decodes until one buffer is ready or the input has ended.
  void Produce() {
    const size_t target = static_cast<size_t>(out.samplesPerSec / kBufferDivisor) * out.blockAlign;
    while (pcm.size() < target && !inputDone) {
      int r = avcodec_receive_frame(dec, frame);
      if (r == 0) {
        if (SetUpResampler(frame))
          Convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        av_frame_unref(frame);
        continue;
      }
      if (r != AVERROR(EAGAIN) && r != AVERROR_EOF)
        DebugTrace("media reader: decode error: %s\n", AvErrorText(r).c_str());
      if (r != AVERROR_EOF && !decoderDraining) {
        // The decoder wants input (or could not make a frame, which is skipped). A stream that
        // stops sending without closing would hold this read for ever: it has a deadline.
        readDeadlineNs = NowNs() + stallTimeoutMs.load() * 1000000;
        r = av_read_frame(fmt, packet);
        readDeadlineNs = 0;
        const bool timedOut = r < 0 && readStalled.load() && !abortIo.load();
        consumed = true;
        if (r >= 0) {
          if (packet->stream_index == streamIndex) {
            int s = avcodec_send_packet(dec, packet);
            if (s < 0 && s != AVERROR(EAGAIN))
              DebugTrace("media reader: damaged packet skipped: %s\n", AvErrorText(s).c_str());
          }
          av_packet_unref(packet);
          continue;
        }
        if (timedOut) {
          DebugTrace("media reader: the source sent nothing for %lld ms\n",
                     static_cast<long long>(stallTimeoutMs.load()));
          readError = true;
          stalled = true;
        } else if (r != AVERROR_EOF) {
          DebugTrace("media reader: read error: %s\n", AvErrorText(r).c_str());
          readError = true;
        } else if (SourceCutShort()) {
          DebugTrace("media reader: the source ended before the size it announced\n");
          readError = true;
        }
        decoderDraining = true;
        avcodec_send_packet(dec, nullptr);
        continue;
      }
      if (!swrFlushed) {
        FlushResampler();
        swrFlushed = true;
      }
      inputDone = true;
    }
  }

  void Run() {
    std::unique_lock<std::mutex> lk(lock);
    for (;;) {
      if (!commands.empty()) {
        Command c = std::move(commands.front());
        commands.pop_front();
        if (c.cmd == Cmd::Quit) return;
        lk.unlock();
        switch (c.cmd) {
          case Cmd::Open: HandleOpen(c); break;
          case Cmd::Start: HandleStart(c); break;
          case Cmd::Stop: HandleStop(); break;
          case Cmd::Close: HandleClose(); break;
          case Cmd::Quit: break;
        }
        lk.lock();
        continue;
      }
      if (!running) {
        wake.wait(lk);
        continue;
      }
      const size_t target = static_cast<size_t>(out.samplesPerSec / kBufferDivisor) * out.blockAlign;
      if (pcm.size() < target && !inputDone) {
        lk.unlock();
        Produce();
        lk.lock();
        continue;
      }
      if (pcm.empty()) {
        running = false;
        lk.unlock();
        Report(readError ? WMT_ERROR : WMT_EOF, readError ? (stalled ? E_TIMEOUT : E_FAIL) : S_OK);
        lk.lock();
        continue;
      }
      const int64_t sampleTime = av_rescale(static_cast<int64_t>(nextFrame), kUnitsPerSecond, out.samplesPerSec);
      if (userClock) {
        if (sampleTime >= deliverTime) {
          if (deliverNotified != deliverCalls) {
            // Each time given is answered once, when every sample before it has been delivered.
            const int64_t t = deliverTime;
            deliverNotified = deliverCalls;
            lk.unlock();
            if (callback) callback->OnTime(t);
            lk.lock();
          } else {
            wake.wait(lk);
          }
          continue;
        }
      } else {
        const int64_t ahead = sampleTime - startTime - kLeadUnits;
        if (ahead > 0) {
          const auto due = t0 + std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(ahead) * 100.0 / rate));
          if (Clock::now() < due) {
            wake.wait_until(lk, due);
            continue;
          }
        }
      }
      const size_t bytes = std::min(pcm.size(), target);
      const uint64_t frames = bytes / out.blockAlign;
      sample.assign(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(frames * out.blockAlign));
      pcm.erase(pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(frames * out.blockAlign));
      const int64_t endTime = av_rescale(static_cast<int64_t>(nextFrame + frames), kUnitsPerSecond, out.samplesPerSec);
      nextFrame += frames;
      lk.unlock();
      if (callback)
        callback->OnSample(0, sampleTime, endTime - sampleTime, 0, sample.data(),
                           static_cast<uint32_t>(sample.size()));
      if (!firstDelivered) {
        firstDelivered = true;
        t0 = Clock::now();
      }
      lk.lock();
    }
  }
};

FfmpegReader::FfmpegReader() : impl_(std::make_unique<Impl>()) {}
FfmpegReader::~FfmpegReader() = default;

std::unique_ptr<ReaderEngine> NewFfmpegReader() { return std::make_unique<FfmpegReader>(); }

HRESULT FfmpegReader::Open(const std::string& url, ReaderCallback* callback) {
  if (url.empty() || !callback) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(impl_->lock);
  if (impl_->phase != Impl::Phase::Closed) return NS_E_INVALID_REQUEST;
  impl_->phase = Impl::Phase::Opening;
  Impl::Command c(Impl::Cmd::Open, url, callback);
  c.generation = ++impl_->openGeneration;
  impl_->Post(std::move(c));
  return S_OK;
}

HRESULT FfmpegReader::Close() {
  std::lock_guard<std::mutex> guard(impl_->lock);
  if (impl_->phase == Impl::Phase::Closed) return NS_E_INVALID_REQUEST;
  impl_->phase = Impl::Phase::Closed;
  // An open that still waits on the network gives up.
  impl_->abortIo = true;
  impl_->Post(Impl::Command(Impl::Cmd::Close));
  return S_OK;
}

HRESULT FfmpegReader::Start(int64_t start, int64_t duration, float rate) {
  if (start < 0 || duration < 0 || !(rate > 0)) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(impl_->lock);
  if (impl_->phase != Impl::Phase::Opened) return NS_E_INVALID_REQUEST;
  Impl::Command c(Impl::Cmd::Start);
  c.start = start;
  c.duration = duration;
  c.rate = rate;
  impl_->Post(std::move(c));
  return S_OK;
}

HRESULT FfmpegReader::Stop() {
  std::lock_guard<std::mutex> guard(impl_->lock);
  if (impl_->phase == Impl::Phase::Closed) return NS_E_INVALID_REQUEST;
  impl_->Post(Impl::Command(Impl::Cmd::Stop));
  return S_OK;
}

HRESULT FfmpegReader::GetOutputCount(uint32_t* count) const {
  if (!count) return E_POINTER;
  std::lock_guard<std::mutex> guard(impl_->lock);
  if (impl_->phase != Impl::Phase::Opened) return NS_E_INVALID_REQUEST;
  *count = impl_->haveOutput ? 1 : 0;
  return S_OK;
}

HRESULT FfmpegReader::GetOutputProps(uint32_t output, OutputProps* props) const {
  if (!props) return E_POINTER;
  std::lock_guard<std::mutex> guard(impl_->lock);
  if (impl_->phase != Impl::Phase::Opened) return NS_E_INVALID_REQUEST;
  if (!impl_->haveOutput || output != 0) return E_INVALIDARG;
  props->majorType = kMajorTypeAudio;
  props->format = impl_->outputFormat;
  return S_OK;
}

HRESULT FfmpegReader::SetOutputProps(uint32_t output, const audio::WaveFormat& format) {
  if (!SupportedOutput(format)) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(impl_->lock);
  if (impl_->phase != Impl::Phase::Opened) return NS_E_INVALID_REQUEST;
  if (!impl_->haveOutput || output != 0) return E_INVALIDARG;
  impl_->outputFormat = format;
  return S_OK;
}

HRESULT FfmpegReader::GetAttributeByName(const std::string& name, HeaderAttribute* value) const {
  if (!value) return E_POINTER;
  std::lock_guard<std::mutex> guard(impl_->lock);
  if (impl_->phase != Impl::Phase::Opened) return NS_E_INVALID_REQUEST;
  auto it = impl_->attributes.find(name);
  if (it == impl_->attributes.end()) return ASF_E_NOTFOUND;
  *value = it->second;
  return S_OK;
}

void FfmpegReader::SetStallTimeout(std::chrono::milliseconds limit) {
  impl_->stallTimeoutMs = std::max<int64_t>(1, limit.count());
}

void FfmpegReader::SetOpenTimeout(std::chrono::milliseconds limit) {
  impl_->openTimeoutMs = std::max<int64_t>(1, limit.count());
}

HRESULT FfmpegReader::SetUserProvidedClock(bool on) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  impl_->userClock = on;
  impl_->deliverTime = 0;
  impl_->deliverNotified = impl_->deliverCalls;
  impl_->wake.notify_all();
  return S_OK;
}

HRESULT FfmpegReader::DeliverTime(int64_t time) {
  std::lock_guard<std::mutex> guard(impl_->lock);
  if (!impl_->userClock) return NS_E_INVALID_REQUEST;
  impl_->deliverTime = time;
  ++impl_->deliverCalls;
  impl_->wake.notify_all();
  return S_OK;
}

}  // namespace platform::media
