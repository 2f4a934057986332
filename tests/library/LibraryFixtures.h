#pragma once

#include <string>

// Song files for the library tests, made at test time.
namespace libfixtures {

// An MP3 of a tone through lame, with tags.
std::string MakeMp3(const std::string& path, double seconds, const std::string& title, const std::string& artist);
// A file of `bytes` bytes of a repeating pattern.
bool MakeFile(const std::string& path, size_t bytes, char fill = 'x');
// A 256-byte KMA-family header (followed by `extra` bytes): artist, title and "mm:ss"; the
// marker 0x40 and the kind when kind > 0.
bool MakeKma(const std::string& path, const std::string& artist, const std::string& title,
             const std::string& duration, int kind, size_t extra = 0);
// A file that starts like an ASF header with a File Properties object: play duration (100 ns)
// and preroll (ms), padded to `total` bytes.
bool MakeAsfHeader(const std::string& path, uint64_t playDuration100ns, uint64_t prerollMs, size_t total = 4000);

}  // namespace libfixtures
