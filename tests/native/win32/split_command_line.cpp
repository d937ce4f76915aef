// Test helper: splits the command line read from standard input (UTF-8) by
// the shell's rules ("shell", CommandLineToArgvW) or the runtime's
// ("runtime"), and prints the arguments as a JSON array.
#include <iostream>
#include <iterator>
#include <string>

#include "internal.h"

int main(int argc, char** argv) {
  using namespace zelvo::win32;
  const bool runtime = argc > 1 && std::string(argv[1]) == "runtime";
  const std::string line((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::vector<std::u16string> args;
  if (runtime) {
    args = SplitCommandLine(WideFromUtf8(line), ArgvRules::kRuntime);
  } else {
    int count = 0;
    const std::u16string wide = WideFromUtf8(line);
    LPWSTR* split = CommandLineToArgvW(wide.c_str(), &count);
    for (int k = 0; k < count; ++k) args.emplace_back(split[k]);
    LocalFree(split);
  }
  std::string out = "[";
  for (size_t k = 0; k < args.size(); ++k) out += (k ? ", " : "") + JsonString(args[k]);
  std::cout << out << "]\n";
  return 0;
}
