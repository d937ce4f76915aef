# Jedi's side of tools/check/completionsjedicheck.py and bench/completions/bench_completions.py,
# run under Debian's python3 (which has python3-jedi): each line of stdin is a
# JSON request {"path", "line", "column", "text", "sys_path", "repeat"}; each
# answer is one JSON line {"names": [[name, type]...], "ms": [...]} with the
# milliseconds of each of `repeat` Script.complete calls on the same text
# (the first of them cold when the process is fresh), or {"error": text}.
import json
import os
import sys
import time
import warnings

import jedi


def complete(req):
    project = jedi.Project(os.path.dirname(req["path"]), sys_path=list(req["sys_path"]))
    env = jedi.InterpreterEnvironment()
    times, found = [], []
    for _ in range(max(1, int(req.get("repeat", 1)))):
        started = time.perf_counter()
        script = jedi.Script(code=req["text"], path=req["path"], project=project, environment=env)
        found = script.complete(req["line"], req["column"])
        times.append(1000.0 * (time.perf_counter() - started))
    return {"names": [[c.name_with_symbols, c.type] for c in found], "ms": times}


def main():
    warnings.simplefilter("ignore")  # (Jedi warns of each module of the path it cannot import)
    out = sys.stdout
    out.write(json.dumps({"version": list(sys.version_info[:3]), "jedi": jedi.__version__}) + "\n")
    out.flush()
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            answer = complete(json.loads(line))
        except Exception as e:  # the parent counts it
            answer = {"error": "%s: %s" % (type(e).__name__, e)}
        out.write(json.dumps(answer) + "\n")
        out.flush()


if __name__ == "__main__":
    main()
