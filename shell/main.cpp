#include "shell/SingleInstanceGuard.h"
#include "shell/Startup.h"
#include "shell/TrellingApp.h"

int main(int argc, char** argv) {
  // Built before the application object, as the program's first static object is.
  static CSingleInstanceGuard guard(startup::kInstanceMutexName);
  CTrellingApp app(argc, argv, guard);
  return app.Run();
}
