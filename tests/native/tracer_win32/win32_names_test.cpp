// The tracer's names road on Windows, over a fake file system: absolute and
// long names, full short forms (also built part by part on a share without
// short names), file identity, and the canonical registry on top.
#include <gtest/gtest.h>

#include <string>

#include "fake_files.h"
#include "log_capture.h"
#include "pathnames_win32.h"

namespace {

using tracer::get_absname_win32;
using tracer::win32_samefile;

fakefs::Layout Drives() {
    fakefs::Layout layout;
    layout.volumes = {{"C:", 0x1111, true}, {"D:", 0x1111, true}, {"\\\\server\\share", 0x2222, false}};
    const uint64_t mod = 0x100000005ull;  // the high half counts
    layout.nodes = {
        {"C:\\Proj", "", 0, false},
        {"C:\\Proj\\Mod.py", "", mod, false},
        {"C:\\Proj\\Link.py", "", mod, false},        // a hard link to Mod.py
        {"C:\\Proj\\Other.py", "", 0x200000005ull, false},
        {"C:\\Proj\\Copy.py", "", 0, false},
        {"C:\\Proj\\NoInfo.py", "", 0, true},
        {"C:\\Proj\\sub", "", 0, false},
        {"C:\\Proj\\sub\\x.py", "", 0, false},
        {"C:\\Program Files", "PROGRA~1", 0, false},
        {"C:\\Program Files\\Tool", "", 0, false},
        {"C:\\Program Files\\Tool\\Long Module Name.py", "LONGMO~1.PY", 0, false},
        {"C:\\Dir", "", 0, false},
        {"C:\\Dir\\File.py", "", 0, false},
        {"C:\\Proj\\caf\xe9.py", "", 0x300000005ull, false},  // a name that is not UTF-8
        {"D:\\Proj", "", 0, false},
        {"D:\\Proj\\Mod.py", "", mod, false},        // the same file through another mapping
        {"\\\\server\\share\\Long Name", "LONGNA~1", 0, false},
        {"\\\\server\\share\\Long Name\\File.py", "", 0, false},
    };
    layout.cwd = "C:\\Proj";
    return layout;
}

class Win32Names : public ::testing::Test {
  protected:
    void SetUp() override { fakefs::Install(Drives()); }
    void TearDown() override {
        logcapture::Stop();
        fakefs::Uninstall();
    }
};

std::string Text(const char* s) { return s ? s : "(null)"; }

TEST_F(Win32Names, AbsoluteNames) {
    struct Case {
        const char* path;
        bool lower;
        const char* absolute;
    } cases[] = {
        {"", false, "C:\\Proj"},  // the current directory
        {"Mod.py", false, "C:\\Proj\\Mod.py"},
        {"sub\\..\\mod.PY", false, "C:\\Proj\\Mod.py"},  // the long form is the name as stored
        {"C:\\PROGRA~1\\Tool\\LONGMO~1.PY", false, "C:\\Program Files\\Tool\\Long Module Name.py"},
        {"C:/PROGRA~1/Tool", false, "C:\\Program Files\\Tool"},
        {"C:\\PROGRA~1\\nofile.py", false, "C:\\PROGRA~1\\nofile.py"},  // missing: full but unresolved
        {"C:\\Dir\\File.py", true, "c:\\dir\\file.py"},
        {"c:\\dir\\file.py", true, "c:\\dir\\file.py"},
        {"\\\\server\\share\\LONGNA~1\\File.py", false, "\\\\server\\share\\Long Name\\File.py"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Text(get_absname_win32(c.path, c.lower)), c.absolute) << c.path;
        // A second time from the cache, without the long-name call.
        fakefs::ResetCalls();
        EXPECT_EQ(Text(get_absname_win32(c.path, c.lower)), c.absolute) << c.path;
        EXPECT_EQ(fakefs::CallsTo("GetLongPathNameW"), 0) << c.path;
    }
}

TEST_F(Win32Names, RelativeNamesFollowTheCurrentDirectory) {
    EXPECT_EQ(Text(get_absname_win32("Mod.py", false)), "C:\\Proj\\Mod.py");
    fakefs::SetCurrentDirectory("C:\\Dir");
    EXPECT_EQ(Text(get_absname_win32("Mod.py", false)), "C:\\Dir\\Mod.py");
    EXPECT_EQ(Text(get_absname_win32("file.py", false)), "C:\\Dir\\File.py");
    fakefs::SetCurrentDirectory("C:\\Proj");
    EXPECT_EQ(Text(get_absname_win32("Mod.py", false)), "C:\\Proj\\Mod.py");
}

// A name that is not UTF-8 keeps its bytes through the wide calls, as
// surrogateescape carries them, and names its own file.
TEST_F(Win32Names, NamesThatAreNotUtf8) {
    EXPECT_EQ(Text(get_absname_win32("caf\xe9.py", false)), "C:\\Proj\\caf\xe9.py");
    EXPECT_EQ(Text(get_absname_win32("C:/Proj/caf\xe9.py", true)), "c:\\proj\\caf\xe9.py");
    EXPECT_EQ(win32_samefile("C:/Proj/caf\xe9.py", "C:\\Proj\\caf\xe9.py", true), 1);
    EXPECT_EQ(win32_samefile("C:\\Proj\\caf\xe9.py", "C:\\Proj\\Mod.py", true), 0);
    tracer::unique_fileno number{};
    int exists = 0;
    EXPECT_EQ(tracer::win32_get_unique_fileno("C:\\Proj\\caf\xe9.py", &number, &exists), 0);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(number.low, 0x300000005ull);
}

TEST_F(Win32Names, AbsoluteWindowsNames) {
    struct Case {
        const char* path;
        bool absolute;
    } cases[] = {
        {"\\\\?\\x", true},        {"//?/x", true},          {"\\\\?\\C:\\x", true}, {"\\\\server\\share\\x", true},
        {"//server/share/x", true}, {"\\\\server\\share", false}, {"\\\\server", false}, {"C:\\x", true},
        {"C:/x", true},            {"C:x", false},           {"C:", false},          {"x", false},
        {"", false},               {"\\x", false},           {"\\", false},
    };
    for (const Case& c : cases) EXPECT_EQ(tracer::is_absolute_win32_path(c.path), c.absolute) << c.path;
}

TEST_F(Win32Names, SameFileByName) {
    // One name in two cases: no call at all.
    EXPECT_EQ(win32_samefile("x.py", "X.PY", false), 1);
    EXPECT_EQ(fakefs::Calls(), 0);
    struct Case {
        const char* a;
        const char* b;
        int same;
    } cases[] = {
        {"C:\\PROGRA~1\\Tool\\LONGMO~1.PY", "C:\\Program Files\\Tool\\Long Module Name.py", 1},  // 8.3 alias
        {"c:\\progra~1\\tool", "C:/Program Files/Tool/", 1},
        {"\\\\?\\C:\\Program Files\\Tool", "C:\\PROGRA~1\\Tool", 1},
        {"Mod.py", "C:\\Proj\\sub\\..\\Mod.py", 1},
        // The share has no short names: its form is built from the search.
        {"\\\\server\\share\\Long Name\\File.py", "\\\\server\\share\\LONGNA~1\\file.py", 1},
        {"C:\\Proj\\Mod.py", "C:\\Proj\\Link.py", 0},  // by name, links are two names
        {"C:\\Proj\\Mod.py", "C:\\Proj\\Missing.py", 0},
        {"C:\\Proj\\tool", "C:\\Proj\\tool.py", 0},
        {"", "C:\\Proj\\Mod.py", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win32_samefile(c.a, c.b, false), c.same) << c.a << " | " << c.b;
        EXPECT_EQ(win32_samefile(c.b, c.a, false), c.same) << c.b << " | " << c.a;
    }
    EXPECT_GT(fakefs::CallsTo("FindFirstFileW"), 0);
}

TEST_F(Win32Names, SameFileByNumber) {
    struct Case {
        const char* a;
        const char* b;
        int same;
    } cases[] = {
        {"C:\\Proj\\Mod.py", "C:\\Proj\\Link.py", 1},     // hard link
        {"C:\\Proj\\Mod.py", "D:\\Proj\\Mod.py", 1},      // another mapping of the volume
        {"C:\\Proj\\Mod.py", "c:\\proj\\mod.pyc", 1},     // a compiled file and its source, any case
        {"C:\\Proj\\Mod.py", "C:\\Proj\\Other.py", 0},    // file indices differ in the high half only
        {"C:\\Proj\\Mod", "C:\\Proj\\Mod.py", 0},         // a name that begins another is not it
        {"", "C:\\Proj\\Mod.py", 0},
        {"C:\\Proj\\Mod.py", "C:\\Proj\\Missing.py", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(win32_samefile(c.a, c.b, true), c.same) << c.a << " | " << c.b;
        EXPECT_EQ(win32_samefile(c.b, c.a, true), c.same) << c.b << " | " << c.a;
    }
}

TEST_F(Win32Names, UniqueNumbers) {
    tracer::unique_fileno number{};
    int exists = -1;
    EXPECT_EQ(tracer::win32_get_unique_fileno("C:\\Proj\\Mod.py", &number, &exists), 0);
    EXPECT_EQ(exists, 1);
    EXPECT_EQ(number.high, 0x1111u);
    EXPECT_EQ(number.low, 0x100000005ull);
    EXPECT_EQ(tracer::win32_get_unique_fileno("C:\\Proj", &number, &exists), 0);  // a directory
    EXPECT_EQ(exists, 1);

    EXPECT_EQ(tracer::win32_get_unique_fileno("C:\\Proj\\Missing.py", &number, &exists), 0);
    EXPECT_EQ(exists, 0);
    fakefs::ResetCalls();
    EXPECT_EQ(tracer::win32_get_unique_fileno("C:\\Proj\\Missing.py", &number, &exists), 0);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(fakefs::Calls(), 0);  // a failure is remembered for 3 seconds

    // No identity to be had: a failure, told in the debug log and not on the
    // program's own output.
    logcapture::Start();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(tracer::win32_get_unique_fileno("C:\\Proj\\NoInfo.py", &number, &exists), -1);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    const auto& lines = logcapture::Lines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "unsupported\n"), lines.end());
    EXPECT_EQ(fakefs::CallsTo("CloseHandle"), 1);  // the handle is closed on that road too
}

