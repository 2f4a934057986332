#pragma once

#include <QCursor>
#include <QTimer>
#include <memory>

#include "shell/controls/ListCtrlEdit.h"
#include "shell/controls/SuperListLogic.h"
#include "shell/controls/TrellingCList.h"
#include "shell/controls/ZavListCtrl.h"

// The command a CSuperList sends its owner (signal Command, code 0) when a row is dropped on
// another row: the owner reads GetCurrentRow (the dragged row) and GetDropRow and moves the row.
constexpr int PlayListDropCommand = 32774;

// The owner-data list that shows a TrellingCList: rows coloured by their flags, a "Status" cell
// drawn as a coloured word, a "Sel" check box, in-place editing with Tab, Enter and Esc, its own
// selection rule and drag-and-drop reordering. What it decides lives in superlist::SuperListLogic.
class CSuperList : public CZavListCtrl, public SuperListView, private superlist::Host {
  Q_OBJECT
 public:
  explicit CSuperList(QWidget* parent = nullptr);
  ~CSuperList() override;

  void Setup(const superlist::CSuperListColumns& columns);

  void SetSource(TrellingCList* source) override;
  void Refresh(int row) override;
  void RedrawCell(int row, int column) override;
  int GetCurrentRow() const override { return logic_.GetCurrentRow(); }
  void SetCurrentRow(int row) override;
  void EnsureVisible(int row) override { EnsureRowVisible(row); }
  int NextSelectedRow(int fromRow) const override { return logic_.NextSelectedRow(fromRow); }

  int GetDropRow() const { return logic_.GetDropRow(); }
  void SelectRow(int row);
  void SelectWithKeys(int row, bool select);
  // Selects or unselects one row and leaves the others as they are.
  void SetRowSelection(int row, bool selected);
  void BeginEdit(int column) { logic_.BeginEdit(column); }
  void EndEdit(bool cancel) { logic_.EndEdit(cancel); }
  bool IsEditing() const { return logic_.IsEditing(); }
  void LoadListFont(bool remeasure);

  const superlist::SuperListLogic& Logic() const { return logic_; }
  CListCtrlEdit& Editor() { return *editor_; }
  QColor GridColour() const { return QColor(212, 208, 200); }

  int GetItemCount() const override { return logic_.ItemCount(); }
  bool IsRowSelected(int row) const override { return logic_.IsSelected(row); }
  std::string CellTextForView(int row, int column) const override { return logic_.CellText(row, column); }
  std::string CellTextShown(int row, int column) const override;
  void PaintCell(QPainter& p, const QRect& cell, const QRect& rowRect, int row, int column) override;

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

 private:
  // superlist::Host
  void RedrawRow(int row) override { CListCtrl::RedrawRow(row); }
  void ItemCountChanged(int count) override;
  void ShowEditor(int row, int column, const std::string& text) override;
  std::string EditorText() const override;
  void HideEditor() override;
  void FocusList() override;
  void SendDropCommand() override;
  void BeginDragFeedback() override;
  void EndDragFeedback() override;
  void StartScrollTimer() override;
  void StopScrollTimer() override;
  void ScrollOneLine(bool down) override;
  void RowSelectionChanged(int) override { emit SelectionChanged(); }

  bool KeyToLogic(int qtKey, Qt::KeyboardModifiers mods, bool* handledKey);
  int PageRows() const;

  superlist::SuperListLogic logic_;
  CListCtrlEdit* editor_;
  QTimer scrollTimer_;
  QCursor savedCursor_;
};
