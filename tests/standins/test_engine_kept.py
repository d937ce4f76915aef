"""pysource.inferenceengine across contexts: what it keeps answers while
what it read on disk stands, a change is seen by the next context that reads
what changed (through whatever it kept too), a context checks only what it
reads, what is kept stays within its bounds, and threads sharing an engine
get the answers one thread gets."""

import itertools
import os
import pathlib
import sys
import threading

import pytest

import versionneeds

from pysource import inferencectx, inferenceengine as ie, symbolinfo as si
from zelvobase import location
from pysource._engine import resolver, scopes, state as engine_state
from test_inferenceengine import described

versionneeds.nodelore()  # (the engine's scanner analyses with it)

STDLIB = os.path.dirname(os.__file__)


def write(path, text, settled=True):
    """Writes the file, its time a second past the one it had (a change is
    seen whatever the clock's tick); a settled directory's time is set back
    (its listing is kept once read, as an old directory's is)."""
    before = os.stat(path).st_mtime_ns if path.exists() else 10**18
    path.write_text(text)
    os.utime(path, ns=(before + 10**9, before + 10**9))
    if settled:
        settle(path.parent)


def settle(directory):
    """Sets the directory's time long past, to a time it has not had."""
    then = 10**18 + next(_gTicks) * 10**9
    os.utime(directory, ns=(then, then))


_gTicks = itertools.count(1)


class Project:
    """An engine over a directory of modules, asked in a new context each time."""

    def __init__(self, root, files):
        self.root = root
        for name, text in files.items():
            (root / name).parent.mkdir(parents=True, exist_ok=True)
            write(root / name, text)
        self.engine = ie.CInferenceEngine([str(root)])
        self.resolved = []

    def loc(self, module, ctx=None):
        return self.engine.GetLocForNameInImportNamespace(module, None, ctx)

    def resolve(self, module, name, ctx=None):
        ctx = ctx or self.engine.NewContext()
        return described(self.engine.Resolve(si.FullyScopedName(self.loc(module, ctx), "", name), ctx))

    def count_resolutions(self, monkeypatch):
        real = resolver.CResolver.ResolveSeq
        monkeypatch.setattr(resolver.CResolver, "ResolveSeq", lambda r, fsn: self.resolved.append(fsn.name) or
                            real(r, fsn))


# --- a change is seen by the next context that reads it -----------------------------------------

def test_a_product_of_kept_resolutions_is_made_again_when_a_file_they_read_changes(tmp_path, monkeypatch):
    # The product of a context that read b.py only through a resolution kept
    # from an earlier context (answered by Python at its first answer in the
    # context, natively after) depends on b.py all the same.
    p = Project(tmp_path, {"a.py": "from b import B\nx = B\n", "b.py": "class B: pass\n"})
    e = p.engine
    fsn = lambda ctx: si.FullyScopedName(p.loc("a", ctx), "", "x")
    e.Resolve(fsn(e.NewContext()))
    made = []

    def product(ctx, first):
        if first:  # (the context's first answer comes through Python, the next natively)
            e.Resolve(fsn(ctx), ctx)
        return ie.KeptMade(e, ctx, ("x", first), lambda: made.append(1) or described(e.Resolve(fsn(ctx), ctx)))

    for first in (False, True):
        del made[:]
        assert product(e.NewContext(), first) == [("c", "B|0|", "b.py")] and made == [1]
        assert product(e.NewContext(), first) == [("c", "B|0|", "b.py")] and made == [1]  # kept
    write(tmp_path / "b.py", "B = 1\n")
    for first in (False, True):
        del made[:]
        assert product(e.NewContext(), first) == [("l", "int(): 1", "b.py")] and made == [1], first


def test_a_product_of_warm_scopes_is_made_again_when_their_file_changes(tmp_path):
    # GetScopeInfo's warm road answers the second read of a scope in a
    # context natively: what is made of it depends on its file all the same.
    p = Project(tmp_path, {"b.py": "u = 1\n"})
    e = p.engine
    names = lambda ctx: ie.KeptMade(e, ctx, "names", lambda: sorted(e.GetScopeInfo(p.loc("b", ctx), "", ctx)
                                                                    .fInfoBytesDict))
    for _ in range(2):
        ctx = e.NewContext()
        e.GetScopeInfo(p.loc("b", ctx), "", ctx)  # (read by Python first: the product reads it warm)
        assert names(ctx) == ["u"]
    write(tmp_path / "b.py", "u = 1\nv = 2\n")
    ctx = e.NewContext()
    e.GetScopeInfo(p.loc("b", ctx), "", ctx)
    assert names(ctx) == ["u", "v"]


