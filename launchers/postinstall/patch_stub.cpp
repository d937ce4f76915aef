/*
 * Writes the installation directory into the Python debug stub. PatchDebugStub finds the home
 * through the registry, StubHomeLine turns it into a Python assignment, and ReplaceInFile puts
 * that in place of the search text. What fails before the edit ends in -1, while a failed edit is
 * only reported and still gives 0. A patched stub no longer holds the search text, so a second run
 * ends in that report.
 */
#include "patch_stub.h"

#include <ucrt.h>

#include <cstdio>
#include <memory>

#include "../common/install.h"
#include "../common/text.h"

namespace zelvo::launchers {
namespace {

constexpr const char16_t* kFailed = u"Zelvo installation failed";
constexpr const char16_t* kIncomplete = u"Zelvo installation incomplete";
// Matched byte for byte, spaces included, so the stub has to carry exactly this text.
constexpr const char* kSearchText = "ZELVOHOME = None";

using File = std::unique_ptr<FILE, decltype(&fclose)>;

bool ReadAll(FILE* file, std::string& contents) {
  char chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, file)) > 0;) contents.append(chunk, n);
  // fread gives 0 at the end of the file and on an error alike; ferror tells them apart.
  return !ferror(file);
}

// False when the conversion fails; the length is asked first, as the API wants.
bool WideToUtf8(const std::u16string& wide, std::string& utf8) {
  utf8.clear();
  if (wide.empty()) return true;
  // The size is passed explicitly, so the count has no NUL in it and the string gets none
  // appended.
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), nullptr, 0,
                                         nullptr, nullptr);
  if (length <= 0) return false;
  utf8.resize(static_cast<size_t>(length));
  return WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), static_cast<int>(wide.size()), utf8.data(), length, nullptr,
                             nullptr) == length;
}

}  // namespace

// Takes UTF-8. C:\Zelvo becomes ZELVOHOME = r"C:\Zelvo", while C:\a"b needs the escaped form
// ZELVOHOME = "C:\\a\"b".
std::string StubHomeLine(const std::string& home) {
  // A raw literal cannot hold a double quote, a line break or a control
  // character, nor end in a backslash; the home is data and must stay data.
  bool raw = home.empty() || home.back() != '\\';
  // The unsigned type matters: as signed chars, UTF-8 bytes from 0x80 up would be negative and
  // fail the test against 0x20.
  for (unsigned char c : home) raw = raw && c != '"' && c >= 0x20 && c != 0x7F;
  if (raw) return "ZELVOHOME = r\"" + home + "\"";
  std::string escaped;
  for (unsigned char c : home) {
    if (c == '\\' || c == '"') {
      escaped.push_back('\\');
      escaped.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      // Room for the backslash, the x, two digits and the NUL. Python's \x takes exactly two
      // digits, hence the zero padding: a tab becomes \x09.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      escaped += hex;
    } else {
      escaped.push_back(static_cast<char>(c));
    }
  }
  return "ZELVOHOME = \"" + escaped + "\"";
}

// Replaces each occurrence and sets reason only when it returns false. search must not be empty,
// or the loop would find the same position forever.
bool ReplaceInFile(const std::u16string& path, const std::string& search, const std::string& replacement,
                   std::u16string& reason) {
  std::string contents;
  {
    // The inner block closes the stub before the move at the end, since Windows does not replace a
    // file that is still open like this.
    File in(_wfopen(path.c_str(), u"rt"), &fclose);
    if (!in) {
      reason = FormatText(u"could not open %ls", path.c_str());
      return false;
    }
    if (!ReadAll(in.get(), contents) || contents.empty()) {
      reason = FormatText(u"could not read %ls", path.c_str());
      return false;
    }
  }
  std::string updated;
  updated.reserve(contents.size());
  size_t at = 0, replaced = 0;
  for (size_t found; (found = contents.find(search, at)) != std::string::npos; at = found + search.size()) {
    updated.append(contents, at, found - at);
    updated += replacement;
    ++replaced;
  }
  if (replaced == 0) {
    reason = FormatText(u"could not replace string in contents of %ls", path.c_str());
    return false;
  }
  updated.append(contents, at);

  // Written beside the stub and moved over it, so that a failure part-way
  // leaves the old stub as it was.
  const std::u16string temporary = path + u".new";
  {
    File out(_wfopen(temporary.c_str(), u"wt"), &fclose);
    if (!out) {
      reason = FormatText(u"could not open to overwrite %ls", path.c_str());
      return false;
    }
    const bool written = fwrite(updated.data(), 1, updated.size(), out.get()) == updated.size();
    // Buffered data may reach the disk only in fclose, so its result counts as part of the write.
    // release() gives up ownership first, so the handle is not closed twice.
    if (!written || fclose(out.release()) != 0) {
      DeleteFileW(temporary.c_str());
      reason = FormatText(u"could not overwrite %ls", path.c_str());
      return false;
    }
  }
  if (!MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temporary.c_str());
    reason = FormatText(u"could not overwrite %ls", path.c_str());
    return false;
  }
  return true;
}

int PatchDebugStub(const std::u16string& key_argument) {
  std::u16string key_path = key_argument;
  for (char16_t& c : key_path) {
    if (c == u'/') c = u'\\';
  }
  const std::optional<std::u16string> home = ReadInstalledHome(key_path);
  if (!home) {
    ShowFailure(kFailed, FormatText(u"the %ls\\ZELVOHOME registry key could not be found", key_path.c_str()),
                MessageSuffix::kReport);
    return -1;
  }
  std::string utf8_home;
  if (!WideToUtf8(*home, utf8_home)) return -1;
  // A backslash is a single byte in UTF-8 and never part of a longer sequence, so looking at the
  // last byte is enough. The wide home keeps its own, which JoinPath copes with.
  if (!utf8_home.empty() && utf8_home.back() == '\\') utf8_home.pop_back();

  const std::u16string stub = JoinPath(*home, u"zelvodbstub.py");
  if (!IsExistingFile(stub)) {
    ShowFailure(kFailed, FormatText(u"could not find %ls", stub.c_str()), MessageSuffix::kReport);
    return -1;
  }
  std::u16string reason;
  if (!ReplaceInFile(stub, kSearchText, StubHomeLine(utf8_home), reason)) {
    reason += u"  If you plan to use zelvodbstub, you will have to edit it manually to set kZelvoHome.";
    ShowFailure(kIncomplete, reason, MessageSuffix::kPlain);
  }
  // The stub is optional for a working installation: the installer carries on.
  return 0;
}

}  // namespace zelvo::launchers
