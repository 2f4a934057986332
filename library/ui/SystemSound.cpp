/*
 * Plays a desktop event sound for a kind, and counts each request along with the last kind asked
 * for. The shutdown of the sound thread is registered once, on the first call.
 */
#include "library/ui/SystemSound.h"

#include <QApplication>
#include <atomic>

#include "platform/audio/EventSounds.h"

namespace {
std::atomic<int> g_lastSound{-1};
std::atomic<int> g_soundCount{0};

void EndSoundThread() { platform::audio::eventsounds::Shutdown(); }
}  // namespace

const char* SystemSoundEvent(int kind) {
  // Kind 0 is a warning, 2 is completion, and any other kind is the bell.
  switch (kind) {
    case 0: return "dialog-warning";
    case 2: return "complete";
    default: return "bell";
  }
}

void PlaySystemSound(int kind) {
  g_lastSound = kind;
  ++g_soundCount;
  // The sound thread ends with the application object, before anything it could call is gone.
  static const bool ending = [] {
    qAddPostRoutine(&EndSoundThread);
    return true;
  }();
  (void)ending;
  // The callback queues QApplication::beep on the application object's thread, and does nothing
  // once no application object exists.
  platform::audio::eventsounds::Play(SystemSoundEvent(kind), [] {
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, [] { QApplication::beep(); }, Qt::QueuedConnection);
  });
}

int LastSystemSound() { return g_lastSound; }
int SystemSoundCount() { return g_soundCount; }
