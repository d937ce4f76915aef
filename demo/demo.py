"""The Zelvo native layer at work on real files of this machine.

Each section shows one road through the system, on real data, with what is
built; a section whose pieces are not built says so and is skipped.
"""

import collections
import io
import os
import subprocess
import sys
import textwrap
import time
import tokenize

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("ZELVO_BUILD_DIR", os.path.join(ROOT, "build"))


def section(title):
    print()
    print("== " + title)


def analysis(path):
    from pysource import _quickbits as qb
    names = {v: k[len("kTokenId_"):] for k, v in vars(qb).items() if k.startswith("kTokenId_")}
    with open(path, "rb") as f:
        encoding, _ = tokenize.detect_encoding(f.readline)
    with open(path, encoding=encoding, newline="") as f:
        text = f.read()
    section("Analysis: tokenizing %s (%d lines, %d bytes)" % (path, text.count("\n"), len(text.encode())))

    def timed(fn):
        best = None
        for _ in range(5):
            t0 = time.perf_counter()
            result = fn()
            elapsed = time.perf_counter() - t0
            best = elapsed if best is None else min(best, elapsed)
        return result, best

    starts, types = [], []
    tokens, ours = timed(lambda: qb.Tokenize(text, starts.clear() or starts, types.clear() or types, True))
    reference, theirs = timed(lambda: sum(1 for _ in tokenize.generate_tokens(io.StringIO(text).readline)))
    print("  %d tokens in %.2f ms (CPython's tokenize: %d tokens in %.2f ms, %.0fx slower; best of 5)"
          % (len(tokens), ours * 1e3, reference, theirs * 1e3, theirs / ours))

    kinds = collections.Counter(names[t] for t in types)
    print("  most frequent kinds: " + ", ".join("%s %d" % kv for kv in kinds.most_common(8)))
    print("  f-strings taken apart: %d, their literal parts: %d" % (kinds["FSTRING_START"], kinds["FSTRING_MIDDLE"]))
    idents = collections.Counter(t for t, k in zip(tokens, types) if k == qb.kTokenId_NAME)
    print("  most used names: " + ", ".join("%s %d" % kv for kv in idents.most_common(6)))

    # Top-level assignments and definitions, found with the non-nested search.
    search = qb.CNonNestedSearch()
    shown = 0
    for line in text.splitlines():
        if line[:1].isspace() or line.startswith(("#", "@")) or not line:
            continue
        data = line.encode()
        search.InitWith(data, b"=", 0, len(data))
        at = search.FindNext()
        if at > 0 and data[at + 1:at + 2] != b"=" and data[at - 1:at] not in (b"!", b"<", b">"):
            print("  top-level assignment: %s" % line.strip()[:70])
            shown += 1
        if shown == 3:
            break


