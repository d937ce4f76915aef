// The runtime's start-up for a windowed program: it calls wWinMain with the
// command line after the program name. __argc and __wargv are set as well.
#include "internal.h"
#include "ucrt.h"

int main() {
  zelvo::win32::StartRuntime();
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  ExitProcess(static_cast<UINT>(wWinMain(instance, nullptr, zelvo::win32::CommandLineTail(), SW_SHOWDEFAULT)));
}
