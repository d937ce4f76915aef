// ide-launcher-console: the console build, with its traces always on; it
// exits with 0 whatever the run gave.
#include <ucrt.h>

#include "ide_launcher.h"

int wmain(int, WCHAR**) {
  zelvo::launchers::g_verbose = 1;
  zelvo::launchers::IdeLauncherMain();
  return 0;
}
