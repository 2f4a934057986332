#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTextEdit>
#include <string>
#include <vector>

#include "shell/controls/TcxMsgBoxRules.h"

// The program's own modal message box: buttons with any captions and ids, an optional check box,
// a stock icon, and a message whose web addresses are links the user can open from its context
// menu. It sizes itself to the narrowest width that keeps the text no taller than at half the
// screen width.
class CTcxMsgBox : public QDialog {
  Q_OBJECT
 public:
  explicit CTcxMsgBox(QWidget* parent = nullptr);

  void SetMessage(const std::string& text) { message_ = text; }
  void SetTitle(const std::string& text) { title_ = text; }
  void AddButton(int id, bool isDefault, bool isCancel, const std::string& caption);
  void SetIcon(int iconId);
  void SetCheckBoxText(const std::string& text);
  void SetCheckBoxState(int state) { checkBoxState_ = state; }
  int DoModal();
  int GetCheckBoxState() const { return checkBoxState_; }

  // For the owner's tests and the context menu.
  QTextEdit* TextControl() const { return textControl_; }
  QPushButton* Button(int id) const;
  QCheckBox* CheckBox() const { return checkBox_; }
  const std::vector<tcxmsgbox::Link>& Links() const { return links_; }
  // Builds the context menu for a position in the text control, with its entries enabled as
  // the selection and the link under the cursor allow.
  std::unique_ptr<QMenu> BuildContextMenu(const QPoint& textPos);
  void LaunchUrl();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  struct BTNDATA {
    int id;
    std::string caption;
  };
  void Build();

  QWidget* parentWindow_;
  tcxmsgbox::Metrics metrics_;
  int unitsX_ = 0, unitsY_ = 0;
  int defaultId_ = -1, cancelId_ = -1;
  QLabel* iconControl_ = nullptr;
  QTextEdit* textControl_ = nullptr;
  std::vector<BTNDATA> buttons_;
  std::vector<std::pair<QPushButton*, int>> buttonWidgets_;
  int linkUnderMenu_ = -1;
  std::vector<tcxmsgbox::Link> links_;
  QIcon icon_;
  QSize iconSize_;
  std::string message_, title_;
  QCheckBox* checkBox_ = nullptr;
  bool showCheckBox_ = false;
  std::string checkBoxText_;
  int checkBoxState_ = 0;
};