def test_a_kept_resolution_answers_natively_from_its_second_answer_in_a_context(tmp_path, monkeypatch):
    # Resolve's native road once never answered: the kept table it read was
    # no dict. What read an editor's text beyond the names of its scopes
    # answers through Python each time (each answer counts the text as read).
    p = Project(tmp_path, {"a.py": "from b import B\nx = B\n", "b.py": "class B: pass\n"})
    e, state = p.engine, p.engine._fState
    e.SetEditorText(str(tmp_path / "t.py"), "z = []\nz.append(1)\n")
    asked = []
    real = engine_state._CKept.Entry
    monkeypatch.setattr(engine_state._CKept, "Entry", lambda kept, st, key: asked.append(key[2]) or real(kept, st, key))
    answers = lambda ctx: [described(e.Resolve(si.FullyScopedName(loc, "", name), ctx))
                           for loc, name in ((p.loc("a", ctx), "x"), (state.Loc(str(tmp_path / "t.py")), "z"))]
    first = answers(e.NewContext())
    for _ in range(2):
        del asked[:]
        ctx = e.NewContext()
        assert answers(ctx) == answers(ctx) == first and asked == ["x", "z", "z"]
    monkeypatch.undo()
    made = lambda ctx: ie.KeptMade(e, ctx, "z", lambda: answers(ctx))
    ctx = e.NewContext()
    answers(ctx)
    assert made(ctx) == first
    e.SetEditorText(str(tmp_path / "t.py"), "z = []\nz.append('')\n")
    ctx = e.NewContext()
    now = answers(ctx)
    assert made(ctx) == now and now[0] == first[0] and now[1] != first[1]


@pytest.mark.parametrize("settled", [True, False], ids=["settled", "in the directory's tick"])
def test_a_module_made_or_removed_is_seen_through_what_was_kept(tmp_path, monkeypatch, settled):
    p = Project(tmp_path, {"a.py": "import n\ny = n.v\n", "m.py": "v = 1\n"})
    p.count_resolutions(monkeypatch)
    assert p.loc("n", p.engine.NewContext()) is None and p.resolve("a", "y") == []
    write(tmp_path / "n.py", "v = ''\n", settled)
    assert p.resolve("a", "y") == [("l", "str(): ''", "n.py")]
    assert str(p.loc("n", p.engine.NewContext())).endswith("/n.py")
    os.remove(tmp_path / "m.py")
    if settled:
        settle(tmp_path)
    assert p.resolve("a", "y") == [("l", "str(): ''", "n.py")] and p.loc("m", p.engine.NewContext()) is None
    os.remove(tmp_path / "n.py")
    if settled:
        settle(tmp_path)
    assert p.resolve("a", "y") == [] and p.loc("n", p.engine.NewContext()) is None


def test_a_stub_made_beside_a_source_is_read_first_from_the_next_context(tmp_path):
    p = Project(tmp_path, {"a.py": "x = 1\n", "c.py": "from a import x\nz = x\n"})
    assert p.resolve("c", "z") == [("l", "int(): 1", "a.py")]
    write(tmp_path / "a.pyi", "x: str\n")
    assert p.resolve("c", "z") == [("I", "str|0|", "builtins.pyi")]
    os.remove(tmp_path / "a.pyi")
    settle(tmp_path)
    assert p.resolve("c", "z") == [("l", "int(): 1", "a.py")]


def test_what_read_a_link_is_found_again_when_the_link_changes(tmp_path):
    # a link's target is asked of the disk (once in a context)
    files = {"real/__init__.py": "", "real/m.py": "v = 1\n", "other/__init__.py": "", "other/m.py": "v = ''\n"}
    for name, text in files.items():
        (tmp_path / name).parent.mkdir(exist_ok=True)
        write(tmp_path / name, text)
    os.symlink(tmp_path / "real", tmp_path / "pkg")
    p = Project(tmp_path, {"a.py": "from pkg import m\ny = m.v\n"})
    assert p.resolve("a", "y") == [("l", "int(): 1", "m.py")]
    os.remove(tmp_path / "pkg")
    os.symlink(tmp_path / "other", tmp_path / "pkg")
    settle(tmp_path)
    assert p.resolve("a", "y") == [("l", "str(): ''", "m.py")]
    os.remove(tmp_path / "pkg")
    settle(tmp_path)
    assert p.resolve("a", "y") == []


