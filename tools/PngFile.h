#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes an 8-bit RGB PNG (rgb holds width * height * 3 bytes, rows top to bottom). False when the
// file could not be written, with the errno value in *error (0 when the picture itself was
// refused); the file at path is then left as it was.
[[nodiscard]] bool WriteRgbPng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb,
                 int* error = nullptr);
