"""A CPU-bound workload timed under one way of tracing (argv[1]).

With a third argument "mark" the call-heavy and the line-heavy halves are
marked for callgrind (os.getppid before each and after the last, as
bench/instructions.py counts phases); the mode "count" counts the events that
any trace function sees in each half instead of timing.
"""

import os
import sys
import threading
import time

# The toggling thread of the "tracer-toggle" mode, ended before the program
# ends (a daemon thread still running at exit prints on 2.7).
toggling_done = threading.Event()
togglers = []


def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)


def loop(n):
    total = 0
    for i in range(n):
        total += i % 7
    return total


def no_mark():
    pass


def work(mark=no_mark):
    mark()
    fib(24)
    mark()
    loop(1000000)
    mark()


def count_events():
    """Calls, lines and returns in each half, as a trace function sees them."""
    counts = {}

    def counter(frame, event, arg):
        counts[event] = counts.get(event, 0) + 1
        return counter
    halves = []
    for half in (lambda: fib(24), lambda: loop(1000000)):
        counts.clear()
        sys.settrace(counter)
        half()
        sys.settrace(None)
        halves.append(dict((event, counts.get(event, 0) - (1 if event == "line" else 0))
                           for event in ("call", "line", "return")))
    return halves


def never_called():
    """Fifty lines that never run, for breakpoints in this file."""
    v0 = 0
    v1 = 1
    v2 = 2
    v3 = 3
    v4 = 4
    v5 = 5
    v6 = 6
    v7 = 7
    v8 = 8
    v9 = 9
    v10 = 10
    v11 = 11
    v12 = 12
    v13 = 13
    v14 = 14
    v15 = 15
    v16 = 16
    v17 = 17
    v18 = 18
    v19 = 19
    v20 = 20
    v21 = 21
    v22 = 22
    v23 = 23
    v24 = 24
    v25 = 25
    v26 = 26
    v27 = 27
    v28 = 28
    v29 = 29
    v30 = 30
    v31 = 31
    v32 = 32
    v33 = 33
    v34 = 34
    v35 = 35
    v36 = 36
    v37 = 37
    v38 = 38
    v39 = 39
    v40 = 40
    v41 = 41
    v42 = 42
    v43 = 43
    v44 = 44
    v45 = 45
    v46 = 46
    v47 = 47
    v48 = 48
    v49 = 49
    return v0


def never_run_lines():
    first = never_called.__code__.co_firstlineno + 2
    return [first + i for i in range(50)] * 2  # 100 breakpoints, two a line


def noop_trace(frame, event, arg):
    return noop_trace


def setup(mode):
    if mode == "settrace":
        sys.settrace(noop_trace)
    elif mode == "floor":
        import notrace
        notrace.install()
    elif mode in ("bdb", "bdb-own"):
        import bdb

        class Quiet(bdb.Bdb):
            def user_line(self, frame):
                self.set_continue()
        debugger = Quiet()
        here = os.path.abspath(__file__)
        for line in [3] if mode == "bdb" else never_run_lines():  # lines that never run
            debugger.set_break(here, line)
        debugger.reset()
        debugger.botframe = sys._getframe()
        debugger.set_continue()
        sys.settrace(debugger.trace_dispatch)
    elif mode.startswith("tracer"):
        import framehook_x64 as t
        try:
            import builtins
        except ImportError:
            import __builtin__ as builtins
        noop = lambda *args: None
        idle_calls = []
        if mode == "tracer-idle":
            # An idle callback every 0.1 s from the tracer's own thread (3.7
            # and later; older interpreters keep it off).
            t.init(0.1, 2, noop, noop, noop, noop, lambda: idle_calls.append(1), noop, noop, None,
                   builtins.__import__, {})
            t.set_use_idle_thread(1)
        else:
            t.init(0.0, 2, noop, noop, noop, noop, noop, noop, noop, None, builtins.__import__, {})
        t.set_use_canonical_pathnames(1)
        here = os.path.abspath(__file__)
        if mode == "tracer-bp-elsewhere":
            for line in range(100):
                t.set_break(os.path.join(os.path.dirname(here), "never_loaded.py"), "", line + 1, 1, 0, None, 0)
        elif mode == "tracer-bp-own":
            for line in never_run_lines():
                t.set_break(here, "", line, 1, 0, None, 0)
        elif mode == "tracer-toggle":
            line = never_run_lines()[0]
            toggler = threading.Thread(target=toggle, args=(t, here, line), name="toggler")
            toggler.daemon = True
            t.set_debug_thread_cb(lambda tid: 0 if threading.current_thread() is toggler else 1)
            togglers.append(toggler)
            toggler.start()
        t.start_trace()
        t.continue_run()


def toggle(t, path, line):
    """A breakpoint set and cleared every 0.05 s while the workload runs."""
    while not toggling_done.is_set():  # a plain sleep between: 2.7 waits for an event by polling
        t.set_break(path, "", line, 1, 0, None, 0)
        time.sleep(0.05)
        t.clear_breaks(path, line)
        time.sleep(0.05)


def main():
    mode, repeats = sys.argv[1], int(sys.argv[2])
    if mode == "count":
        sys.stdout.write("%r\n" % (count_events(),))
        return
    mark = os.getppid if sys.argv[3:] == ["mark"] else no_mark
    setup(mode)
    best = None
    for _ in range(repeats):
        start = time.time()
        work(mark)
        elapsed = time.time() - start
        best = elapsed if best is None else min(best, elapsed)
    sys.settrace(None)
    toggling_done.set()
    for toggler in togglers:
        toggler.join()
    sys.stdout.write("%.6f\n" % best)


if __name__ == "__main__":
    main()
