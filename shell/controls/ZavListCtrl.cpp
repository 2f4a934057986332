/*
 * Keeps one tip text per header column in tools_, in step with the column positions, and answers
 * the header's tooltip requests from it.
 */
#include "shell/controls/ZavListCtrl.h"

int CZavListCtrl::InsertColumn(int index, const std::string& heading, int format, int width,
                               int subitem) {
  int at = CListCtrlFont::InsertColumn(index, heading, format, width, subitem);
  std::string tip;
  // The tip is looked up by the requested index but stored at the position the base class
  // returned.
  if (tipTexts_ && index >= 0 && index < static_cast<int>(tipTexts_->size()))
    tip = (*tipTexts_)[static_cast<size_t>(index)];
  if (static_cast<int>(tools_.size()) < at) tools_.resize(static_cast<size_t>(at));
  tools_.insert(tools_.begin() + at, tip);
  return at;
}

QVariant CZavListCtrl::HeaderToolTip(int column) const {
  if (!tipsOn_ || column < 0 || column >= static_cast<int>(tools_.size())) return {};
  const std::string& t = tools_[static_cast<size_t>(column)];
  if (t.empty()) return {};
  return QString::fromStdString(t);
}
