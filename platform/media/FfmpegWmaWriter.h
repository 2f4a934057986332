#pragma once

#include <memory>
#include <string>

#include "platform/media/WmaWriter.h"

// The WMA encoder over FFmpeg, inside the media module; the program reaches it through WmaWriter.h.
namespace platform::media {

std::unique_ptr<WmaWriter> NewFfmpegWmaWriter(const std::string& path, int kbitPerSecond, std::string* error);

}  // namespace platform::media
