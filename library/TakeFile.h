#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// The WAV files of recording: the take "song.wav" and the mixed songs saved from it. A 44-byte
// header of 44100 Hz 16-bit stereo PCM, written with 30-second placeholder sizes and patched
// with the real ones when the file is complete.
namespace takefile {

constexpr uint32_t kHeaderBytes = 44;
constexpr uint32_t kPlaceholderFrames = 1323000;
constexpr uint32_t kPlaceholderData = kPlaceholderFrames * 4;

// The header with placeholder sizes.
std::array<uint8_t, kHeaderBytes> HeaderBytes();
// The name of the header field at a byte offset ("chunkID", ..., "subChunk2Size").
const char* HeaderFieldAt(size_t offset);
// Writes the header at the file's start in one write. When it cannot be written, the first field
// that did not reach the file is reported once, as "Failed writing <field> to <fileLabel>" with
// the reason, through the message box. True when the whole header was written.
[[nodiscard]] bool WriteHeader(int fd, const char* fileLabel);
// Writes data + 36 at offset 4 and data at offset 40. False when either write failed.
[[nodiscard]] bool PatchSizes(int fd, uint64_t dataBytes);

// One captured buffer made ready for the take, in place: scaled by the microphone level (a
// percentage; below 100 it scales, -1 for none), multiplied by the boost (when 1.0 or more),
// clamped to 16 bits, and negated when `invert` (-32768 stays -32768). Returns the largest
// sample before inversion, from 0 (only positive excursions count).
int ProcessCaptured(int16_t* samples, size_t count, int levelPercent, float boost, bool invert);

// Two signed samples mixed without distortion: a + b less their product / 32768 when both have
// the same sign (added back for two negatives), plain a + b otherwise; clamped to 16 bits.
int16_t MixSample(int16_t a, int16_t b);

// Reads the 44100 Hz 16-bit stereo format of a WAV file's header; false (with the reason) for
// another format or a file that cannot be read.
bool CheckCdFormat(const std::string& path, std::string* reason);

}  // namespace takefile
