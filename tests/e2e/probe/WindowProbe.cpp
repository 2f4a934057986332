// Loaded into the built program by the end-to-end tests (LD_PRELOAD), this answers what a screen
// reader would: which windows are open, where each control is, what it says and whether it can be
// used. It never acts on the program: the tests press keys and buttons through the X server.
//
// It listens on the Unix socket named by MELODANE_WINDOW_PROBE. A request is one line:
//   tree     every visible window and control, the items of lists, the sections of list headings
//            and the entries of menus, then a line "end"
// Each record is one line of tab-separated fields (tabs, newlines and backslashes in texts are
// written as \t, \n and \\):
//   W id parent classes objectName flags x y w h text extra tip
//   I view row column x y w h flags text
//   H header section x y w h flags text
//   A menu index x y w h flags text
//   P x y cursor widget
// Coordinates are global. classes: the class names from the widget's own to QWidget, joined by
// ','. flags: v visible, e enabled, c checked, f focus, a active window, m modal, F full screen,
// s selected, i has an icon, h hidden, S separator, M submenu, V visible in its view.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QSocketNotifier>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

QString Escaped(QString s) {
  s.replace('\\', "\\\\");
  s.replace('\t', "\\t");
  s.replace('\n', "\\n");
  s.replace('\r', "\\r");
  return s;
}

QString Id(const void* p) { return QString::number(reinterpret_cast<quintptr>(p), 16); }

QString Classes(const QObject* o) {
  QStringList names;
  for (const QMetaObject* m = o->metaObject(); m; m = m->superClass()) {
    names << m->className();
    if (qstrcmp(m->className(), "QWidget") == 0) break;
  }
  return names.join(',');
}

QString Rect(const QRect& r) {
  return QString("%1\t%2\t%3\t%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

QRect GlobalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

QString TextOf(const QWidget* w) {
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  if (auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
  if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
  if (auto* t = qobject_cast<const QTextEdit*>(w)) return t->toPlainText();
  if (auto* p = qobject_cast<const QPlainTextEdit*>(w)) return p->toPlainText();
  if (w->isWindow()) return w->windowTitle();
  return {};
}

// What a pointer over it tells, or what it says to a screen reader besides its text (a balloon's
// words).
QString TipOf(const QWidget* w) { return w->toolTip().isEmpty() ? w->accessibleDescription() : w->toolTip(); }

QString ExtraOf(const QWidget* w) {
  if (auto* s = qobject_cast<const QAbstractSlider*>(w))
    return QString("%1 %2 %3").arg(s->value()).arg(s->minimum()).arg(s->maximum());
  if (auto* p = qobject_cast<const QProgressBar*>(w))
    return QString("%1 %2 %3").arg(p->value()).arg(p->minimum()).arg(p->maximum());
  if (auto* c = qobject_cast<const QComboBox*>(w)) {
    QStringList items;
    for (int i = 0; i < c->count(); ++i) items << c->itemText(i);
    return items.join('|');
  }
  if (w->isWindow() && w->windowHandle()) return QString::number(w->winId());
  return {};
}

QString FlagsOf(const QWidget* w) {
  QString f;
  if (w->isVisible()) f += 'v';
  if (w->isEnabled()) f += 'e';
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
    // A button family of the program's own shows its checked state pushed in.
    if (b->isChecked() || b->property("pushed").toBool()) f += 'c';
    if (!b->icon().isNull()) f += 'i';
  }
  if (w->hasFocus()) f += 'f';
  if (w->isWindow()) {
    if (w->isActiveWindow()) f += 'a';
    if (w->isModal()) f += 'm';
    if (w->windowState() & Qt::WindowFullScreen) f += 'F';
  }
  return f;
}

// What the cell shows: a model that paints a text of its own names it for screen readers.
QString Shown(const QAbstractItemModel* model, const QModelIndex& index) {
  const QVariant accessible = model->data(index, Qt::AccessibleTextRole);
  return accessible.isValid() ? accessible.toString() : model->data(index, Qt::DisplayRole).toString();
}

void Items(QAbstractItemView* view, QStringList& out) {
  QAbstractItemModel* model = view->model();
  if (!model) return;
  const QRect viewport = view->viewport()->rect();
  const int rows = std::min(model->rowCount(), 5000);
  const int columns = model->columnCount();
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      const QModelIndex index = model->index(r, c);
      const QRect local = view->visualRect(index);
      QString flags;
      if ((view->selectionModel() && view->selectionModel()->isSelected(index)) ||
          model->data(index, Qt::AccessibleDescriptionRole).toString() == "selected")
        flags += 's';
      if (local.isValid() && viewport.intersects(local)) flags += 'V';
      const QRect global(view->viewport()->mapToGlobal(local.topLeft()), local.size());
      out << QString("I\t%1\t%2\t%3\t%4\t%5\t%6")
                 .arg(Id(view)).arg(r).arg(c).arg(Rect(global)).arg(flags)
                 .arg(Escaped(Shown(model, index)));
    }
  }
}

