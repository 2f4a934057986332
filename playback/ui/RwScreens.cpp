/*
 * Returns a device enumerator whose lambda, on each call, lists one device per Qt screen with its
 * name and model, its global rectangle and its depth. Called off the UI thread, it lists none.
 */
#include "playback/ui/RwScreens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QThread>

#include "playback/cdg/RwRenderer.h"

MRwRenderer::DeviceEnumerator ScreenDevices() {
  return [] {
    std::vector<RwDeviceInfo> devices;
    // QScreen lives on the UI thread; a renderer built elsewhere has no device.
    if (!qApp || QThread::currentThread() != qApp->thread()) return devices;
    for (QScreen* screen : QGuiApplication::screens()) {
      const QRect g = screen->geometry();
      QString description = screen->name();
      if (!screen->model().isEmpty()) description += QStringLiteral(" ") + screen->model();
      // The rectangle is stored as edges: a 1920 x 1080 screen at (1920, 0) gives left 1920, top
      // 0, right 3840, bottom 1080.
      devices.push_back({description.toStdString(),
                         RwRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()},
                         screen->depth()});
    }
    return devices;
  };
}