TEST_F(Win32Names, CanonicalRegistry) {
    int added = -1;
    const char* first = tracer::register_canonical_pathname("C:\\Proj\\Mod.py", nullptr, &added);
    EXPECT_EQ(Text(first), "c:\\proj\\mod.py");
    EXPECT_EQ(added, 1);
    EXPECT_EQ(Text(tracer::lookup_canonical_pathname_impl("c:\\proj\\mod.py", nullptr)), "c:\\proj\\mod.py");
    EXPECT_EQ(Text(tracer::lookup_canonical_pathname_impl("C:\\Proj\\Mod.pyc", nullptr)), "c:\\proj\\mod.py");
    EXPECT_EQ(Text(tracer::register_canonical_pathname("C:\\Proj\\Mod.py", nullptr, &added)), "c:\\proj\\mod.py");
    EXPECT_EQ(added, 0);
    // Other names of the file: the first registration's form, each new.
    for (const char* other : {"C:\\Proj\\Link.py", "D:\\Proj\\Mod.py"}) {
        EXPECT_EQ(Text(tracer::register_canonical_pathname(other, nullptr, &added)), "c:\\proj\\mod.py") << other;
        EXPECT_EQ(added, 1) << other;
    }
    // A relative spelling has the first one's lookup form.
    EXPECT_EQ(Text(tracer::register_canonical_pathname("sub\\..\\MOD.py", nullptr, &added)), "c:\\proj\\mod.py");
    EXPECT_EQ(added, 0);
    // A file that is not there is its own canonical name.
    EXPECT_EQ(Text(tracer::register_canonical_pathname("C:\\Proj\\Gone.py", nullptr, &added)), "c:\\proj\\gone.py");
    EXPECT_EQ(added, 1);
    EXPECT_EQ(Text(tracer::register_canonical_pathname("sub\\x.py", nullptr, &added)), "c:\\proj\\sub\\x.py");

    // By content: a copy that is no file here finds the registered one; a
    // real file with the same content stays itself.
    tracer::register_canonical_pathname("C:\\Proj\\Copy.py", "abc", &added);
    EXPECT_EQ(Text(tracer::lookup_canonical_pathname_impl("C:\\Elsewhere\\Copy.py", "abc")), "c:\\proj\\copy.py");
    EXPECT_EQ(tracer::lookup_canonical_pathname_impl("C:\\Proj\\Other.py", "abc"), nullptr);
    EXPECT_EQ(tracer::lookup_canonical_pathname_impl("C:\\Elsewhere\\Copy.py", "abd"), nullptr);
}

// Names past the 32000-character buffers are refused, never cut or overrun.
TEST_F(Win32Names, LongNamesAreRefused) {
    for (size_t n : {31990u, 31999u, 32000u, 32001u, 40000u}) {
        std::string name = "C:\\Proj\\" + std::string(n - 8, 'a');
        const char* absolute = get_absname_win32(name.c_str(), false);
        if (absolute) EXPECT_EQ(std::string(absolute), name) << n;
        else EXPECT_GE(n, 31999u) << n;
        EXPECT_EQ(win32_samefile(name.c_str(), (name + "b").c_str(), false), 0) << n;
        EXPECT_EQ(win32_samefile(name.c_str(), (name + "b").c_str(), true), 0) << n;
        char* form = tracer::win32_absname_for_canonical(name.c_str());
        ASSERT_NE(form, nullptr) << n;
        std::free(form);
    }
}

}  // namespace
