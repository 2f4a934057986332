/*
 * Writes small song files for tests: an MP3 converted from a generated two-tone WAV, a file of one
 * repeated byte, a zero-filled KMA-style header with text at fixed offsets, and an ASF-style
 * header holding two little-endian 64-bit values. The MP3 helper returns its path or an empty
 * string; the others return whether WriteFileAtomically succeeded.
 */
#include "tests/library/LibraryFixtures.h"

#include <cstring>
#include <vector>

#include "platform/fs/Fs.h"
#include "tests/fixtures/AudioFixtures.h"

namespace libfixtures {

std::string MakeMp3(const std::string& path, double seconds, const std::string& title, const std::string& artist) {
  // The source WAV sits beside the target and is removed after conversion, whether or not
  // conversion succeeded.
  const std::string wav = path + ".src.wav";
  if (!fixtures::WriteWav(wav, fixtures::Tone(seconds, 44100, 2, {440.0, 660.0}), 44100, 2)) return {};
  fixtures::Tags tags;
  tags.title = title;
  tags.artist = artist;
  bool ok = fixtures::MakeMp3(wav, path, tags);
  std::remove(wav.c_str());
  return ok ? path : std::string();
}

bool MakeFile(const std::string& path, size_t bytes, char fill) {
  return platform::fs::WriteFileAtomically(path, std::string(bytes, fill), 0644);
}

bool MakeKma(const std::string& path, const std::string& artist, const std::string& title,
             const std::string& duration, int kind, size_t extra) {
  // The zero fill pads each field: artist at 28, title at 92, duration at 156. Longer text is cut
  // to 64, 64 and 9 bytes.
  std::string h(256 + extra, '\0');
  std::memcpy(&h[28], artist.data(), std::min<size_t>(artist.size(), 64));
  std::memcpy(&h[92], title.data(), std::min<size_t>(title.size(), 64));
  std::memcpy(&h[156], duration.data(), std::min<size_t>(duration.size(), 9));
  // A kind of 0 or below leaves bytes 165 and 169 zero.
  if (kind > 0) {
    h[165] = 0x40;
    h[169] = static_cast<char>(kind);
  }
  return platform::fs::WriteFileAtomically(path, h, 0644);
}

bool MakeAsfHeader(const std::string& path, uint64_t playDuration, uint64_t prerollMs, size_t total) {
  static const unsigned char kHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                            0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
  static const unsigned char kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                                    0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
  std::string d(total, '\0');
  std::memcpy(&d[0], kHeader, 16);
  // The second identifier starts at 30, and the two values sit 64 and 80 bytes past it, so total
  // must be at least 118.
  const size_t at = 30;
  std::memcpy(&d[at], kFileProperties, 16);
  // Least significant byte first, so 0x0102 is written as 02 then 01.
  for (int i = 0; i < 8; ++i) {
    d[at + 64 + static_cast<size_t>(i)] = static_cast<char>((playDuration >> (8 * i)) & 0xFF);
    d[at + 80 + static_cast<size_t>(i)] = static_cast<char>((prerollMs >> (8 * i)) & 0xFF);
  }
  return platform::fs::WriteFileAtomically(path, d, 0644);
}

}  // namespace libfixtures
