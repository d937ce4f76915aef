"""The engine's places (CInferenceEngine.GetPlace): the scopes around an
offset of an editor's text, named as the scan names them, and the tokens of
its logical line, read off the scan the engine keeps of the text; checked
against a fresh engine's reading of the same text after random edits (the
scan then goes on from the last one's checkpoints and takes over its
statements), and against the reading of a scan the deadline did not stop."""

import os
import random
import time

import pytest

import versionneeds

from pysource import inferencectx, inferenceengine as ie

versionneeds.nodelore()  # the scanner's analyzer

STDLIB = os.path.dirname(os.__file__)
PATH = os.path.join(STDLIB, "zz_edited.py")  # (no such file: the editor's text is all there is)


def engine():
    return ie.CInferenceEngine([STDLIB])


def place(e, text, offset, ctx=None):
    e.SetEditorText(PATH, text)
    ctx = ctx or e.NewContextUntil(float("inf"))
    p = e.GetPlace(PATH, offset, ctx)
    return (p.scopes, p.tokens, p.positions, p.touching, p.following)


def library_text(name, size):
    with open(os.path.join(STDLIB, name), encoding="utf-8") as f:
        return f.read()[:size]


TEXT = """\
import os

class K:
    kk = 1
    def m(self, a):
        x = a
        self.
    async def n(self): return os.pa

def f(z=1):
    return (z,
            os.
"""


@pytest.mark.parametrize("after, scopes, tokens", [
    ("self.", (("K|0|", "c"), ("K|0|.m|0|", "d")), ("self", ".")),
    ("os.pa", (("K|0|", "c"), ("K|0|.n|0|", "d")), (")", ":", "return", "os", ".", "pa")),  # past the colon
    ("async def n(se", (("K|0|", "c"),), ("async", "def", "n", "(", "se")),        # in the header
    ("    os.", (("f|0|", "d"),), ("return", "(", "z", ",", "os", ".")),              # a line over rows
    ("kk = 1\n", (("K|0|", "c"),), ()),                                               # a row's start
    ("import os\n", (), ()),
])
def test_the_scopes_and_tokens_of_a_place(after, scopes, tokens):
    e = engine()
    got = place(e, TEXT, TEXT.index(after) + len(after))
    assert (got[0], got[1][-len(tokens):] if tokens else got[1]) == (scopes, tokens)
    p = e.GetPlace(PATH, TEXT.index("self.") + 5, e.NewContextUntil(float("inf")))
    assert p.single.IsDef() and p.single.GetDefinedScopeName() == "K|0|.m|0|"
    assert (p.visible_from.scope_name, p.visible_from.name) == ("K|0|", "m|0|")


def test_the_rows_after_a_line_the_place_is_in():
    # a blank row closes the scopes its indentation leaves; the tokens after the place are its line's
    text = "class K:\n    def m(self):\n        pass\n    \n\nx = [w.strip() for w in words]\n"
    e = engine()
    assert place(e, text, text.index("    \n") + 4)[0] == (("K|0|", "c"),)
    assert place(e, text, text.index("\n\nx") + 1)[0] == ()
    got = place(e, text, text.index("w.") + 2)
    assert got[1] == ("x", "=", "[", "w", ".") and got[4] == ("strip", "(", ")", "for", "w", "in", "words", "]")


def test_a_byte_order_mark_is_no_character_of_the_scan():
    e = engine()
    text = "\ufeffclass K:\n    x.\n"
    assert place(e, text, text.index("x.") + 2)[:2] == ((("K|0|", "c"),), ("x", "."))


@pytest.mark.parametrize("offset, scopes, tokens", [(-5, (), ()), (0, (), ()),
                                                    (10 ** 9, (("f|0|", "d"),), ("z", ",", "os", "."))])
def test_offsets_outside_the_text_are_its_ends(offset, scopes, tokens):
    # (past the end: on the row after the last, in the call its line leaves open)
    got = place(engine(), TEXT, offset)
    assert (got[0], got[1][-len(tokens):] if tokens else got[1]) == (scopes, tokens)


def test_bad_arguments():
    e = engine()
    ctx = e.NewContextUntil(float("inf"))
    with pytest.raises(ValueError, match="absolute"):
        e.GetPlace("rel.py", 0, ctx)
    with pytest.raises(ValueError, match="absolute"):
        e.SetEditorText("rel.py", "x")
    with pytest.raises(TypeError):
        e.SetEditorText(PATH, b"x = 1")
    with pytest.raises(TypeError):
        e.GetPlace(None, 0, ctx)
    with pytest.raises(TypeError):
        e.GetPlace(PATH, "0", ctx)


