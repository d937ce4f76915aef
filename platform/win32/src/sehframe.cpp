// Fault frames: the structured exception frames of code built with g++.
#include "sehframe.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <string>

namespace zelvo::win32 {
namespace {

// The position in this list is also the index into g_previous, which Install, Restore and OnFault
// rely on.
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};
constexpr int kSignalCount = sizeof kSignals / sizeof kSignals[0];

std::mutex g_mutex;
int g_open_frames = 0;  // in every thread; the handlers are ours while it is above 0
struct sigaction g_previous[kSignalCount];

// Kept per thread because the handlers serve the whole process: a fault in a thread without a
// frame must go to the earlier handler.
thread_local int t_depth = 0;
thread_local const char* t_fault_line = nullptr;

const char* SignalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
  }
}

// Uses write, not stdio, because it runs inside a signal handler; a short write continues with the
// rest, an error gives up.
void WriteAll(const char* text) {
  for (size_t left = std::strlen(text); left > 0;) {
    const ssize_t n = write(STDERR_FILENO, text, left);
    if (n <= 0) return;
    text += n, left -= static_cast<size_t>(n);
  }
}

void OnFault(int sig, siginfo_t* info, void* context) {
  if (t_depth > 0) {
    if (t_fault_line) {
      WriteAll(t_fault_line);
      WriteAll(SignalName(sig));
      WriteAll("\n");
    }
    // _exit skips atexit handlers and stream flushing, which could hang or fault again in the
    // damaged process.
    _exit(1);
  }
  // Not ours: hand it to whoever had it before.
  int k = 0;
  while (k < kSignalCount && kSignals[k] != sig) ++k;
  if (k == kSignalCount) return;
  const struct sigaction& previous = g_previous[k];
  if (previous.sa_flags & SA_SIGINFO) {
    if (previous.sa_sigaction) previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler == SIG_IGN) {
    return;
  } else if (previous.sa_handler == SIG_DFL) {
    // Default action: a hardware fault repeats on return; a sent one is re-raised.
    signal(sig, SIG_DFL);
    // A code of zero or less marks a signal sent by a process, which will not recur by itself.
    if (info && info->si_code <= 0) raise(sig);
  } else {
    previous.sa_handler(sig);
  }
}

void Install() {
  struct sigaction action {};
  action.sa_sigaction = OnFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int k = 0; k < kSignalCount; ++k) sigaction(kSignals[k], &action, &g_previous[k]);
}

void Restore() {
  for (int k = 0; k < kSignalCount; ++k) sigaction(kSignals[k], &g_previous[k], nullptr);
}

}  // namespace

// Frames may nest and overlap between threads: the first one open installs the handlers and the
// last one closed puts the old ones back. The message is copied up front so the handler has no
// need to allocate, and the outer frame's line returns when fn does. With a null fault_line a
// fault ends the process silently.
void* RunInFaultFrame(void* (*fn)(void*), void* arg, const char* fault_line) {
  const std::string line = fault_line ? fault_line : "";
  const char* outer_line = t_fault_line;
  {
    std::lock_guard lock(g_mutex);
    if (g_open_frames++ == 0) Install();
  }
  ++t_depth;
  t_fault_line = fault_line ? line.c_str() : nullptr;
  void* result = fn(arg);
  t_fault_line = outer_line;
  --t_depth;
  {
    std::lock_guard lock(g_mutex);
    if (--g_open_frames == 0) Restore();
  }
  return result;
}

}  // namespace zelvo::win32
