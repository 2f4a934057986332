/*
 * Reads and writes the list font in the profile's Font section, and converts its stored size to
 * and from a pixel height at a given resolution.
 */
#include "shell/ListFont.h"

#include <cstdlib>

#include "platform/registry/Registry.h"

using platform::reg::GetProfileInt;
using platform::reg::GetProfileString;

ListFontSetting ReadListFont() {
  ListFontSetting f;
  f.name = GetProfileString("Font", "FontName", f.name);
  f.size = GetProfileInt("Font", "FontSize", f.size);
  f.weight = GetProfileInt("Font", "FontWeight", f.weight);
  // Any non-zero value reads as italic.
  f.italic = GetProfileInt("Font", "FontItalic", 0) != 0;
  return f;
}

void WriteListFont(const ListFontSetting& f) {
  platform::reg::WriteBatch batch;
  // A settings write that fails is told once by the settings-file notice.
  (void)platform::reg::WriteProfileString("Font", "FontName", f.name);
  (void)platform::reg::WriteProfileInt("Font", "FontSize", f.size);
  (void)platform::reg::WriteProfileInt("Font", "FontWeight", f.weight);
  (void)platform::reg::WriteProfileInt("Font", "FontItalic", f.italic ? 1 : 0);
}

// The product is taken in 64 bits, so a * b cannot overflow. The remainder decides the rounding: 7
// * 3 / 2 gives 11 and -21 / 2 gives -11. A zero divisor gives -1.
int MulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long num = static_cast<long long>(a) * b;
  long long q = num / c;
  long long r = num % c;
  if (2 * std::llabs(r) >= std::llabs(static_cast<long long>(c))) q += ((num < 0) != (c < 0)) ? -1 : 1;
  return static_cast<int>(q);
}

// The stored -12 at 96 dpi gives -MulDiv(12, 96, 72) = -16.
int LogFontHeightFor(int profileSize, int dpi) { return -MulDiv(-profileSize, dpi, 72); }

int ProfileSizeFor(int logFontHeight, int dpi) { return -MulDiv(-logFontHeight, 72, dpi); }