def test_a_file_without_an_editors_text_is_read_from_disk(tmp_path):
    path = tmp_path / "m.py"
    path.write_text("def g():\n    pass\n")
    e = ie.CInferenceEngine([str(tmp_path)])
    e.SetEditorText(str(path), None)
    p = e.GetPlace(str(path), len("def g():\n    pa"), e.NewContextUntil(float("inf")))
    assert (p.scopes, p.tokens) == ((("g|0|", "d"),), ("pa",))
    (tmp_path / "fifo.py").unlink(missing_ok=True)
    os.mkfifo(tmp_path / "fifo.py")  # (a pipe is no file to read: it would wait for ever)
    p = e.GetPlace(str(tmp_path / "fifo.py"), 0, e.NewContextUntil(float("inf")))
    assert (p.scopes, p.tokens) == ((), ())


FRAGMENTS = ["    ", "def g(a):\n    ", "class K:\n    ", "(", "[", '"""', "'", "\n", "\r", "x = 1\n", "#", "\\\n",
             "async def h():\n    ", "@dec\n", "if x:\n    "]


def test_places_of_edited_texts_are_those_of_a_fresh_scan(monkeypatch):
    # An editor's next text is scanned on from the last one's checkpoints,
    # and the statements after the edit are taken over with the scopes of
    # their lines: each edit (indents, headers, open brackets and strings,
    # line ends) must give every place a fresh scan of the text gives.
    from pysource._engine import segments
    taken = []
    replay = segments._CSegment.Replay
    monkeypatch.setattr(segments._CSegment, "Replay", lambda self, *a: taken.append(1) or replay(self, *a))
    text = library_text("argparse.py", 90000)  # (past the size whose next text is cut again only where it changed)
    rng = random.Random(7)
    edited = engine()
    at = len(text) // 3
    for _ in range(80):
        at = max(0, min(len(text), at + rng.randint(-400, 800)))
        if rng.random() < 0.5:  # at a row's start, where a statement of the top level may begin
            at = text.rfind("\n", 0, at) + 1
        fragment = rng.choice(FRAGMENTS) if rng.random() < 0.7 else ""
        text = text[:at] + fragment + text[at + (0 if fragment else rng.randint(1, 30)):]
        offsets = [at + len(fragment)] + [rng.randint(0, len(text)) for _ in range(3)]
        fresh = engine()
        for offset in offsets:
            assert place(edited, text, offset) == place(fresh, text, offset), offset
    assert len(taken) > 1000  # (the scans took statements over)


def test_a_scan_the_deadline_stopped_gives_the_places_beyond_it():
    # A large text's first scans stop at the deadline: a place past where
    # the scan got is read on from the top level before it, named as the
    # whole scan names it.
    text = library_text("argparse.py", 100000) + "\nclass Late:\n    def m(self):\n        self.\n"
    whole = engine()
    rng = random.Random(3)
    offsets = [len(text) - 1] + [rng.randint(0, len(text)) for _ in range(40)]
    want = [place(whole, text, offset) for offset in offsets]
    stopped = engine()
    stopped.SetEditorText(PATH, text)
    late = inferencectx.CInferContext(max_time=0.0)  # (out of time before the scan's first test of it)
    stopped.NewContext()
    got = [place(stopped, text, offset, late) for offset in offsets]
    assert late.fIncomplete
    assert got == want


def test_a_context_until_a_deadline():
    e = engine()
    assert e.NewContextUntil(time.time() - 1.0).OutOfTime()  # (a deadline gone by)
    assert not e.NewContextUntil(float("inf")).OutOfTime() and e.NewContextUntil(float("inf")).fDeadline == float("inf")


def test_every_scan_goes_on_where_the_last_one_stopped():
    # A large text's margin before the deadline (0.3 s, 0.12 s more per
    # million characters) once took all of a request's time: at 5.9 MB no
    # scan went a line further, and the text offered nothing at every
    # keystroke. A scan takes at least its share of what is left.
    from pysource._engine import scan
    soon = inferencectx.CInferContext(max_time=1.0)
    assert scan._Margin(soon, 5_900_000) <= (1.0 - scan.kScanShare) * 1.0
    assert scan._Margin(engine().NewContextUntil(float("inf")), 5_900_000) == pytest.approx(
        scan.kScanMargin + scan.kScanMarginPerMillion * 5.9)


def test_a_scan_the_deadline_stopped_holds_the_imports_of_the_top_level_after_it():
    # `os.` at the end of a large text, whose `import os` the first scans do
    # not reach, offers os's names at once.
    from pysource import symbolinfo as si
    body = "".join("x%d = %d\n" % (i, i) for i in range(3000))
    text = body + "import os\nfrom os import path as p\nif x:\n    import sys\n" + body + "os."
    e = engine()
    e.SetEditorText(PATH, text)
    e.NewContext()
    late = inferencectx.CInferContext(max_time=0.0)
    loc = e.GetPlace(PATH, len(text), late).loc
    info = e.GetScopeInfo(loc, "", late)
    assert late.fIncomplete and info.GetInfoBytes("x2000") is None  # (the scan stopped before)
    assert info.GetInfoBytes("os") and info.GetInfoBytes("p") and info.GetInfoBytes("sys") is None
    assert any(s.IsModule() for s in e.Resolve(si.FullyScopedName(loc, "", "os"), e.NewContextUntil(float("inf"))))