def line_analysis(path):
    """The analyzer over every logical line of a file: what it recorded, and
    its time per line beside ast.parse of the same text."""
    import ast
    import statistics
    try:
        from pysource import nodelore, symbolinfo, utils
        analyzer = nodelore.CPGenAnalyzerImpl((3, 12, 0))
        analyzer.AnalyzeSingleLogical(utils.GetLogicalsFromText("x = 1\n")[0], False)
    except Exception as e:  # noqa: BLE001  (a demo of what is built)
        section("Analysis: logical lines (not available: %s)" % e)
        return
    with open(path, "rb") as f:
        encoding, _ = tokenize.detect_encoding(f.readline)
    with open(path, encoding=encoding) as f:
        text = f.read()
    kinds = {getattr(symbolinfo, k): k[1:-len("Prefix")] for k in dir(symbolinfo)
             if k.endswith("Prefix") and isinstance(getattr(symbolinfo, k), bytes)}

    def run():
        lines = utils.GetLogicalsFromText(text)
        t0 = time.perf_counter()
        errors = [e for e in (analyzer.AnalyzeSingleLogical(ln, False) for ln in lines) if e is not None]
        return lines, errors, time.perf_counter() - t0

    rounds = [run() for _ in range(5)]
    lines, errors, _ = rounds[-1]
    ours = statistics.median(r[2] for r in rounds) / len(lines) * 1e6
    ref = []
    for _ in range(5):
        t0 = time.perf_counter()
        ast.parse(text)
        ref.append(time.perf_counter() - t0)
    theirs = statistics.median(ref) / len(lines) * 1e6
    section("Analysis: %s line by line through the analyzer (%d logical lines)" % (os.path.basename(path), len(lines)))
    print("  %.1f us per line (ast.parse of the file: %.1f us per line; median of 5)" % (ours, theirs))
    print("  syntax errors: %d%s" % (len(errors), "".join("; %s at line %s" % (e.msg, e.lineno) for e in errors[:3])))
    counts = collections.Counter()
    shown = collections.defaultdict(list)
    for ln in lines:
        for name, info in ln.fTypeEquivs or ():
            kind = kinds.get(info[:2], "Plain")
            counts[kind] += 1
            if len(shown[kind]) < 3:
                shown[kind].append((ln.fFirstLine, name.decode(), info[2:].decode(errors="replace")[:50]))
    print("  records: " + ", ".join("%s %d" % kv for kv in counts.most_common(8)))
    for kind in ("Set", "Import", "FromImport", "Called", "SetTypeHint"):
        for first, name, rest in shown.get(kind, [])[:2]:
            print("    line %-5d %-11s %-18s %s" % (first, kind, name, rest))

def _details_label(engine, lib, d):
    """A class's details as module.name."""
    from pysource import symbolinfo
    if d is None:
        return "(unresolved)"
    path = d.fPrimarySingle.loc.GetLocalName()
    module = engine._fLocCache.GetImportNameForLoc(d.fPrimarySingle.loc)
    if not module:  # a module of the library by its path, a compiled one by its stub's name
        rel = os.path.relpath(path, lib) if path.startswith(lib + os.sep) else os.path.basename(path)
        module = rel.rsplit(".", 1)[0].replace(os.sep, ".").removesuffix(".__init__")
    return "%s.%s" % (module, symbolinfo.RemoveAllScopeIndicies(d.fDefinedScopeName))


DETAILS_CLASSES = [("collections", "OrderedDict"), ("asyncio.tasks", "Task"), ("enum", "IntFlag")]


def type_details():
    """The immediate and flattened bases of three standard-library classes,
    from their details, beside the running interpreter's __mro__."""
    import importlib
    import importlib.util
    import pathlib
    try:
        from pysource import typeledger  # noqa: F401  (the engine's store is made from it)
        from pysource import inferenceengine, symbolinfo
        from zelvobase import location
        engine = inferenceengine.CInferenceEngine([os.path.dirname(os.__file__)])
        store = engine._fDetailsStore
        store.GetDetails(set(), engine.NewContext())
    except Exception as e:  # noqa: BLE001  (a demo of what is built)
        section("Type details: bases of standard-library classes (not available: %s)" % e)
        return
    section("Type details: the bases of standard-library classes, read from their source as text")

    lib = os.path.dirname(os.__file__)

    def label(d):
        return _details_label(engine, lib, d)

    for module_name, name in DETAILS_CLASSES:
        path = importlib.util.find_spec(module_name).origin
        loc = location.CreateFromUrl(pathlib.Path(path).as_uri())
        ctx = engine.NewContext()
        found = engine.Resolve(symbolinfo.FullyScopedName(loc, "", name), ctx) or set()
        # the class statement of the module's own file (a compiled twin's stub defines another)
        classes = {s for s in found if s.IsClass() and s.loc == loc} or {s for s in found if s.IsClass()}
        try:
            details = store.GetDetails(classes, ctx) if classes else None
        except Exception as e:  # noqa: BLE001
            print("  %s.%s: %s: %s" % (module_name, name, type(e).__name__, e))
            continue
        if details is None:
            print("  %s.%s: no class details" % (module_name, name))
            continue
        print("  %s.%s" % (module_name, name))
        print("    immediate:  " + ", ".join("%s -> %s" % (text, label(d)) for text, d in details.fImmediateBaseList))
        print("    flattened:  " + ", ".join(label(d) for d in details.fAllBaseDetailsList))
        runtime = getattr(importlib.import_module(module_name), name)
        print("    __mro__[1:]: " + ", ".join("%s.%s" % (c.__module__, c.__qualname__) for c in runtime.__mro__[1:]))


