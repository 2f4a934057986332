#pragma once

#include <string>
#include <vector>

#include "shell/controls/ListCtrlFont.h"

// A font list with a tooltip on each column heading. The owner sets the tip texts before it
// inserts the columns.
class CZavListCtrl : public CListCtrlFont {
  Q_OBJECT
 public:
  explicit CZavListCtrl(QWidget* parent = nullptr, int id = 0) : CListCtrlFont(parent, id) {}

  // One text per column; the caller keeps the array alive.
  void SetTipTexts(const std::vector<std::string>* tips) { tipTexts_ = tips; }
  void SetTipsOn(bool on) { tipsOn_ = on; }
  bool TipsOn() const { return tipsOn_; }
  int InsertColumn(int index, const std::string& heading, int format, int width,
                   int subitem = -1) override;
  QVariant HeaderToolTip(int column) const override;

 private:
  const std::vector<std::string>* tipTexts_ = nullptr;
  std::vector<std::string> tools_;  // the tool registered for each header item
  bool tipsOn_ = true;
};
