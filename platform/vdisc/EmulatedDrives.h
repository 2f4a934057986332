#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform::vdisc {

// The environment variable that replaces the real drives with emulated ones.
inline constexpr const char* kEmulatedDrivesVariable = "MELODANE_EMULATED_DRIVES";

// The virtual disc folders of MELODANE_EMULATED_DRIVES in their order, or nothing when the variable
// is unset (then the real drives are used). Empty entries of the list are skipped, so a set but
// empty variable means emulation with no drive at all.
std::optional<std::vector<std::string>> EmulatedDriveFolders();

// What an emulated drive reports of itself.
inline constexpr const char* kEmulatedVendor = "MELODANE";
inline constexpr const char* kEmulatedProduct = "EMULATED CD-RW";
inline constexpr const char* kEmulatedRevision = "1.0";
inline constexpr int kEmulatedMinSpeed = 4;
inline constexpr int kEmulatedMaxSpeed = 48;

}  // namespace platform::vdisc
