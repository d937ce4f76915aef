// The registry as one exported-registry text file (see advapi32.h).
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "internal.h"

namespace zelvo::win32 {
namespace {

// WriteStore puts this line first in the file. ReadStore does not check it: the line is skipped
// like anything else that stands before the first key.
constexpr const char* kHeader = "Windows Registry Editor Version 5.00";

const struct {
  HKEY key;
  const char16_t* name;
} kRoots[] = {
    {HKEY_CLASSES_ROOT, u"HKEY_CLASSES_ROOT"},
    {HKEY_CURRENT_USER, u"HKEY_CURRENT_USER"},
    {HKEY_LOCAL_MACHINE, u"HKEY_LOCAL_MACHINE"},
    {HKEY_USERS, u"HKEY_USERS"},
};

// The data is kept as raw little-endian bytes for every type, so RegQueryValueExW can copy it out
// without a conversion; text forms exist only in the file.
struct RegValue {
  std::u16string name;  // empty: the key's default value ("@")
  DWORD type = REG_NONE;
  std::vector<BYTE> data;
};

// Paths keep the spelling they were first written with, and lookups compare them through SameName.
// A key need not be listed for each of its parents: KeyExists infers those from the longer path.
struct RegKey {
  std::u16string path;  // full, from the root's name
  std::vector<RegValue> values;
};

using Store = std::vector<RegKey>;

// An open key: its full path; every call reads the file again, so that
// another process's change is seen.
struct KeyObject final : KernelObject {
  std::u16string path;
};

// Held from ReadStore to WriteStore in the calls that change the store, so that two threads cannot
// both start from the same contents and the later write undo the earlier one.
std::mutex g_store_mutex;

// Worked out again on each call. A variable that is set but empty counts as unset, and without
// HOME the path becomes relative to the current directory.
std::string StorePath() {
  if (const char* dir = std::getenv("ZELVO_WIN32_REGISTRY_DIR"); dir && *dir) return std::string(dir) + "/registry.reg";
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) return std::string(data) + "/zelvo-win32/registry.reg";
  const char* home = std::getenv("HOME");
  return std::string(home ? home : ".") + "/.local/share/zelvo-win32/registry.reg";
}

// Only a to z are folded, so u'a' (97) becomes u'A' (65), while an accented letter matches nothing
// but itself.
char16_t FoldCase(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }

bool SameName(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (FoldCase(a[k]) != FoldCase(b[k])) return false;
  }
  return true;
}

// ---- reading the file

// A quoted string at text[i] (the opening quote); advances past the closing one.
bool ParseQuoted(const std::string& text, size_t& i, std::string& out) {
  if (i >= text.size() || text[i] != '"') return false;
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      out.push_back(text[++i]);
    } else if (text[i] == '"') {
      ++i;
      return true;
    } else {
      out.push_back(text[i]);
    }
  }
  // The text ended before a closing quote; the caller drops the line, though out may already hold
  // characters.
  return false;
}

// The file's text form leaves out the terminator, so it is added here: "A" becomes the bytes 41 00
// 00 00. AsText is the reverse.
std::vector<BYTE> StringData(std::u16string_view text) {
  std::vector<BYTE> data;
  for (char16_t c : text) {
    data.push_back(static_cast<BYTE>(c & 0xFF));
    data.push_back(static_cast<BYTE>(c >> 8));
  }
  data.push_back(0), data.push_back(0);
  return data;
}

// Takes the part after '=' and picks the form by its prefix. It appends to value.data, so the
// value must come in without data. On false the value may be half filled and has to be thrown
// away.
bool ParseData(const std::string& text, RegValue& value) {
  size_t i = 0;
  if (text.starts_with("\"")) {
    std::string s;
    if (!ParseQuoted(text, i, s)) return false;
    value.type = REG_SZ;
    value.data = StringData(WideFromUtf8(s));
    return true;
  }
  if (text.starts_with("dword:")) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(text.c_str() + 6, &end, 16);
    // No digits at all, or a number beyond 32 bits, is refused instead of being cut down to a
    // DWORD.
    if (end == text.c_str() + 6 || n > 0xFFFFFFFFul) return false;
    value.type = REG_DWORD;
    // Lowest byte first: dword:0000000a is stored as 0A 00 00 00.
    for (int k = 0; k < 4; ++k) value.data.push_back(static_cast<BYTE>(n >> (8 * k)));
    return true;
  }
  if (text.starts_with("hex")) {
    i = 3;
    value.type = REG_BINARY;
    if (i < text.size() && text[i] == '(') {
      char* end = nullptr;
      // The number in brackets is the type in hexadecimal, so hex(7):41,00 gives type 7 with two
      // bytes. Plain hex: stays REG_BINARY.
      value.type = static_cast<DWORD>(std::strtoul(text.c_str() + i + 1, &end, 16));
      i = static_cast<size_t>(end - text.c_str());
      if (i >= text.size() || text[i] != ')') return false;
      ++i;
    }
    if (i >= text.size() || text[i] != ':') return false;
    std::stringstream bytes(text.substr(i + 1));
    for (std::string byte; std::getline(bytes, byte, ',');) {
      // Blank pieces come from spaces or a doubled comma and must not turn into zero bytes. With
      // nothing after the colon the value is valid and has empty data.
      if (byte.find_first_not_of(" \t") == std::string::npos) continue;
      value.data.push_back(static_cast<BYTE>(std::strtoul(byte.c_str(), nullptr, 16)));
    }
    return true;
  }
  return false;
}

