/*
 * Builds and runs a modal message box. Callers set the message, buttons, icon and optional check
 * box, then DoModal creates the widgets once and runs exec, which returns the id of the button
 * that closed it. Build measures the text with an off-screen document, passes the sizes to the
 * layout helpers and places each widget from the result. Links found in the message are
 * underlined, and a context menu on the text offers select all, copy and launching the link under
 * the pointer. A cancelId_ of -1 blocks closing by Escape, Ctrl+Pause or the close box.
 */
#include "shell/controls/TcxMsgBox.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cmath>

#include "platform/shell/Shell.h"
#include "resources/Images.h"
#include "resources/resource.h"
#include "shell/UiServices.h"

using namespace tcxmsgbox;

// The parent is kept for choosing the screen and centring the box on it.
CTcxMsgBox::CTcxMsgBox(QWidget* parent) : QDialog(parent), parentWindow_(parent) {
  title_ = QApplication::applicationName().isEmpty() ? "Melodane" : QApplication::applicationName().toStdString();
  QFont f("MS Sans Serif");
  f.setPointSize(8);
  setFont(f);
}

// Buttons are laid out in the order they are added. A later default or cancel button replaces the
// id of an earlier one.
void CTcxMsgBox::AddButton(int id, bool isDefault, bool isCancel, const std::string& caption) {
  buttons_.push_back({id, caption});
  if (isDefault) defaultId_ = id;
  if (isCancel) cancelId_ = id;
}

void CTcxMsgBox::SetIcon(int iconId) {
  icon_ = StockIcon(iconId);
  int s = QApplication::style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
  // Without an icon the size is zero, so the layout reserves no space for it.
  iconSize_ = icon_.isNull() ? QSize(0, 0) : QSize(s, s);
}

void CTcxMsgBox::SetCheckBoxText(const std::string& text) {
  checkBoxText_ = text;
  showCheckBox_ = true;
}

// Returns null before Build has run or for an unknown id.
QPushButton* CTcxMsgBox::Button(int id) const {
  for (auto& [b, bid] : buttonWidgets_)
    if (bid == id) return b;
  return nullptr;
}

int CTcxMsgBox::DoModal() {
  // With no buttons, a single OK serves as both default and cancel.
  if (buttons_.empty()) AddButton(IDOK, true, true, "OK");
  Build();
  return exec();
}

