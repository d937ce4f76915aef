// postinstall: run once by the installer with the registry key (written with
// "/") under which it recorded the installation directory.
#include <ucrt.h>

#include "../common/install.h"
#include "patch_stub.h"

int wmain(int argc, WCHAR** argv) {
  // An empty argument names no key either.
  if (argc < 2 || !*argv[1]) {
    zelvo::launchers::ShowFailure(u"Zelvo installation failed",
                                  u"post-installation executable was called without required argument",
                                  zelvo::launchers::MessageSuffix::kReport);
    return -1;
  }
  return zelvo::launchers::PatchDebugStub(argv[1]);
}
