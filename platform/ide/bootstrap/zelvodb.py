"""Stand-in for the IDE's debug bootstrap: runs the program as the debugger
would start it, without a debugger.

The program is the first argument (a script path, or "-" for standard input)
or, when ZELVODB_NAMEDMODULETORUN is set, that module; the rest are its
arguments. The debug stub is imported from the installation first.
"""

import os
import runpy
import sys


def main():
    home = os.environ.get("ZELVOHOME") or os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    sys.path.insert(0, home)
    import zelvodbstub  # noqa: F401  (the debugged program's way to the debugger)
    del sys.path[0]

    module = os.environ.pop("ZELVODB_NAMEDMODULETORUN", None)
    if module:
        sys.argv[:] = [module] + sys.argv[1:]
        sys.path[0] = os.getcwd()
        runpy.run_module(module, run_name="__main__", alter_sys=True)
        return 0
    if len(sys.argv) < 2:
        sys.stderr.write("zelvodb.py: no program to run\n")
        return 2
    sys.argv[:] = sys.argv[1:]
    if sys.argv[0] == "-":
        sys.path[0] = ""
        code = compile(sys.stdin.read(), "<stdin>", "exec")
        exec(code, {"__name__": "__main__", "__builtins__": __builtins__})
        return 0
    sys.path[0] = os.path.dirname(os.path.abspath(sys.argv[0]))
    runpy.run_path(sys.argv[0], run_name="__main__")
    return 0


if __name__ == "__main__":
    sys.exit(main())