STEPS = ["step_over"] * 4 + ["step_into"] * 4 + ["step_over", "step_out", "step_over", "continue"]


def over_stdlib(name):
    """An engine over the standard library, a new context of it, and the
    path and location of the library's file `name`."""
    from pysource import inferenceengine as ie
    from zelvobase import location
    lib = os.path.dirname(os.__file__)
    path = os.path.join(lib, name)
    engine = ie.CInferenceEngine([lib])
    return engine, engine.NewContext(), path, location.CreateFromUrl("file://" + path)


def scope_walks():
    """The scopes a name in a method of a real library class can come from,
    and those of an attribute of the class object, each with its two flags."""
    try:
        from pysource import scopewalk as sw
    except ImportError as e:
        section("Resolution: scope walks (not available: %s)" % e)
        return
    section("Resolution: the scopes a name can come from, in textwrap.py")
    engine, ctx, path, loc = over_stdlib("textwrap.py")

    def show(title, scope, attrib):
        print("  %s:" % title)
        try:
            it = sw.ScopeInfoIter(loc, scope, engine, ctx, not attrib, attrib)
            for info in it:
                if info is None:
                    print("    (a scope without information)")
                    continue
                print("    %-40s %-16s names %-5s type parameters %s" % (
                    info.key.for_scope or "<module>", os.path.basename(str(info.loc)), it.fCurrIncludeNames,
                    it.fCurrIncludeTypeParams))
        except NotImplementedError as e:
            print("    (not available yet: %s)" % e)

    show("a name in TextWrapper.wrap", "TextWrapper|0|.wrap|0|", False)
    show("an attribute of the class object TextWrapper", "TextWrapper|0|", True)


def special_cases():
    """What the special cases make of real library files: the members of an
    enum class of inspect.py against the runtime's, the fields of sched.py's
    named tuple, and a type variable of typing.py."""
    try:
        from pysource import inferenceengine as ie, quirkrules  # noqa: F401
        from pysource import symbolinfo as si
        from zelvobase import location
    except ImportError as e:
        section("Resolution: special cases (not available: %s)" % e)
        return
    import importlib
    lib = os.path.dirname(os.__file__)
    section("Resolution: special cases (enum members, named-tuple fields, type variables) of real files")
    engine = ie.CInferenceEngine([lib])

    def resolve(module, expr):
        loc = location.CreateFromUrl("file://" + os.path.join(lib, module))
        return loc, engine.Resolve(si.FullyScopedName(loc, "", expr), engine.NewContext())

    def shown(singles):
        return ", ".join(sorted(s.ibytes.decode("utf-8", "replace") for s in singles)) or "(nothing)"

    members = list(importlib.import_module("inspect")._ParameterKind.__members__)
    print("  inspect.py, class _ParameterKind(enum.IntEnum); the runtime's members: %s" % ", ".join(members))
    for name in members[:2] + ["__str__"]:  # two values, then a method, which is no value
        _, got = resolve("inspect.py", "_ParameterKind." + name)
        print("    _ParameterKind.%-22s %s" % (name, shown(got)))
    runtime = importlib.import_module("sched").Event
    print("  sched.py, Event = namedtuple('Event', 'time, priority, ...'); the runtime's _fields: %s"
          % ", ".join(runtime._fields))
    handler = engine._fSpecialCasedTypesSupport._fSingleSpecialCasedList[1]
    try:
        handler.ResolveCall(set(), "()", engine.NewContext())
    except NotImplementedError as e:
        print("    (the named-tuple handler is pending: %s)" % e)
    else:
        _, got = resolve("sched.py", "Event")
        print("    Event                  %s" % shown(got))
        for field in runtime._fields[:3]:
            _, got = resolve("sched.py", "Event(0, 0, 0, None, (), {}).%s" % field)
            print("    Event(...).%-11s %s" % (field, shown(got)))
    _, got = resolve("typing.py", "T")
    print("  typing.py, T = TypeVar('T'): %s" % shown(got))


