#include "ide_launcher.h"

#include <hostbridge.h>
#include <ucrt.h>

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "../common/install.h"
#include "../common/text.h"

namespace zelvo::launchers {

int g_verbose = 0;

namespace {

constexpr const char16_t* kLicenseMarker = u"LICENSE.txt";
constexpr const char16_t* kBootstrapScript = u"bootstrap\\zelvo.py";
constexpr const char16_t* kRuntimeDir = u"bin\\__os__\\win32\\runtime-python3.12";
constexpr const char16_t* kPythonLibrary = u"Python312.dll";
constexpr const char16_t* kInstallKey = u"SOFTWARE\\TOLVANE\\ZELVOMIRA\\11\\INSTALL";
constexpr const char16_t* kCaption = u"Zelvo Mira could not start";

void Trace(const WCHAR* format, ...) {
  if (!g_verbose) return;
  va_list args;
  va_start(args, format);
  vfwprintf(stdout, format, args);
  va_end(args);
  fflush(stdout);  // before the interpreter writes to the same stream
}

void TraceFailure(const std::u16string& caption, const std::u16string& text) {
  Trace(u"Displaying MessageBox: %ls -- %ls", caption.c_str(), text.c_str());
}

void Fail(const std::u16string& reason) { ShowFailure(kCaption, reason, MessageSuffix::kReport); }

// The parent of the program's directory, when it holds both markers.
std::optional<std::u16string> HomeFromProgramPosition() {
  std::u16string path(4000, u'\0');
  const DWORD n = GetModuleFileNameW(nullptr, path.data(), 4000);
  if (n == 0 || n >= 4000) return std::nullopt;
  path.resize(n);
  int backslashes = 0;
  for (size_t i = path.size() - 1; i >= 1; --i) {
    if (path[i] == u'\\' && ++backslashes == 2) {
      std::u16string candidate = path.substr(0, i);
      if (IsExistingFile(JoinPath(candidate, kLicenseMarker)) && IsExistingFile(JoinPath(candidate, kBootstrapScript))) {
        return candidate;
      }
      break;
    }
  }
  return std::nullopt;
}

std::optional<std::u16string> FindInstallDir() {
  std::optional<std::u16string> home = HomeFromProgramPosition();
  if (!home) home = ReadInstalledHome(kInstallKey);
  if (!home) {
    Fail(FormatText(u"the %ls\\ZELVOHOME registry key could not be found.  You may have uninstalled this version "
                    u"while it was running.  Check the version and reinstall it if correct, or update your shortcuts.",
                    kInstallKey));
    return std::nullopt;
  }
  DropTrailingBackslash(*home);
  Trace(u"ZELVOHOME IS %ls\n", home->c_str());
  return home;
}

// Program name, the interpreter's options, the script and its options, then
// the user's arguments unchanged.
std::optional<std::vector<std::u16string>> BuildPythonArgv(const std::u16string& home, const std::u16string& script) {
  std::vector<std::u16string> argv;
  try {
    argv.reserve(static_cast<size_t>(__argc) + 5 + (g_verbose ? 1 : 0));
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!wide) {
      Fail(u"cannot parse the command line: CommandLineToArgvW returned NULL");
      return std::nullopt;
    }
    const std::unique_ptr<LPWSTR, decltype(&LocalFree)> release(wide, &LocalFree);
    if (count != __argc) {
      Fail(u"cannot parse the command line: wide arg count != argc");
      return std::nullopt;
    }
    argv = {wide[0], u"-OSEs", script, u"--utf8-args", u"--use-zelvohome", home};
    if (g_verbose) argv.push_back(u"--verbose");
    argv.insert(argv.end(), wide + 1, wide + count);
  } catch (const std::bad_alloc&) {
    Fail(u"cannot parse the command line: malloc failed");
    return std::nullopt;
  }
  Trace(u"__argc = %d\n", __argc);
  Trace(u"argc = %d\n", static_cast<int>(argv.size()));
  for (size_t k = 0; k < argv.size(); ++k) Trace(u"argv[%d] = %ls\n", static_cast<int>(k), argv[k].c_str());
  return argv;
}

HMODULE LoadPythonDll(const std::u16string& home) {
  const std::u16string path = JoinPath(home, std::u16string(kRuntimeDir) + u"\\" + kPythonLibrary);
  if (HMODULE library = LoadLibraryW(path.c_str())) return library;
  // The fallback takes the library by name from the system's search order,
  // but never from the current directory, where anyone may have left a file
  // of that name (a document folder the IDE was started in, say).
  SetDllDirectoryW(u"");
  if (HMODULE library = LoadLibraryW(kPythonLibrary)) return library;
  Fail(FormatText(u"cannot find %ls in either %ls\\%ls or in the PATH", kPythonLibrary, home.c_str(), kRuntimeDir));
  return nullptr;
}

// The interpreter's entries; its wide strings are the host's wchar_t.
using PyMainFn = int (*)(int, wchar_t**);
using PySetPythonHomeFn = void (*)(const wchar_t*);

// What the interpreter gets as wide text: on Windows the strings themselves;
// here host wide strings, with host separators in the elements that are
// paths (program, script, home), since the interpreter opens them itself.
std::vector<std::wstring> HostArgv(const std::vector<std::u16string>& argv) {
  std::vector<std::wstring> host;
  for (size_t k = 0; k < argv.size(); ++k) {
    const bool is_path = k == 0 || k == 2 || k == 5;
    host.push_back(is_path ? win32::HostWidePath(argv[k].c_str()) : win32::HostWideString(argv[k].c_str()));
  }
  return host;
}

int BindAndRun(HMODULE library, const std::u16string& home, const std::vector<std::u16string>& argv) {
  // The four flags are only required to be there: their absence means a
  // library of another make than the launcher was built for.
  static constexpr const char* kExports[] = {"Py_IgnoreEnvironmentFlag", "Py_OptimizeFlag", "Py_NoSiteFlag",
                                             "Py_NoUserSiteDirectory", "Py_Main", "Py_SetPythonHome"};
  FARPROC found[std::size(kExports)];
  for (size_t k = 0; k < std::size(kExports); ++k) {
    found[k] = GetProcAddress(library, kExports[k]);
    if (!found[k]) {
      Fail(FormatText(u"cannot find %hs in Python312.dll", kExports[k]));
      return -1;
    }
  }
  const auto py_main = reinterpret_cast<PyMainFn>(found[4]);
  const auto py_set_python_home = reinterpret_cast<PySetPythonHomeFn>(found[5]);

  // The interpreter keeps the home for the life of the process.
  static std::u16string python_home;
  static std::wstring host_python_home;
  python_home = JoinPath(home, kRuntimeDir);
  host_python_home = win32::HostWidePath(python_home.c_str());
  py_set_python_home(host_python_home.c_str());
  Trace(u"Set python home to %ls\n", python_home.c_str());

  std::vector<std::wstring> host = HostArgv(argv);
  std::vector<wchar_t*> pointers;
  for (auto& arg : host) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  return py_main(static_cast<int>(host.size()), pointers.data());
}

}  // namespace

int IdeLauncherMain() {
  if (g_verbose) SetFailureTrace(TraceFailure);
  const std::optional<std::u16string> home = FindInstallDir();
  if (!home) return -1;
  if (!IsExistingFile(JoinPath(*home, kBootstrapScript))) {
    Fail(u"the zelvo.py file is missing");
    return -1;
  }
  std::u16string script;
  try {
    script = JoinPath(*home, kBootstrapScript);
  } catch (const std::bad_alloc&) {
    return -1;  // no memory even for the path: nothing more can be said
  }
  Trace(u"script_name = %ls\n", script.c_str());
  const auto argv = BuildPythonArgv(*home, script);
  if (!argv) return -1;
  HMODULE library = LoadPythonDll(*home);
  if (!library) return -1;
  return BindAndRun(library, *home, *argv);  // the library stays loaded: the interpreter lives in it
}

}  // namespace zelvo::launchers
