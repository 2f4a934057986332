/*
 * Fills a balloon request from its arguments with fixed options and a 5000 ms timeout, then shows
 * it.
 */
#include "discops/HintBalloon.h"

void ShowHintBalloon(const std::string& title, const std::string& text, WindowRef anchor, int anchorCode,
                     int iconId) {
  BalloonRequest b;
  b.title = title;
  b.text = text;
  b.anchor = anchor;
  b.anchorCode = anchorCode;
  b.iconId = iconId;
  b.options = 0x0808;
  b.timeoutMs = 5000;
  GetUiServices().ShowBalloon(b);
}
