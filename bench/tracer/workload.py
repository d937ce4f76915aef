"""A CPU-bound workload timed under one way of tracing (argv[1])."""

import os
import sys
import time


def fib(n):
    return n if n < 2 else fib(n - 1) + fib(n - 2)


def loop(n):
    total = 0
    for i in range(n):
        total += i % 7
    return total


def work():
    fib(24)
    loop(1000000)


def noop_trace(frame, event, arg):
    return noop_trace


def setup(mode):
    if mode == "settrace":
        sys.settrace(noop_trace)
    elif mode == "floor":
        import notrace
        notrace.install()
    elif mode == "bdb":
        import bdb

        class Quiet(bdb.Bdb):
            def user_line(self, frame):
                self.set_continue()
        debugger = Quiet()
        debugger.set_break(os.path.abspath(__file__), 3)  # a line that never runs
        debugger.reset()
        debugger.botframe = sys._getframe()
        debugger.set_continue()
        sys.settrace(debugger.trace_dispatch)
    elif mode == "tracer":
        import framehook_x64 as t
        try:
            import builtins
        except ImportError:
            import __builtin__ as builtins
        noop = lambda *args: None
        t.init(0.0, 2, noop, noop, noop, noop, noop, noop, noop, None, builtins.__import__, {})
        t.start_trace()
        t.continue_run()


def main():
    mode, repeats = sys.argv[1], int(sys.argv[2])
    setup(mode)
    best = None
    for _ in range(repeats):
        start = time.time()
        work()
        elapsed = time.time() - start
        best = elapsed if best is None else min(best, elapsed)
    sys.settrace(None)
    sys.stdout.write("%.6f\n" % best)


if __name__ == "__main__":
    main()
