# The runtime side of typedcompletionscheck.py, run under the
# interpreter the programs are written for (through refchildren.child_records).
# Each line of stdin is "<directory>\t<program>"; the program is run as
# __main__ with a trace function that, at each marker of
# typedcompletions_positions, evaluates the marker's expression in the frame
# just before the next statement of its scope runs; one JSON record per
# program: per marker its value's type, the public names of dir(value), how
# often it was evaluated and with which types, or the error of evaluating it.
# A marker with a cursor in its text takes the first value the expression
# before the cursor has while the text is evaluated there.
# What the program prints goes nowhere.
import os
import runpy
import signal
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from enginecheck_child import serve  # noqa: E402
import typedcompletions_positions as tp  # noqa: E402

kSeconds = 30  # one program's run


def _type_name(value):
    if isinstance(value, type):
        return "class %s.%s" % (value.__module__, value.__qualname__)
    cls = type(value)
    return "%s.%s" % (cls.__module__, cls.__qualname__)


def run(path):
    with open(path, encoding="utf-8") as f:
        source = f.read()
    found = tp.markers(source)
    points = tp.evaluation_points(source, found)
    waiting = {}  # (first line of the scope's code, line) -> markers
    results = [{"line": m.line, "expr": m.expr, "exact": m.exact, "count": 0, "types": []} for m in found]
    codes = {}  # line of a cursor marker -> its code
    for res, point, marker in zip(results, points, found):
        if point is None:
            res["error"] = "no statement after the marker in its scope"
            continue
        if marker.cursor is not None:
            try:
                codes[marker.line] = tp.cursor_code(marker)
            except SyntaxError as e:
                res["error"] = "SyntaxError: %s" % e
                continue
        waiting.setdefault(point, []).append(res)

    def local(frame, event, arg):
        if event == "line":
            code = frame.f_code
            first = 0 if code.co_name == "<module>" else code.co_firstlineno
            for res in waiting.get((first, frame.f_lineno), ()):
                take(res, frame)
        return local

    def take(res, frame):
        try:
            value = evaluate(res, frame)
        except Exception as e:  # the marker is wrong, or not bound on this road
            res.setdefault("error", "%s: %s" % (type(e).__name__, e))
            return
        res["count"] += 1
        name = _type_name(value)
        if name not in res["types"]:
            res["types"].append(name)
        if res["count"] == 1:
            res.pop("error", None)
            res["type"] = name
            res["dir"] = sorted(n for n in dir(value) if not n.startswith("_"))

    def evaluate(res, frame):
        code = codes.get(res["line"])
        if code is None:
            return eval(res["expr"], frame.f_globals, frame.f_locals)
        seen = []
        # one namespace, so that a lambda or comprehension in the text sees the frame's names
        env = dict(frame.f_globals)
        env.update(frame.f_locals)
        env[tp.kTake] = lambda value: seen.append(value) or value
        eval(code, env)
        if not seen:
            raise LookupError("the text's evaluation never reached the cursor")
        return seen[0]

    def tracer(frame, event, arg):
        return local if frame.f_code.co_filename == path else None

    saved_fds = [os.dup(1), os.dup(2)]
    devnull = os.open(os.devnull, os.O_WRONLY)
    saved = sys.stdout, sys.stderr, sys.argv, list(sys.path)
    sys.stdout.flush()
    sys.stderr.flush()
    os.dup2(devnull, 1)
    os.dup2(devnull, 2)
    sys.argv = [path]
    sys.path.insert(0, os.path.dirname(path))
    status = None
    signal.alarm(kSeconds)
    sys.settrace(tracer)
    try:
        runpy.run_path(path, run_name="__main__")
    except SystemExit as e:
        status = None if e.code in (None, 0) else "SystemExit: %s" % (e.code,)
    except BaseException as e:
        status = "%s: %s" % (type(e).__name__, e)
    finally:
        sys.settrace(None)
        signal.alarm(0)
        sys.stdout, sys.stderr, sys.argv, sys.path[:] = saved
        for fd, saved_fd in zip((1, 2), saved_fds):
            os.dup2(saved_fd, fd)
            os.close(saved_fd)
        os.close(devnull)
    return {"file": path, "positions": results, "failed": status}


def record(root, path):
    return run(path)


if __name__ == "__main__":
    serve("typedcompletions.", record)
