/*
 * Fills a balloon request with a fixed 5-second timeout and hands it to the UI services to show.
 */
#include "shell/HintBalloon.h"

void ShowHintBalloon(const std::string& title, const std::string& text, WindowRef anchor, int anchorCode,
                     int iconId, unsigned options, const std::string& url) {
  BalloonRequest b;
  b.title = title;
  b.text = text;
  b.anchor = anchor;
  b.anchorCode = anchorCode;
  b.iconId = iconId;
  b.options = options;
  b.url = url;
  b.timeoutMs = 5000;
  GetUiServices().ShowBalloon(b);
}