def definedness_and_reduction():
    """The names each scope of a real library file defines, as the
    definedness support finds them beside CPython's symtable, and the
    reduced sets of a few of the file's module-level names."""
    try:
        import symtable
        from pysource import boundprobe as bp, canonicalize as cz, symbolinfo as si
        sys.path.insert(0, os.path.join(BUILD, "testpkg"))
        import boundprobeconsumer as bc
    except ImportError as e:
        section("Definedness and reduction (not available: %s)" % e)
        return
    section("Definedness: the names each scope of shlex.py defines, beside symtable's")
    engine, ctx, path, loc = over_stdlib("shlex.py")
    support = bp.CIsDefinedSupport(engine, engine._fLocCache)
    with open(path, encoding="utf-8") as f:
        top = symtable.symtable(f.read(), path, "exec")

    def scopes(table, prefix=""):
        yield prefix, table
        seen = collections.Counter()
        for child in table.get_children():
            if child.get_type() in ("function", "class"):
                name = (prefix + "." if prefix else "") + "%s|%d|" % (child.get_name(), seen[child.get_name()])
                seen[child.get_name()] += 1
                yield from scopes(child, name)

    flags = (0, 1, 0, 1, 1)  # local definitions: names and type parameters
    for scope, table in list(scopes(top))[:6]:
        info = engine.GetScopeInfo(loc, scope, ctx)
        if info is None:
            continue
        ours, theirs = set(), set()
        for sym in table.get_symbols():
            name = sym.get_name()
            if (sym.is_assigned() or sym.is_imported() or sym.is_parameter()) and not (
                    sym.is_declared_global() or sym.is_nonlocal()):
                theirs.add(name)
            got = bc.is_defined_in_bytes(support, si.FullyScopedName(loc, scope, name), info.GetInfoBytes(name, b"")
                                         or b"", info, flags, ctx)
            if got is info.key.for_loc:
                ours.add(name)
        print("  %-32s defined %-3d symtable %-3d same %s" % (scope or "<module>", len(ours), len(theirs),
                                                            ours == theirs))
        if ours != theirs:
            print("    only here: %s; only symtable: %s" % (sorted(ours - theirs), sorted(theirs - ours)))
    section("Reduction: module-level names of shlex.py and their reduced sets")
    reducer = cz.ResolvedReducer(engine, 0, 0)
    for name in ("shlex", "split", "join", "_find_unsafe", "StringIO", "__all__"):
        resolved = engine.Resolve(si.FullyScopedName(loc, "", name), engine.NewContext()) or set()
        reducer.Clear()
        reduced = reducer.ReduceResolved(resolved, ctx)
        print("  %-14s %d resolved -> %s" % (name, len(resolved), ", ".join(
            sorted("%s %s" % (chr(s.kind), (s.GetDefinedScopeName() or s.GetClassNameOfInstance()
                                            or bytes(s.ibytes[:40]).decode("utf-8", "replace"))) for s in reduced))))


def _best(fn, rounds=3):
    """(the result of fn, its best time in ms over the rounds)."""
    best, result = None, None
    for _ in range(rounds):
        t0 = time.perf_counter()
        result = fn()
        elapsed = (time.perf_counter() - t0) * 1e3
        best = elapsed if best is None else min(best, elapsed)
    return result, best


