"""What a completion request's code writes to the standard streams (the
report of a walk its analysis cut short, a traceback the interpreter could
not raise) goes to the request's log: the editor's process keeps its
streams to itself.

ToLog(log) holds for one request on the current thread. While a request
runs on any thread, sys.stdout and sys.stderr are stand-ins that give what
the writing thread's request writes to that request's log, one line a call
(prefixed with the stream's name), and hand every other thread's writes to
the streams they stand in for. The last request to end puts those streams
back, unless something else has replaced a stand-in meanwhile. The log is
a callable taking one str, as an inference context's fLog; None drops the
lines.
"""

import contextlib
import sys
import threading

__all__ = ["ToLog"]

_gLock = threading.Lock()      # guards _gRunning and the swap of the streams
_gRunning = 0                  # requests running now, over all threads
_gStandIns = {}                # stream name -> the _CStandIn in place of it, while requests run
_gThread = threading.local()   # .lines: the _CLines of the request running on this thread, if any


class _CLines:
    """A request's writes, cut into lines for its log."""

    def __init__(self, log):
        self.log = log
        self.pending = {}  # stream name -> the text after its last line end

    def Write(self, name, text):
        lines = (self.pending.pop(name, "") + text).split("\n")
        if lines[-1]:
            self.pending[name] = lines[-1]
        for line in lines[:-1]:
            self.Emit(name, line)

    def Emit(self, name, line):
        if self.log is None:
            return
        _gThread.lines = None  # (what the log itself writes goes to the stream)
        try:
            self.log("%s: %s" % (name, line))
        finally:
            _gThread.lines = self

    def Flush(self):
        for name, rest in sorted(self.pending.items()):
            self.Emit(name, rest)
        self.pending.clear()


class _CStandIn:
    """A standard stream while requests run: a request's thread writes to its
    log, any other thread to the stream itself."""

    def __init__(self, name, stream):
        self._name = name
        self._stream = stream

    def write(self, text):
        lines = getattr(_gThread, "lines", None)
        if lines is None:
            return self._stream.write(text)
        if not isinstance(text, str):
            raise TypeError("write() argument must be str, not %s" % type(text).__name__)
        lines.Write(self._name, text)
        return len(text)

    def flush(self):
        if getattr(_gThread, "lines", None) is None:
            self._stream.flush()

    def __getattr__(self, attr):
        return getattr(self._stream, attr)


def _Enter():
    global _gRunning
    with _gLock:
        if _gRunning == 0:
            for name in ("stdout", "stderr"):
                stream = getattr(sys, name)
                if stream is not None:  # (no stream: nothing is written anyway)
                    _gStandIns[name] = _CStandIn(name, stream)
                    setattr(sys, name, _gStandIns[name])
        _gRunning += 1


def _Leave():
    global _gRunning
    with _gLock:
        _gRunning -= 1
        if _gRunning == 0:
            for name, stand_in in _gStandIns.items():
                if getattr(sys, name) is stand_in:
                    setattr(sys, name, stand_in._stream)
            _gStandIns.clear()


@contextlib.contextmanager
def ToLog(log):
    """What this thread writes to the standard streams until the block ends
    goes to `log` (see the module's doc)."""
    outer = getattr(_gThread, "lines", None)
    lines = _CLines(log)
    _Enter()
    _gThread.lines = lines
    try:
        yield
    finally:
        _gThread.lines = outer
        try:
            lines.Flush()
        finally:
            _Leave()
