// Text conversion, the runtime's wide formatting, the environment and
// message boxes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test_support.h"
#include "ucrt.h"

namespace zelvo::win32 {
namespace {

using testing::TempDir;

// Checks text on its way between UTF-8 and UTF-16, through the wide printf family, the environment
// and message boxes. The conversion tests measure with a null buffer, convert, and convert back to
// the same bytes. Format passes its arguments to vswprintf, so the format tests can compare whole
// strings. The environment and message box tests change process-wide variables and unset them at
// the end.
TEST(ConversionTest, Utf8AndUtf16BothWays) {
  const char* utf8 = "a\xC3\xA9\xF0\x9F\x98\x80";  // a, é, 😀 (a surrogate pair)
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0), 5);  // with the NUL
  WCHAR wide[8];
  ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 8), 5);
  EXPECT_EQ(std::u16string(wide), u"a\u00e9\U0001F600");
  // One byte for a, two for é, four for the emoji and one for the NUL make 8.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr), 8);
  char back[8];
  ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, back, 8, nullptr, nullptr), 8);
  EXPECT_STREQ(back, utf8);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, back, 4, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(ConversionTest, InvalidInputIsReplacedOrRefused) {
  const char bad[] = {'a', '\xC3', 'b', '\xED', '\xA0', '\x80'};  // cut sequence, encoded surrogate
  WCHAR wide[16];
  const int n = MultiByteToWideChar(CP_UTF8, 0, bad, sizeof bad, wide, 16);
  // C3 lacks its second byte, so it becomes one U+FFFD and b survives; ED A0 80 becomes a single
  // U+FFFD as a whole. The input length was explicit, so no NUL is written and n must bound the
  // string.
  EXPECT_EQ(std::u16string(wide, n), u"a\uFFFDb\uFFFD");
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bad, sizeof bad, wide, 16), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));

  const WCHAR lone[] = {u'x', 0xD800, u'y'};
  char narrow[16];
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 3, narrow, 16, nullptr, nullptr), 0);
  const int m = WideCharToMultiByte(CP_UTF8, 0, lone, 3, narrow, 16, nullptr, nullptr);
  EXPECT_EQ(std::string(narrow, m), "x\xEF\xBF\xBDy");
}

// Arguments are not checked against the format, so each must have the exact type its specifier
// reads. Results must fit in 255 units and the NUL.
std::u16string Format(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  WCHAR buffer[256];
  vswprintf(buffer, 256, format, args);
  va_end(args);
  return buffer;
}

TEST(FormatTest, RuntimeWideConventions) {
  EXPECT_EQ(Format(u"Error %i: %s\n", 101, u"text"), u"Error 101: text\n");
  // In the wide functions %s takes wide text and %S narrow, while h and l fix the width whatever
  // the function.
  EXPECT_EQ(Format(u"%ls|%hs|%S|%c|%hc", u"wide", "narrow", "narrow", u'W', 'n'), u"wide|narrow|narrow|W|n");
  EXPECT_EQ(Format(u"[%5d|%-5d|%05d|%+d|%.3d]", 42, 42, -42, 7, 5), u"[   42|42   |-0042|+7|005]");
  EXPECT_EQ(Format(u"%x %X %#x %o %u", 255u, 255u, 255u, 8u, 4294967295u), u"ff FF 0xff 10 4294967295");
  // "l" is 32 bits as on Windows; I64 and ll are 64.
  EXPECT_EQ(Format(u"%ld %lu %I64d %lld %zu", -1, 4000000000u, int64_t{-5000000000}, int64_t{1} << 40, size_t{9}),
            u"-1 4000000000 -5000000000 1099511627776 9");
  EXPECT_EQ(Format(u"%p", reinterpret_cast<void*>(0x12FF7C)), u"000000000012FF7C");
  EXPECT_EQ(Format(u"%s|%.2s|%6s|%-6s|", static_cast<const WCHAR*>(nullptr), u"abc", u"ab", u"ab"),
            u"(null)|ab|    ab|ab    |");
  // Each star takes an int from the arguments: width 4 for the number 1, then precision 1, which
  // cuts "xy" to "x".
  EXPECT_EQ(Format(u"%*d|%.*s|%%|%.2f", 4, 1, 1, u"xy", 2.5), u"   1|x|%|2.50");
}

TEST(FormatTest, BufferLimits) {
  WCHAR small[4];
  // The result is -1, yet the buffer keeps the three units that fit and a NUL.
  EXPECT_EQ(swprintf(small, 4, u"%s", u"abcdef"), -1);
  EXPECT_EQ(std::u16string(small), u"abc");
  // wsprintfW stops at Windows' 1024 units, NUL included.
  WCHAR big[2048];
  const std::u16string long_text(1500, u'x');
  EXPECT_EQ(wsprintfW(big, u"%s", long_text.c_str()), 1023);
  EXPECT_EQ(wcslen(big), 1023u);
}

TEST(EnvironmentTest, WindowsSizesAndUnset) {
  ASSERT_TRUE(SetEnvironmentVariableW(u"ZELVO_TEST_VAR", u"h\u00e9llo"));
  WCHAR buffer[16];
  // On success the count leaves out the NUL, 5 here. A buffer of 5 is one unit short, and the call
  // then returns 6, the size to allocate.
  EXPECT_EQ(GetEnvironmentVariableW(u"ZELVO_TEST_VAR", buffer, 16), 5u);
  EXPECT_EQ(std::u16string(buffer), u"h\u00e9llo");
  EXPECT_EQ(GetEnvironmentVariableW(u"ZELVO_TEST_VAR", buffer, 5), 6u);  // too small: the size with the NUL
  ASSERT_TRUE(SetEnvironmentVariableW(u"ZELVO_TEST_VAR", u""));
  EXPECT_EQ(GetEnvironmentVariableW(u"ZELVO_TEST_VAR", buffer, 16), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  ASSERT_TRUE(SetEnvironmentVariableW(u"ZELVO_TEST_VAR", nullptr));
  EXPECT_EQ(GetEnvironmentVariableW(u"ZELVO_TEST_VAR", buffer, 16), 0u);
  // Zero is also the length of a variable that is set but has no text, so only the last error
  // tells the two cases apart.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
  EXPECT_FALSE(SetEnvironmentVariableW(u"A=B", u"x"));
}

TEST(MessageBoxTest, RecordedAsJsonAndWrittenToStderr) {
  TempDir dir;
  const std::string log = dir.path + "/boxes.jsonl";
  setenv("ZELVO_WIN32_MESSAGEBOX_LOG", log.c_str(), 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MessageBoxW(nullptr, u"line \"one\"\n\u00e9", u"Caption", MB_OK | MB_ICONERROR), IDOK);
  // Nobody is asked: the call returns at once, with IDYES for a yes/no box. The logged type is the
  // flag value, 4 here and 16 for MB_ICONERROR above.
  EXPECT_EQ(MessageBoxW(nullptr, u"?", u"Ask", MB_YESNO), IDYES);
  const std::string err = ::testing::internal::GetCapturedStderr();
  unsetenv("ZELVO_WIN32_MESSAGEBOX_LOG");
  EXPECT_EQ(err, "Caption: line \"one\"\n\xC3\xA9\nAsk: ?\n");
  std::ifstream in(log);
  std::stringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(),
            "{\"owner\": 0, \"type\": 16, \"caption\": \"Caption\", \"text\": \"line \\\"one\\\"\\n\xC3\xA9\"}\n"
            "{\"owner\": 0, \"type\": 4, \"caption\": \"Ask\", \"text\": \"?\"}\n");
}

}  // namespace
}  // namespace zelvo::win32
