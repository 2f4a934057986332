#pragma once

#include <string>

// The list font of profile section "Font", as the Set Font command and the lists use it.
struct ListFontSetting {
  std::string name = "Arial Rounded MT";
  int size = -12;  // a negative point size
  int weight = 700;
  bool italic = false;
};

ListFontSetting ReadListFont();
void WriteListFont(const ListFontSetting& font);

// Win32 MulDiv: a * b / c rounded half away from zero.
int MulDiv(int a, int b, int c);
// The font height in pixels (negative: character height) for the stored size at a resolution.
int LogFontHeightFor(int profileSize, int dpi);
int ProfileSizeFor(int logFontHeight, int dpi);
