// ide-launcher: the windowed build, quiet, exiting with the run's result.
#include <windows.h>

#include "ide_launcher.h"

INT WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, INT) { return zelvo::launchers::IdeLauncherMain(); }