// A file that cannot be opened gives an empty store, which is also how the registry looks before
// its first write. Keys and values keep the order of the file, and a value belongs to the last key
// line read before it.
Store ReadStore() {
  Store store;
  std::ifstream in(StorePath(), std::ios::binary);
  std::string line, logical;
  while (std::getline(in, line)) {
    // The stream is binary and getline cuts at the line feed only, so the carriage return of a
    // CRLF ending is still there and would hide a trailing backslash.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A UTF-8 byte order mark in front of a '[' would otherwise keep the first key from being
    // recognised.
    if (store.empty() && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    // Long hex data continues on the next line after a trailing backslash.
    if (!line.empty() && line.back() == '\\' && line.find("=hex") != std::string::npos) {
      logical += line.substr(0, line.size() - 1);
      continue;
    }
    logical += line;
    // For a line of blanks the search gives npos, and substr throws on a start past the end;
    // size() yields an empty text instead.
    const std::string text = logical.substr(logical.find_first_not_of(" \t") == std::string::npos
                                                ? logical.size()
                                                : logical.find_first_not_of(" \t"));
    logical.clear();
    if (text.empty() || text[0] == ';') continue;
    if (text[0] == '[') {
      // The last bracket closes the key, so a name may itself contain ']'.
      const size_t close = text.rfind(']');
      if (close == std::string::npos || text.starts_with("[-")) continue;
      store.push_back(RegKey{WideFromUtf8(text.substr(1, close - 1)), {}});
      continue;
    }
    if (store.empty()) continue;  // the header, or anything before the first key
    RegValue value;
    size_t i = 0;
    std::string name;
    if (text[0] == '@') {
      // The name stays empty, which is how the default value is stored.
      i = 1;
    } else if (!ParseQuoted(text, i, name)) {
      continue;
    }
    if (i >= text.size() || text[i] != '=') continue;
    value.name = WideFromUtf8(name);
    if (ParseData(text.substr(i + 1), value)) store.back().values.push_back(std::move(value));
  }
  return store;
}

// ---- writing the file

std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// A REG_SZ whose data is one NUL-terminated string can be written as text.
bool AsText(const RegValue& value, std::u16string& text) {
  // A text needs whole 16-bit units and at least the terminator: two zero bytes alone are the
  // empty string and are written as "".
  if (value.type != REG_SZ || value.data.size() < 2 || value.data.size() % 2) return false;
  for (size_t k = 0; k + 2 < value.data.size(); k += 2) {
    const char16_t c = static_cast<char16_t>(value.data[k] | (value.data[k + 1] << 8));
    // An embedded NUL would be lost and a line break would split the line in the file, so such
    // data is written as hex(1): bytes, which keep it exactly.
    if (c == 0 || c == u'\n' || c == u'\r') return false;
    text.push_back(c);
  }
  return value.data[value.data.size() - 2] == 0 && value.data.back() == 0;
}

// Rewrites the whole registry from the store. Callers hold g_store_mutex and pass what ReadStore
// gave them plus their change, since anything absent from the store is absent from the new file.
bool WriteStore(const Store& store) {
  std::ostringstream out;
  out << kHeader << "\r\n";
  for (const auto& key : store) {
    out << "\r\n[" << Utf8FromWide(key.path) << "]\r\n";
    for (const auto& value : key.values) {
      out << (value.name.empty() ? std::string("@") : Quoted(Utf8FromWide(value.name))) << "=";
      std::u16string text;
      if (AsText(value, text)) {
        out << Quoted(Utf8FromWide(text));
      } else if (value.type == REG_DWORD && value.data.size() == 4) {
        char digits[9];
        // The top byte is cast before the shift because, promoted to int, 0x80 or more would be
        // shifted into the sign bit.
        const uint32_t n = value.data[0] | value.data[1] << 8 | value.data[2] << 16 | static_cast<uint32_t>(value.data[3]) << 24;
        std::snprintf(digits, sizeof digits, "%08x", n);
        out << "dword:" << digits;
      } else {
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, value.type == REG_BINARY ? "hex:" : "hex(%x):", value.type);
        out << prefix;
        for (size_t k = 0; k < value.data.size(); ++k) {
          char byte[4];
          std::snprintf(byte, sizeof byte, k ? ",%02x" : "%02x", value.data[k]);
          out << byte;
        }
      }
      out << "\r\n";
    }
  }
  // A whole new file replaces the old one, so a reader never sees half of it.
  const std::string path = StorePath();
  const std::string dir = path.substr(0, path.rfind('/'));
  // Makes each parent in turn: for /a/b/c the loop tries /, /a and /a/b, and the call after it
  // makes /a/b/c. Results are ignored because existing directories fail too; a directory that is
  // really missing shows up when the file is opened.
  for (size_t slash = 1; slash != std::string::npos; slash = dir.find('/', slash + 1)) {
    mkdir(dir.substr(0, slash).c_str(), 0755);
  }
  mkdir(dir.c_str(), 0755);
  // The temporary file lies beside the target because rename replaces a file in one step only
  // within a file system. The process id keeps two processes from writing to the same one.
  const std::string temp = path + "." + std::to_string(getpid()) + ".tmp";
  {
    std::ofstream file(temp, std::ios::binary | std::ios::trunc);
    file << out.str();
    if (!file.flush()) return false;
  }
  if (rename(temp.c_str(), path.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

// ---- keys

// The full path a key handle and a sub-key name give, without stray separators.
bool FullKeyPath(HKEY key, LPCWSTR sub_key, std::u16string& path) {
  path.clear();
  for (const auto& root : kRoots) {
    if (root.key == key) path = root.name;
  }
  if (path.empty()) {
    auto object = std::dynamic_pointer_cast<KeyObject>(LookupHandle(key));
    if (!object) return false;
    path = object->path;
  }
  std::u16string_view rest = WideView(sub_key);
  while (!rest.empty()) {
    const size_t cut = rest.find(u'\\');
    const std::u16string_view part = rest.substr(0, cut);
    if (!part.empty()) path += u"\\" + std::u16string(part);
    if (cut == std::u16string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return true;
}

bool IsRoot(std::u16string_view path) {
  for (const auto& root : kRoots) {
    if (SameName(path, root.name)) return true;
  }
  return false;
}

// A key exists when it is listed or has a listed key below it.
bool KeyExists(const Store& store, std::u16string_view path) {
  if (IsRoot(path)) return true;
  for (const auto& key : store) {
    if (SameName(key.path, path)) return true;
    // The separator must stand right after the prefix, so a listed ...\Software\App proves
    // ...\Software but not ...\Soft.
    if (key.path.size() > path.size() && key.path[path.size()] == u'\\' &&
        SameName(std::u16string_view(key.path).substr(0, path.size()), path)) {
      return true;
    }
  }
  return false;
}

// The first of several listed keys with the same path is the one used. The pointer goes into the
// vector, so adding a key to the store makes it invalid. Null does not mean the key is missing;
// see KeyExists.
RegKey* FindKey(Store& store, std::u16string_view path) {
  for (auto& key : store) {
    if (SameName(key.path, path)) return &key;
  }
  return nullptr;
}

// The handle stores only the path, so it holds no lock or open file, and the key may vanish from
// the file while the handle lives.
HKEY NewKeyHandle(std::u16string path) {
  auto object = std::make_shared<KeyObject>();
  object->path = std::move(path);
  return static_cast<HKEY>(InsertHandle(std::move(object)));
}

}  // namespace
}  // namespace zelvo::win32

using namespace zelvo::win32;

// The reserved and access arguments are ignored. The result is nulled before anything can fail, so
// a caller never sees an old handle after an error.
LSTATUS RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, PHKEY phkResult) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::u16string path;
  if (!FullKeyPath(hKey, lpSubKey, path)) return ERROR_INVALID_HANDLE;
  std::lock_guard lock(g_store_mutex);
  if (!KeyExists(ReadStore(), path)) return ERROR_FILE_NOT_FOUND;
  *phkResult = NewKeyHandle(std::move(path));
  return ERROR_SUCCESS;
}

LSTATUS RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM, const LPSECURITY_ATTRIBUTES,
                        PHKEY phkResult, LPDWORD lpdwDisposition) {
  if (!phkResult) return ERROR_INVALID_PARAMETER;
  *phkResult = nullptr;
  std::u16string path;
  if (!FullKeyPath(hKey, lpSubKey, path)) return ERROR_INVALID_HANDLE;
  std::lock_guard lock(g_store_mutex);
  Store store = ReadStore();
  const bool existed = KeyExists(store, path);
  // Only the new key itself is listed, as its parents exist through it. Opening an existing key
  // leaves the file untouched.
  if (!existed) {
    store.push_back(RegKey{path, {}});
    if (!WriteStore(store)) return ERROR_CANTWRITE;
  }
  if (lpdwDisposition) *lpdwDisposition = existed ? REG_OPENED_EXISTING_KEY : REG_CREATED_NEW_KEY;
  *phkResult = NewKeyHandle(std::move(path));
  return ERROR_SUCCESS;
}

