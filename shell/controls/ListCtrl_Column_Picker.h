#pragma once

#include <QMenu>
#include <vector>

#include "shell/controls/ListCtrlRules.h"
#include "shell/controls/ZavListCtrl.h"

// A list whose columns can be hidden and shown again from a menu on its header. Hidden columns
// have width 0, stand in front of the others and cannot be widened; a double click on a divider
// sizes that column to its contents, Ctrl and keypad plus sizes them all.
class CListCtrl_Column_Picker : public CZavListCtrl {
  Q_OBJECT
 public:
  explicit CListCtrl_Column_Picker(QWidget* parent = nullptr, int id = 0);

  void SetFirstPickable(int index) {
    if (index >= 0) firstPickable_ = index;
  }
  int FirstPickable() const { return firstPickable_; }
  bool ShowColumn(int column, bool show);
  bool IsColumnVisible(int column) const;
  // Sizes a column (-1: every column) to its contents, and to its heading too with useHeader.
  void AutoSizeColumn(int column, bool useHeader);

  int InsertColumn(int index, const std::string& heading, int format, int width,
                   int subitem = -1) override;
  bool DeleteColumn(int index) override;
  bool SetColumnWidth(int column, int width) override;

  // The header menu: one checkable entry per pickable column, its data the column index.
  std::unique_ptr<QMenu> BuildPickerMenu();
  // The menu's answer: a null action (dismissed) hides nothing.
  void OnPickerCommand(QAction* chosen);
  // Opens the menu at a global position and acts on the choice.
  void RunPickerMenu(const QPoint& globalPos);

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  std::vector<int> DisplayOrder() const;
  void ApplyOrder(const std::vector<int>& order);

  std::vector<listctrl::ColumnState> states_;
  int firstPickable_ = 0;
  bool applying_ = false;
};
