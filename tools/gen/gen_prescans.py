"""Writes the prescans the inference engine reads where the user's scan
cache has no scan of a file (pysource._engine.prescans): the scans of the
standard library's stubs (the directory the engine reads them from), of
the compiled modules' generated stubs (the installation image's) and of
the 3.12 standard library's sources, which the IDE reads together with
their stubs, without the library's tests. The scans are made in parallel
processes, by the built package, which must be on the path.

    gen_prescans.py OUTFILE [--jobs N] [--depfile FILE] [--list]

--depfile writes what the prescans are made from as a makefile rule of
OUTFILE: the scanner's files, the files scanned and the directories they
were found in. --list prints the files scanned, one a line, and writes
nothing.
"""

import argparse
import concurrent.futures
import contextlib
import io
import os
import sys

# Directories of the standard library's sources that hold its tests, or what
# the interpreter installs beside it.
kSkippedDirs = frozenset(["test", "tests", "idle_test", "site-packages", "__pycache__"])


def _Walk(root, suffix, skipped, directories):
    out = []
    for directory, dirs, names in os.walk(root):
        directories.append(directory)
        dirs[:] = sorted(d for d in dirs if d not in skipped)
        out.extend(os.path.join(directory, n) for n in sorted(names) if n.endswith(suffix))
    return out


def PrescannedFiles(directories=None):
    """The files whose scans the prescans hold: the standard library's stubs,
    the generated stubs and the 3.12 standard library's sources (with the
    directories they were found in added to `directories`)."""
    import zelvocompletion
    from pysource._engine import conditions, stubs, state
    directories = [] if directories is None else directories
    found = []
    stdlib_stubs = stubs.StdlibStubs(conditions._VersionTuple(None))
    if stdlib_stubs is not None:
        found += _Walk(stdlib_stubs.directory, ".pyi", (), directories)
    generated = state._StubDir()
    if generated:
        found += _Walk(generated, ".pyi", (), directories)
    found += _Walk(zelvocompletion._Stdlib312(), ".py", kSkippedDirs, directories)
    return found


def _WriteDepfile(path, out, inputs):
    from genfiles import write_if_changed
    escape = lambda p: p.replace("\\", "\\\\").replace(" ", "\\ ").replace("$", "$$")
    write_if_changed(path, "%s: \\\n  %s\n" % (escape(out), " \\\n  ".join(escape(p) for p in inputs)))


_gEngine = []


def _Scan(path):
    """(key, scan data) of the file, or None where the engine reads it as
    holding nothing (past its size) or it cannot be read."""
    from pysource import inferenceengine
    from pysource._engine import prescans, scan, scandata
    if not _gEngine:
        _gEngine.append(inferenceengine.CInferenceEngine([os.path.dirname(path)]))
    state = _gEngine[0]._fState
    try:
        st = os.stat(path)
        if st.st_size > scan.kMaxFileSize:
            return None
        with open(path, "rb") as fh:
            raw = fh.read()
    except OSError:
        return None
    with contextlib.redirect_stdout(io.StringIO()):  # (the analyzer reports a line past its limits there)
        f = scan.ScanBytes(state, path, state.Loc(path), st, raw)
    return prescans.PrescanKey(raw), scandata._ScanData(f)


def MakePrescans(out, files, jobs=None):
    """Scans the files in `jobs` processes and writes their prescans to `out`."""
    from pysource._engine import conditions, prescans, scopestack
    by_size = sorted(files, key=lambda p: -os.path.getsize(p))  # (the largest first: the processes end together)
    scans = {}
    with concurrent.futures.ProcessPoolExecutor(max_workers=jobs) as pool:
        for made in pool.map(_Scan, by_size, chunksize=4):
            if made is not None:
                scans[made[0]] = made[1]
    prescans.WritePrescans(out, conditions._VersionTuple(None), scopestack._ScanName(), scans)
    return len(scans)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("out")
    ap.add_argument("--jobs", type=int, default=None, help="processes that scan (default: one per processor)")
    ap.add_argument("--depfile", help="where to write what the prescans are made from")
    ap.add_argument("--list", action="store_true", help="print the files scanned and write nothing")
    args = ap.parse_args(argv)
    directories = []
    files = PrescannedFiles(directories)
    if args.list:
        print("\n".join(files))
        return 0
    if not files:
        print("gen_prescans.py: no files to scan", file=sys.stderr)
        return 1
    MakePrescans(args.out, files, args.jobs)
    if args.depfile:
        from pysource._engine import scancache
        scanner = [name for name, _, _ in scancache._ScannerStamp()]
        _WriteDepfile(args.depfile, args.out, scanner + directories + files)
    return 0


if __name__ == "__main__":
    sys.exit(main())
