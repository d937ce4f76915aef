// The IDE launcher: finds the installation, loads its private interpreter
// library and runs the IDE's bootstrap script in it. Built twice: windowed
// (quiet) and console (verbose traces, exit code 0).
#pragma once

namespace zelvo::launchers {

// Process-wide: 0 in the windowed build, set to 1 at entry in the console build.
extern int g_verbose;

// The run; its result is the interpreter's, or -1 after a failure message.
int IdeLauncherMain();

}  // namespace zelvo::launchers
