"""Exception helpers of the IDE: raising with a given traceback and
reporting the exception being handled."""

import sys
import traceback

# What ReportCurrentException reported, newest last: (type, value, traceback,
# suppress_gui). Tests read it; the IDE would also show a window unless
# suppress_gui is set, which this stand-in never does.
gReported = []


def RaiseWithTraceback(exc, tb):
    """Raises exc with tb as its traceback; always raises."""
    if exc is None:
        raise TypeError("RaiseWithTraceback() needs an exception")
    if isinstance(exc, type):
        exc = exc()
    raise exc.with_traceback(tb)


def ReportCurrentException(suppress_gui=False):
    """Prints the exception being handled to stderr and records it."""
    etype, value, tb = sys.exc_info()
    if etype is None:
        return
    gReported.append((etype, value, tb, bool(suppress_gui)))
    traceback.print_exception(etype, value, tb, file=sys.stderr)
