/*
 * Encodes 44.1 kHz stereo 16-bit little-endian PCM into a WMAv2 stream inside an ASF file through
 * FFmpeg. The factory builds a writer and runs Open, which sets up the muxer, encoder, frame and
 * packet, writes the header and queues the encoder's delay as leading silence. Write gathers bytes
 * in pending_ and sends each whole encoder frame; Finish adds trailing silence, sends the short
 * remainder, flushes the encoder and writes the trailer. A failure stores its text and sets
 * failed_, after which Write and Finish return false at once; the destructor frees whatever Open
 * had made.
 */
#include "platform/media/FfmpegWmaWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace platform::media {

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
// One sample frame: two channels of 16 bits each.
constexpr size_t kFrameBytes = 4;

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

class FfmpegWmaWriter final : public WmaWriter {
 public:
  ~FfmpegWmaWriter() override { Close(); }

  bool Open(const std::string& path, int kbitPerSecond) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (!codec) return Fail("FFmpeg has no WMA encoder");
    // Encode produces only planar float, so an encoder whose first format is anything else is
    // refused.
    if (!codec->sample_fmts || codec->sample_fmts[0] != AV_SAMPLE_FMT_FLTP)
      return Fail("the WMA encoder takes samples of a form this writer does not give");
    int r = avformat_alloc_output_context2(&format_, nullptr, "asf", path.c_str());
    if (r < 0 || !format_) return Fail("FFmpeg cannot make an ASF file: " + AvError(r));
    stream_ = avformat_new_stream(format_, nullptr);
    codec_ = avcodec_alloc_context3(codec);
    frame_ = av_frame_alloc();
    packet_ = av_packet_alloc();
    if (!stream_ || !codec_ || !frame_ || !packet_) return Fail("out of memory for the WMA encoder");
    codec_->sample_rate = kRate;
    av_channel_layout_default(&codec_->ch_layout, kChannels);
    codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec_->bit_rate = static_cast<int64_t>(kbitPerSecond) * 1000;
    codec_->time_base = AVRational{1, kRate};
    // Containers that keep codec setup in their header need the encoder to put it in extradata
    // rather than in the stream.
    if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((r = avcodec_open2(codec_, codec, nullptr)) < 0) return Fail("the WMA encoder does not start: " + AvError(r));
    if ((r = avcodec_parameters_from_context(stream_->codecpar, codec_)) < 0)
      return Fail("the WMA stream cannot be set up: " + AvError(r));
    stream_->time_base = codec_->time_base;
    // An encoder that reports no fixed frame size gets frames of 2048 samples.
    frameSamples_ = codec_->frame_size > 0 ? codec_->frame_size : 2048;
    // Taken from the codec's capabilities; it lets Encode hand over a short final frame without
    // padding it.
    smallLastFrame_ = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
    frame_->format = codec_->sample_fmt;
    frame_->sample_rate = kRate;
    frame_->nb_samples = frameSamples_;
    if ((r = av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout)) < 0 ||
        (r = av_frame_get_buffer(frame_, 0)) < 0)
      return Fail("out of memory for the WMA encoder: " + AvError(r));
    // The file is created only after the encoder has opened and the frame is allocated, so those
    // earlier failures leave no file behind.
    if ((r = avio_open(&format_->pb, path.c_str(), AVIO_FLAG_WRITE)) < 0)
      return Fail("cannot create " + path + ": " + AvError(r));
    if ((r = avformat_write_header(format_, nullptr)) < 0) return Fail("cannot write the WMA header: " + AvError(r));
    // A decoder drops the first frame's worth of sound, where the encoder had nothing to overlap
    // it with: the silence of the encoder's delay before the track keeps all of it.
    return WriteSilence();
  }

  bool Write(const uint8_t* pcm, size_t bytes) override {
    if (failed_) return false;
    pending_.insert(pending_.end(), pcm, pcm + bytes);
    // Example: with 2048-sample frames a frame is 8192 bytes; 10000 pending bytes give one Encode
    // call and leave 1808 bytes for the next Write.
    const size_t whole = static_cast<size_t>(frameSamples_) * kFrameBytes;
    size_t used = 0;
    while (pending_.size() - used >= whole) {
      if (!Encode(pending_.data() + used, frameSamples_)) return false;
      used += whole;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
    return true;
  }

  bool Finish() override {
    if (failed_) return false;
    // The encoder keeps the last frame's sound back until the next frame: the same silence after
    // the track lets it out.
    if (!WriteSilence()) return false;
    // Write has already sent the whole frames of the silence; 1808 bytes left give 452 sample
    // frames, which Encode pads to a full frame with zeros unless the encoder takes short frames.
    const int left = static_cast<int>(pending_.size() / kFrameBytes);
    if (left > 0 && !Encode(pending_.data(), left)) return false;
    pending_.clear();
    // A null frame puts the encoder into draining mode, so Drain collects the packets it still
    // held.
    int r = avcodec_send_frame(codec_, nullptr);
    if (r < 0) return Fail("the WMA encoder cannot finish: " + AvError(r));
    if (!Drain()) return false;
    if ((r = av_write_trailer(format_)) < 0) return Fail("cannot complete the WMA file: " + AvError(r));
    // Closed here so that a close error is reported; Close then finds pb null and skips it.
    if ((r = avio_closep(&format_->pb)) < 0) return Fail("cannot close the WMA file: " + AvError(r));
    return true;
  }

  std::string Error() const override { return error_; }

 private:
  // The encoder's delay in silence.
  bool WriteSilence() {
    // initial_padding counts samples; a negative value is treated as none, and none sends nothing.
    const std::vector<uint8_t> delay(static_cast<size_t>(std::max(codec_->initial_padding, 0)) * kFrameBytes, 0);
    return delay.empty() || Write(delay.data(), delay.size());
  }

  // One encoder frame of `frames` sample frames; a short last one is padded with silence unless
  // the encoder takes it as it is.
  bool Encode(const uint8_t* pcm, int frames) {
    // The encoder may still hold a reference to the previous frame's buffer; this gives a private
    // one before it is overwritten.
    int r = av_frame_make_writable(frame_);
    if (r < 0) return Fail("out of memory for the WMA encoder: " + AvError(r));
    // The buffer was allocated for frameSamples_ samples, so any count up to that fits.
    frame_->nb_samples = frames < frameSamples_ && smallLastFrame_ ? frames : frameSamples_;
    auto* left = reinterpret_cast<float*>(frame_->data[0]);
    auto* right = reinterpret_cast<float*>(frame_->data[1]);
    for (int i = 0; i < frame_->nb_samples; ++i) {
      int16_t l = 0, r16 = 0;
      if (i < frames) {
        const uint8_t* f = pcm + static_cast<size_t>(i) * kFrameBytes;
        // Little-endian signed 16-bit, scaled so -32768 maps to -1.0 and 32767 to just under 1.0;
        // positions past frames stay zero as padding.
        l = static_cast<int16_t>(f[0] | f[1] << 8);
        r16 = static_cast<int16_t>(f[2] | f[3] << 8);
      }
      left[i] = l / 32768.0f;
      right[i] = r16 / 32768.0f;
    }
    // With a time base of one sample, pts counts samples from zero, the leading silence included.
    frame_->pts = pts_;
    pts_ += frame_->nb_samples;
    if ((r = avcodec_send_frame(codec_, frame_)) < 0) return Fail("the WMA encoder refused audio: " + AvError(r));
    return Drain();
  }

  bool Drain() {
    int r;
    while ((r = avcodec_receive_packet(codec_, packet_)) == 0) {
      // The muxer may choose its own stream time base when the header is written, so packet times
      // are converted from the encoder's.
      av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
      packet_->stream_index = stream_->index;
      r = av_interleaved_write_frame(format_, packet_);
      av_packet_unref(packet_);
      if (r < 0) return Fail("cannot write the WMA file: " + AvError(r));
    }
    // EAGAIN means the encoder needs more input and EOF that a flush has ended; both end the loop
    // normally.
    if (r != AVERROR(EAGAIN) && r != AVERROR_EOF) return Fail("the WMA encoder failed: " + AvError(r));
    return true;
  }

  bool Fail(const std::string& text) {
    error_ = text;
    failed_ = true;
    return false;
  }

  void Close() {
    // pb is still open only when Finish did not get as far as closing it.
    if (format_ && format_->pb) avio_closep(&format_->pb);
    avformat_free_context(format_);
    format_ = nullptr;
    avcodec_free_context(&codec_);
    av_frame_free(&frame_);
    av_packet_free(&packet_);
  }

  AVFormatContext* format_ = nullptr;
  AVStream* stream_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  int frameSamples_ = 0;
  bool smallLastFrame_ = false;
  int64_t pts_ = 0;
  std::vector<uint8_t> pending_;
  bool failed_ = false;
  std::string error_;
};

}  // namespace

std::unique_ptr<WmaWriter> NewFfmpegWmaWriter(const std::string& path, int kbitPerSecond, std::string* error) {
  auto writer = std::make_unique<FfmpegWmaWriter>();
  // The reason is copied out before the writer is destroyed; its destructor frees what Open had
  // made.
  if (!writer->Open(path, kbitPerSecond)) {
    *error = writer->Error();
    return nullptr;
  }
  return writer;
}

}  // namespace platform::media
