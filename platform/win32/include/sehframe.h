// Structured exception frames on this host, where g++ has no __try: a fault
// raised on the calling thread while a frame runs (SIGSEGV, SIGBUS, SIGILL,
// SIGFPE, SIGTRAP) ends the process at once with exit code 1, as a frame whose
// filter accepts every exception and exits would. Faults on other threads, and
// faults outside a frame, go to the handlers installed before (such as the
// interpreter's faulthandler). Not part of the Windows API: Windows code
// writes __try/__except.
#pragma once

namespace zelvo::win32 {

// Runs fn(arg) in a frame and returns its result. When a fault ends the
// process, `fault_line` (when not null) is written to the standard error
// stream first, followed by the signal's name and a line feed; the text is
// copied before fn runs.
void* RunInFaultFrame(void* (*fn)(void*), void* arg, const char* fault_line);

}  // namespace zelvo::win32
