// The debug launcher's log: the target ZELVODB_EXE_LOGFILE names, or none.
#pragma once

#include <cstdarg>
#include <cstdio>

#include <windows.h>

namespace zelvo::launchers {

class LauncherLog {
 public:
  explicit LauncherLog(FILE* stream = nullptr) : stream_(stream) {}
  LauncherLog(const LauncherLog&) = delete;
  LauncherLog& operator=(const LauncherLog&) = delete;
  ~LauncherLog();

  // "<stderr>" and "<stdout>" (exactly) name the standard streams; anything
  // else is a file opened for appending in text mode; unset, empty or a file
  // that cannot be opened means no log.
  static LauncherLog& OpenFromEnvironment();

  bool IsOpen() const { return stream_ != nullptr; }
  void Line(const WCHAR* format, ...);
  // "Error <code>: <text>\n", the text cut at 1023 units.
  void Error(int code, const WCHAR* format, ...);
  // An error that ends the run: written as Error does, or, without a log,
  // to the standard error stream as "zelvodb: Error <code>: <text>\n", so
  // that the run never ends without a word.
  void Fatal(int code, const WCHAR* format, ...);
  void Flush();

 private:
  FILE* stream_;
  bool owned_ = false;
  void WriteError(FILE* stream, const char16_t* prefix, int code, const WCHAR* format, va_list args);
};

// Error codes of the log's error lines.
constexpr int kErrorHandleDuplication = 100;
constexpr int kErrorLauncher = 101;

}  // namespace zelvo::launchers
