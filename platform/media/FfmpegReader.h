#pragma once

#include <memory>

#include "platform/media/ReaderEngine.h"

// The decoder over FFmpeg, inside the media module; the program reaches it through Reader.h.
namespace platform::media {

std::unique_ptr<ReaderEngine> NewFfmpegReader();

}  // namespace platform::media
