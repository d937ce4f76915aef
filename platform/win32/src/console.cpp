// Console control handlers over the signals a terminal sends.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "internal.h"

namespace {

constexpr int kMaxHandlers = 64;

// The handlers, newest last; read inside signal handlers, so a fixed array of
// atomics rather than a container that might be reallocated under them.
std::atomic<PHANDLER_ROUTINE> g_handlers[kMaxHandlers];
std::atomic<int> g_handler_count{0};
std::mutex g_install_mutex;
bool g_installed = false;

constexpr struct {
  int signal;
  DWORD event;
} kControlSignals[] = {
    {SIGINT, CTRL_C_EVENT},
    {SIGQUIT, CTRL_BREAK_EVENT},
    {SIGHUP, CTRL_CLOSE_EVENT},
};

// Newest handler first, as on Windows; none answering TRUE (or a close event,
// which Windows always ends the process after) gets the default action.
void OnControlSignal(int signal) {
  DWORD event = CTRL_C_EVENT;
  for (const auto& entry : kControlSignals) {
    if (entry.signal == signal) event = entry.event;
  }
  bool handled = false;
  for (int k = g_handler_count.load() - 1; k >= 0 && !handled; --k) {
    if (PHANDLER_ROUTINE handler = g_handlers[k].load()) handled = handler(event);
  }
  if (handled && event != CTRL_CLOSE_EVENT) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigaction(signal, &action, nullptr);
  raise(signal);
}

}  // namespace

using namespace zelvo::win32;

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE HandlerRoutine, BOOL Add) {
  std::lock_guard lock(g_install_mutex);
  if (!HandlerRoutine) {
    // NULL: this process (and, as on Windows, its children) ignores Ctrl+C.
    struct sigaction action {};
    action.sa_handler = Add ? SIG_IGN : (g_installed ? OnControlSignal : SIG_DFL);
    return sigaction(SIGINT, &action, nullptr) == 0 ? TRUE : FailErrno(FALSE);
  }
  const int count = g_handler_count.load();
  if (!Add) {
    for (int k = count - 1; k >= 0; --k) {
      if (g_handlers[k].load() != HandlerRoutine) continue;
      for (int j = k; j + 1 < count; ++j) g_handlers[j].store(g_handlers[j + 1].load());
      g_handlers[count - 1].store(nullptr);
      g_handler_count.store(count - 1);
      return TRUE;
    }
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  if (count == kMaxHandlers) return Fail(ERROR_NOT_ENOUGH_MEMORY, FALSE);
  g_handlers[count].store(HandlerRoutine);
  g_handler_count.store(count + 1);
  if (!g_installed) {
    struct sigaction action {};
    action.sa_handler = OnControlSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const auto& entry : kControlSignals) {
      if (sigaction(entry.signal, &action, nullptr) != 0) return FailErrno(FALSE);
    }
    g_installed = true;
  }
  return TRUE;
}
