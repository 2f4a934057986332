#pragma once

#include <string>

#include "shell/UiServices.h"

// The balloon tip that the screens give as a hint or a result: at the control concerned, 5 seconds,
// the exclamation icon unless another is given. `url` makes the text a link to it.
void ShowHintBalloon(const std::string& title, const std::string& text, WindowRef anchor, int anchorCode = 0,
                     int iconId = IDI_EXCLAMATION, unsigned options = 0x0808, const std::string& url = "");
