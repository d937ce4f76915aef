"""Cost of an editor API call from Python, against a plain PyQt6 call, in one
process.

Run: PYTHONPATH=build/pkg QT_QPA_PLATFORM=offscreen /usr/bin/python3 bench/scintillaedit_calls.py

Times per call (ns) of QWidget.width() on a plain QWidget, of
ScintillaEdit.get_current_pos(), of the raw send(SCI_GETCURRENTPOS) and of a
marker walk from the last line number a call may name (once a walk down
every line number from there, seconds a call): the median of 9 rounds of N
calls, with the spread (min-max) of the rounds, and the machine's load.
"""

import os
import statistics
import time

from PyQt6.QtWidgets import QApplication, QWidget

from scintillaedit import ScintillaEdit

N = 200_000
ROUNDS = 9
SCI_GETCURRENTPOS = 2008


def per_call(fn, *args):
    times = []
    for _ in range(ROUNDS):
        start = time.perf_counter()
        if args:
            arg = args[0]
            for _ in range(N):
                fn(arg)
        else:
            for _ in range(N):
                fn()
        times.append((time.perf_counter() - start) / N * 1e9)
    return statistics.median(times), min(times), max(times)


def main():
    app = QApplication(["bench"])  # noqa: F841
    widget = QWidget()
    editor = ScintillaEdit()
    editor.set_text(b"some text\n" * 100)
    editor.goto_pos(55)
    editor.marker_add(1, 3)
    rows = [("QWidget.width()", widget.width),
            ("ScintillaEdit.get_current_pos()", editor.get_current_pos),
            ("ScintillaEdit.send(SCI_GETCURRENTPOS)", editor.send, SCI_GETCURRENTPOS),
            ("ScintillaEdit.marker_previous(2**31 - 1)", lambda: editor.marker_previous(2**31 - 1, 1 << 3))]
    results = {}
    for name, fn, *args in rows:
        results[name] = per_call(fn, *args)
    base = results["QWidget.width()"][0]
    for name, (median, low, high) in results.items():
        print("%-40s %7.1f ns  (%.1f-%.1f)  %.2fx width()" % (name, median, low, high, median / base))
    print("load average: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
