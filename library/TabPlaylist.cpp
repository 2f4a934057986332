#include "library/TabPlaylist.h"

#include <QPainter>

#include "shell/ListFont.h"
#include "shell/SettingsStore.h"

namespace {
CTabPlaylist* g_mainView = nullptr;

QColor FromColorRef(COLORREF c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
}  // namespace

CTabPlaylist* GetMainView() { return g_mainView; }

CTabPlaylist::CTabPlaylist(QWidget* parent) : QWidget(parent) {
  g_mainView = this;
  setObjectName("MainView");
  connect(this, &QObject::destroyed, [] { g_mainView = nullptr; });
}

void CTabPlaylist::OnInitialUpdate() {
  ApplyColors();
  ApplyListFonts();
  ApplyToolTips();
}

void CTabPlaylist::ApplyColors() { update(); }

void CTabPlaylist::ApplyListFonts() {
  ListFontSetting f = ReadListFont();
  QFont font(QString::fromStdString(f.name));
  int dpi = logicalDpiY() > 0 ? logicalDpiY() : 96;
  font.setPixelSize(-LogFontHeightFor(f.size, dpi));
  font.setWeight(static_cast<QFont::Weight>(f.weight));
  font.setItalic(f.italic);
  setFont(font);
}

void CTabPlaylist::ApplyToolTips() {
  setAttribute(Qt::WA_AlwaysShowToolTips, GetSettings()->GetShowToolTips() != 0);
}

void CTabPlaylist::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), FromColorRef(GetSettings()->GetBackgroundColor()));
}
