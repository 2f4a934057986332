/*
 * Encodes PCM audio to MP3 through the LAME library, whose entry points are looked up by name at
 * run time into one table shared under a mutex. BindLameFunctions fills that table, and each
 * Mp3Encoder copies it in Create, so a later unbind leaves an existing encoder's copy as it was.
 * An encoder must be driven as Create, Start, then any number of Encode calls, then Finish. Put
 * passes every encoded byte to an Mp3Output and keeps the first ten, so that Finish can find where
 * to rewrite the stream's first frame. EncodeWavToMp3 runs that sequence over a WAV or headerless
 * file, read 22050 frames at a time.
 */
#include "discops/import/LameEncoder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dll/Dll.h"
#include "platform/samples/Samples.h"
#include "platform/wav/WaveFile.h"

namespace {

using lame_t = void*;
// One entry point per field, null when the library lacks it; only the seven checked by Required
// must be present, and each of the others is tested before use.
struct Lame {
  lame_t (*init)() = nullptr;
  int (*initParams)(lame_t) = nullptr;
  int (*setInSamplerate)(lame_t, int) = nullptr;
  int (*setNumChannels)(lame_t, int) = nullptr;
  int (*setBrate)(lame_t, int) = nullptr;
  int (*encodeInterleaved)(lame_t, short*, int, unsigned char*, int) = nullptr;
  int (*encodeFlush)(lame_t, unsigned char*, int) = nullptr;
  int (*close)(lame_t) = nullptr;
  void (*id3Init)(lame_t) = nullptr;
  void (*id3Title)(lame_t, const char*) = nullptr;
  void (*id3Artist)(lame_t, const char*) = nullptr;
  int (*setOutSamplerate)(lame_t, int) = nullptr;
  size_t (*lametagFrame)(lame_t, unsigned char*, size_t) = nullptr;
  int (*setWriteVbrTag)(lame_t, int) = nullptr;
};
// Guards g_lame: binding replaces the whole table in one assignment under this lock, and Bound
// returns a copy, so a reader never sees a half-bound table.
std::mutex g_bindLock;
Lame g_lame;

Lame Bound() {
  std::lock_guard<std::mutex> g(g_bindLock);
  return g_lame;
}

// Without these no stream can be made; ID3 tags, bit rate, output rate and the delay frame are
// optional.
bool Required(const Lame& l) {
  return l.init && l.initParams && l.setInSamplerate && l.setNumChannels && l.encodeInterleaved &&
         l.encodeFlush && l.close;
}

// Size of the buffer each library call writes encoded bytes into, and the limit passed to it, for
// both encoding and flushing.
constexpr int kOutputBytes = 132300;
// Bytes of 16-bit stereo read per block: 22050 frames × 4 bytes, the same frame count as
// Mp3Encoder::kBlockFrames.
constexpr int kStereoBlock = 88200;

struct FileCloser {
  void operator()(std::FILE* f) const { if (f) std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The defaults describe headerless CD audio; ReadHeader overwrites them for a WAV file.
struct Input {
  int rate = 44100, channels = 2, bits = 16;
  uint64_t dataSize = 0;
};

// Finds the PCM data: false for a WAV file without data or of a format the encoder cannot take.
// A file that is not RIFF is taken as headerless CD audio.
bool ReadHeader(std::FILE* f, Input& in) {
  namespace wav = platform::wav;
  uint8_t magic[4];
  // Four bytes are read before the size is taken. The seek back to the start then means a
  // headerless file is encoded from its first byte, those four included.
  const bool riff = std::fread(magic, 1, sizeof magic, f) == sizeof magic && std::memcmp(magic, "RIFF", 4) == 0;
  if (std::fseek(f, 0, SEEK_END) != 0) return false;
  const long size = std::ftell(f);
  if (std::fseek(f, 0, SEEK_SET) != 0 || size < 0) return false;
  // Not RIFF, or too short to hold a RIFF header: the whole file is taken as data.
  if (!riff || size < 12) {
    in.dataSize = static_cast<uint64_t>(size);
    return true;
  }
  wav::Layout layout;
  if (wav::ReadLayout(fileno(f), static_cast<uint64_t>(size), wav::Accept::kPcm8Or16, &layout) != wav::Fault::kNone)
    return false;
  in.rate = static_cast<int>(layout.format.samplesPerSec);
  in.channels = layout.format.channels;
  in.bits = layout.format.bitsPerSample;
  // The size the file states: a file that ends before it is a failed encoding, not a shorter song.
  in.dataSize = layout.declaredDataSize;
  // ReadLayout worked through the descriptor; the stream is now placed at the first data byte for
  // the reading loop.
  return std::fseek(f, static_cast<long>(layout.dataOffset), SEEK_SET) == 0;
}

}  // namespace

// Builds the whole table locally before taking the lock. It is then published even when
// incomplete, so LameBound and Create see exactly what this library offers.
bool BindLameFunctions(const platform::Dll& module) {
  Lame l;
  l.init = module.Function<decltype(l.init)>("lame_init");
  l.initParams = module.Function<decltype(l.initParams)>("lame_init_params");
  l.setInSamplerate = module.Function<decltype(l.setInSamplerate)>("lame_set_in_samplerate");
  l.setNumChannels = module.Function<decltype(l.setNumChannels)>("lame_set_num_channels");
  l.setBrate = module.Function<decltype(l.setBrate)>("lame_set_brate");
  l.encodeInterleaved = module.Function<decltype(l.encodeInterleaved)>("lame_encode_buffer_interleaved");
  l.encodeFlush = module.Function<decltype(l.encodeFlush)>("lame_encode_flush");
  l.close = module.Function<decltype(l.close)>("lame_close");
  l.id3Init = module.Function<decltype(l.id3Init)>("id3tag_init");
  l.id3Title = module.Function<decltype(l.id3Title)>("id3tag_set_title");
  l.id3Artist = module.Function<decltype(l.id3Artist)>("id3tag_set_artist");
  l.setOutSamplerate = module.Function<decltype(l.setOutSamplerate)>("lame_set_out_samplerate");
  l.lametagFrame = module.Function<decltype(l.lametagFrame)>("lame_get_lametag_frame");
  l.setWriteVbrTag = module.Function<decltype(l.setWriteVbrTag)>("lame_set_bWriteVbrTag");
  std::lock_guard<std::mutex> g(g_bindLock);
  g_lame = l;
  return Required(l);
}

void UnbindLameFunctions() {
  std::lock_guard<std::mutex> g(g_bindLock);
  g_lame = Lame{};
}

bool LameBound() { return Required(Bound()); }

// The library is loaded once per process and kept in a static. A failed load drops it so that the
// next call tries again, and every call binds afresh.
bool LoadLameLibrary() {
  static std::mutex lock;
  static std::unique_ptr<platform::Dll> library;
  std::lock_guard<std::mutex> g(lock);
  if (!library) {
    // A bare soname: the loader looks in the system's library folders, not in the current one.
    library = std::make_unique<platform::Dll>();
    if (!library->Load(platform::kLameLibrary)) {
      library.reset();
      return false;
    }
  }
  return BindLameFunctions(*library);
}

// Decodes UTF-8 by hand. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, written as that one byte; E2 82 AC
// gives 0x20AC, above 0xFF, and becomes '?'.
std::string ToLatin1(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const uint8_t c = static_cast<uint8_t>(utf8[i]);
    if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    // The lead byte sets the sequence length; a byte 0x80–0xBF gets length 1, so it can never
    // start a valid sequence.
    int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    uint32_t cp = len == 2 ? c & 0x1F : len == 3 ? c & 0x0F : c & 0x07;
    // A sequence running past the end of the string is not decoded: its bytes are copied one at a
    // time.
    bool valid = len > 1 && i + static_cast<size_t>(len) <= utf8.size();
    for (int k = 1; valid && k < len; ++k) {
      const uint8_t cc = static_cast<uint8_t>(utf8[i + static_cast<size_t>(k)]);
      if ((cc & 0xC0) != 0x80) valid = false;
      cp = cp << 6 | (cc & 0x3F);
    }
    if (!valid) {
      // Not UTF-8: the byte is taken as Latin-1 already.
      out += static_cast<char>(c);
      ++i;
      continue;
    }
    out += cp <= 0xFF ? static_cast<char>(cp) : '?';
    i += static_cast<size_t>(len);
  }
  return out;
}

// A short write keeps errno for Error; the caller stops on false.
bool Mp3FileOutput::Write(const uint8_t* bytes, size_t size) {
  if (std::fwrite(bytes, 1, size, f_) == size) return true;
  error_ = errno;
  return false;
}

// Seeks back to the end after rewriting so later Write calls keep appending; a failure at any step
// records errno.
bool Mp3FileOutput::Rewrite(uint64_t at, const uint8_t* bytes, size_t size) {
  if (std::fseek(f_, static_cast<long>(at), SEEK_SET) == 0 && std::fwrite(bytes, 1, size, f_) == size &&
      std::fseek(f_, 0, SEEK_END) == 0)
    return true;
  error_ = errno;
  return false;
}

struct Mp3Encoder::Library {
  Lame lame;
};

Mp3Encoder::Mp3Encoder() = default;

Mp3Encoder::~Mp3Encoder() {
  if (gf_) lib_->lame.close(gf_);
}

// A second Create on a live encoder is refused. lib_ is set before gf_, so the destructor always
// has a table to close gf_ with.
bool Mp3Encoder::Create(int bitRate, const char* title, const char* artist) {
  if (gf_) return false;
  lib_ = std::make_unique<Library>();
  lib_->lame = Bound();
  const Lame& lame = lib_->lame;
  if (!Required(lame)) return false;
  gf_ = lame.init();
  if (!gf_) return false;
  if (lame.setBrate) lame.setBrate(gf_, bitRate);
  // Discs are burned from 44100 Hz audio: LAME would resample low bit rates down otherwise.
  if (lame.setOutSamplerate) lame.setOutSamplerate(gf_, 44100);
  // Room for the frame that carries the encoder's delay and padding (written at the end).
  if (lame.lametagFrame && lame.setWriteVbrTag) lame.setWriteVbrTag(gf_, 1);
  // The library keeps the pointers until the tags are written: the texts live with the encoder.
  title_ = title ? ToLatin1(title) : std::string();
  artist_ = artist ? ToLatin1(artist) : std::string();
  if (lame.id3Init) {
    lame.id3Init(gf_);
    if (lame.id3Title && title) lame.id3Title(gf_, title_.c_str());
    if (lame.id3Artist && artist) lame.id3Artist(gf_, artist_.c_str());
  }
  return true;
}

// Needs a successful Create and no earlier Start. When initParams fails, out_ stays null, so
// Encode and Finish then refuse.
bool Mp3Encoder::Start(int rate, int channels, Mp3Output& out) {
  if (!gf_ || out_) return false;
  const Lame& lame = lib_->lame;
  lame.setInSamplerate(gf_, rate);
  lame.setNumChannels(gf_, channels);
  if (lame.initParams(gf_) < 0) return false;
  out_ = &out;
  output_.assign(kOutputBytes, 0);
  return true;
}

// bytes is the library's return: negative means it failed, zero that it kept everything buffered.
// The first ten stream bytes are gathered into head_ across calls: a first call of 4 bytes fills
// head_[0..3], and the next fills head_[4..9].
bool Mp3Encoder::Put(int bytes) {
  if (bytes < 0) return false;
  if (bytes == 0) return true;
  const auto* data = output_.data();
  for (uint64_t i = written_; i < sizeof head_ && i - written_ < static_cast<uint64_t>(bytes); ++i)
    head_[i] = data[i - written_];
  written_ += static_cast<uint64_t>(bytes);
  return out_->Write(data, static_cast<size_t>(bytes));
}

bool Mp3Encoder::Encode(int16_t* samples, int frames) {
  if (!out_) return false;
  // Splits the input into library calls of at most kBlockFrames; each frame is two int16 values,
  // so 30000 frames go in as 22050 from samples and 7950 from samples + 44100.
  for (int at = 0; at < frames; at += kBlockFrames) {
    const int n = std::min(kBlockFrames, frames - at);
    if (!Put(lib_->lame.encodeInterleaved(gf_, samples + static_cast<ptrdiff_t>(at) * 2, n, output_.data(),
                                          kOutputBytes)))
      return false;
  }
  return true;
}

bool Mp3Encoder::Finish() {
  if (!out_) return false;
  const Lame& lame = lib_->lame;
  if (!Put(lame.encodeFlush(gf_, output_.data(), kOutputBytes))) return false;
  // The stream's first frame tells decoders the encoder's delay and padding, so the song decodes
  // to its own length; it is known only now. It follows the ID3v2 tag, when there is one.
  if (!lame.lametagFrame) return true;
  // The frame is written into output_, reusing the encode buffer. A size of zero, or one larger
  // than the buffer, leaves the stream as it is and still succeeds.
  const size_t n = lame.lametagFrame(gf_, output_.data(), output_.size());
  if (n == 0 || n > output_.size()) return true;
  uint64_t at = 0;
  // An ID3v2 header is 10 bytes with its size in bytes 6–9, seven bits each: 00 00 02 01 gives 2 ×
  // 128 + 1 = 257, so the frame is rewritten at offset 267.
  if (written_ >= sizeof head_ && std::memcmp(head_, "ID3", 3) == 0)
    at = 10 + (static_cast<uint64_t>(head_[6]) << 21 | static_cast<uint64_t>(head_[7]) << 14 |
               static_cast<uint64_t>(head_[8]) << 7 | head_[9]);
  // The frame is rewritten only where it falls within bytes already written.
  if (at + n > written_) return true;
  return out_->Rewrite(at, output_.data(), n);
}

bool EncodeWavToMp3(const char* sourcePath, const char* mp3Path, int bitRate, const Mp3Progress& progress,
                    const char* title, const char* artist, int* writeError) {
  int ignored = 0;
  int& written = writeError ? *writeError : ignored;
  written = 0;
  if (!sourcePath || !mp3Path) return false;
  Mp3Encoder enc;
  // The encoder is created before any file is opened, so a missing library fails without creating
  // the MP3 file.
  if (!enc.Create(bitRate, title, artist)) return false;
  File src(std::fopen(sourcePath, "rb"));
  if (!src) return false;
  File out(std::fopen(mp3Path, "wb"));
  if (!out) {
    written = errno;
    return false;
  }
  Mp3FileOutput output(out.get());
  Input in;
  if (!ReadHeader(src.get(), in)) return false;
  if (!enc.Start(in.rate, in.channels, output)) return false;

  // Every format is read 22050 frames at a time: 88200 bytes for 16-bit stereo, 44100 for 16-bit
  // mono or 8-bit stereo, and 22050 for 8-bit mono.
  int block = kStereoBlock;
  if (in.channels == 1) block /= 2;
  if (in.bits == 8) block /= 2;
  const int frameBytes = in.channels * in.bits / 8;
  // Room for the block widened to 16-bit stereo.
  std::vector<uint8_t> buffer(static_cast<size_t>(kStereoBlock) + 4);
  uint64_t consumed = 0;
  int lastPercent = -1;
  bool stopped = false;
  bool ok = true;
  while (consumed < in.dataSize) {
    size_t want = static_cast<size_t>(block);
    // Reading never goes past the declared data size, even when the file holds more.
    if (consumed + want > in.dataSize) want = static_cast<size_t>(in.dataSize - consumed);
    const size_t got = std::fread(buffer.data(), 1, want, src.get());
    // A file shorter than declared ends the loop early; the check after the loop turns that into a
    // failure.
    if (got == 0) break;
    consumed += got;
    // With a dataSize of 1,000,000 and 88200 consumed, this gives 88200 / 10000 = 8. The divisor
    // is rounded down, so the result can pass 100 and is capped. progress is called only when the
    // percent changes.
    int percent = in.dataSize < 100 ? 100 : static_cast<int>(consumed / (in.dataSize / 100));
    if (percent > 99) percent = 100;
    if (percent != lastPercent) {
      lastPercent = percent;
      if (progress && !progress(percent)) {
        stopped = true;
        break;
      }
    }
    const int frames = static_cast<int>(got) / frameBytes;
    if (frames <= 0) continue;
    // The encoder takes 16-bit stereo: narrower samples and mono are widened in place.
    if (in.bits == 8) samples::Widen8(buffer.data(), static_cast<uint32_t>(frames * in.channels));
    // Runs after widening, so it duplicates 16-bit samples: 22050 mono frames in 44100 bytes
    // become 88200 bytes.
    if (in.channels == 1) samples::MonoToStereo(buffer.data(), static_cast<uint32_t>(frames));
    if (!enc.Encode(reinterpret_cast<int16_t*>(buffer.data()), frames)) {
      ok = false;
      break;
    }
  }
  if (ok && !stopped && !enc.Finish()) ok = false;
  written = enc.WriteError();
  // An input that ended before its data size is a failed encoding, not a shorter song.
  if (consumed < in.dataSize) ok = false;
  // release hands the FILE to fclose here so that File does not close it again. A failure while
  // flushing at close counts as the write error when none was recorded.
  if (std::fclose(out.release()) != 0) {
    if (written == 0) written = errno;
    ok = false;
  }
  return ok && !stopped;
}