LSTATUS RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData, LPDWORD lpcbData) {
  if (lpData && !lpcbData) return ERROR_INVALID_PARAMETER;
  std::u16string path;
  if (!FullKeyPath(hKey, nullptr, path)) return ERROR_INVALID_HANDLE;
  std::lock_guard lock(g_store_mutex);
  Store store = ReadStore();
  const RegKey* key = FindKey(store, path);
  // A key that exists only as a parent has no values, so the value is what is not found; a key
  // gone from the file since the handle was opened is reported as a bad key.
  if (!key) return KeyExists(store, path) ? ERROR_FILE_NOT_FOUND : ERROR_BADKEY;
  for (const auto& value : key->values) {
    if (!SameName(value.name, WideView(lpValueName))) continue;
    if (lpType) *lpType = value.type;
    const DWORD size = static_cast<DWORD>(value.data.size());
    if (!lpcbData) return ERROR_SUCCESS;
    // The type and the needed size are reported even when the data does not fit: a 4-byte value
    // with room for 2 sets the size to 4, copies nothing and returns ERROR_MORE_DATA. With a null
    // lpData the same size comes back with success.
    if (lpData && *lpcbData < size) {
      *lpcbData = size;
      return ERROR_MORE_DATA;
    }
    if (lpData) std::memcpy(lpData, value.data.data(), size);
    *lpcbData = size;
    return ERROR_SUCCESS;
  }
  return ERROR_FILE_NOT_FOUND;
}

