// zelvodb: runs a Python program under the IDE's debugger. Its command line is
// shaped like the interpreter's; the child interpreter runs the installation's
// debug bootstrap (or, for -c, code that first imports the debug stub).
#include <ucrt.h>

#include <vector>

#include "../common/text.h"
#include "command_line.h"
#include "launcher_log.h"
#include "run_in_job.h"

using namespace zelvo::launchers;

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// The program's directory without trailing separators; a path without any
// separator stays whole.
std::u16string DirectoryOf(const std::u16string& program) {
  size_t end = program.size();
  while (end > 0 && !IsSeparator(program[end - 1])) --end;  // the file name
  if (end == 0) return program;
  while (end > 0 && IsSeparator(program[end - 1])) --end;
  return program.substr(0, end);
}

std::u16string FindHome(LauncherLog& log) {
  std::u16string home;
  if (auto value = ReadEnvironment(u"ZELVOHOME")) {
    home = *value;
  } else {
    log.Line(u"ZELVOHOME is not set\n");
    log.Line(u"Setting from _wpgmptr, which is %s\n", _wpgmptr);
    home = DirectoryOf(_wpgmptr);
  }
  for (char16_t& c : home) {
    if (c == u'\\') c = u'/';
  }
  SetEnvironmentVariableW(u"ZELVOHOME", home.c_str());
  log.Line(u"Set ZELVOHOME=%s\n", home.c_str());
  return home;
}

bool HasDirectory(const std::u16string& command) {
  return command.find_first_of(u"\\/:") != std::u16string::npos;
}

// A bare interpreter name is looked up on PATH only: the system's own search
// would try the launcher's and the current directory first, and so run
// whatever program of that name lies there.
std::u16string ResolveInterpreter(const std::u16string& command) {
  if (HasDirectory(command)) return {};
  const auto path = ReadEnvironment(u"PATH");
  if (!path) return {};
  std::u16string found(32767, u'\0');
  const DWORD n = SearchPathW(path->c_str(), command.c_str(), u".exe", static_cast<DWORD>(found.size()), found.data(),
                              nullptr);
  if (n == 0 || n >= found.size()) return {};
  found.resize(n);
  return found;
}

}  // namespace

int wmain(int argc, WCHAR** argv) {
  LauncherLog& log = LauncherLog::OpenFromEnvironment();
  const std::u16string home = FindHome(log);

  const auto pyargs = ReadEnvironment(u"ZELVODB_PYARGS");
  std::u16string options = OptionsFromSetting(pyargs ? &*pyargs : nullptr);
  log.Line(u"pyargs from env=%s\n", options.c_str());
  log.Line(u"argc = %d\n", argc);

  const std::vector<std::u16string> args(argv + 1, argv + argc);
  const ChildArguments child = RewriteArguments(args, home, std::move(options), log);
  if (!child.missing_value_of.empty()) {
    // Refused as the interpreter refuses it: the child would take the
    // bootstrap script's path for the value.
    const std::u16string report = MissingValueReport(child.missing_value_of, argc > 0 ? argv[0] : u"zelvodb");
    log.Error(kErrorLauncher, u"%s", report.substr(0, report.find(u'\n')).c_str());
    log.Flush();
    fwprintf(stderr, u"%s", report.c_str());
    fflush(stderr);
    ExitProcess(kUsageExitCode);
  }
  log.Line(u"Running with pyargs=%s\n", child.options.c_str());
  log.Line(u"  and args=%s\n", child.program_args.c_str());

  const std::u16string interpreter = ReadEnvironment(u"ZELVODB_PYTHON").value_or(u"python");
  log.Line(u"ZELVODB_PYTHON=%s\n", interpreter.c_str());
  const std::u16string script = home + u"/bootstrap/zelvodb.py";
  if (!child.code.empty()) {
    log.Line(u"Invoking with -c\n");
  } else if (!child.module.empty()) {
    log.Line(u"Invoking with -m %s\n", child.module.c_str());
    SetEnvironmentVariableW(u"ZELVODB_NAMEDMODULETORUN", child.module.c_str());
  } else {
    log.Line(u"Invoking with source file\n");
  }
  const std::u16string command_line = ChildCommandLine(interpreter, script, child);
  log.Line(u"Command Line: %s\n", command_line.c_str());
  log.Flush();

  const std::u16string application = ResolveInterpreter(interpreter);
  if (application.empty() && !HasDirectory(interpreter)) {
    log.Fatal(kErrorLauncher, u"Unable to find '%s' on the PATH", interpreter.c_str());
    ExitProcess(kLaunchFailedExitCode);
  }
  ExitProcess(RunInJob(log, application, command_line));
}