_kMroChild = """
import importlib, json, sys
module = importlib.import_module(sys.argv[1])
out = {}
for name in sys.argv[2:]:
    cls = getattr(module, name, None)
    if isinstance(cls, type):
        out[name] = ["%s.%s" % (c.__module__, c.__qualname__) for c in cls.__mro__[1:]]
print(json.dumps(out))
"""


def _runtime_mros(module, names):
    """The __mro__ of the module's named classes, from a child interpreter
    that imports the module by its name (only a standard-library module)."""
    proc = subprocess.run([sys.executable, "-c", _kMroChild, module] + list(names), capture_output=True, text=True,
                          timeout=60, env=dict(os.environ, PYTHONPATH=""))
    if proc.returncode != 0:
        return None, (proc.stderr.strip().splitlines() or ["no output"])[-1]
    import json
    try:  # the last line: a module may print while it is imported
        return json.loads((proc.stdout.strip().splitlines() or ["null"])[-1]) or {}, None
    except ValueError as e:
        return None, "the child's answer is unreadable: %s" % e


def _short(text, width=48):
    return text if len(text) <= width else text[:width - 3] + "..."


TYPED_POSITION = ("builder.py", "chained")  # a builder's chained calls, each `-> Self`


def typed_position(jedi):
    """One position of the typed programs (tests/corpus/typed/): the public
    names the runtime's value has there, beside ours and Jedi's."""
    import typedcompletions_positions as tp
    import typedcompletionscheck as tcr
    program, expr = TYPED_POSITION
    path = os.path.join(tp.CORPUS, program)
    with open(path, encoding="utf-8") as f:
        source = f.read()
    marker = next(m for m in tp.markers(source) if m.expr == expr)
    try:
        records, _ = tcr.runtime_records([path], sys.executable)
        at = next(p for p in records[path]["positions"] if p["line"] == marker.line)
    except Exception as e:  # noqa: BLE001  (a demo of what is built)
        print("  a typed position: the program could not be run (%s: %s)" % (type(e).__name__, e))
        return
    runtime = set(at.get("dir") or ())
    text, line, column = tp.edited(source, marker)
    rows = text.split("\n")
    print("  a typed position of %s, line %d, where the static type is the runtime's:" % (
        os.path.relpath(path, ROOT), line))
    print("      " + rows[line - 2].strip())
    print("      " + rows[line - 1].strip())
    print("      " + " " * (column - len(marker.indent)) + "^")
    print("    the runtime: %s, %d public names: %s" % (at.get("type"), len(runtime), ", ".join(sorted(runtime))))
    sides = [("ours", tcr.ask_ours(path, text, line, column))]
    if jedi is not None:
        sides.append(("Jedi", tcr.ask_jedi(jedi, path, text, line, column)))
    for side, (names, raised) in sides:
        if raised is not None:
            print("    %s: raised %s" % (side, raised))
            continue
        missing = sorted(runtime - names)
        print("    %s: %d public names, %d of the runtime's (%.0f%%)%s" % (
            side, len(names), len(runtime & names), 100.0 * len(runtime & names) / max(len(runtime), 1),
            "; lacks " + ", ".join(missing) if missing else ""))


