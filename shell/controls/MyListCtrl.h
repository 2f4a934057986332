#pragma once

#include <QComboBox>
#include <string>

#include "shell/controls/DragDropListCtrl.h"

// The song-folder list: rows black on white with a check-box column, a radio column (the row's
// item data holds its state) and a column edited through a drop-down list.
class CMyListCtrl : public CDragDropListCtrl {
  Q_OBJECT
 public:
  static constexpr int kCheckChanged = 40;

  explicit CMyListCtrl(QWidget* parent = nullptr, int id = 0);

  bool SetComboColumn(int column, const std::string& items);
  bool SetRadioColumn(int column, int row);
  void EndComboEdit();
  bool IsComboActive() const { return comboActive_; }
  int ComboColumn() const { return comboColumn_; }
  int RadioColumn() const { return radioColumn_; }
  QComboBox* ComboBox() const { return comboBox_; }

  void PaintCell(QPainter& p, const QRect& cell, const QRect& rowRect, int row, int column) override;

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  QComboBox* comboBox_ = nullptr;
  int comboColumn_ = -1;
  int comboRow_ = -1;
  bool comboActive_ = false;
  int radioColumn_ = -1;
};
