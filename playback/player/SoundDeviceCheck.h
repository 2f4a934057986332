#pragma once

#include <string>

// Whether a song can be heard: the sound device opens. Asked when a song could not be started,
// so that every kind of song says the same when it is the device that is missing.
namespace sounddevice {

// The words for a device that cannot be opened, and why.
std::string NotOpenedText(const std::string& deviceName, const std::string& why);

// Empty when the output of this sound card (0: the default device) opens now; else
// NotOpenedText for it.
std::string Problem(int cardNumber);

}  // namespace sounddevice