LSTATUS RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData) {
  if (!lpData && cbData) return ERROR_INVALID_PARAMETER;
  std::u16string path;
  if (!FullKeyPath(hKey, nullptr, path) || IsRoot(path)) return ERROR_INVALID_HANDLE;
  std::lock_guard lock(g_store_mutex);
  Store store = ReadStore();
  RegKey* key = FindKey(store, path);
  // The key may exist only as a parent, or have been removed since it was opened; writing a value
  // lists it.
  if (!key) key = &store.emplace_back(RegKey{path, {}});
  RegValue value{std::u16string(WideView(lpValueName)), dwType, std::vector<BYTE>(lpData, lpData + cbData)};
  // Removing every match before appending leaves one value per name, whatever its case; the new
  // one takes over the spelling and goes to the end.
  std::erase_if(key->values, [&](const RegValue& v) { return SameName(v.name, value.name); });
  key->values.push_back(std::move(value));
  return WriteStore(store) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LSTATUS RegDeleteValueW(HKEY hKey, LPCWSTR lpValueName) {
  std::u16string path;
  if (!FullKeyPath(hKey, nullptr, path)) return ERROR_INVALID_HANDLE;
  std::lock_guard lock(g_store_mutex);
  Store store = ReadStore();
  RegKey* key = FindKey(store, path);
  // erase_if returns how many it removed; zero means there was no such value, and the file is not
  // rewritten.
  if (!key || !std::erase_if(key->values, [&](const RegValue& v) { return SameName(v.name, WideView(lpValueName)); })) {
    return ERROR_FILE_NOT_FOUND;
  }
  return WriteStore(store) ? ERROR_SUCCESS : ERROR_CANTWRITE;
}

LSTATUS RegCloseKey(HKEY hKey) {
  for (const auto& root : kRoots) {
    if (root.key == hKey) return ERROR_SUCCESS;
  }
  // The cast refuses handles of other kinds of object, so this call cannot close them by mistake.
  if (!std::dynamic_pointer_cast<KeyObject>(LookupHandle(hKey))) return ERROR_INVALID_HANDLE;
  RemoveHandle(hKey);
  return ERROR_SUCCESS;
}
