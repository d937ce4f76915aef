// Files, paths, directory search and the runtime's text-mode streams.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "test_support.h"
#include "ucrt.h"

namespace zelvo::win32 {
namespace {

using testing::TempDir;

// Binary mode keeps CR and LF as they lie on disk, so the tests compare exact bytes. A path that
// cannot be opened gives an empty string, not an error.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// The stream is a temporary, so the bytes are flushed and the file closed when the statement ends,
// before the layer looks at it. An existing file is truncated.
void WriteAll(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST(FileTest, CreateWriteReadWithDispositions) {
  TempDir dir;
  const std::u16string path = dir.Wide("f.bin");
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  // The count leaves out the terminator: five bytes go to disk, and the read below expects exactly
  // those.
  ASSERT_TRUE(WriteFile(file, "hello", 5, &written, nullptr));
  EXPECT_EQ(written, 5u);
  ASSERT_TRUE(CloseHandle(file));
  EXPECT_FALSE(CloseHandle(file));  // a closed handle stays invalid
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

  // An existing file under CREATE_NEW is a failure with ERROR_FILE_EXISTS. OPEN_ALWAYS below
  // succeeds and still sets ERROR_ALREADY_EXISTS, so there the last error is information and must
  // be read before another call changes it.
  EXPECT_EQ(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  char buffer[16] = {};
  DWORD read = 0;
  // The buffer is larger than the file, so the read comes back short and the string is built from
  // the reported count, 5.
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(std::string(buffer, read), "hello");
  // Reading at the end is a success with a count of zero; a caller that looped until failure would
  // not stop.
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &read, nullptr));
  EXPECT_EQ(read, 0u);  // end of file
  CloseHandle(file);

  EXPECT_EQ(CreateFileW(dir.Wide("missing").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A directory opens only with backup semantics.
  EXPECT_EQ(CreateFileW(dir.Wide().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
  HANDLE handle = CreateFileW(dir.Wide().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  EXPECT_NE(handle, INVALID_HANDLE_VALUE);
  CloseHandle(handle);
}

TEST(FileTest, AttributesAndFind) {
  TempDir dir;
  // The sizes 1 and 2 differ so that their sum, 3, shows that each text file was counted once.
  WriteAll(dir.path + "/a.txt", "x");
  WriteAll(dir.path + "/b.txt", "yy");
  WriteAll(dir.path + "/c.py", "");
  mkdir((dir.path + "/sub").c_str(), 0755);
  // A mode without write bits is what comes out as FILE_ATTRIBUTE_READONLY below.
  chmod((dir.path + "/c.py").c_str(), 0444);
  // The link points at an ordinary file, yet the attributes asked for below must be those of the
  // link itself.
  symlink("a.txt", (dir.path + "/link").c_str());

  // These are equality checks, not bit tests: an extra attribute fails them too, and
  // FILE_ATTRIBUTE_NORMAL stands only where no other applies.
  EXPECT_EQ(GetFileAttributesW(dir.Wide("a.txt").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesW(dir.Wide("sub").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(GetFileAttributesW(dir.Wide("c.py").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesW(dir.Wide("link").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_REPARSE_POINT));
  EXPECT_EQ(GetFileAttributesW(dir.Wide("none").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(dir.Wide("*.txt").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // FindFirstFileW already delivers the first match, so names and sizes start from it; a loop over
  // FindNextFileW alone would lose one entry.
  std::vector<std::u16string> names = {data.cFileName};
  DWORD sizes = data.nFileSizeLow;
  while (FindNextFileW(find, &data)) names.push_back(data.cFileName), sizes += data.nFileSizeLow;
  // FindNextFileW returns false at the end and on an error alike; only the last error tells them
  // apart, so it is checked before FindClose.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(FindClose(find));
  // Sorting frees the check from the order in which the host lists a directory.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"a.txt", u"b.txt"}));
  EXPECT_EQ(sizes, 3u);

  // Without wildcards: the one entry, directory attribute included.
  find = FindFirstFileW((dir.Wide() + u"\\sub").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  EXPECT_EQ(std::u16string(data.cFileName), u"sub");
  EXPECT_TRUE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  FindClose(find);
  // A pattern without a match fails at the first call, so there is no handle to close.
  EXPECT_EQ(FindFirstFileW(dir.Wide("*.none").c_str(), &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Long and short forms are the host name itself; a missing file or directory
// fails as on Windows, and the sizes follow GetFullPathNameW.
TEST(PathTest, LongAndShortFormsOfHostNames) {
  TempDir dir;
  mkdir((dir.path + "/Long Directory Name").c_str(), 0755);
  WriteAll(dir.path + "/Long Directory Name/file.name.py", "x");
  using Call = DWORD (*)(LPCWSTR, LPWSTR, DWORD);
  // Both functions share one signature, so a pointer runs the same checks on each.
  for (Call call : {Call(GetLongPathNameW), Call(GetShortPathNameW)}) {
    const std::u16string file = dir.Wide("Long Directory Name/file.name.py");
    WCHAR buffer[MAX_PATH];
    // Success returns the length without the NUL. A null or short buffer returns the size to
    // allocate, NUL included, hence the + 1 in the next two size checks.
    EXPECT_EQ(call(file.c_str(), buffer, MAX_PATH), file.size());
    EXPECT_EQ(std::u16string(buffer), file);
    EXPECT_EQ(call(file.c_str(), nullptr, 0), file.size() + 1);
    EXPECT_EQ(call(file.c_str(), buffer, 4), file.size() + 1);
    // Either separator in, backslashes out.
    const std::string host = dir.path + "/Long Directory Name";
    EXPECT_EQ(call(testing::W(host).c_str(), buffer, MAX_PATH), WindowsPath(host).size());
    EXPECT_EQ(std::u16string(buffer), WindowsPath(host));

    // A missing last part in an existing directory is "file not found". A missing directory, or a
    // file used as a directory, is "path not found".
    EXPECT_EQ(call(dir.Wide("Long Directory Name/none.py").c_str(), buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(call(dir.Wide("none/file.py").c_str(), buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(call(dir.Wide("Long Directory Name/file.name.py/x").c_str(), buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(call(nullptr, buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(dir.Wide("Long Directory Name/*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  // An empty alternate name says there is no separate short name, in line with the short form
  // above being the name itself.
  EXPECT_EQ(data.cAlternateFileName[0], u'\0');
  FindClose(find);
}

// Volume serial and file index: the same file under two names (a hard link)
// has one identity, another file another; directories open with backup
// semantics.
TEST(FileTest, InformationByHandleGivesTheFileIdentity) {
  TempDir dir;
  // Equal contents in a.py and b.py make sure that the identity cannot come from size or data.
  WriteAll(dir.path + "/a.py", "abc");
  WriteAll(dir.path + "/b.py", "abc");
  ASSERT_EQ(link((dir.path + "/a.py").c_str(), (dir.path + "/hard.py").c_str()), 0);
  // The checks inside are EXPECT because ASSERT returns without a value, which a lambda returning
  // a structure cannot do. The structure starts zeroed, so a failed call still yields defined
  // fields.
  auto info_of = [&](const std::string& leaf, DWORD flags) {
    BY_HANDLE_FILE_INFORMATION info{};
    HANDLE h = CreateFileW(dir.Wide(leaf).c_str(), FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, flags, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << leaf;
    EXPECT_TRUE(GetFileInformationByHandle(h, &info)) << leaf;
    CloseHandle(h);
    return info;
  };
  const BY_HANDLE_FILE_INFORMATION a = info_of("a.py", 0), hard = info_of("hard.py", 0), b = info_of("b.py", 0);
  struct stat st;
  ASSERT_EQ(stat((dir.path + "/a.py").c_str(), &st), 0);
  // The index comes in two 32-bit halves. The high one is widened before the shift, since shifting
  // a 32-bit value by 32 is undefined. Joined, they must equal the host's inode number.
  const uint64_t index = (static_cast<uint64_t>(a.nFileIndexHigh) << 32) | a.nFileIndexLow;
  EXPECT_EQ(index, static_cast<uint64_t>(st.st_ino));
  EXPECT_EQ(a.nFileSizeLow, 3u);
  // Two links: a.py and hard.py name the same file.
  EXPECT_EQ(a.nNumberOfLinks, 2u);
  EXPECT_EQ(a.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(std::make_pair(a.nFileIndexHigh, a.nFileIndexLow), std::make_pair(hard.nFileIndexHigh, hard.nFileIndexLow));
  EXPECT_NE(std::make_pair(a.nFileIndexHigh, a.nFileIndexLow), std::make_pair(b.nFileIndexHigh, b.nFileIndexLow));
  EXPECT_EQ(a.dwVolumeSerialNumber, b.dwVolumeSerialNumber);
  // The empty leaf stands for the temporary directory itself, which needs the backup flag to open.
  const BY_HANDLE_FILE_INFORMATION sub = info_of("", FILE_FLAG_BACKUP_SEMANTICS);
  EXPECT_EQ(sub.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(sub.nFileSizeLow, 0u);
  // The output pointer is null as well, but the bad handle is what gets reported.
  EXPECT_FALSE(GetFileInformationByHandle(INVALID_HANDLE_VALUE, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST(PathTest, FullPathNameResolvesDotsAndReportsSizes) {
  WCHAR buffer[MAX_PATH];
  LPWSTR file_part = nullptr;
  // "b" is cancelled by "..", and "." is dropped. The result has 10 characters: 2 for "\a", 2 for
  // "\c" and 6 for "\d.txt".
  const DWORD n = GetFullPathNameW(u"/a/b/../c/./d.txt", MAX_PATH, buffer, &file_part);
  EXPECT_EQ(std::u16string(buffer), u"\\a\\c\\d.txt");
  EXPECT_EQ(n, 10u);
  EXPECT_EQ(std::u16string(file_part), u"d.txt");
  EXPECT_EQ(GetFullPathNameW(u"\\a\\b", 3, buffer, nullptr), 5u);  // too small: the size with the NUL
  // A relative path is joined to the current directory, so the expected value is worked out at run
  // time.
  GetFullPathNameW(u"rel\\x", MAX_PATH, buffer, nullptr);
  EXPECT_EQ(HostPath(buffer), std::filesystem::current_path().string() + "/rel/x");
}

// The one walk behind GetFullPathNameW (trailing slash kept) and the trash
// (dropped).
TEST(PathTest, AbsoluteHostPathTable) {
  const std::string cwd = std::filesystem::current_path().string();
  // "kept" is the result when the flag is true, "dropped" when it is false. The two differ only
  // where the input ends in a slash or is empty; the root keeps its slash in both, and ".." at the
  // root stays there.
  struct Case {
    const char* path;
    std::string kept, dropped;
  } cases[] = {
      {"/a/b/../c/./d", "/a/c/d", "/a/c/d"},
      {"/a//b///", "/a/b/", "/a/b"},
      {"/a/b/..", "/a", "/a"},
      {"/a/b/../", "/a/", "/a"},
      {"/..", "/", "/"},
      {"/../../x", "/x", "/x"},
      {"/", "/", "/"},
      {"rel/./x/", cwd + "/rel/x/", cwd + "/rel/x"},
      {"", cwd + "/", cwd},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AbsoluteHostPath(c.path, true), c.kept) << c.path;
    EXPECT_EQ(AbsoluteHostPath(c.path, false), c.dropped) << c.path;
  }
}

TEST(PathTest, SearchPathTriesTheExtensionThenTheName) {
  TempDir dir;
  WriteAll(dir.path + "/tool", "");
  WriteAll(dir.path + "/lib.dll", "");
  // The first directory does not exist, so each hit also shows that the search goes on to the next
  // one.
  const std::u16string list = WindowsPath("/nonexistent:" + dir.path);
  WCHAR buffer[MAX_PATH];
  LPWSTR file_part = nullptr;
  // There is no tool.exe, so the bare name is the second try. "lib" below exists only with its
  // extension and is found by the first.
  ASSERT_GT(SearchPathW(list.c_str(), u"tool", u".exe", MAX_PATH, buffer, &file_part), 0u);
  EXPECT_EQ(HostPath(buffer), dir.path + "/tool");
  EXPECT_EQ(std::u16string(file_part), u"tool");
  ASSERT_GT(SearchPathW(list.c_str(), u"lib", u".dll", MAX_PATH, buffer, nullptr), 0u);
  EXPECT_EQ(HostPath(buffer), dir.path + "/lib.dll");
  EXPECT_EQ(SearchPathW(list.c_str(), u"none", u".exe", MAX_PATH, buffer, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(PathTest, MoveAndDelete) {
  TempDir dir;
  WriteAll(dir.path + "/a", "new");
  WriteAll(dir.path + "/b", "old");
  // Without the replace flag the move is refused and both files stay, which the second move relies
  // on.
  EXPECT_FALSE(MoveFileExW(dir.Wide("a").c_str(), dir.Wide("b").c_str(), 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_TRUE(MoveFileExW(dir.Wide("a").c_str(), dir.Wide("b").c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(ReadAll(dir.path + "/b"), "new");
  EXPECT_TRUE(DeleteFileW(dir.Wide("b").c_str()));
  EXPECT_FALSE(DeleteFileW(dir.Wide("b").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(StreamTest, TextModeTranslatesLineEnds) {
  TempDir dir;
  const std::u16string path = dir.Wide("t.txt");
  FILE* out = _wfopen(path.c_str(), u"wt");
  ASSERT_NE(out, nullptr);
  // In a wide format %s takes a wide string. The accented letter leaves as two UTF-8 bytes, and
  // each LF as CR LF.
  fwprintf(out, u"one\ntwo %s\n", u"\u00e9");
  fclose(out);
  EXPECT_EQ(ReadAll(dir.path + "/t.txt"), "one\r\ntwo \xC3\xA9\r\n");

  // A CR before LF is dropped wherever the read buffer splits them; a lone CR stays.
  std::string raw = std::string(4095, 'x') + "\r\n" + "a\rb\r\n\r";
  // After 4095 letters the CR is byte 4096 and its LF byte 4097, so a 4096-byte read ends between
  // them. The last CR has no LF after it and must survive.
  WriteAll(dir.path + "/t.txt", raw);
  FILE* in = _wfopen(path.c_str(), u"r");
  ASSERT_NE(in, nullptr);
  std::string got;
  char chunk[100];
  // The loop ends at the first empty read, so a translation that returned nothing before the end
  // would cut the text short.
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, in)) > 0;) got.append(chunk, n);
  fclose(in);
  EXPECT_EQ(got, std::string(4095, 'x') + "\n" + "a\rb\n\r");

  // Binary append adds a bare LF after the existing bytes, with no CR.
  FILE* binary = _wfopen(path.c_str(), u"ab");
  fputs("\n", binary);
  fclose(binary);
  EXPECT_EQ(ReadAll(dir.path + "/t.txt"), raw + "\n");
  EXPECT_EQ(_wfopen(dir.Wide("missing").c_str(), u"r"), nullptr);
  // The file exists here, so it is the mode string with its encoding option that is refused.
  EXPECT_EQ(_wfopen(path.c_str(), u"r, ccs=UTF-8"), nullptr);
}

}  // namespace
}  // namespace zelvo::win32
