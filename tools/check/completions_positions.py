"""The completion positions that tools/check/completionsjedicheck.py reports on and
bench/completions/bench_completions.py times: places in 3.12 standard-library
files, each made by inserting one line into the file's text after the first
line that matches a pattern (indented as the line after it, or as given),
the cursor at the inserted line's end. The files are read, never changed."""

import os
import re

# name -> (file below the library, pattern of the line after which the line goes
#          (None: the file's end), the inserted text, what is completed)
POSITIONS = {
    "module attr": ("shutil.py", None, "os.pa", "module attributes (a prefix)"),
    "module attr, dotted": ("shutil.py", None, "os.path.", "module attributes through a submodule"),
    "module attr, alias": ("argparse.py", None, "_os.", "module attributes through an import alias"),
    "class attr": ("dataclasses.py", None, "Field.", "class attributes"),
    "class attr, bases": ("argparse.py", None, "ArgumentParser.", "class attributes through bases"),
    "instance attr": ("json/decoder.py", None, "JSONDecoder().", "instance attributes of a call"),
    "self attr": ("argparse.py", r"    def _indent\(self\):", "self.", "instance attributes through self"),
    "str literal": ("string.py", None, "''.", "a literal's attributes"),
    "function locals": ("shutil.py", r"def copyfileobj\(", "", "names in a function"),
    "method locals": ("email/message.py", r"    def get_payload\(self", "", "names in a method"),
    "nested function": ("functools.py", r"    def decorating_function\(user_function", "",
                        "names in a nested function"),
    "class body": ("subprocess.py", r"^class Popen:", "", "names in a class body"),
    "module names": ("json/__init__.py", None, "du", "module names (a prefix)"),
    "call keywords": ("argparse.py", None, "ArgumentParser(", "a call's keyword names"),
    "method keywords": ("json/__init__.py", None, "JSONEncoder().encode(", "a method call's keyword names"),
}


def make(lib, name):
    """(path, text, line from 1, column from 0) of the named position."""
    rel, pattern, insert, _ = POSITIONS[name]
    path = os.path.join(lib, rel)
    with open(path, encoding="utf-8") as f:
        return (path,) + place(f.read(), pattern, insert)


def place(source, pattern, insert):
    """(text, line from 1, column from 0) of `source` with the line `insert`
    put after the first line that matches `pattern` (None: the text's end),
    the cursor at the inserted line's end."""
    rows = source.split("\n")
    if pattern is None:
        while rows and not rows[-1].strip():
            rows.pop()
        at, indent = len(rows), ""
    else:
        rx = re.compile(pattern)
        at = next(i for i, row in enumerate(rows) if rx.search(row)) + 1
        # the header may go on over several rows: the line goes right after its colon
        while not rows[at - 1].split("#", 1)[0].rstrip().endswith(":"):
            at += 1
        body = at
        while body < len(rows) and not rows[body].strip():
            body += 1
        indent = rows[body][:len(rows[body]) - len(rows[body].lstrip())] if body < len(rows) else ""
    return insert_line(rows, at, indent, insert)


def insert_line(rows, at, indent, insert):
    """(text, line from 1, column from 0) of the rows with `indent + insert`
    put before rows[at], the cursor at the inserted line's end."""
    rows = list(rows)
    rows.insert(at, indent + insert)
    return "\n".join(rows) + "\n", at + 1, len(indent + insert)


# What by_rule looks for, line by line: a top-level import, a method whose
# first argument is self, a top-level function, and one taking a named argument.
_kImport = re.compile(r"^import ([A-Za-z_][\w.]*)(?: as (\w+))?\s*(?:#.*)?$")
_kMethod = re.compile(r"^(\s+)(?:async\s+)?def \w+\(\s*self\b")
_kFunction = re.compile(r"^(?:async\s+)?def (\w+)\(([^)]*)")
_kPlainArg = re.compile(r"^\s*([A-Za-z_]\w*)\s*(?:[:=,]|$)")


def by_rule(source):
    """Positions found in any file's text by rule, as (name, pattern, insert,
    what is completed) in the order of POSITIONS' entries, for place(): an
    attribute of a module the file imports, `self.` in a method, the start of
    a function body, the arguments of a call of a function the file defines.
    A rule that finds nothing in the text gives no position."""
    rows = source.split("\n")
    found = []
    imported = next((m for m in map(_kImport.match, rows) if m), None)
    if imported:
        found.append(("module attr", None, (imported.group(2) or imported.group(1)) + ".",
                      "attributes of an imported module"))
    method = next((row for row in rows if _kMethod.match(row) and _InClass(rows, row)), None)
    if method is not None:
        found.append(("self attr", "^" + re.escape(method), "self.", "instance attributes through self"))
    functions = [(row, m) for row, m in ((row, _kFunction.match(row)) for row in rows) if m]
    if functions:
        row, _ = functions[0]
        found.append(("function locals", "^" + re.escape(row), "", "names at a function body's start"))
    called = next((m.group(1) for _, m in functions
                   if any(_kPlainArg.match(a) for a in m.group(2).split(","))), None)
    if called is not None:
        found.append(("call keywords", None, called + "(", "a call's keyword names"))
    return found


def _InClass(rows, row):
    """Whether the first row equal to `row` is directly in a class body."""
    at = rows.index(row)
    indent = len(row) - len(row.lstrip())
    for prev in reversed(rows[:at]):
        stripped = prev.lstrip()
        if not stripped or stripped.startswith(("#", "@")):
            continue
        own = len(prev) - len(stripped)
        if own < indent:
            return stripped.startswith("class ")
    return False