void Sections(QHeaderView* header, QStringList& out) {
  QAbstractItemModel* model = header->model();
  if (!model) return;
  for (int s = 0; s < header->count(); ++s) {
    const int x = header->sectionViewportPosition(s);
    const QRect local(header->orientation() == Qt::Horizontal ? QPoint(x, 0) : QPoint(0, x),
                      header->orientation() == Qt::Horizontal ? QSize(header->sectionSize(s), header->height())
                                                              : QSize(header->width(), header->sectionSize(s)));
    const QRect global(header->viewport()->mapToGlobal(local.topLeft()), local.size());
    out << QString("H\t%1\t%2\t%3\t%4\t%5")
               .arg(Id(header)).arg(s).arg(Rect(global)).arg(header->isSectionHidden(s) ? "h" : "")
               .arg(Escaped(model->headerData(s, header->orientation(), Qt::DisplayRole).toString()));
  }
}

void Actions(QWidget* w, QStringList& out) {
  auto* bar = qobject_cast<QMenuBar*>(w);
  auto* menu = qobject_cast<QMenu*>(w);
  if (!bar && !menu) return;
  const QList<QAction*> actions = w->actions();
  for (int i = 0; i < actions.size(); ++i) {
    QAction* a = actions[i];
    const QRect local = bar ? bar->actionGeometry(a) : menu->actionGeometry(a);
    const QRect global(w->mapToGlobal(local.topLeft()), local.size());
    QString flags;
    if (a->isVisible()) flags += 'v';
    if (a->isEnabled()) flags += 'e';
    if (a->isChecked()) flags += 'c';
    if (a->isSeparator()) flags += 'S';
    if (a->menu()) flags += 'M';
    out << QString("A\t%1\t%2\t%3\t%4\t%5").arg(Id(w)).arg(i).arg(Rect(global)).arg(flags).arg(Escaped(a->text()));
  }
}

void Dump(QWidget* w, const QWidget* parent, QStringList& out) {
  if (!w->isVisible()) return;
  out << QString("W\t%1\t%2\t%3\t%4\t%5\t%6\t%7\t%8\t%9")
             .arg(Id(w), parent ? Id(parent) : QString("0"), Classes(w), w->objectName(), FlagsOf(w),
                  Rect(GlobalRect(w)), Escaped(TextOf(w)), Escaped(ExtraOf(w)), Escaped(TipOf(w)));
  if (auto* header = qobject_cast<QHeaderView*>(w)) Sections(header, out);
  else if (auto* view = qobject_cast<QAbstractItemView*>(w)) Items(view, out);
  Actions(w, out);
  for (QObject* child : w->children())
    if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->isWindow()) Dump(cw, w, out);
}

QByteArray Tree() {
  QStringList out;
  for (QWidget* top : QApplication::topLevelWidgets()) Dump(top, nullptr, out);
  const QPoint pos = QCursor::pos();
  QWidget* under = QApplication::widgetAt(pos);
  int shape = -1;
  if (const QCursor* override = QGuiApplication::overrideCursor()) shape = override->shape();
  else if (under) shape = under->cursor().shape();
  out << QString("P\t%1\t%2\t%3\t%4").arg(pos.x()).arg(pos.y()).arg(shape).arg(under ? Id(under) : QString("0"));
  out << "end";
  return (out.join('\n') + '\n').toUtf8();
}

// One client at a time is all the tests need: a request is answered whole before the next is read.
void Answer(int client) {
  QByteArray request;
  char c;
  while (read(client, &c, 1) == 1 && c != '\n') request += c;
  const QByteArray reply = request.trimmed() == "tree" ? Tree() : QByteArray("error unknown request\nend\n");
  for (qsizetype sent = 0; sent < reply.size();) {
    const ssize_t n = write(client, reply.constData() + sent, static_cast<size_t>(reply.size() - sent));
    if (n <= 0) break;
    sent += n;
  }
  close(client);
}

void Serve(const QString& path) {
  const QByteArray where = path.toLocal8Bit();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (static_cast<size_t>(where.size()) >= sizeof addr.sun_path) return;
  std::memcpy(addr.sun_path, where.constData(), static_cast<size_t>(where.size()));
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  unlink(where.constData());
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
    qWarning("window probe: cannot listen on %s", where.constData());
    return;
  }
  // The UI thread answers between the program's own events, so what it tells is the window as
  // it stands between two of them.
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, qApp);
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd] {
    const int client = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (client >= 0) Answer(client);
  });
}

void Start() {
  const char* path = std::getenv("MELODANE_WINDOW_PROBE");
  if (!path || !*path) return;
  const QString where = QString::fromLocal8Bit(path);
  // Programs the program starts (a browser, a sibling program) get neither the probe nor its socket.
  unsetenv("MELODANE_WINDOW_PROBE");
  unsetenv("LD_PRELOAD");
  // Only once the application object is whole.
  QTimer::singleShot(0, qApp, [where] {
    if (qobject_cast<QApplication*>(qApp)) Serve(where);
  });
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(Start)