def test_a_file_given_as_an_editor_s_text_no_longer_answers_from_its_disk(tmp_path, monkeypatch):
    p = Project(tmp_path, {"a.py": "from b import B\nx = B\n", "b.py": "class B: pass\n", "c.py": "w = 1\n"})
    p.count_resolutions(monkeypatch)
    assert p.resolve("a", "x") == [("c", "B|0|", "b.py")] and p.resolve("c", "w") == [("l", "int(): 1", "c.py")]
    del p.resolved[:]
    p.engine.SetEditorText(str(tmp_path / "b.py"), "B = b''\n")
    assert p.resolve("a", "x") == [("l", "bytes(): b''", "b.py")]
    assert p.resolve("c", "w") == [("l", "int(): 1", "c.py")] and p.resolved == ["x"]  # (c read no text)
    p.engine.SetEditorText(str(tmp_path / "b.py"), None)
    assert p.resolve("a", "x") == [("c", "B|0|", "b.py")]


# --- a context reads only what it depends on ------------------------------------------------------

def test_a_warm_context_stats_only_what_its_answers_read(tmp_path, monkeypatch):
    # Every context once stat'ed every file the engine had ever read.
    files = {"a.py": "from b import B\nx = B\n", "b.py": "class B: pass\n"}
    files.update({"other%d.py" % i: "from b import B\nv%d = B\n" % i for i in range(40)})
    p = Project(tmp_path, files)
    e = p.engine
    stated = []
    real = os.stat
    monkeypatch.setattr(os, "stat", lambda path, *a, **k: stated.append(os.fspath(path)) or real(path, *a, **k))
    ask = lambda: ie.KeptMade(e, ctx, "x", lambda: p.resolve("a", "x", ctx))
    ctx = e.NewContext()
    assert ask() == [("c", "B|0|", "b.py")]
    first = set(stated)
    for i in range(40):
        assert p.resolve("other%d" % i, "v%d" % i) == [("c", "B|0|", "b.py")]
    del stated[:]
    ctx = e.NewContext()
    assert ask() == [("c", "B|0|", "b.py")]
    assert set(stated) <= first and len(stated) == len(set(stated))  # (each once in a context)
    assert not any("other" in path for path in stated)
    assert str(tmp_path / "a.py") in stated and str(tmp_path / "b.py") in stated


# --- what is kept stays within its bounds ---------------------------------------------------------

def test_scans_are_kept_within_their_bound_and_read_again_when_dropped(tmp_path, monkeypatch):
    files = {"m%d.py" % i: "v = %d\n%s\n" % (i, "#" * 990) for i in range(30)}  # 997 or 998 bytes each
    p = Project(tmp_path, files)
    monkeypatch.setattr(scopes, "kMaxScannedBytes", 10 * 1000)
    p.count_resolutions(monkeypatch)
    state = p.engine._fState
    assert p.resolve("m0", "v") == [("l", "int(): 0", "m0.py")]  # (builtins' stub read too, past the bound)
    for i in range(30):
        ctx = p.engine.NewContext()
        assert p.engine.GetScopeInfo(p.loc("m%d" % i, ctx), "", ctx) is not None
        assert state.scanned_bytes == sum(f.size for f in state.files.values())
        assert state.scanned_bytes <= 10 * 1000 or len(state.files) == 1
    assert [os.path.basename(path) for path in state.files] == ["m%d.py" % i for i in range(20, 30)]
    # what was found from a scan dropped stands while its file does; the scan is read again when asked for
    del p.resolved[:]
    scanned = []
    real = scopes._scan.ScanFile
    monkeypatch.setattr(scopes._scan, "ScanFile", lambda *a: scanned.append(os.path.basename(a[2])) or real(*a))
    assert p.resolve("m0", "v") == [("l", "int(): 0", "m0.py")] and p.resolved == [] and scanned == []
    ctx = p.engine.NewContext()
    assert p.engine.GetScopeInfo(p.loc("m0", ctx), "", ctx).fInfoBytesDict.keys() == {"v"}
    assert scanned == ["m0.py"]
    # a context keeps every scan it reads, past the bound
    ctx = p.engine.NewContext()
    for i in range(30):
        p.engine.GetScopeInfo(p.loc("m%d" % i, ctx), "", ctx)
    assert len(state.files) == 30


def test_editors_texts_are_held_within_their_bound_the_latest_first(tmp_path, monkeypatch):
    p = Project(tmp_path, {"m%d.py" % i: "v = %d\n" % i for i in range(6)})
    e, state = p.engine, p.engine._fState
    monkeypatch.setattr(engine_state, "kMaxTextChars", 30)
    for i in range(6):
        e.SetEditorText(str(tmp_path / ("m%d.py" % i)), "v = 'text %d'\n" % i)  # 13 characters
    assert [os.path.basename(path) for path in state.texts] == ["m4.py", "m5.py"]
    assert p.resolve("m0", "v") == [("l", "int(): 0", "m0.py")]  # (its text dropped: read from disk)
    assert p.resolve("m5", "v") == [("l", "str(): 'text 5'", "m5.py")]
    e.SetEditorText(str(tmp_path / "m4.py"), "v = 'text 4'\n")  # the same text: the latest now
    e.SetEditorText(str(tmp_path / "m0.py"), "v = 'text 0'\n")
    assert [os.path.basename(path) for path in state.texts] == ["m4.py", "m0.py"]
    e.SetEditorText(str(tmp_path / "m1.py"), "v = '%s'\n" % ("x" * 40))  # past the bound alone
    assert [os.path.basename(path) for path in state.texts] == ["m1.py"]
    state.texts.update({str(tmp_path / "m2.py"): ["v = 2\n", None]})  # (as a caller may set one itself)
    state.texts.pop(str(tmp_path / "m1.py"))
    assert state.texts.chars == sum(len(given[0]) for given in state.texts.values()) == 6
    for path, text in ((str(tmp_path / "m1.py"), b"v = 1\n"), (tmp_path / "m1.py", "v = 1\n")):
        with pytest.raises(TypeError):
            e.SetEditorText(path, text)


