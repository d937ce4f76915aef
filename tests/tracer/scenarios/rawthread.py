"""Runs a function of the program as the first frame of a thread of its own,
so that an exception leaving it leaves the thread's bottom frame."""
import os
import sys
import time

try:
    import _thread as thread
except ImportError:  # Python 2
    import thread


def _called():
    pass


def attach():
    """Puts the calling thread under the tracer, as a new thread of threading
    would be: its caller becomes the thread's bottom frame."""
    import framehook_x64
    if framehook_x64.get_tracing():
        sys.settrace(framehook_x64.bootstrap_new_thread)
        _called()  # the call event that brings the tracer in


def run_alone(function):
    saved = sys.stderr
    sys.stderr = open(os.devnull, "w")  # the interpreter's own report of the thread's end
    if hasattr(sys, "unraisablehook"):
        sys.unraisablehook = lambda unraisable: None
    try:
        thread.start_new_thread(function, ())
        # The thread counts itself once it runs, which on a busy machine may
        # take a while; then it is waited for.
        for _ in range(1000):
            if thread._count() > 0:
                break
            time.sleep(0.005)
        for _ in range(1000):
            if thread._count() == 0:
                break
            time.sleep(0.005)
    finally:
        sys.stderr.close()
        sys.stderr = saved
