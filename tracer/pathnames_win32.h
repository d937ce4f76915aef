// The Windows road for names: absolute names through GetFullPathNameW and
// GetLongPathNameW, the full short form for comparing names, and file identity
// (volume serial and file index) from GetFileInformationByHandle. It makes no
// interpreter calls; every answer is cached in the path registry.
#pragma once

#include <windows.h>

#include <string>

#include "pathnames.h"

namespace tracer {

// The calls the road makes. The system's own by default; tests put a fake
// file system in their place.
struct win32_file_calls {
    DWORD (*GetFullPathNameW)(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR* file_part);
    DWORD (*GetLongPathNameW)(LPCWSTR name, LPWSTR buffer, DWORD size);
    DWORD (*GetShortPathNameW)(LPCWSTR name, LPWSTR buffer, DWORD size);
    HANDLE (*FindFirstFileW)(LPCWSTR name, LPWIN32_FIND_DATAW data);
    BOOL (*FindClose)(HANDLE find);
    HANDLE (*CreateFileW)(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security, DWORD disposition,
                          DWORD flags, HANDLE template_file);
    BOOL (*GetFileInformationByHandle)(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info);
    BOOL (*CloseHandle)(HANDLE handle);
    DWORD (*GetLastError)();
};
extern win32_file_calls gWin32Calls;
extern const win32_file_calls kSystemWin32Calls;

extern const path_road kWin32Road;

// Path texts are in this code page: the ANSI one on 2.x, UTF-8 on 3.x.
void win32_set_code_page(UINT code_page);

// "\\?\" names, UNC names with something under the share, and drive-rooted
// names (either slash).
bool is_absolute_win32_path(const char* path);

// The cached absolute name (long form where the file exists), lower-cased
// with the flag; owned by the registry, or null. An empty path stands for the
// current directory.
const char* get_absname_win32(const char* path, bool lower_case);
// The same, computed: a heap copy the caller frees, or null.
char* find_absname_win32(const char* path, bool lower_case);

// The full short form of a path (cached): the short name from
// GetShortPathNameW, or, where the volume has none to give, built part by
// part from the directory search's alternate names. False when a part cannot
// be found.
bool full_short_form(const char* path, std::string* out);

// 0 with `exists` set (and the number filled) or clear, -1 on failure.
int win32_get_unique_fileno(const char* path, unique_fileno* out, int* exists);

// 1 when the two names denote one file: by file number when `by_number`
// (canonical pathnames on), else by name ignoring case and then by full
// short form.
int win32_samefile(const char* a, const char* b, bool by_number);

// The canonical registry's lookup form: an absolute name lower-cased as it
// stands, a relative one made absolute and lower-cased; a compiled suffix is
// dropped. A heap copy, or null.
char* win32_absname_for_canonical(const char* path);

}  // namespace tracer
