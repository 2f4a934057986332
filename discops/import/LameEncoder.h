#pragma once

#include <functional>
#include <string>

namespace platform {
class Dll;
}

// The encoder library's entry points, bound by name; null when the library lacks them.
// True when every required one is there.
bool BindLameFunctions(const platform::Dll& module);
// Forgets every binding (the library is about to go, or a test starts again).
void UnbindLameFunctions();
bool LameBound();

// Opens the system's encoder library by its soname (never from the current folder) and binds
// it; the library stays loaded for the process. False when it is missing or incomplete.
bool LoadLameLibrary();

// Percent 0-100; false stops the encoding.
using Mp3Progress = std::function<bool(int percent)>;

// Encodes a RIFF/WAVE file (8 or 16 bits, mono or stereo) or a headerless 16-bit stereo 44100 Hz
// PCM file to an MP3 stream at 44100 Hz with the ID3 title and artist. True only when the whole
// input was encoded. *writeError gets the errno of a failed creation or write of the MP3 file.
bool EncodeWavToMp3(const char* sourcePath, const char* mp3Path, int bitRate, const Mp3Progress& progress,
                    const char* title, const char* artist, int* writeError = nullptr);

// The tag text of a UTF-8 string: Latin-1, '?' for characters outside it.
std::string ToLatin1(const std::string& utf8);
