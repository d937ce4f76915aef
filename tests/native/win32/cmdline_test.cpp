// Command-line splitting by the shell's and the runtime's rules, and the
// quoting that both undo.
#include <gtest/gtest.h>

#include <random>

#include "test_support.h"

namespace zelvo::win32 {
namespace {

using testing::W;

struct SplitCase {
  const char* line;
  std::vector<std::string> shell;    // CommandLineToArgvW
  std::vector<std::string> runtime;  // the C runtime's start-up split
};

std::vector<std::string> Utf8Args(const std::vector<std::u16string>& args) {
  std::vector<std::string> out;
  for (const auto& arg : args) out.push_back(Utf8FromWide(arg));
  return out;
}

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, BothRules) {
  const SplitCase& c = GetParam();
  EXPECT_EQ(Utf8Args(SplitCommandLine(W(c.line), ArgvRules::kShell)), c.shell) << c.line;
  EXPECT_EQ(Utf8Args(SplitCommandLine(W(c.line), ArgvRules::kRuntime)), c.runtime) << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTest,
    ::testing::Values(
        SplitCase{"p a b", {"p", "a", "b"}, {"p", "a", "b"}},
        SplitCase{"p  \t a\t\tb  ", {"p", "a", "b"}, {"p", "a", "b"}},
        SplitCase{"\"C:\\Program Files\\x.exe\" a", {"C:\\Program Files\\x.exe", "a"}, {"C:\\Program Files\\x.exe", "a"}},
        // The program name takes no escapes and, for the shell, ends at its closing quote.
        SplitCase{"C:\\dir\\ a", {"C:\\dir\\", "a"}, {"C:\\dir\\", "a"}},
        SplitCase{"\"p\"x a", {"p", "x", "a"}, {"px", "a"}},
        SplitCase{" a b", {"", "a", "b"}, {"", "a", "b"}},
        SplitCase{"p \"a b\" c", {"p", "a b", "c"}, {"p", "a b", "c"}},
        SplitCase{"p \"\"", {"p", ""}, {"p", ""}},
        SplitCase{"p a\\\\b", {"p", "a\\\\b"}, {"p", "a\\\\b"}},
        SplitCase{"p a\\\"b", {"p", "a\"b"}, {"p", "a\"b"}},
        SplitCase{"p a\\\\\"b c\"", {"p", "a\\b c"}, {"p", "a\\b c"}},
        SplitCase{"p a\\\\\\\"b", {"p", "a\\\"b"}, {"p", "a\\\"b"}},
        SplitCase{"p \"a\\\\\"", {"p", "a\\"}, {"p", "a\\"}},
        // Two quotes inside a quoted part: the shell leaves it, the runtime stays.
        SplitCase{"p \"a\"\"b c\"", {"p", "a\"b", "c"}, {"p", "a\"b c"}},
        SplitCase{"p \"\"\"\"", {"p", "\""}, {"p", "\""}},
        SplitCase{"p a\"\"\"b", {"p", "a\"b"}, {"p", "a\"b"}},
        SplitCase{"p \"unterminated arg", {"p", "unterminated arg"}, {"p", "unterminated arg"}}));

// Every argument, however hard, comes back unchanged through either split.
TEST(QuoteTest, RoundTripsThroughBothRules) {
  const std::u16string alphabet = u"ab \t\"\\\\\"é😀";
  std::mt19937 random(42);
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::u16string> args = {u"prog"};
    const int count = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < count; ++k) {
      std::u16string arg;
      const int length = static_cast<int>(random() % 7);
      for (int n = 0; n < length; ++n) arg.push_back(alphabet[random() % alphabet.size()]);
      args.push_back(arg);
    }
    std::u16string line = u"prog";
    for (size_t k = 1; k < args.size(); ++k) {
      line.push_back(u' ');
      AppendQuotedArgument(line, args[k]);
    }
    ASSERT_EQ(SplitCommandLine(line, ArgvRules::kShell), args) << Utf8FromWide(line);
    ASSERT_EQ(SplitCommandLine(line, ArgvRules::kRuntime), args) << Utf8FromWide(line);
  }
}

TEST(CommandLineToArgvWTest, OneBlockFreedWithLocalFree) {
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(u"prog \"a b\" c\\\\\"", &count);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::u16string(argv[1]), u"a b");
  EXPECT_EQ(std::u16string(argv[2]), u"c\\");
  EXPECT_EQ(argv[3], nullptr);
  LocalFree(argv);

  // An empty line names the program itself.
  argv = CommandLineToArgvW(u"", &count);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(HostPath(argv[0]), HostProgramPath());
  LocalFree(argv);
}

TEST(CommandLineToArgvWTest, ProcessLineSplitsBackToItsArgv) {
  // Started from the host, the line is built from argv: it splits back to it.
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(static_cast<size_t>(count), HostArgv().size());
  for (int k = 1; k < count; ++k) EXPECT_EQ(Utf8FromWide(argv[k]), HostArgv()[k]);
  LocalFree(argv);
}

}  // namespace
}  // namespace zelvo::win32
