#pragma once

// The row model that a CSuperList shows. The list keeps no rows of its own: it asks the model for
// the row count, each row's flag word and each cell's text whenever it paints.
//
// Flag word: bits 0-3 the row colour scheme, bits 4-19 the status flags of the "Status" column,
// bit 0x2000 the check mark of the "Sel" column.
class TrellingCList {
 public:
  virtual ~TrellingCList() = default;
  virtual int GetRowFlags(int row) { (void)row; return 0; }
  virtual void UncheckAll() {}
  // Kept so the operations stay in the order the models were written against; no model uses it.
  virtual void Reserved() {}
  virtual void CheckRow(int row) { (void)row; }
  virtual void UncheckRow(int row) { (void)row; }
  // Null for no text. The text stays valid until the row changes.
  virtual const char* GetText(int row, int field) { (void)row; (void)field; return nullptr; }
  virtual void SetText(int row, int field, const char* text) { (void)row; (void)field; (void)text; }
  virtual int GetCount() { return 0; }
};

// What a model asks of the list that shows it: CSuperList implements it. Models are plain C++, so
// they reach the control only through this.
class SuperListView {
 public:
  virtual ~SuperListView() = default;
  virtual void SetSource(TrellingCList* source) = 0;
  // A negative row refreshes the item count and the whole list; otherwise redraws that row.
  virtual void Refresh(int row) = 0;
  virtual void RedrawCell(int row, int column) = 0;
  virtual int GetCurrentRow() const = 0;
  virtual void SetCurrentRow(int row) = 0;
  // Scrolls the row fully into view.
  virtual void EnsureVisible(int row) = 0;
  // The first selected row at or after fromRow, -1 when there is none.
  virtual int NextSelectedRow(int fromRow) const = 0;
};