def source_to_completions(path):
    """A file through the analysis chain, stage by stage, then completions at
    four positions its rules find in it, beside Jedi's at the same places,
    and at one position of a typed program beside Jedi's and the runtime's."""
    started = time.perf_counter()
    try:
        sys.path.insert(0, os.path.join(ROOT, "tools", "check"))
        import chainstages as cs
        import completions_positions as cp
        from pysource import suggestforge  # noqa: F401
        import zelvocompletion as zc
    except ImportError as e:
        section("From source to completions (not available: %s)" % e)
        return
    with open(path, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as e:
        section("From source to completions (the file is no UTF-8 text: %s)" % e)
        return
    section("From source to completions: %s" % path)
    times = []  # (stage, ours ms, reference, its ms or None)
    chain = cs.Chain(path, text)

    tokens, ms = _best(chain.tokens)
    count, ref = _best(lambda: cs.reference_tokens(text))
    print("  tokens          %6d  %8.2f ms" % (len(tokens), ms))
    times.append(("tokens", ms, "tokenize (%d tokens)" % count, ref))

    lines, ms = _best(chain.logical_lines)
    print("  logical lines   %6d  %8.2f ms" % (len(lines), ms))
    times.append(("logical lines", ms, "", None))

    ms = None
    for _ in range(3):  # fresh lines each round: a line keeps what its analysis recorded
        lines = chain.logical_lines()
        t0 = time.perf_counter()
        errors = chain.analyse(lines)
        elapsed = (time.perf_counter() - t0) * 1e3
        ms = elapsed if ms is None else min(ms, elapsed)
    records = sum(len(ln.fTypeEquivs or ()) for ln in lines)
    _, ref = _best(lambda: cs.reference_parse(text))
    print("  analysed lines  %6d  %8.2f ms  (%d records, %d syntax errors)" % (len(lines), ms, records, len(errors)))
    times.append(("analysed lines", ms, "ast.parse", ref))

    lib = zc._Stdlib312()
    (engine, loc, scopes), ms = _best(chain.scan)
    instances, names = cs.scope_counts(scopes)
    symbols, ref = _best(lambda: cs.reference_symbols(text, path))
    print("  engine scopes   %6d  %8.2f ms  (%d of them instances' scopes; %d names; symtable: %d symbols)"
          % (len(scopes), ms, instances, names, symbols))
    times.append(("scopes and names", ms, "symtable", ref))

    classes = chain.class_names()
    if classes:
        t0 = time.perf_counter()
        found = chain.class_details(engine, loc, classes)
        ms = (time.perf_counter() - t0) * 1e3
        times.append(("class details (%d)" % len(classes), ms, "", None))
        module = engine._fState.ImportNameOf(path) if path.startswith(lib + os.sep) else None
        mros, why = _runtime_mros(module, classes) if module else (None, "not a standard-library module")
        print("  class details   %6d  %8.2f ms  (bases beside __mro__ from a child interpreter%s)"
              % (len(classes), ms, "" if mros is not None else ": " + why))
        for name in classes:
            d = found[name]
            bases = "%s: %s" % (type(d).__name__, d) if isinstance(d, Exception) else "(no details)" if d is None \
                else ", ".join(_short(_details_label(engine, lib, b)) for b in d.fAllBaseDetailsList) or "(none)"
            print("    %-24s bases    %s" % (name, bases))
            if mros is not None:
                print("    %-24s __mro__  %s" % ("", ", ".join(mros.get(name, ["(no class at run time)"]))))

    jedi, why = None, None
    try:
        from completionsjedicheck import Jedi
        jedi = Jedi()
    except Exception as e:  # noqa: BLE001  (no Jedi on this machine)
        why = "%s: %s" % (type(e).__name__, e)
    positions = cp.by_rule(text)
    print("  completions at %d positions found by rule; %s" % (
        len(positions), "beside Jedi %s" % jedi.header["jedi"] if jedi else "without Jedi (%s)" % why))
    ours_ms, jedi_ms = [], []
    try:
        for name, pattern, insert, what in positions:
            edited, line, column = cp.place(text, pattern, insert)
            row = edited.split("\n")[line - 1]
            chain.complete(edited, line, column)
            got, ms = [], []
            for _ in range(5):
                t0 = time.perf_counter()
                got = chain.complete(edited, line, column)
                ms.append((time.perf_counter() - t0) * 1e3)
            warm = sorted(ms)[len(ms) // 2]
            ours_ms.append(warm)
            print("  %s, line %d:" % (what, line))
            print("      " + row)
            print("      " + " " * column + "^")
            print("    ours: %d names, %.2f ms warm; the first dozen:" % (len(got), warm))
            print(textwrap.fill(", ".join("%s (%s)" % (n, " ".join(w) or "-") for n, w in got[:12]), 110,
                                initial_indent="      ", subsequent_indent="      "))
            if jedi is None:
                continue
            answer = jedi.ask(path, edited, line, column, zc._SearchPathKey(path, None), repeat=3)
            theirs = {n for n, _ in answer["names"]}
            mine = {n for n, _ in got}
            jwarm = min(answer["ms"][1:])
            jedi_ms.append(jwarm)
            print("    Jedi: %d names, %.2f ms warm; both %d, ours only %d, Jedi only %d" % (
                len(theirs), jwarm, len(mine & theirs), len(mine - theirs), len(theirs - mine)))
        typed_position(jedi)
    finally:
        if jedi is not None:
            jedi.close()
    if ours_ms:
        times.append(("completions (median)", sorted(ours_ms)[len(ours_ms) // 2],
                      "Jedi" if jedi_ms else "no Jedi", sorted(jedi_ms)[len(jedi_ms) // 2] if jedi_ms else None))

    print("  %-22s %10s   %-22s %10s %8s" % ("stage", "ours ms", "reference", "ms", "ref/ours"))
    for stage, ms, reference, ref in times:
        print("  %-22s %10.2f   %-22s %10s %8s" % (stage, ms, reference or "-", "%.2f" % ref if ref else "-",
                                                  "%.1fx" % (ref / ms) if ref and ms else "-"))
    print("  (best of 3, completions the median of 5 warm requests, Jedi's the best of its 2 warm ones; "
          "the section took %.1f s)" % (time.perf_counter() - started))


def debugger():
    section("Debugger: a program started under the debug launcher, stepped by the tracer")
    zelvodb = os.path.join(BUILD, "bin", "zelvodb")
    tracer = os.path.join(BUILD, "pkg", "framehook_x64.so")
    if not (os.path.exists(zelvodb) and os.path.exists(tracer)):
        print("  (zelvodb or framehook_x64 is not built)")
        return
    program = os.path.join(ROOT, "demo", "sample_program.py")
    ide = os.path.join(ROOT, "platform", "ide")
    env = dict(os.environ)
    env["ZELVOHOME"] = ide
    env["ZELVODB_PYTHON"] = sys.executable
    env["PYTHONPATH"] = os.pathsep.join([os.path.join(BUILD, "pkg"), ide])
    commands = ",".join(STEPS)
    # The launcher starts the interpreter on the debug bootstrap, which runs
    # the stand-in debug server as the named module; it traces the program.
    proc = subprocess.run([zelvodb, "-m", "debugserver", "--commands", commands, program], env=env,
                          capture_output=True, text=True, timeout=120)
    def is_stop(line):
        return line.startswith("sample_program.py:")

    lines = proc.stdout.splitlines()
    stops = [line for line in lines if is_stop(line)]
    for line in lines:
        if line not in stops:
            print("  program: " + line)
    print("  commands: " + commands)
    print("  stops:    " + "  ".join(s.replace("sample_program.py:", "") for s in stops))
    reference = subprocess.run([sys.executable, "-m", "debugserver", "--bdb", "--commands", commands, program],
                               env=env, capture_output=True, text=True, timeout=120).stdout.splitlines()
    same = [line for line in reference if is_stop(line)] == stops
    print("  the standard library's bdb stops at the same places: %s" % ("yes" if same else "NO"))
    print("  exit code passed back by the launcher: %d" % proc.returncode)

    # Breakpoints: a conditional one in the loop and a temporary one in main.
    loop_line = next(i for i, text in enumerate(open(program), 1) if "a, b = b, a + b" in text)
    main_line = next(i for i, text in enumerate(open(program), 1) if "return len(values)" in text)
    breaks = ["--break", "sample_program.py:%d:_ == 3" % loop_line, "--tbreak", "sample_program.py:%d" % main_line,
              "--function", "--counts", "sample_program.py"]
    print("  breakpoints: line %d if _ == 3; line %d temporary" % (loop_line, main_line))
    for label, extra in (("tracer", []), ("bdb", ["--bdb"])):
        out = subprocess.run([sys.executable, "-m", "debugserver", "--commands", "continue"] + extra + breaks + [program],
                             env=env, capture_output=True, text=True, timeout=120, cwd=os.path.dirname(program))
        stops = [line.replace("sample_program.py:", "") for line in out.stdout.splitlines() if is_stop(line)]
        counts = [line for line in out.stdout.splitlines() if line.startswith(("counts", "deleted"))]
        print("  %-6s stops: %s   %s" % (label, "  ".join(stops), "; ".join(counts)))


def gui():
    section("GUI helpers: a widgetkin window on a virtual screen")
    if not os.path.exists(os.path.join(BUILD, "pkg")) or not any(
            name.startswith("widgetkin.") for name in os.listdir(os.path.join(BUILD, "pkg"))):
        print("  (widgetkin is not built)")
        return
    shots = os.path.join(BUILD, "screenshots")
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD, "pkg"), QT_QPA_PLATFORM="xcb", ZELVO_SCREENSHOT_DIR=shots,
               PYTHONDONTWRITEBYTECODE="1")
    proc = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 640x300x24", "/usr/bin/python3", "-m", "pytest", "-q",
                           "-p", "no:cacheprovider", os.path.join(ROOT, "tests", "widgetkin", "screenshot")],
                          env=env, capture_output=True, text=True, timeout=180, cwd=ROOT)
    png = os.path.join(shots, "widgetkin.png")
    if proc.returncode == 0 and os.path.exists(png):
        print("  the application object ran idle callbacks, took a file-open event and filtered key presses;")
        print("  what the window showed is saved as %s" % png)
    else:
        print("  the window could not be shown:\n" + proc.stdout[-2000:])


def editor(path):
    section("Editor widget: a real Python file, lexer-styled, on a virtual screen")
    if not any(name.startswith("scintillaedit.") for name in os.listdir(os.path.join(BUILD, "pkg"))):
        print("  (scintillaedit is not built)")
        return
    shots = os.path.join(BUILD, "screenshots")
    env = dict(os.environ, PYTHONPATH=os.path.join(BUILD, "pkg"), QT_QPA_PLATFORM="xcb", ZELVO_SCREENSHOT_DIR=shots,
               ZELVO_SCREENSHOT_SOURCE=path, PYTHONDONTWRITEBYTECODE="1",
               ZELVO_SCINTILLAEDIT_CASES=os.path.join(BUILD, "scintillaedit-gen"))
    proc = subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 800x500x24", "/usr/bin/python3", "-m", "pytest", "-q",
                           "-p", "no:cacheprovider", os.path.join(ROOT, "tests", "scintillaedit", "screenshot")],
                          env=env, capture_output=True, text=True, timeout=180, cwd=ROOT)
    png = os.path.join(shots, "scintillaedit.png")
    if proc.returncode == 0 and os.path.exists(png):
        print("  %s shown in the editor, styled by the core's Python lexer;" % path)
        print("  what the screen showed is saved as %s" % png)
    else:
        print("  the editor could not be shown:\n" + proc.stdout[-2000:])


def main(argv):
    path = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(tokenize.__file__), "tokenize.py")
    print("Zelvo native layer demo (Python %s, build %s)" % (sys.version.split()[0], BUILD))
    analysis(path)
    line_analysis(path)
    type_details()
    source_to_completions(path)
    scope_walks()
    special_cases()
    definedness_and_reduction()
    debugger()
    gui()
    editor(path)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
