#include "command_line.h"

#include "../common/text.h"

namespace zelvo::launchers {
namespace {

// Long interpreter options whose value is the next argument.
constexpr std::u16string_view kLongOptionsWithValue[] = {u"--check-hash-based-pycs"};

// Short options whose value is the rest of the cluster or the next argument;
// c and m end the options, W and X do not.
bool TakesValue(char16_t option) { return option == u'W' || option == u'X'; }

void AppendPiece(std::u16string& text, std::u16string_view arg) {
  AppendQuoted(text, arg);
  text.push_back(u' ');
}

// A double-quoted argument loses its quotes and is marked quoted.
std::u16string StripQuotes(const std::u16string& arg, bool& quoted) {
  quoted = arg.size() >= 2 && arg.front() == u'"' && arg.back() == u'"';
  return quoted ? arg.substr(1, arg.size() - 2) : arg;
}

// A Python string literal body for ''' quotes: the home is data, not code.
std::u16string PythonLiteralBody(const std::u16string& text) {
  std::u16string body;
  for (char16_t c : text) {
    if (c == u'\\' || c == u'\'') body.push_back(u'\\');
    body.push_back(c);
  }
  return body;
}

struct Walk {
  const std::u16string& home;
  LauncherLog& log;
  ChildArguments out;
  bool code_pending = false, module_pending = false, value_pending = false;
  std::u16string pending_option;  // the option whose value is pending
  bool options_ended = false, program_begun = false;

  void SetCode(const std::u16string& code) {
    out.code = CodeText(home, code);
    AppendPiece(out.options, out.code);
  }

  void SetModule(const std::u16string& module) {
    out.module = module;
    program_begun = true;
  }

  void FoundCode(int index) {
    log.Line(u"  Found -c arg at index %i\n", index);
    AppendPiece(out.options, u"-c");
  }

  // A cluster of short options such as -u, -OO, -Wd, -X dev, -Oc CODE.
  void Cluster(int index, const std::u16string& arg, const std::u16string& x) {
    for (size_t k = 1; k < x.size(); ++k) {
      const char16_t option = x[k];
      if (option == u'c' || option == u'm') {
        if (k > 1) AppendPiece(out.options, x.substr(0, k));
        const std::u16string rest = x.substr(k + 1);
        pending_option = option == u'c' ? u"-c" : u"-m";
        if (option == u'c') {
          FoundCode(index);
          rest.empty() ? void(code_pending = true) : SetCode(rest);
        } else {
          log.Line(u"  Found -m arg at index %i\n", index);
          rest.empty() ? void(module_pending = true) : SetModule(rest);
        }
        return;
      }
      if (TakesValue(option)) {
        value_pending = k + 1 == x.size();
        pending_option = std::u16string(u"-") + option;
        break;
      }
    }
    AppendPiece(out.options, arg);
  }

  void Step(int index, const std::u16string& arg) {
    bool quoted;
    const std::u16string x = StripQuotes(arg, quoted);
    log.Line(u"  argv[%i]=%s\n", index, arg.c_str());
    log.Line(u"  arg_wo_quotes=%s\n", x.c_str());
    if (code_pending) {
      code_pending = false;
      SetCode(x);
    } else if (module_pending) {
      module_pending = false;
      SetModule(x);
    } else if (value_pending) {
      value_pending = false;
      AppendPiece(out.options, arg);
    } else if (!out.code.empty()) {
      AppendPiece(out.options, arg);  // after -c code: the program's arguments
    } else if (program_begun) {
      AppendPiece(out.program_args, arg);
    } else if (x == u"-c") {
      FoundCode(index);
      code_pending = true;
      pending_option = x;
    } else if (x == u"-m") {
      log.Line(u"  Found -m arg at index %i\n", index);
      module_pending = true;
      pending_option = x;
    } else if (!options_ended && x.size() > 1 && x[0] == u'-') {
      if (x == u"--") {
        options_ended = true;
        AppendPiece(out.options, arg);
      } else if (x[1] == u'-') {
        for (auto option : kLongOptionsWithValue) {
          if (x == option) value_pending = true, pending_option = x;
        }
        AppendPiece(out.options, arg);
      } else {
        Cluster(index, arg, x);
      }
    } else {
      program_begun = true;
      AppendPiece(out.program_args, arg);
    }
  }
};

}  // namespace

std::u16string OptionsFromSetting(const std::u16string* setting) {
  if (!setting) return u"-u ";
  if (*setting == u"-") return u"";
  return *setting + u" ";
}

std::u16string MissingValueReport(const std::u16string& option, const std::u16string& program) {
  // The interpreter says "options" after a long option.
  return u"Argument expected for the " + option + (option.starts_with(u"--") ? u" options\n" : u" option\n") +
         u"usage: " + program + u" [option] ... [-c cmd | -m mod | file | -] [arg] ...\n" +
         u"Try `python -h' for more information.\n";
}

std::u16string CodeText(const std::u16string& home, const std::u16string& code) {
  return u"import sys; sys.path.append('''" + PythonLiteralBody(home) + u"'''); import zelvodbstub; del sys; " + code;
}

ChildArguments RewriteArguments(const std::vector<std::u16string>& args, const std::u16string& home,
                                std::u16string options, LauncherLog& log) {
  Walk walk{home, log, ChildArguments{std::move(options), {}, {}, {}}};
  for (size_t k = 0; k < args.size(); ++k) walk.Step(static_cast<int>(k + 1), args[k]);
  if (walk.code_pending || walk.module_pending || walk.value_pending) walk.out.missing_value_of = walk.pending_option;
  return std::move(walk.out);
}

std::u16string ChildCommandLine(const std::u16string& interpreter, const std::u16string& script,
                                const ChildArguments& args) {
  // The program name takes no escapes, so it is only put in quotes.
  std::u16string line = u"\"" + interpreter + u"\" " + args.options;
  if (!args.code.empty()) return line;
  line.push_back(u' ');
  AppendQuoted(line, script);
  line.push_back(u' ');
  return line + args.program_args;
}

}  // namespace zelvo::launchers
