/*
 * Decodes the fixed 256-byte header of this song family and splits a chunk container's body into
 * its audio and CD+G parts. ParseHeader reads texts, kind and counts from fixed offsets, and the
 * two ReadHeader overloads feed it from a path or from a stream. For a chunk container,
 * BoundedCounts caps the header's counts at the size of the body. ChunkPlan and SplitChunks then
 * walk that body in alternating pieces of at most kChunkBytes, CD+G before audio.
 */
#include "platform/kma/KmaFile.h"

#include "platform/text/TextCodec.h"

#include <algorithm>
#include <cstring>

namespace kma {

namespace {

std::string Field(const uint8_t* bytes, size_t offset, size_t size, Texts texts) {
  const char* p = reinterpret_cast<const char*>(bytes + offset);
  // strnlen stops at the first NUL or at size, whichever comes first, so a field that fills all
  // its bytes is never read past its end.
  const std::string field(p, strnlen(p, size));
  return texts == Texts::KeepUtf8 ? textcodec::ToUtf8(field) : textcodec::Cp1252ToUtf8(field);
}

}  // namespace

uint32_t ParseCount(const uint8_t* field, size_t size) {
  size_t i = 0;
  while (i < size && field[i] == ' ') ++i;
  uint64_t value = 0;
  // Digits accumulate in 64 bits and stop at the first non-digit: "  1234ab" gives 1234, and an
  // all-blank field gives 0.
  for (; i < size && field[i] >= '0' && field[i] <= '9'; ++i) value = value * 10 + (field[i] - '0');
  // Eight digits cannot pass 32 bits; the clamp keeps it so if the field grows.
  return static_cast<uint32_t>(std::min<uint64_t>(value, 0xFFFFFFFFu));
}

Header ParseHeader(const uint8_t* bytes, Texts texts) {
  Header h;
  h.artist = Field(bytes, 28, 64, texts);
  h.title = Field(bytes, 92, 64, texts);
  h.duration = Field(bytes, 156, 9, texts);
  h.kind = KindOf(bytes);
  h.kindByte = bytes[169];
  h.marked = bytes[165] == 0x40;
  h.colonAt158 = bytes[158] == ':';
  h.audioCount = ParseCount(bytes + 240, 8);
  h.cdgCount = ParseCount(bytes + 248, 8);
  return h;
}

std::optional<Header> ReadHeader(FILE* in, Texts texts) {
  uint8_t bytes[kHeaderBytes];
  // A short read yields nothing, though the stream has still moved past whatever bytes were read.
  if (!in || std::fread(bytes, 1, sizeof bytes, in) != sizeof bytes) return std::nullopt;
  return ParseHeader(bytes, texts);
}

std::optional<Header> ReadHeader(const std::string& path, Texts texts) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::optional<Header> h = ReadHeader(f, texts);
  std::fclose(f);
  return h;
}

int KindOf(const uint8_t* bytes) {
  const int kind = bytes[169];
  // The kind byte counts only when the marker 0x40 stands at 165 and the byte lies in 3..7. A
  // marked header with kind byte 2 is therefore a chunk container.
  return bytes[165] == 0x40 && kind >= kHdCdg && kind <= kHdAud ? kind : kChunkContainer;
}

const char* TypeCodeOf(int kind) {
  switch (kind) {
    case kHdCdg: return "HDCDG";
    case kHdBin: return "HDBIN";
    case kHdMp3g: return "HDMP3G";
    case kHdZip: return "HDZIP";
    case kHdAud: return "HDAUD";
    default: return "CDCDG";
  }
}

Counts BoundedCounts(const Header& header, uint64_t fileBytes) {
  // A 100-byte file gives a body of 0, so both counts become 0.
  const uint64_t body = fileBytes > kHeaderBytes ? fileBytes - kHeaderBytes : 0;
  Counts c;
  c.audio = static_cast<uint32_t>(std::min<uint64_t>(header.audioCount, body));
  c.cdg = static_cast<uint32_t>(std::min<uint64_t>(header.cdgCount, body));
  return c;
}

std::vector<Chunk> ChunkPlan(uint32_t audioCount, uint32_t cdgCount) {
  std::vector<Chunk> plan;
  // With counts cdg 40000 and audio 10000, the plan is cdg 31824, audio 10000, then cdg 8176. With
  // both counts 0, the plan is empty.
  do {
    if (cdgCount > 0) {
      const uint32_t n = std::min(cdgCount, kChunkBytes);
      plan.push_back({true, n});
      cdgCount -= n;
    }
    if (audioCount > 0) {
      const uint32_t n = std::min(audioCount, kChunkBytes);
      plan.push_back({false, n});
      audioCount -= n;
    }
  } while (audioCount > 0 || cdgCount > 0);
  return plan;
}

bool SplitChunks(FILE* in, FILE* audioOut, uint32_t audioCount, uint32_t cdgCount, uint8_t* cdg) {
  std::vector<uint8_t> piece(kChunkBytes);
  uint32_t cdgDone = 0;
  bool cdgOpen = cdgCount > 0, audioOpen = audioCount > 0;
  uint32_t audioLeft = audioCount;
  while (cdgOpen || audioOpen) {
    if (cdgOpen) {
      const uint32_t n = std::min(cdgCount - cdgDone, kChunkBytes);
      const size_t got = std::fread(cdg + cdgDone, 1, n, in);
      cdgDone += static_cast<uint32_t>(got);
      // A zero-byte read closes the CD+G side so a short file cannot loop for ever, while the
      // audio side keeps going.
      if (got == 0 || cdgDone == cdgCount) cdgOpen = false;
    }
    if (audioOpen) {
      const uint32_t n = std::min(audioLeft, kChunkBytes);
      const size_t got = std::fread(piece.data(), 1, n, in);
      // Only a failed write returns false. A short read simply closes the audio side.
      if (got > 0 && std::fwrite(piece.data(), 1, got, audioOut) != got) return false;
      audioLeft -= static_cast<uint32_t>(got);
      if (got == 0 || audioLeft == 0) audioOpen = false;
    }
  }
  return true;
}

}  // namespace kma
