"""Reference children of the corpus checkers: the interpreters pyenv has, their
standard libraries, and a child script run under one of them over many files
at once (file paths on its stdin, one JSON record a line on its stdout after a
header line)."""

import ast
import collections
import hashlib
import json
import multiprocessing
import os
import queue
import subprocess
import sys
import threading
import warnings


class Tally:
    """The checks' counts: per check how many were compared and agreed, and
    per check the kinds of disagreement with up to eight examples each. With
    `expected`, a kind it does not name counts as "unexplained"."""

    examples_kept = 8  # per check and kind

    def __init__(self, expected=None):
        self.expected = expected
        self.total = collections.Counter()
        self.agree = collections.Counter()
        self.kinds = collections.defaultdict(collections.Counter)
        self.examples = collections.defaultdict(list)

    def count(self, check, ok, kind=None, example=None):
        self.total[check] += 1
        if ok:
            self.agree[check] += 1
            return
        if self.expected is not None and kind not in self.expected:
            kind = "unexplained" + (": " + kind if kind else "")
        self.kinds[check][kind] += 1
        if example is not None and len(self.examples[(check, kind)]) < self.examples_kept:
            self.examples[(check, kind)].append(example)


def pyenv_exe(full):
    root = subprocess.run(["pyenv", "root"], capture_output=True, text=True).stdout.strip()
    exe = os.path.join(root, "versions", full, "bin", "python" + full.rsplit(".", 1)[0])
    if not os.path.exists(exe):
        sys.exit("no interpreter %s at %s" % (full, exe))
    return exe


# The folders of a library that the in-process checkers pass over besides
# installed packages: the library's own tests and IDLE.
TEST_DIRS = ("test", "tests", "idlelib")


def library_files(lib, skip=()):
    """The .py files below a library directory in path order, installed
    packages (site-packages) and the folders named in `skip` left out."""
    found = []
    for dirpath, dirnames, filenames in os.walk(lib):
        dirnames[:] = sorted(d for d in dirnames if d not in ("site-packages", "__pycache__") and d not in skip)
        found.extend(os.path.join(dirpath, f) for f in sorted(filenames) if f.endswith(".py"))
    return found


def files_arguments(doc, default_lib, argv=None):
    """The command line of a checker run in this process over files: the
    files, --lib, --limit, --show. Returns (the arguments, the files, the
    library's directory): without files, or with --lib, every .py file of
    the library but its tests."""
    import argparse
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("paths", nargs="*")
    parser.add_argument("--lib", help="check the .py files below DIR")
    parser.add_argument("--limit", type=int, default=0)
    parser.add_argument("--show", type=int, default=20)
    args = parser.parse_args(argv)
    root = args.lib or default_lib
    paths = list(args.paths)
    if args.lib or not paths:
        paths += library_files(root, TEST_DIRS)
    return args, paths[:args.limit] if args.limit else paths, root


def add_lib_option(parser):
    """The corpus tools' one option for reading any directories instead of
    their standard libraries."""
    parser.add_argument("--lib", metavar="DIR", action="append",
                        help="read the .py files below this directory instead of the standard library "
                             "(again for more than one; site-packages below it left out)")


def checker_arguments(doc, checks, argv=None, files=False, what="files", examples="kind"):
    """The command line of a library checker with a reference child: --lib,
    --python, --jobs, --limit, --show, --check (and files of the library,
    with `files`). Returns (the arguments, the reference interpreter, the
    library's directory: the running interpreter's standard library
    unless --lib)."""
    import argparse
    ap = argparse.ArgumentParser(description=doc.split("\n")[0])
    ap.add_argument("--lib", metavar="DIR", help="a library tree other than the 3.12 standard library")
    ap.add_argument("--python", help="the interpreter the reference child runs under (default: pyenv's 3.12.1)")
    ap.add_argument("--jobs", type=int, default=2, help="reference children at once")
    ap.add_argument("--limit", type=int, default=0, help="check at most this many " + what)
    ap.add_argument("--show", type=int, default=3, help="examples shown per " + examples)
    ap.add_argument("--check", action="append", choices=sorted(checks), help="run only these checks")
    if files:
        ap.add_argument("files", nargs="*", help="files of the library to check (default: all)")
    args = ap.parse_args(argv)
    exe = args.python or pyenv_exe("3.12.1")
    lib = os.path.abspath(args.lib) if args.lib else os.path.dirname(os.__file__)
    return args, exe, lib


def lib_files(dirs):
    """The .py files below each of the directories, in the order given, a
    text met twice (the same package in two interpreters) read once."""
    return distinct([f for d in dirs for f in library_files(d)])[0]


def chosen_files(files, libs, default_files):
    """The files named, or those of the --lib directories, or default_files()."""
    return files or (lib_files(libs) if libs else default_files())


