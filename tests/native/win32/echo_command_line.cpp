// Test helper, a program on the layer: writes its argument count and then the
// command line it was given (UTF-8) to standard output.
#include <cstdio>
#include <string>

#include "internal.h"

int wmain(int argc, WCHAR** /*argv*/) {
  const std::string line = zelvo::win32::Utf8FromWide(GetCommandLineW());
  std::printf("%d\n%s", argc, line.c_str());
  return 0;
}
