/*
 * Writes the launcher's trace and error lines to one optional stream chosen from the environment.
 * Line and Error do nothing while there is no stream, so callers need not test for one, while
 * Fatal falls back to stderr. Error and Fatal share WriteError, which flushes after each message.
 */
#include "launcher_log.h"

#include <ucrt.h>

#include "../common/text.h"

namespace zelvo::launchers {

LauncherLog::~LauncherLog() {
  // Only a file opened here is closed; stderr and stdout belong to the C runtime.
  if (owned_) fclose(stream_);
}

LauncherLog& LauncherLog::OpenFromEnvironment() {
  static LauncherLog log;
  const auto target = ReadEnvironment(u"ZELVODB_EXE_LOGFILE");
  if (!target) return log;
  if (*target == u"<stderr>") {
    log.stream_ = stderr;
  } else if (*target == u"<stdout>") {
    log.stream_ = stdout;
  } else {
    // _SH_DENYNO lets other processes open the same log while this one holds it.
    log.stream_ = _wfsopen(target->c_str(), u"at", _SH_DENYNO);
    log.owned_ = log.stream_ != nullptr;
  }
  return log;
}

void LauncherLog::Line(const WCHAR* format, ...) {
  if (!stream_) return;
  va_list args;
  va_start(args, format);
  vfwprintf(stream_, format, args);
  va_end(args);
}

void LauncherLog::WriteError(FILE* stream, const char16_t* prefix, int code, const WCHAR* format, va_list args) {
  std::u16string text = FormatTextV(format, args);
  if (text.size() > 1023) text.resize(1023);
  fwprintf(stream, u"%sError %i: %s\n", prefix, code, text.c_str());
  fflush(stream);
}

void LauncherLog::Error(int code, const WCHAR* format, ...) {
  if (!stream_) return;
  va_list args;
  va_start(args, format);
  WriteError(stream_, u"", code, format, args);
  va_end(args);
}

void LauncherLog::Fatal(int code, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  WriteError(stream_ ? stream_ : stderr, stream_ ? u"" : u"zelvodb: ", code, format, args);
  va_end(args);
}

void LauncherLog::Flush() {
  if (stream_) fflush(stream_);
}

}  // namespace zelvo::launchers
