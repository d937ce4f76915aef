// The runtime's start-up for a console program: it splits the command line
// and calls the program's wmain.
#include "internal.h"
#include "ucrt.h"

int main() {
  zelvo::win32::StartRuntime();
  ExitProcess(static_cast<UINT>(wmain(__argc, __wargv)));
}