def corpus_files(argv, doc, default_files):
    """A corpus tool's command line: the files named, or those of the
    directories given with --lib, or default_files()."""
    import argparse
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("files", nargs="*")
    add_lib_option(parser)
    args = parser.parse_args(argv)
    return chosen_files(args.files, args.lib, default_files)


def in_groups(work, files, jobs):
    """[work(group)] for `jobs` groups of `files` (every jobs-th file in
    each), worked side by side in forked processes; one group of all the
    files where jobs is 1 or less."""
    if jobs <= 1:
        return [work(files)]
    with multiprocessing.get_context("fork").Pool(jobs) as pool:
        return pool.map(work, [files[i::jobs] for i in range(jobs)])


def parsed(path):
    """(text, ast module) of the UTF-8 source file `path`, the file's own
    syntax warnings not shown; SyntaxError, UnicodeDecodeError or ValueError
    where it does not read or parse here."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    with warnings.catch_warnings():  # a file's own SyntaxWarnings are not ours
        warnings.simplefilter("ignore")
        return text, ast.parse(text)


def engine_scoped(tree):
    """(node, scope) of each node below the ast `tree` outside lambdas, in
    walk order: a class or def with the engine's name of the scope it opens
    ("name|n|" for the n-th of that name from 0 in its enclosing scope,
    dotted below that scope's name), any other node with the name of the
    scope it stands in ("" for the module)."""
    def walk(node, scope, counts):
        for child in ast.iter_child_nodes(node):
            if isinstance(child, (ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)):
                leaf = "%s|%d|" % (child.name, counts[child.name])
                counts[child.name] += 1
                inner = leaf if not scope else scope + "." + leaf
                yield child, inner
                yield from walk(child, inner, collections.Counter())
            elif not isinstance(child, ast.Lambda):
                yield child, scope
                yield from walk(child, scope, counts)
    return walk(tree, "", collections.Counter())


def stdlib_files(exe):
    lib = subprocess.run([exe, "-c", "import os; print(os.path.dirname(os.__file__))"], capture_output=True,
                         text=True).stdout.strip()
    return library_files(lib)


def distinct(files):
    """The files with the first of each set of identical texts kept, and the
    number left out."""
    seen, out = set(), []
    for path in files:
        try:
            with open(path, "rb") as f:
                digest = hashlib.sha1(f.read()).digest()
        except OSError:
            out.append(path)  # the child reports it unreadable
            continue
        if digest not in seen:
            seen.add(digest)
            out.append(path)
    return out, len(files) - len(out)


class LibraryRun:
    """The file records of a reference child over files of a library (lines
    "<lib>\t<file>" to child_records), a record that skips counted in
    `skipped` by its reason; after the walk, `failed` holds the non-zero exit
    statuses of the children, said once on `out`."""

    def __init__(self, exe, script, lib, files, jobs, skipped, out=None, keep_skips=False):
        self.args = exe, script, ["%s\t%s" % (lib, f) for f in files], jobs
        self.skipped, self.out, self.keep_skips = skipped, out, keep_skips
        self.failed = []

    def __iter__(self):
        for rec in child_records(*self.args):
            if "statuses" in rec:
                self.failed = [s for s in rec["statuses"] if s]
                if self.failed:
                    print("reference children failed: %s" % self.failed, file=self.out or sys.stdout)
                continue
            if "skip" in rec and not self.keep_skips:
                self.skipped[rec["skip"]] += 1
                continue
            yield rec


def child_records(exe, script, files, jobs):
    """The records of `script` run under `exe` for the files, from `jobs` children at once
    (in no fixed order), then a record of the children's exit statuses."""
    chunks = [files[i::jobs] for i in range(jobs)] if files else [[]]
    chunks = [c for c in chunks if c] or [[]]
    q = queue.Queue(maxsize=256)

    def run(chunk):
        child = subprocess.Popen([exe, script], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                                 encoding="utf-8")
        feeder = threading.Thread(target=lambda: (child.stdin.write("".join(f + "\n" for f in chunk)),
                                                  child.stdin.close()))
        feeder.start()
        for i, line in enumerate(child.stdout):
            if i:  # the first line is the child's header
                q.put(json.loads(line))
        feeder.join()
        q.put({"done": child.wait()})

    threads = [threading.Thread(target=run, args=(c,), daemon=True) for c in chunks]
    for t in threads:
        t.start()
    running = len(threads)
    statuses = []
    while running:
        rec = q.get()
        if "done" in rec:
            running -= 1
            statuses.append(rec["done"])
            continue
        yield rec
    yield {"statuses": statuses}


def sanitizer_preload():
    """LD_PRELOAD for an interpreter that loads sanitizer-built modules: the
    sanitizer's runtime, then the C++ runtime, which the sanitizer's throw
    interceptor must find at start-up (a C++ library loaded later that throws
    otherwise fails the sanitizer's own check)."""
    def lib(name):
        return subprocess.run(["gcc", "-print-file-name=" + name], capture_output=True, text=True).stdout.strip()
    return lib("libasan.so") + " " + lib("libstdc++.so")
