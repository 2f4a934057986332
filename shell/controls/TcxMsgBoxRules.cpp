/*
 * Pure rules of the message box, worked on plain sizes without widgets: SearchTextSize picks the
 * text width from probes, ButtonSize turns caption extents into one button size, and ComputeLayout
 * places the icon, text, check box and buttons from those pixel sizes, converting every metric
 * from dialog units with ToPixels. FindLinks marks the address words, and ContextMenuState decides
 * the menu entries from the selection and those links.
 */
#include "shell/controls/TcxMsgBoxRules.h"

#include <algorithm>
#include <cctype>

namespace tcxmsgbox {

Size SearchTextSize(int maxWidth, const std::function<Size(int)>& probe) {
  // The first probe, at half of maxWidth, sets the reference height. A taller result means the
  // width is too narrow, so the search moves right; otherwise it moves left. For maxWidth 400 it
  // probes 200, then 99 if 200 kept the reference height.
  int low = 0, high = maxWidth, reference = 0;
  bool first = true;
  Size size;
  do {
    int mid = (low + high) / 2;
    size = probe(mid);
    if (first) {
      reference = size.height;
      first = false;
    }
    if (size.height > reference) low = mid + 1;
    else high = mid - 1;
  } while (low < high);
  return size;
}

Size ButtonSize(const Metrics& m, int ux, int uy, const std::vector<Size>& extents) {
  Size s{m.minButtonWidth, 0};
  // The minimum width is a dialog-unit value like every other metric.
  s.width = ToPixels(m.minButtonWidth, ux);
  // All buttons share the widest and the tallest caption.
  for (const Size& e : extents) {
    s.width = std::max(s.width, e.width);
    s.height = std::max(s.height, e.height);
  }
  s.width += 2 * ToPixels(m.buttonMarginX, ux);
  s.height += 2 * ToPixels(m.buttonMarginY, uy);
  return s;
}

Layout ComputeLayout(const Metrics& m, int ux, int uy, Size text, Size icon, Size button, int n,
                     bool showCheckBox, Size checkBox) {
  auto X = [&](int v) { return ToPixels(v, ux); };
  auto Y = [&](int v) { return ToPixels(v, uy); };
  Layout l;
  bool hasIcon = icon.width > 0 && icon.height > 0;
  int textIndent = hasIcon ? X(m.iconTextGap) + icon.width : 0;
  int textLeft = X(m.leftMargin) + textIndent;
  // n buttons take n-1 gaps; with no buttons the row has no width.
  int buttonsWidth = n * button.width + std::max(0, n - 1) * X(m.buttonGap);
  int W = std::max(text.width + textIndent, buttonsWidth) + X(m.leftMargin) + X(m.rightMargin);
  int H = std::max(text.height, icon.height) + Y(m.textButtonGap) + Y(m.topMargin) + Y(m.bottomMargin) +
          button.height;
  if (showCheckBox) H += Y(m.checkBoxGap) + checkBox.height;
  l.client = {W, H};
  if (hasIcon) l.icon = {X(m.leftMargin), Y(m.topMargin), icon.width, icon.height};
  // The measured width gains two pixels, and the text is centred between the icon's right edge and
  // the right margin.
  int textWidth = text.width + 2;
  l.text = {(textLeft + W - X(m.rightMargin) - textWidth) / 2, Y(m.topMargin), textWidth, text.height};
  int y = H - Y(m.bottomMargin) - button.height;
  int x = (W - buttonsWidth) / 2;
  for (int i = 0; i < n; ++i) {
    l.buttons.push_back({x, y, button.width, button.height});
    x += button.width + X(m.buttonGap);
  }
  // The gap above the buttons is the two metrics 7 and 4 taken as pixels.
  if (showCheckBox) l.checkBox = {X(m.leftMargin), y - checkBox.height - 11, checkBox.width, checkBox.height};
  return l;
}

bool LooksLikeUrl(const std::string& word) {
  std::string w;
  for (char c : word) w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const char* kSchemes[] = {"http://", "https://", "ftp://", "mailto:", "file://", "news:"};
  for (const char* s : kSchemes) {
    std::string p(s);
    if (w.size() > p.size() && w.compare(0, p.size(), p) == 0) return true;
  }
  return false;
}

std::vector<Link> FindLinks(const std::string& message) {
  std::vector<Link> links;
  const int n = static_cast<int>(message.size());
  int i = 0;
  auto blank = [&](int k) { return std::isspace(static_cast<unsigned char>(message[static_cast<size_t>(k)])) != 0; };
  while (i < n) {
    while (i < n && blank(i)) ++i;
    if (i >= n - 1) break;  // the next word would start at or after the last character
    int start = i;
    while (i < n && !blank(i)) ++i;
    std::string word = message.substr(static_cast<size_t>(start), static_cast<size_t>(i - start));
    if (word.size() > 7 && LooksLikeUrl(word)) links.push_back({start, i - 1});
  }
  return links;
}

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

MenuState ContextMenuState(const std::string& selection, int charUnderCursor, const std::vector<Link>& links) {
  MenuState st;
  // With no selection, only a link under the cursor enables Launch, and that link's index is
  // reported; elsewhere only Select All stays on.
  if (selection.empty()) {
    for (size_t k = 0; k < links.size(); ++k)
      if (charUnderCursor >= links[k].first && charUnderCursor <= links[k].last) {
        st.launch = true;
        st.linkUnderMenu = static_cast<int>(k);
      }
    return st;
  }
  st.copy = true;
  // A selection enables Copy, and also Launch when the trimmed selection looks like an address; no
  // link index is reported.
  st.launch = LooksLikeUrl(Trim(selection));
  return st;
}

}  // namespace tcxmsgbox
