#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <cstdint>
#include <string>
#include <vector>

class CListCtrl;

// The adapter between a list control and Qt's view: every count, text and heading is asked of
// the control (and through it, for owner-data lists, of their model) when the view wants it.
class ListCtrlModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit ListCtrlModel(CListCtrl& list);
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void Reset() { beginResetModel(); endResetModel(); }
  void ColumnsInserted(int first) { beginInsertColumns({}, first, first); endInsertColumns(); }
  void ColumnsRemoved(int first) { beginRemoveColumns({}, first, first); endRemoveColumns(); }

 private:
  CListCtrl& list_;
};

// Paints each cell through the control, so every control of the family draws its own rows.
class ListCtrlDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  explicit ListCtrlDelegate(CListCtrl& list);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  CListCtrl& list_;
};

// The report-view list control the family builds on: columns, rows with texts, check state,
// item data and selection, white-on-dark-blue selected rows and cell text inset by 8 pixels.
class CListCtrl : public QTreeView {
  Q_OBJECT
 public:
  explicit CListCtrl(QWidget* parent = nullptr, int id = 0);
  ~CListCtrl() override;

  int GetDlgCtrlID() const { return id_; }
  void SetDlgCtrlID(int id) { id_ = id; }

  // Columns. format is ignored beyond left alignment; subitem is the column index.
  virtual int InsertColumn(int index, const std::string& heading, int format, int width,
                           int subitem = -1);
  virtual bool DeleteColumn(int index);
  int GetColumnCount() const { return static_cast<int>(columns_.size()); }
  int GetColumnWidth(int column) const;
  virtual bool SetColumnWidth(int column, int width);
  std::string GetColumnHeading(int column) const;
  // Widens a column that shows to the room its heading needs in the header's font and style; a
  // narrower one is never made.
  void FitColumnToHeading(int column);
  // The left edge of a column within a row (the widths of the columns before it).
  int ColumnLeft(int column) const;
  // The column under x (viewport coordinates), -1 for none.
  int ColumnAtX(int x) const;
  // The row under y (viewport coordinates), -1 below the rows.
  int RowAtY(int y) const;
  // The row's rectangle in viewport coordinates across all columns.
  QRect RowRect(int row) const;
  QRect CellRect(int row, int column) const;

  // Rows (lists that hold their rows).
  int InsertItem(int row, const std::string& text);
  bool SetItemText(int row, int column, const std::string& text);
  std::string GetItemText(int row, int column) const;
  bool DeleteItem(int row);
  bool DeleteAllItems();
  // Replaces every row at once (texts by column; item data = the row's index): one refresh of
  // the view for any number of rows.
  void SetAllItems(std::vector<std::vector<std::string>> rows);
  virtual int GetItemCount() const;
  void SetCheckBoxes(bool on);
  bool HasCheckBoxes() const { return checkBoxes_; }
  bool GetCheck(int row) const;
  bool SetCheck(int row, bool checked);
  intptr_t GetItemData(int row) const;
  bool SetItemData(int row, intptr_t data);
  virtual bool IsRowSelected(int row) const;
  void SetRowSelected(int row, bool selected);
  std::vector<int> GetSelectedRows() const;
  int GetSelectionMark() const { return selectionMark_; }

  void SetTextColor(const QColor& c) { textColour_ = c; viewport()->update(); }
  void SetBkColor(const QColor& c);
  QColor GetTextColor() const { return textColour_; }
  QColor GetBkColor() const { return backColour_; }

  void RedrawRow(int row);
  void EnsureRowVisible(int row);

  // What the view shows; owner-data lists answer from their model.
  virtual std::string CellTextForView(int row, int column) const { return GetItemText(row, column); }
  // What a cell shows when it paints a text of its own (a status word); for screen readers.
  virtual std::string CellTextShown(int row, int column) const { return CellTextForView(row, column); }
  virtual QVariant HeaderToolTip(int column) const { (void)column; return {}; }
  virtual int RowHeightForView() const;
  // Paints one cell; rowRect spans the whole row.
  virtual void PaintCell(QPainter& p, const QRect& cell, const QRect& rowRect, int row, int column);

  ListCtrlModel& Model() { return *model_; }

 signals:
  // The WM_COMMAND the control sends its owner: (id, notification code).
  void Command(int id, int code);
  void ItemDoubleClicked(int row);
  void SelectionChanged();

 protected:
  struct Item {
    std::vector<std::string> texts;
    bool checked = false;
    bool selected = false;
    intptr_t data = 0;
  };
  struct Column {
    std::string heading;
    int width = 0;
  };

  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void RowsChanged();
  // A plain press on a row that is already selected keeps the other selected rows until the
  // button comes up without a drag, so that a multi-row selection can be dragged.
  int pendingSingleSelect_ = -1;
  // The default click rule of a list view: plain click selects one row, Ctrl toggles, Shift
  // selects the range from the selection mark.
  void ClickSelect(int row, Qt::KeyboardModifiers mods);
  // Draws a check box (13 x 13) or radio button (12 x 12) at r.
  static void DrawCheckBox(QPainter& p, const QRect& r, bool checked);
  static void DrawRadio(QPainter& p, const QRect& r, bool checked);
  void DrawCellText(QPainter& p, const QRect& cell, const std::string& text, int inset,
                    const QColor& fore, const QColor& back);

  std::vector<Item> items_;
  std::vector<Column> columns_;
  int selectionMark_ = -1;

 private:
  int id_ = 0;
  bool checkBoxes_ = false;
  QColor textColour_{0, 0, 0};
  QColor backColour_{255, 255, 255};
  ListCtrlModel* model_;
  ListCtrlDelegate* delegate_;
};