def test_kept_tables_drop_the_least_recently_used_first(tmp_path, monkeypatch):
    monkeypatch.setattr(engine_state, "kMaxResolvedKept", 3)
    p = Project(tmp_path, {"m.py": "".join("v%d = %d\n" % (i, i) for i in range(5))})
    p.count_resolutions(monkeypatch)
    for i in (0, 1, 2, 0, 3):  # v0 used again before v3 comes: v1 goes
        p.resolve("m", "v%d" % i)
    assert [key[2] for key in p.engine._fState.resolved.plain] == ["v2", "v0", "v3"]
    del p.resolved[:]
    for i in (2, 0, 3, 1):
        p.resolve("m", "v%d" % i)
    assert p.resolved == ["v1"]


# --- threads ---------------------------------------------------------------------------------------

# (module, a name of it) the threads ask for, each from its own place in the list, their files read anew
THREADED = [("json.decoder", "JSONDecoder"), ("argparse", "ArgumentParser"), ("email.message", "Message"),
            ("dataclasses", "field"), ("collections", "OrderedDict"), ("os", "path"), ("shutil", "copyfile"),
            ("typing", "Optional"), ("logging", "Logger"), ("pathlib", "Path"), ("subprocess", "Popen"),
            ("functools", "partial"), ("enum", "Enum"), ("inspect", "signature"), ("tempfile", "mkdtemp"),
            ("textwrap", "dedent"), ("string", "Template"), ("contextlib", "contextmanager"),
            ("urllib.parse", "urlparse"), ("http.client", "HTTPConnection"), ("csv", "DictReader"),
            ("zipfile", "ZipFile"), ("tarfile", "TarFile"), ("difflib", "SequenceMatcher")]


# the files the threads read, each thread its own, one in each context
THREAD_FILES = sorted(n for n in os.listdir(STDLIB) if n.endswith(".py"))[:160]


def _answers(engine, seed):
    """What a thread asks the engine: in a context for each of its files,
    the file's module names, then the names of THREADED and their classes."""
    out = []
    for r, name in enumerate(THREAD_FILES[seed::16]):
        engine.NewContext()
        ctx = inferencectx.CInferContext(1e6)  # (no deadline: the threads take turns)
        info = engine.GetScopeInfo(location.CreateFromUrl(pathlib.Path(STDLIB, name).as_uri()), "", ctx)
        out.append((name, sorted(info.fInfoBytesDict) if info is not None else None))
        module, attr = THREADED[(seed + r) % len(THREADED)]
        loc = engine.GetLocForNameInImportNamespace(module, None, ctx)
        found = described(engine.Resolve(si.FullyScopedName(loc, "", attr), ctx))
        made = ie.KeptMade(engine, ctx, (module, attr), lambda: sorted(
            single.GetDefinedScopeName() or "" for single in engine.Resolve(si.FullyScopedName(
                loc, "", attr + ".__class__"), ctx)))
        out.append((module, attr, found, made))
    return out


def test_threads_sharing_an_engine_get_one_thread_s_answers():
    # Sixteen threads using one engine once failed ("Set changed size during
    # iteration"): its operations take turns.
    alone = ie.CInferenceEngine([STDLIB])
    want = {seed: _answers(alone, seed) for seed in range(16)}
    engine = ie.CInferenceEngine([STDLIB])
    start = threading.Barrier(16)
    got, errors = {}, []

    def run(seed):
        try:
            start.wait()
            got[seed] = _answers(engine, seed)
        except Exception as exc:  # (reported below, with the others)
            errors.append(repr(exc))

    interval = sys.getswitchinterval()
    sys.setswitchinterval(1e-6)  # (the threads switch as often as they can)
    try:
        threads = [threading.Thread(target=run, args=(seed,)) for seed in range(16)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    finally:
        sys.setswitchinterval(interval)
    assert errors == []
    assert got == want
