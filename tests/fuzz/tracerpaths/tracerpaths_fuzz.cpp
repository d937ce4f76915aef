// Fuzz target for the tracer's path texts. The first byte picks the check
// (low two bits) and the second may stretch the text: with its high bit set,
// the text is repeated up to 31985 + (byte & 31) characters, across the
// 32000-character bounds. The rest is "a NUL b".
//   0: the POSIX part walk equals a plain one;
//   1: the compiled-suffix rules agree with each other, both ways round;
//   2, 3: the Windows names road over a fake file system: absolute names,
//         short forms, lookup forms, same-file answers (by name and by
//         number) and registrations never overrun, stay within the bounds,
//         are lower-case where asked and the same both ways round.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fake_files.h"
#include "pathnames_win32.h"

namespace {

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "path invariant broken: %s\n", what);
        std::abort();
    }
}

// The walk as first written: split, drop, join.
std::string PlainWalk(const std::string& joined) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t slash = joined.find('/', start);
        parts.push_back(joined.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::vector<std::string> kept;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part == ".") continue;
        if (part.empty() && i != 0) continue;
        if (part == "..") {
            if (kept.size() > 1) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string result;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) result += '/';
        result += kept[i];
    }
    if (result.empty()) result = "/";
    return result;
}

fakefs::Layout Layout() {
    fakefs::Layout layout;
    layout.volumes = {{"C:", 7, true}, {"\\\\server\\share", 9, false}};
    layout.nodes = {
        {"C:\\Proj", "", 0, false},
        {"C:\\Proj\\Mod.py", "", 0x100000001ull, false},
        {"C:\\Proj\\Link.py", "", 0x100000001ull, false},
        {"C:\\Program Files", "PROGRA~1", 0, false},
        {"C:\\Program Files\\Tool", "", 0, false},
        {"C:\\Program Files\\Tool\\Long Module Name.py", "LONGMO~1.PY", 0, false},
        {"C:\\Proj\\NoInfo.py", "", 0, true},
        {"\\\\server\\share\\Long Name", "LONGNA~1", 0, false},
        {"\\\\server\\share\\Long Name\\File.py", "", 0, false},
    };
    layout.cwd = "C:\\Proj";
    return layout;
}

bool HasUpper(const char* s) {
    for (; *s; ++s) {
        if (*s >= 'A' && *s <= 'Z') return true;
    }
    return false;
}

void WindowsRoad(const std::string& a, const std::string& b) {
    fakefs::Install(Layout());
    for (bool lower : {false, true}) {
        const char* absolute = tracer::get_absname_win32(a.c_str(), lower);
        if (absolute) {
            Check(std::strlen(absolute) < static_cast<size_t>(tracer::kMaxPathChars), "absolute name within bounds");
            Check(!lower || !HasUpper(absolute), "lower-cased absolute name");
        }
    }
    char* form = tracer::win32_absname_for_canonical(a.c_str());
    Check(form || !tracer::is_absolute_win32_path(a.c_str()), "an absolute name has a lookup form");
    std::free(form);
    std::string shortened;
    if (tracer::full_short_form(a.c_str(), &shortened))
        Check(shortened.size() < static_cast<size_t>(tracer::kMaxPathChars), "short form within bounds");
    Check(tracer::win32_samefile(a.c_str(), a.c_str(), false) == 1, "a name is its own file");
    for (bool by_number : {false, true}) {
        int ab = tracer::win32_samefile(a.c_str(), b.c_str(), by_number);
        int ba = tracer::win32_samefile(b.c_str(), a.c_str(), by_number);
        Check(ab == ba, "same file both ways round");
    }
    int added = 0;
    if (const char* canonical = tracer::register_canonical_pathname(a.c_str(), b.c_str(), &added)) {
        Check(added == 1, "a first registration is new");
        Check(tracer::lookup_canonical_pathname_impl(a.c_str(), nullptr) == canonical, "registered name found");
    }
    fakefs::Uninstall();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int check = data[0] & 3;
    std::string body(reinterpret_cast<const char*>(data + 2), size - 2);
    if ((data[1] & 0x80) && !body.empty()) {
        size_t target = 31985 + (data[1] & 31);
        std::string stretched;
        stretched.reserve(target);
        while (stretched.size() < target) stretched.append(body, 0, std::min(body.size(), target - stretched.size()));
        body.swap(stretched);
    }
    size_t nul = body.find('\0');
    std::string a = body.substr(0, nul);
    std::string b = nul == std::string::npos ? std::string() : body.substr(nul + 1);
    b = b.substr(0, b.find('\0'));

    switch (check) {
        case 0:
            Check(tracer::resolve_posix_parts(body) == PlainWalk(body), "part walk equals the plain one");
            break;
        case 1: {
            std::string copy = a;
            bool suffix = tracer::has_compiled_suffix(a.c_str());
            Check(tracer::is_compiled_filename(&copy[0]) == suffix, "suffix test and drop agree");
            Check(std::strlen(copy.c_str()) == std::strlen(a.c_str()) - (suffix ? 1 : 0), "one character dropped");
            for (bool fold : {false, true}) {
                Check(tracer::equal_modulo_compiled(a.c_str(), b.c_str(), fold) ==
                          tracer::equal_modulo_compiled(b.c_str(), a.c_str(), fold),
                      "compiled equality both ways round");
            }
            Check(!suffix || tracer::equal_modulo_compiled(a.c_str(), copy.c_str(), false),
                  "a compiled name equals its source");
            break;
        }
        default:
            WindowsRoad(a, b);
            break;
    }
    return 0;
}
