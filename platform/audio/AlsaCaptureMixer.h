#pragma once

#include <memory>
#include <string>

#include "platform/audio/CaptureMixer.h"

// The capture mixer over ALSA, inside the media module; the program reaches it through
// CaptureMixer.h.
namespace platform::audio {

std::string FindAlsaCard(const std::string& deviceName);
std::unique_ptr<CaptureMixer> OpenAlsaCaptureMixer(const std::string& deviceName);

}  // namespace platform::audio
