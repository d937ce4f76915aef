/*
 * Gives the registry its Windows road: it makes names absolute, reads file numbers and decides
 * whether two names mean one file. A name is converted from the host's bytes to UTF-16, passed
 * through the calls in gWin32Calls and converted back. Results go into the tables of gPaths, which
 * must be set up first, and the next request for the same name is answered from there. Names that
 * could not be opened or shortened go into the common failed-path memory, which both the file
 * number and the short form consult before asking the system again.
 */
#include "pathnames_win32.h"

#include <cstdlib>
#include <cstring>
#include <cwctype>

#include "dprintf.h"

namespace tracer {

// Filled by position, so the order must follow the fields of win32_file_calls.
const win32_file_calls kSystemWin32Calls = {
    ::GetFullPathNameW, ::GetLongPathNameW, ::GetShortPathNameW, ::FindFirstFileW,  ::FindClose,
    ::CreateFileW,      ::GetFileInformationByHandle,            ::CloseHandle,     ::GetLastError,
};
// A writable copy: the file calls below go through it, so replacing a member redirects them. The
// code page conversions call the system directly.
win32_file_calls gWin32Calls = kSystemWin32Calls;

namespace {

using wtext = std::basic_string<WCHAR>;

// UTF-8 is converted by the code below, other code pages by the system.
UINT gCodePage = CP_UTF8;

// The conversions work in two shared buffers of the longest path text; a
// text that does not fit is refused.
WCHAR gWideBuffer[kMaxPathChars];
char gByteBuffer[kMaxPathChars];

// One UTF-8 sequence at text[i] (advancing i); false for a byte that does
// not begin a valid one (overlong, a surrogate, past U+10FFFF, cut short).
bool decode_utf8(const unsigned char* text, size_t& i, uint32_t* out) {
    unsigned char lead = text[i];
    // The number of bytes that follow the lead byte. 0x80 to 0xBF can only continue a sequence, so
    // as a lead they give -1.
    int extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : (lead & 0xF8) == 0xF0 ? 3 : -1;
    if (extra < 0) return false;
    // Keeps the payload bits of the lead byte. For E2 82 AC, extra is 2 and the mask 0x0F, which
    // leaves 2; the two following bytes make it 0x82 and then 0x20AC.
    uint32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
        if ((text[i + k] & 0xC0) != 0x80) return false;  // a NUL ends it too
        c = (c << 6) | (text[i + k] & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    // kMin is the smallest value that needs this many bytes. C0 80 decodes to 0, below 0x80, and
    // is refused as overlong.
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
    // The index moves on success alone, so after a refusal the caller still stands on the bad
    // byte.
    i += static_cast<size_t>(extra) + 1;
    *out = c;
    return true;
}

// Names on 3.x are UTF-8 that may carry bytes that are not (a file name that
// is not UTF-8, as Python's surrogateescape gives it): each such byte is the
// lone surrogate U+DC80..U+DCFF in the wide name and that byte again on the
// way back, as the host's names keep them. Other lone surrogates go out as
// U+FFFD, which no name holds.
bool host_to_wide(const char* text, wtext* out) {
    out->clear();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; bytes[i];) {
        uint32_t c = 0;
        if (!decode_utf8(bytes, i, &c)) {
            // Bytes below 0x80 always decode, so what arrives here is 0x80 or more and lands in
            // U+DC80 to U+DCFF: 0xE9 becomes U+DCE9.
            out->push_back(static_cast<WCHAR>(0xDC00 + bytes[i++]));
        } else if (c >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600; its upper bits give 0xD83D and its lower ten 0xDE00.
            out->push_back(static_cast<WCHAR>(0xD800 + ((c - 0x10000) >> 10)));
            out->push_back(static_cast<WCHAR>(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            out->push_back(static_cast<WCHAR>(c));
        }
        // Counted in UTF-16 units, with room left for the NUL. On refusal out holds a partial name
        // and must not be used.
        if (out->size() >= static_cast<size_t>(kMaxPathChars)) return false;
    }
    return true;
}

// Expects a code point up to U+10FFFF that is no surrogate; host_from_wide has replaced those
// before it calls.
void append_utf8(std::string* out, uint32_t c) {
    if (c < 0x80) {
        out->push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (c >> 6)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (c >> 12)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (c >> 18)));
        out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool host_from_wide(const wtext& text, std::string* out) {
    out->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // Pairs are tested first. Otherwise the low half of a real pair, such as 0xDE00 or 0xDC80,
        // could be judged alone and lose its character.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xDC80 && c <= 0xDCFF) {
            out->push_back(static_cast<char>(c - 0xDC00));
            continue;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        append_utf8(out, c);
        if (out->size() >= static_cast<size_t>(kMaxPathChars)) return false;
    }
    return true;
}

// False if the text cannot be converted or does not fit.
bool to_wide(const char* text, wtext* out) {
    if (gCodePage == CP_UTF8) return host_to_wide(text, out);
    int n = MultiByteToWideChar(gCodePage, 0, text, -1, gWideBuffer, kMaxPathChars);
    if (n <= 0) return false;
    // With -1 as the length the count includes the closing NUL, which the string must not hold.
    out->assign(gWideBuffer, static_cast<size_t>(n - 1));
    return true;
}

bool from_wide(const wtext& text, std::string* out) {
    if (text.empty()) {
        out->clear();
        return true;
    }
    if (gCodePage == CP_UTF8) return host_from_wide(text, out);
    int n = WideCharToMultiByte(gCodePage, 0, text.c_str(), -1, gByteBuffer, kMaxPathChars, nullptr, nullptr);
    if (n <= 0) return false;
    out->assign(gByteBuffer, static_cast<size_t>(n - 1));
    return true;
}

// For plain ASCII literals: each char is widened as it stands, without the code page.
wtext ascii_wide(const char* text) {
    wtext out;
    for (; *text; ++text) out.push_back(static_cast<WCHAR>(*text));
    return out;
}

// The runtime's wide lower-case conversion, one UTF-16 unit at a time.
void lower_wide(wtext* text) {
    for (WCHAR& c : *text) {
        // Surrogates are left alone, so that pairs stay whole and the units that carry undecodable
        // bytes give the same bytes back.
        if (c >= 0xD800 && c <= 0xDFFF) continue;
        wint_t lower = std::towlower(static_cast<wint_t>(c));
        if (lower <= 0xFFFF) c = static_cast<WCHAR>(lower);
    }
}

// Bytes outside A to Z pass unchanged, so multi-byte characters are not damaged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

// For log lines only.
std::string narrow_for_log(const wtext& text) {
    std::string out;
    return from_wide(text, &out) ? out : std::string("(unconvertible)");
}

// A call that fills a buffer and gives the length, or the size it needs:
// sized first as `size`, grown once to the size asked for, never past the
// longest path text.
template <class Call>
bool call_into(Call call, size_t size, wtext* out) {
    if (size > static_cast<size_t>(kMaxPathChars)) size = kMaxPathChars;
    wtext buffer(size, 0);
    DWORD n = call(&buffer[0], static_cast<DWORD>(buffer.size()));
    if (n >= buffer.size() && n <= static_cast<DWORD>(kMaxPathChars)) {
        buffer.assign(n, 0);
        n = call(&buffer[0], static_cast<DWORD>(buffer.size()));
    }
    // Zero is a failure of the call. A count that still reaches the buffer size means the result
    // did not fit after the one retry, or is past the limit.
    if (n == 0 || n >= buffer.size()) return false;
    out->assign(buffer.data(), n);
    return true;
}

bool full_path_name(const wtext& name, wtext* out) {
    // This call takes the size before the buffer and GetLongPathNameW the other way round; the
    // lambdas give call_into one order. The first size fits a name that comes back unchanged.
    return call_into([&](LPWSTR buffer, DWORD size) { return gWin32Calls.GetFullPathNameW(name.c_str(), size, buffer, nullptr); },
                     name.size() + 1, out);
}

bool long_path_name(const wtext& name, wtext* out) {
    return call_into([&](LPWSTR buffer, DWORD size) { return gWin32Calls.GetLongPathNameW(name.c_str(), buffer, size); },
                     name.size() + 1, out);
}

// A name field of the directory search's record, up to its NUL or its end.
wtext field_text(const WCHAR* field, size_t capacity) {
    size_t n = 0;
    while (n < capacity && field[n]) ++n;
    return wtext(field, n);
}

bool starts_with(const wtext& text, const char* prefix) {
    size_t n = std::strlen(prefix);
    if (text.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        if (text[i] != static_cast<WCHAR>(prefix[i])) return false;
    }
    return true;
}

// The end of the n-th backslash-separated component after `from`.
size_t end_of_components(const wtext& name, size_t from, int count) {
    size_t at = from;
    for (int i = 0; i < count && at != wtext::npos; ++i) {
        // The first search begins at `from` itself; the later ones must step over the backslash
        // just found.
        at = name.find(static_cast<WCHAR>('\\'), at + (i ? 1 : 0));
    }
    return at == wtext::npos ? name.size() : at;
}

// The short form part by part, for volumes that give none: the root as it
// stands, then each component's 8.3 alternate name (its long name when it
// has none), found by a directory search on the name up to that component.
bool short_form_by_parts(wtext name, std::string* form) {
    // Names after the "\\?\" prefix are not normalized by Windows, so forward slashes have to be
    // turned before the search names are built.
    for (WCHAR& c : name) {
        if (c == '/') c = '\\';
    }
    while (!name.empty() && name.back() == '\\') name.pop_back();
    if (dprintf_enabled(DPRINTF_PATHS)) dprintf_write("CANONICAL %s\n", narrow_for_log(name).c_str());
    // The root, and the search name it stands for: "\\?\" names and drives
    // through the long-name prefix, UNC shares through its UNC form.
    size_t root_end = 0;
    wtext query;
    // The tests run from the longest prefix to the shortest, since a "\\?\UNC\" name also begins
    // with "\\?\" and with "\\".
    if (starts_with(name, "\\\\?\\UNC\\")) {
        root_end = end_of_components(name, 8, 2);
        query = name.substr(0, root_end);
    } else if (starts_with(name, "\\\\?\\")) {
        // "\\?\C:" is a root of its own; other names go on from the prefix.
        root_end = name.size() > 5 && name[5] == ':' ? 6 : 3;
        query = name.substr(0, root_end);
    } else if (starts_with(name, "\\\\")) {
        root_end = end_of_components(name, 2, 2);
        // The server and share follow the prefix without their own two backslashes:
        // "\\server\share" is searched as "\\?\UNC\server\share".
        query = ascii_wide("\\\\?\\UNC\\") + name.substr(2, root_end - 2);
    } else if (name.size() >= 2 && name[1] == ':') {
        root_end = 2;
        query = ascii_wide("\\\\?\\") + name.substr(0, 2);
    }
    wtext result = name.substr(0, root_end);
    // Trimming has turned "C:\" into "C:", and the loop below adds nothing for a bare root, so its
    // backslash is put back here.
    if (root_end == 2 && name.size() == 2) result += '\\';
    if (root_end == 2 && dprintf_enabled(DPRINTF_PATHS))
        dprintf_write("DRIVE LETTER %s, RESULT: %s\n", narrow_for_log(name.substr(0, 2)).c_str(),
                      narrow_for_log(result).c_str());
    size_t at = root_end;
    while (at < name.size()) {
        size_t end = name.find(static_cast<WCHAR>('\\'), at);
        if (end == wtext::npos) end = name.size();
        // The root ends just before a backslash, so the first turn normally finds an empty part.
        // It and doubled backslashes are skipped.
        if (end > at) {
            query += '\\';
            // The query grows by the parts as given while the result takes the short ones, so each
            // search uses the name the caller passed.
            query.append(name, at, end - at);
            WIN32_FIND_DATAW data;
            HANDLE find = gWin32Calls.FindFirstFileW(query.c_str(), &data);
            // One component that cannot be found fails the whole form; a half-shortened name is
            // not returned.
            if (find == INVALID_HANDLE_VALUE) return false;
            // The record is already in data, so the search handle is not needed any longer.
            gWin32Calls.FindClose(find);
            wtext part = field_text(data.cAlternateFileName, sizeof data.cAlternateFileName / sizeof(WCHAR));
            if (part.empty()) part = field_text(data.cFileName, sizeof data.cFileName / sizeof(WCHAR));
            result += '\\';
            result += part;
            if (dprintf_enabled(DPRINTF_PATHS)) {
                dprintf_write("Short part: %s\n", narrow_for_log(part).c_str());
                dprintf_write("Current result: %s\n", narrow_for_log(result).c_str());
            }
            if (result.size() >= static_cast<size_t>(kMaxPathChars)) return false;
        }
        at = end + 1;
    }
    // Lower-cased once at the end, as short_form_of does for the system's own answer, so that
    // forms from both ways can be compared.
    lower_wide(&result);
    return from_wide(result, form);
}

bool short_form_of(const wtext& full, const std::string& full_text, std::string* form) {
    DPRINTF(DPRINTF_PATHS, "CHECK1 %s\n", full_text.c_str());
    DWORD n = gWin32Calls.GetShortPathNameW(full.c_str(), gWideBuffer, kMaxPathChars);
    // Read before the next log line, because a later call could replace the thread's last error.
    DWORD error = n == 0 ? gWin32Calls.GetLastError() : 0;
    DPRINTF(DPRINTF_PATHS, "CHECK2 %ld\n", static_cast<long>(n));
    if (n >= 1 && n < static_cast<DWORD>(kMaxPathChars)) {
        // Copied out of the shared buffer, since the name is changed and then converted. A count
        // of kMaxPathChars or more would mean the buffer was not filled, and is refused.
        wtext name(gWideBuffer, n);
        lower_wide(&name);
        if (!from_wide(name, form)) return false;
        DPRINTF(DPRINTF_PATHS, "CHECK3 %s\n", form->c_str());
        return true;
    }
    // Only a volume that does not support short names is walked part by part; other errors, such
    // as a missing file, fail here.
    if (n == 0 && error == ERROR_NOT_SUPPORTED) return short_form_by_parts(full, form);
    return false;
}

// The current directory's full name, for keying relative names.
bool current_directory(std::string* out) {
    wtext full;
    return full_path_name(ascii_wide("."), &full) && from_wide(full, out);
}

// Cuts "m.pyc" to "m.py". Unlike is_compiled_filename it leaves a name ending in "pyo" as it is.
void drop_compiled_c(std::string* name) {
    size_t n = name->size();
    if (n > 4 && (*name)[n - 4] == '.' && ascii_lower((*name)[n - 3]) == 'p' && ascii_lower((*name)[n - 2]) == 'y' &&
        ascii_lower((*name)[n - 1]) == 'c')
        name->pop_back();
}

// Under UTF-8 the wide lower-casing also folds letters outside ASCII. Other code pages, and names
// that cannot be converted, get the ASCII comparison.
bool names_equal_ignoring_case(const char* a, const char* b) {
    if (gCodePage == CP_UTF8) {
        wtext wa, wb;
        if (to_wide(a, &wa) && to_wide(b, &wb)) {
            lower_wide(&wa);
            lower_wide(&wb);
            return wa == wb;
        }
    }
    return equal_ignoring_ascii_case(a, b);
}

// Gives the caller a copy to free, where get_absname_win32 returns text that belongs to the cache.
char* win32_absname(const char* path, bool lower_case) {
    const char* name = get_absname_win32(path, lower_case);
    return name ? strdup(name) : nullptr;
}

// Folds the status and the exists flag into the one result get_unique_fileno expects: -1 for an
// error, else 0 or 1.
int win32_fileno_of(const char* path, unique_fileno* out) {
    int exists = 0;
    return win32_get_unique_fileno(path, out, &exists) < 0 ? -1 : exists;
}

const char* win32_plain_absname(const char* path) { return get_absname_win32(path, false); }

}  // namespace

const path_road kWin32Road = {win32_absname_for_canonical, win32_fileno_of, win32_plain_absname};

// Cached names are not converted again, so the code page should be set before the first name is
// resolved.
void win32_set_code_page(UINT code_page) { gCodePage = code_page; }

// True if the name does not depend on the current directory or drive. "C:\x" passes; "C:x" and
// "\x" do not.
bool is_absolute_win32_path(const char* path) {
    auto slash = [](char c) { return c == '\\' || c == '/'; };
    if (slash(path[0]) && slash(path[1])) {
        if (path[2] == '?' && slash(path[3])) return true;
        int more = 0;
        for (const char* p = path + 2; *p; ++p) more += slash(*p) ? 1 : 0;
        // Two more slashes are needed after the leading pair: "\\server\share\x" has them,
        // "\\server\share" alone has one and is treated as relative.
        return more >= 2;
    }
    return path[0] && path[1] == ':' && slash(path[2]);
}

// Resolves without the cache, and the caller frees the result. Null means that the name could not
// be converted or made full.
char* find_absname_win32(const char* path, bool lower_case) {
    DPRINTF(DPRINTF_PATHS, "find_absname_win32(path = '%s')\n", c_str_for_log(path));
    wtext wide, full, result;
    std::string text;
    if (!to_wide(path, &wide) || !full_path_name(wide, &full)) {
        DPRINTF_FAILURE("Failure in get_absname_win32()\n");
        return nullptr;
    }
    // A file that is not there keeps its full but unresolved form.
    if (!long_path_name(full, &result)) result = full;
    if (lower_case) lower_wide(&result);
    char* copy = from_wide(result, &text) ? strdup(text.c_str()) : nullptr;
    if (!copy) {
        DPRINTF_FAILURE("Failure in get_absname_win32()\n");
        return nullptr;
    }
    DPRINTF(DPRINTF_PATHS, "absname = %s\n", copy);
    return copy;
}

// Returns text that belongs to the cache, or null. An empty path means the current directory.
const char* get_absname_win32(const char* path, bool lower_case) {
    DPRINTF(DPRINTF_PATHS, "get_absname_win32(path = '%s', lower_case = %d)\n", c_str_for_log(path), lower_case ? 1 : 0);
    if (!*path) {
        DPRINTF(DPRINTF_PATHS, "get_absname_win32() called with pathname = ''\n");
        path = ".";
    }
    if (std::strlen(path) >= static_cast<size_t>(kMaxPathChars)) {
        DPRINTF(DPRINTF_PATHS, "FAILURE: File name too long: %.200s\n", path);
        return nullptr;
    }
    // The same path has a different result in each case mode, so each mode has its own cache.
    hash_table* cache = lower_case ? &gPaths.lower_absname_cache : &gPaths.absname_cache;
    // A relative name means something else after a change of directory:
    // its cache key holds the directory it was resolved in.
    std::string key;
    if (!is_absolute_win32_path(path)) {
        if (!current_directory(&key)) {
            DPRINTF_FAILURE("Failure in get_absname_win32()\n");
            return nullptr;
        }
        // A Windows file name cannot contain a newline, so the directory and the name cannot run
        // together: "m.py" in "C:\work" is keyed by "C:\work", a newline and "m.py".
        key += '\n';
    }
    key += path;
    if (const char* hit = cached_text(cache, key.c_str())) {
        DPRINTF(DPRINTF_PATHS, lower_case ? "Found entry in lower_absname_cache for %s -> %s\n"
                                          : "Found entry in absname_cache for %s -> %s\n",
                path, hit);
        return hit;
    }
    char* found = find_absname_win32(path, lower_case);
    if (!found) return nullptr;
    const char* stored = store_text(cache, key.c_str(), found);
    // store_text has made its own copy, so the text from find_absname_win32 is freed whether or
    // not that worked.
    std::free(found);
    if (!stored) DPRINTF_FAILURE("Failure in get_absname_win32()\n");
    return stored;
}

// Gives the lower-cased short form of an existing file. The failed-path memory is shared with
// win32_get_unique_fileno, so a failed open there also makes this return false for a while.
bool full_short_form(const char* path, std::string* out) {
    if (const char* hit = cached_text(&gPaths.short_name_cache, path)) {
        *out = hit;
        return true;
    }
    if (path_recently_failed(path)) return false;
    wtext wide, full;
    std::string full_text, form;
    if (!to_wide(path, &wide) || !full_path_name(wide, &full) || !from_wide(full, &full_text)) {
        remember_path_failure(path);
        return false;
    }
    // Asked again with the full name, because another spelling of the same file may have failed
    // already.
    if (path_recently_failed(full_text.c_str())) return false;
    if (!short_form_of(full, full_text, &form)) {
        // Both spellings are remembered: the given one stops the next call before any conversion,
        // the full one serves other spellings.
        remember_path_failure(path);
        remember_path_failure(full_text.c_str());
        return false;
    }
    // If storing fails, the form is still returned and the next call works it out again.
    store_text(&gPaths.short_name_cache, path, form.c_str());
    *out = form;
    return true;
}

// A missing file is not an error: the result is 0 with *exists at 0. -1 means that the name could
// not be converted or the number not read.
int win32_get_unique_fileno(const char* path, unique_fileno* out, int* exists) {
    *exists = 0;
    if (cached_fileno(path, out)) {
        *exists = 1;
        return 0;
    }
    if (path_recently_failed(path)) return 0;
    wtext wide;
    if (!to_wide(path, &wide)) {
        DPRINTF_FAILURE("Failure in win32_get_unique_fileno()\n");
        return -1;
    }
    // Reading attributes is enough for the file number, and without the backup flag Windows does
    // not open a directory.
    HANDLE file = gWin32Calls.CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                                          FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // Whatever the reason, a file that cannot be opened counts as missing and is not tried again
    // until the memory lapses.
    if (file == INVALID_HANDLE_VALUE) {
        remember_path_failure(path);
        return 0;
    }
    BY_HANDLE_FILE_INFORMATION info;
    if (!gWin32Calls.GetFileInformationByHandle(file, &info)) {
        // The handle is closed on this path too, or each failed query would leave one open.
        gWin32Calls.CloseHandle(file);
        // The debug log rather than the program's own output.
        DPRINTF(DPRINTF_FAILURES, "unsupported\n");
        DPRINTF_FAILURE("Failure in win32_get_unique_fileno()\n");
        return -1;
    }
    if (!gWin32Calls.CloseHandle(file)) {
        DPRINTF_FAILURE("Failure in win32_get_unique_fileno()\n");
        return -1;
    }
    out->high = info.dwVolumeSerialNumber;
    // The cast has to come before the shift, as the upper half is a 32-bit value: halves 1 and 2
    // give 0x100000002.
    out->low = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    store_fileno(path, *out);
    *exists = 1;
    return 0;
}

// Compares by file number on request, otherwise by name and then by short form. A name that cannot
// be resolved makes the answer 0, not an error.
int win32_samefile(const char* a, const char* b, bool by_number) {
    DPRINTF(DPRINTF_PATHS, "**** SAMEFILE %s %s\n", c_str_for_log(a), c_str_for_log(b));
    // Case is folded because Windows names are matched without regard to it.
    if (by_number) return samefile_by_number(a, b, true);
    if (names_equal_ignoring_case(a, b)) {
        DPRINTF(DPRINTF_PATHS, "%%%%%%%%%%%%%%%%%%%%%% RETURNING TRUE!!!!!!!!!!!!!!!!!!!!!\n");
        return 1;
    }
    std::string fa, fb;
    int same = 0;
    if (full_short_form(a, &fa) && full_short_form(b, &fb)) {
        DPRINTF(DPRINTF_PATHS, "Full names %s %s\n", fa.c_str(), fb.c_str());
        // Done on the finished short forms, so that a compiled file and its source can end up as
        // the same text.
        drop_compiled_c(&fa);
        drop_compiled_c(&fb);
        same = equal_ignoring_ascii_case(fa, fb) ? 1 : 0;
    }
    DPRINTF(DPRINTF_PATHS, "  returning %d\n", same);
    return same;
}

// The key for the canonical registry, as a heap copy for the caller. An absolute name is
// lower-cased but not looked up on disk, so it works for files that do not exist.
char* win32_absname_for_canonical(const char* path) {
    char* copy = nullptr;
    if (is_absolute_win32_path(path)) {
        wtext wide;
        std::string text;
        if (to_wide(path, &wide)) {
            lower_wide(&wide);
            if (from_wide(wide, &text)) copy = strdup(text.c_str());
        }
        // A name that cannot be converted is used as it stands rather than refused.
        if (!copy) copy = strdup(path);
    } else {
        copy = win32_absname(path, true);
    }
    // A compiled file shares its source's key: "C:\App\M.PYC" becomes "c:\app\m.py".
    if (copy) is_compiled_filename(copy);
    return copy;
}

}  // namespace tracer
