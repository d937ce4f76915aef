// Runs the interpreter's command line as a child that shares the console and
// the standard handles, inside a job that ends it when the launcher goes.
#pragma once

#include <string>

#include "launcher_log.h"

namespace zelvo::launchers {

// The exit code when the child could not be created or its exit code could
// not be read: the code of the error line that reports it.
constexpr UINT kLaunchFailedExitCode = 101;
// The exit code of a command line the interpreter would refuse, as its own.
constexpr UINT kUsageExitCode = 2;

// application: the interpreter's resolved path, or empty to let the system
// find the command line's first token. Returns the child's exit code.
UINT RunInJob(LauncherLog& log, const std::u16string& application, std::u16string command_line);

}  // namespace zelvo::launchers
