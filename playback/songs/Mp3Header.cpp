#include "playback/songs/Mp3Header.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/fs/Fs.h"
#include "platform/text/TextCodec.h"

namespace mp3header {

namespace {

// A text frame longer than this is no title: the media reader may have it.
constexpr uint32_t kMaxTextFrame = 64 * 1024;
constexpr int kMaxFrames = 4096;
// The frames read after the tag: enough for the Xing header and a run of frames behind it.
constexpr size_t kAudioWindow = 8192;
constexpr size_t kFramesToCheck = 6;
constexpr size_t kHeadBytes = 16384;
constexpr uint64_t kPaddingChecked = 4096;

uint32_t Be32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A 28-bit "sync-safe" number: no byte may have its top bit set.
bool SyncSafe(const unsigned char* p, uint32_t& value) {
  if ((p[0] | p[1] | p[2] | p[3]) & 0x80) return false;
  value = (uint32_t{p[0]} << 21) | (uint32_t{p[1]} << 14) | (uint32_t{p[2]} << 7) | p[3];
  return true;
}

// The first string of an ID3v2 text field (its encoding byte first) as UTF-8. False for what the
// media reader might read otherwise: an unknown encoding, UTF-16 without its byte-order mark or
// with a broken pair, invalid UTF-8, and in version 4 a second value after the first.
bool DecodeText(const unsigned char* p, size_t n, int version, std::string& out) {
  out.clear();
  if (n == 0) return true;
  const int encoding = p[0];
  ++p;
  --n;
  size_t end = 0;  // where the first string's terminator starts
  size_t next = n;  // where a second string would start
  if (encoding == 0 || encoding == 3) {
    while (end < n && p[end] != 0) ++end;
    next = end < n ? end + 1 : n;
    if (encoding == 0) {
      for (size_t i = 0; i < end; ++i) textcodec::AppendUtf8(out, p[i]);
    } else {
      out.assign(reinterpret_cast<const char*>(p), end);
      if (!textcodec::IsValidUtf8(out)) return false;
    }
  } else if (encoding == 1 || encoding == 2) {
    bool bigEndian = encoding == 2;
    size_t i = 0;
    if (encoding == 1) {
      if (n < 2) return n == 0;
      if (p[0] == 0xFF && p[1] == 0xFE) bigEndian = false;
      else if (p[0] == 0xFE && p[1] == 0xFF) bigEndian = true;
      else return false;
      i = 2;
    }
    auto unit = [&](size_t at) {
      return bigEndian ? static_cast<uint32_t>(p[at] << 8 | p[at + 1]) : static_cast<uint32_t>(p[at + 1] << 8 | p[at]);
    };
    for (; i + 1 < n; i += 2) {
      uint32_t u = unit(i);
      if (u == 0) break;
      if (u >= 0xD800 && u <= 0xDBFF) {
        if (i + 3 >= n) return false;
        const uint32_t low = unit(i + 2);
        if (low < 0xDC00 || low > 0xDFFF) return false;
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        i += 2;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        return false;
      }
      textcodec::AppendUtf8(out, u);
    }
    if (i + 1 >= n && i != n) return false;  // an odd byte at the end
    next = i + 2 <= n ? i + 2 : n;
  } else {
    return false;
  }
  if (version == 4)
    for (size_t i = next; i < n; ++i)
      if (p[i] != 0) return false;
  return true;
}

bool SameName(const std::string& a, const char* b) {
  return a.size() == std::strlen(b) && strncasecmp(a.c_str(), b, a.size()) == 0;
}

struct TagWalk {
  bool present = false;
  bool anyText = false;  // a text frame gave a value
  bool anyOther = false;  // a frame that is not a text frame (which may still give a value)
  uint64_t end = 0;       // where the audio starts
};

// The ID3v2 tag at the start, when there is one.
bool ReadId3v2(const ReadAt& read, uint64_t size, Info& info, TagWalk& walk) {
  unsigned char h[10];
  if (read(0, h, 10) != 10 || std::memcmp(h, "ID3", 3) != 0) return true;
  walk.present = true;
  const int version = h[3];
  const int flags = h[5];
  uint32_t body = 0;
  // Versions 2 and 5 on, unsynchronised tags and extended headers are the media reader's.
  if ((version != 3 && version != 4) || h[4] == 0xFF || (flags & 0xC0) || !SyncSafe(h + 6, body)) return false;
  const uint64_t tagEnd = 10 + uint64_t{body};
  walk.end = tagEnd + ((version == 4 && (flags & 0x10)) ? 10 : 0);
  if (walk.end > size) return false;

  std::string* const targets[] = {&info.title, &info.artist, &info.albumArtist, &info.album, &info.track,
                                  &info.publisher};
  const char* const ids[] = {"TIT2", "TPE1", "TPE2", "TALB", "TRCK", "TPUB"};
  const char* const keys[] = {"title", "artist", "album_artist", "album", "track", "publisher", "WM/Track"};
  uint64_t at = 10;
  std::vector<unsigned char> data;
  for (int count = 0; at + 10 <= tagEnd; ++count) {
    if (count >= kMaxFrames) return false;
    unsigned char f[10];
    if (read(at, f, 10) != 10) return false;
    if (f[0] == 0) {
      // Padding: zeros to the end of the tag (its first few kilobytes are looked at).
      unsigned char rest[256];
      const uint64_t checkedEnd = std::min<uint64_t>(tagEnd, at + kPaddingChecked);
      for (uint64_t p = at; p < checkedEnd;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(sizeof rest, checkedEnd - p));
        if (read(p, rest, n) != n) return false;
        for (size_t i = 0; i < n; ++i)
          if (rest[i] != 0) return false;
        p += n;
      }
      break;
    }
    for (int i = 0; i < 4; ++i)
      if (!((f[i] >= 'A' && f[i] <= 'Z') || (f[i] >= '0' && f[i] <= '9'))) return false;
    uint32_t frameSize = 0;
    if (version == 4) {
      if (!SyncSafe(f + 4, frameSize)) return false;
    } else {
      frameSize = Be32(f + 4);
    }
    const uint64_t next = at + 10 + frameSize;
    if (next > tagEnd) return false;
    if (version == 4 && frameSize >= 0x80 && next + 1 <= tagEnd) {
      // Some writers put plain sizes into version 4 tags: a size that does not lead to a frame
      // or to padding is read otherwise by the media reader.
      unsigned char id = 0;
      if (read(next, &id, 1) != 1) return false;
      if (id != 0 && !((id >= 'A' && id <= 'Z') || (id >= '0' && id <= '9'))) return false;
    }
    const std::string id(reinterpret_cast<const char*>(f), 4);
    if (id[0] == 'T') {
      const int format = f[9];
      const bool transformed = version == 4 ? (format & 0x4F) != 0 : (format & 0xE0) != 0;
      if (transformed || frameSize > kMaxTextFrame) return false;
      data.resize(frameSize);
      if (frameSize > 0 && read(at + 10, data.data(), frameSize) != frameSize) return false;
      if (id == "TXXX") {
        // A user text's description becomes its name: one named like a field the program reads
        // could stand in for it.
        std::string description;
        if (!DecodeText(data.data(), data.size(), 3, description)) return false;
        for (const char* key : keys)
          if (SameName(description, key)) return false;
        walk.anyOther = true;
      } else {
        std::string text;
        if (!DecodeText(data.data(), data.size(), version, text)) return false;
        if (!text.empty()) {
          walk.anyText = true;
          for (size_t i = 0; i < std::size(ids); ++i)
            if (id == ids[i] && targets[i]->empty()) *targets[i] = text;
        }
      }
    } else {
      walk.anyOther = true;
    }
    at = next;
  }
  return true;
}

// Bytes at the end of a stored field, up to its first zero, without trailing blanks.
std::string V1Field(const unsigned char* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  while (len > 0 && p[len - 1] == ' ') --len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

struct Frame {
  int version = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  int bitrate = 0;  // bits per second
  int rate = 0;
  bool mono = false;
  uint32_t length = 0;
  int samples = 0;
};

// An MPEG audio layer III frame header; free-format and reserved values are not taken.
bool ParseFrame(const unsigned char* h, Frame& f) {
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0) return false;
  f.version = (h[1] >> 3) & 3;
  if (f.version == 1 || ((h[1] >> 1) & 3) != 1) return false;
  const int bitrateIndex = h[2] >> 4, rateIndex = (h[2] >> 2) & 3;
  if (bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3) return false;
  static const int kBitrates[2][15] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                       {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
  static const int kRates[3] = {44100, 48000, 32000};
  const bool mpeg1 = f.version == 3;
  f.bitrate = kBitrates[mpeg1 ? 1 : 0][bitrateIndex] * 1000;
  f.rate = kRates[rateIndex] >> (mpeg1 ? 0 : f.version == 2 ? 1 : 2);
  f.mono = (h[3] >> 6) == 3;
  f.samples = mpeg1 ? 1152 : 576;
  f.length = static_cast<uint32_t>((mpeg1 ? 144 : 72) * f.bitrate / f.rate + ((h[2] >> 1) & 1));
  return true;
}

bool SameStream(const Frame& a, const Frame& b) { return a.version == b.version && a.rate == b.rate; }

int64_t RoundedDiv(uint64_t num, uint64_t den) { return static_cast<int64_t>((num + den / 2) / den); }

// The length from the audio that starts at `start` and ends at `audioEnd` (before an ID3v1
// tag): a Xing (or Info) header's frame count, else, for a constant bit rate, the bytes from the
// first frame to the end of the file, as the media reader counts them. A frame count is trusted
// as the media reader trusts it: unless the header also counts the bytes and the file holds more
// than a sixteenth beyond them (songs joined end to end, of which it counts the first); those
// files are left to the media reader.
bool ReadDuration(const ReadAt& read, uint64_t size, uint64_t start, uint64_t audioEnd, int64_t& durationUs) {
  if (start >= audioEnd) return false;
  std::vector<unsigned char> w(static_cast<size_t>(std::min<uint64_t>(kAudioWindow, audioEnd - start)));
  if (w.size() < 4 || read(start, w.data(), w.size()) != w.size()) return false;
  Frame first;
  if (!ParseFrame(w.data(), first)) return false;
  if (w.size() >= 40 && std::memcmp(w.data() + 36, "VBRI", 4) == 0) return false;
  // The frames behind the first must follow on, of the same stream, up to the end of the window.
  std::vector<int> bitrates{first.bitrate};
  size_t at = first.length;
  while (bitrates.size() <= kFramesToCheck && at + 4 <= w.size()) {
    Frame g;
    if (!ParseFrame(w.data() + at, g) || !SameStream(first, g)) return false;
    bitrates.push_back(g.bitrate);
    at += g.length;
  }
  if (bitrates.size() < 3) return false;
  const size_t xingAt = first.version == 3 ? (first.mono ? 21 : 36) : (first.mono ? 13 : 21);
  if (xingAt + 12 <= w.size() &&
      (std::memcmp(w.data() + xingAt, "Xing", 4) == 0 || std::memcmp(w.data() + xingAt, "Info", 4) == 0)) {
    const uint32_t flags = Be32(w.data() + xingAt + 4);
    const uint32_t frames = Be32(w.data() + xingAt + 8);
    if (!(flags & 1) || frames == 0) return false;
    if (flags & 2) {
      if (xingAt + 16 > w.size()) return false;
      // The media reader counts the file from behind the first frame's 4-byte header.
      const uint64_t counted = Be32(w.data() + xingAt + 12);
      const uint64_t file = size > start + 4 ? size - start - 4 : 0;
      if (counted > 0 && file > counted && file - counted > counted / 16) return false;
    }
    durationUs = RoundedDiv(uint64_t{frames} * static_cast<uint64_t>(first.samples) * 1000000u,
                            static_cast<uint64_t>(first.rate));
    return true;
  }
  // Without a frame count the length comes from the bit rate, which every frame seen must share.
  for (int b : bitrates)
    if (b != first.bitrate) return false;
  durationUs = RoundedDiv((size - start) * 8 * 1000000u, static_cast<uint64_t>(first.bitrate));
  return true;
}

}  // namespace

bool Parse(const ReadAt& read, uint64_t size, Info& info) {
  info = Info();
  TagWalk walk;
  if (!ReadId3v2(read, size, info, walk)) return false;
  uint64_t audioEnd = size;

  if (size >= 128 + 32) {
    // APE tags and Lyrics3 blocks carry names of their own.
    unsigned char tail[160];
    if (read(size - 160, tail, 160) != 160) return false;
    if (std::memcmp(tail + 128, "APETAGEX", 8) == 0 || std::memcmp(tail, "APETAGEX", 8) == 0) return false;
    if (std::memcmp(tail + 32 - 9, "LYRICS200", 9) == 0 || std::memcmp(tail + 32 - 9, "LYRICSEND", 9) == 0)
      return false;
    const unsigned char* v1 = tail + 32;
    if (std::memcmp(v1, "TAG", 3) == 0) {
      audioEnd = size - 128;
      if (walk.present && !walk.anyText) {
        // Whether the ID3v1 tag counts then depends on what the other frames give.
        if (walk.anyOther) return false;
      }
      if (!walk.anyText) {
        info.title = V1Field(v1 + 3, 30);
        info.artist = V1Field(v1 + 33, 30);
        info.album = V1Field(v1 + 63, 30);
        if (v1[125] == 0 && v1[126] != 0) info.track = std::to_string(v1[126]);
      }
    }
  }
  return ReadDuration(read, size, walk.end, audioEnd, info.durationUs);
}

bool ReadFile(const std::string& path, Info& info) {
  const int fd = platform::fs::OpenRegularFile(path);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = false;
  if (::fstat(fd, &st) == 0) {
    auto readAt = [fd](uint64_t offset, void* buf, size_t n) {
      size_t got = 0;
      while (got < n) {
        const ssize_t r = ::pread(fd, static_cast<char*>(buf) + got, n - got, static_cast<off_t>(offset + got));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<size_t>(r);
      }
      return got;
    };
    // The start of the file in one read: the tag and the first frames are mostly in it, and the
    // whole of a small file.
    std::vector<unsigned char> head(kHeadBytes);
    head.resize(readAt(0, head.data(), head.size()));
    ReadAt read = [&](uint64_t offset, void* buf, size_t n) {
      if (offset + n <= head.size()) {
        std::memcpy(buf, head.data() + offset, n);
        return n;
      }
      return readAt(offset, buf, n);
    };
    ok = Parse(read, static_cast<uint64_t>(st.st_size), info);
  }
  ::close(fd);
  return ok;
}

}  // namespace mp3header
