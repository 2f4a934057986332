#pragma once

#include "shell/UiServices.h"

namespace fuzz {

// Screens for the readers that may ask or tell: every box is answered with its default and
// forgotten, so millions of runs keep nothing. Installed by the first call.
void InstallSilentUi();

}  // namespace fuzz
