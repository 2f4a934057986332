// bare_window: the least a Qt 6 Widgets program does to put a window up, the yardstick that
// startup_bench holds the program against.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Bare");
  window.resize(765, 460);
  window.show();
  return app.exec();
}