void CTcxMsgBox::Build() {
  setWindowTitle(QString::fromStdString(title_));
  // Dialog units of this font: a quarter of the average character width across, an eighth of
  // the character height down.
  QFontMetrics fm(font());
  const QString sample = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  // The sample holds 52 letters, so dividing by 26 gives twice the average width, and +1 then /2
  // rounds it. A 312 px sample gives (12+1)/2 = 6, and unitsX_ becomes 1500: the dialog unit times
  // 1000.
  int baseX = (fm.horizontalAdvance(sample) / 26 + 1) / 2;
  int baseY = fm.height();
  unitsX_ = baseX * 1000 / 4;
  unitsY_ = baseY * 1000 / 8;

  textControl_ = new QTextEdit(this);
  textControl_->setReadOnly(true);
  textControl_->setFrameShape(QFrame::NoFrame);
  textControl_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  textControl_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  textControl_->setContextMenuPolicy(Qt::NoContextMenu);
  // The filter replaces the text control's own context menu with the one built in
  // BuildContextMenu.
  textControl_->viewport()->installEventFilter(this);
  QPalette pal = textControl_->palette();
  // The read-only text takes the dialog's button colour as its base so it does not show as an
  // input box.
  pal.setColor(QPalette::Base, palette().color(QPalette::Button));
  textControl_->setPalette(pal);
  textControl_->setFont(font());
  textControl_->setPlainText(QString::fromStdString(message_));
  textControl_->document()->setDocumentMargin(0);

  // The narrowest width that keeps the text at the height it has at half the screen width.
  QScreen* screen = parentWindow_ && parentWindow_->screen() ? parentWindow_->screen() : QGuiApplication::primaryScreen();
  int screenWidth = screen ? screen->geometry().width() : 1024;
  QTextDocument probe;
  probe.setDefaultFont(font());
  probe.setDocumentMargin(0);
  probe.setPlainText(QString::fromStdString(message_));
  // Each candidate width reflows the probe document and reports the resulting height, rounded up.
  Size text = SearchTextSize(screenWidth, [&](int w) {
    probe.setTextWidth(w);
    return Size{w, static_cast<int>(std::ceil(probe.size().height()))};
  });

  links_ = FindLinks(message_);
  for (const Link& l : links_) {
    QTextCursor c(textControl_->document());
    // Link bounds are byte offsets into the UTF-8 message, while cursor positions count QString
    // characters, so each prefix is converted and measured. last is inclusive, hence the +1.
    c.setPosition(QString::fromStdString(message_.substr(0, static_cast<size_t>(l.first))).size());
    c.setPosition(QString::fromStdString(message_.substr(0, static_cast<size_t>(l.last) + 1)).size(),
                  QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setForeground(QColor(0, 0, 255));
    f.setFontUnderline(true);
    c.mergeCharFormat(f);
  }

  if (!icon_.isNull()) {
    iconControl_ = new QLabel(this);
    iconControl_->setPixmap(icon_.pixmap(iconSize_));
    iconControl_->setEnabled(false);
  }

  std::vector<Size> extents;
  for (const BTNDATA& b : buttons_) {
    QSize e = fm.size(Qt::TextSingleLine, QString::fromStdString(b.caption));
    extents.push_back({e.width(), e.height()});
  }
  // One size is worked out from every caption's extent and used for all buttons.
  Size button = ButtonSize(metrics_, unitsX_, unitsY_, extents);
  for (const BTNDATA& b : buttons_) {
    auto* w = new QPushButton(QString::fromStdString(b.caption), this);
    w->setAutoDefault(false);
    w->setFocusPolicy(Qt::StrongFocus);
    int id = b.id;
    // done(id) makes exec return this button's id.
    connect(w, &QPushButton::clicked, this, [this, id] { done(id); });
    buttonWidgets_.push_back({w, b.id});
  }

  Size checkSize;
  if (showCheckBox_) {
    checkBox_ = new QCheckBox(QString::fromStdString(checkBoxText_), this);
    checkBox_->setObjectName(QString::number(IDC_MSGBOX_CHECK));
    checkBox_->setChecked(checkBoxState_ != 0);
    connect(checkBox_, &QCheckBox::toggled, this, [this](bool on) { checkBoxState_ = on ? 1 : 0; });
    QSize e = fm.size(Qt::TextSingleLine, QString::fromStdString(checkBoxText_));
    // 50 px is added beyond the caption text for the box itself.
    checkSize = {e.width() + 50, std::max(e.height(), checkBox_->sizeHint().height())};
  }

  // l.buttons is indexed in the same order as buttonWidgets_.
  Layout l = ComputeLayout(metrics_, unitsX_, unitsY_, text, {iconSize_.width(), iconSize_.height()}, button,
                           static_cast<int>(buttons_.size()), showCheckBox_, checkSize);
  setFixedSize(l.client.width, l.client.height);
  if (iconControl_) iconControl_->setGeometry(l.icon.x, l.icon.y, l.icon.width, l.icon.height);
  textControl_->setGeometry(l.text.x, l.text.y, l.text.width, l.text.height);
  for (size_t i = 0; i < buttonWidgets_.size(); ++i) {
    const Rect& r = l.buttons[i];
    buttonWidgets_[i].first->setGeometry(r.x, r.y, r.width, r.height);
  }
  if (checkBox_) checkBox_->setGeometry(l.checkBox.x, l.checkBox.y, l.checkBox.width, l.checkBox.height);

  Qt::WindowFlags flags = Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint;
  // The close box and system menu appear only when a cancel id exists, matching closeEvent.
  if (cancelId_ != -1) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  setWindowFlags(flags);
  if (parentWindow_) {
    QRect owner = parentWindow_->frameGeometry();
    move(owner.center() - QPoint(width() / 2, height() / 2));
  }
  // Must run after the buttons exist. Giving the default button focus makes it the target of
  // Enter.
  if (QPushButton* d = Button(defaultId_)) {
    d->setDefault(true);
    d->setFocus();
  }
}

std::unique_ptr<QMenu> CTcxMsgBox::BuildContextMenu(const QPoint& textPos) {
  std::string selection = textControl_->textCursor().selectedText().toStdString();
  int pos = textControl_->cursorForPosition(textPos).position();
  // Character positions of the text control are characters; links are bytes of the message.
  int bytePos = static_cast<int>(QString::fromStdString(message_).left(pos).toStdString().size());
  MenuState st = ContextMenuState(selection, bytePos, links_);
  linkUnderMenu_ = st.linkUnderMenu;
  auto menu = std::make_unique<QMenu>(this);
  QAction* all = menu->addAction("Select All\tCtrl+A");
  all->setData(ID_MSGBOX_SELECT_ALL);
  QAction* copy = menu->addAction("Copy\tCtrl+C");
  copy->setData(ID_MSGBOX_COPY);
  copy->setEnabled(st.copy);
  QAction* launch = menu->addAction("Launch URL");
  launch->setData(ID_MSGBOX_LAUNCH_URL);
  launch->setEnabled(st.launch);
  connect(all, &QAction::triggered, this, [this] { textControl_->selectAll(); });
  connect(copy, &QAction::triggered, this, [this] {
    QApplication::clipboard()->setText(textControl_->textCursor().selectedText());
  });
  connect(launch, &QAction::triggered, this, [this] { LaunchUrl(); });
  return menu;
}

void CTcxMsgBox::LaunchUrl() {
  // A link under the menu is selected first, so its text is what gets opened. Otherwise the user's
  // current selection is opened.
  if (linkUnderMenu_ >= 0 && linkUnderMenu_ < static_cast<int>(links_.size())) {
    const Link& l = links_[static_cast<size_t>(linkUnderMenu_)];
    QTextCursor c(textControl_->document());
    c.setPosition(QString::fromStdString(message_.substr(0, static_cast<size_t>(l.first))).size());
    c.setPosition(QString::fromStdString(message_.substr(0, static_cast<size_t>(l.last) + 1)).size(),
                  QTextCursor::KeepAnchor);
    textControl_->setTextCursor(c);
  }
  // Only web and mail addresses are handed to the browser.
  platform::shell::OpenUrl(Trim(textControl_->textCursor().selectedText().toStdString()));
}

// Only context-menu events on the text viewport are taken. Everything else goes to QDialog.
bool CTcxMsgBox::eventFilter(QObject* watched, QEvent* e) {
  if (textControl_ && watched == textControl_->viewport() && e->type() == QEvent::ContextMenu) {
    auto* c = static_cast<QContextMenuEvent*>(e);
    std::unique_ptr<QMenu> menu = BuildContextMenu(c->pos());
    menu->exec(c->globalPos());
    return true;
  }
  return QDialog::eventFilter(watched, e);
}

void CTcxMsgBox::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // Enter closes with the focused button's id, which also becomes the default. Otherwise it
      // uses the default id.
      QWidget* f = focusWidget();
      for (auto& [b, id] : buttonWidgets_)
        if (b == f) defaultId_ = id;
      done(defaultId_);
      e->accept();
      return;
    }
    case Qt::Key_Escape:
    case Qt::Key_Cancel:
      // With no cancel id, Escape is still swallowed and the box stays open.
      if (cancelId_ != -1) done(cancelId_);
      e->accept();
      return;
    case Qt::Key_Pause:
      if (e->modifiers() & Qt::ControlModifier) {
        if (cancelId_ != -1) done(cancelId_);
        e->accept();
        return;
      }
      break;
    default: break;
  }
  QDialog::keyPressEvent(e);
}

void CTcxMsgBox::closeEvent(QCloseEvent* e) {
  // Without a cancel id the close request is refused.
  if (cancelId_ == -1) {
    e->ignore();
    return;
  }
  e->accept();
  done(cancelId_);
}
