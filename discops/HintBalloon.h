#pragma once

#include <string>

#include "shell/UiServices.h"

// The balloon tip that the disc screens give as a hint or a result: at the control concerned,
// 5 seconds, the exclamation icon unless another is given.
void ShowHintBalloon(const std::string& title, const std::string& text, WindowRef anchor, int anchorCode = 0,
                     int iconId = IDI_EXCLAMATION);
