// How the debug launcher turns its own command line (shaped like the
// interpreter's) into the interpreter's command line for the debug bootstrap.
#pragma once

#include <string>
#include <vector>

#include "launcher_log.h"

namespace zelvo::launchers {

struct ChildArguments {
  std::u16string options;       // interpreter options, each piece ending in a space
  std::u16string program_args;  // the program and its arguments, likewise
  std::u16string code;          // the code text for -c (empty: none)
  std::u16string module;        // the module named by -m (empty: none)
  // An option that takes a value but ends the command line without one
  // ("-c", "-m", "-X", "-W", "--check-hash-based-pycs"); empty when none.
  std::u16string missing_value_of;
};

// The interpreter options ZELVODB_PYARGS gives: unset "-u ", "-" none,
// anything else itself and a space.
std::u16string OptionsFromSetting(const std::u16string* setting);

// Walks the arguments after the program name. -c code and -m module may also
// be written attached (-cCODE, -mMOD) or at the end of a cluster (-Oc CODE);
// the value of -X, -W and --check-hash-based-pycs stays with its option; "-"
// (the program from standard input) is the program; "--" ends the options.
// An option missing its value is left in `missing_value_of`, for the caller
// to refuse as the interpreter would.
ChildArguments RewriteArguments(const std::vector<std::u16string>& args, const std::u16string& home,
                                std::u16string options, LauncherLog& log);

// The interpreter's own report of an option missing its value: the line
// naming the option and its two usage lines, `program` as started.
std::u16string MissingValueReport(const std::u16string& option, const std::u16string& program);

// The code text for -c: the debug stub is imported from the home first.
std::u16string CodeText(const std::u16string& home, const std::u16string& code);

// `"<interpreter>" <options>` for code, else
// `"<interpreter>" <options>"<script>" <program args>`.
std::u16string ChildCommandLine(const std::u16string& interpreter, const std::u16string& script,
                                const ChildArguments& args);

}  // namespace zelvo::launchers
