"""The Python side of the completions fuzz target. One input: the road
byte ("c"), then

  byte 0     the standard-library file (top-level modules under 30 kB, in
             name order, taken modulo their count);
  byte 1     what is done to its text, modulo 4: 0 cut it at the offset, the
             cursor at the cursor fraction of what is left; 1 put the rest
             of the input in at the offset, the cursor after it; 2 put it in
             place of the text from the offset to the cursor, the cursor
             after it; 3 put it in at the offset, the cursor at the cursor
             fraction;
  bytes 2-3  the offset, and bytes 4-5 the cursor, as fractions of the text
             (big-endian, of 65536);
  the rest   the text put in (UTF-8, bad bytes replaced).

The changed text goes to zelvocompletion as an editor's unsaved text of a
scratch path; the request and the names are made at the cursor, and the
single-scope name finder's Find runs over the module scope and the first
scopes the text defines. Checks: the answer is a list of (str, tuple of
str) pairs, or RecursionError; the request's context has no sub-context
left open; the live iterators of each scopewalk pool stay within the pool's
limit (every 16th input); the finder's sets hold str only."""

import gc
import os
import tempfile

import fuzzsupport

STATE = {}
MAX_FILE = 30000
POOL_LIMIT = 100
MAX_SCOPES = 4


def setup():
    import zelvocompletion
    from pysource import scopewalk, suggestforge
    lib = os.path.dirname(os.__file__)
    STATE["lib"] = lib
    STATE["files"] = sorted(f for f in os.listdir(lib) if f.endswith(".py") and
                            os.path.getsize(os.path.join(lib, f)) < MAX_FILE)
    STATE["texts"] = {}
    STATE["dir"] = tempfile.mkdtemp(prefix="completions_fuzz.")
    STATE["zc"] = zelvocompletion
    STATE["sf"] = suggestforge
    STATE["iters"] = tuple(getattr(scopewalk, c) for c in ("CInfoBytesIter", "CSingleResolvedIter",
                                                            "CScopeInfoIter"))
    STATE["n"] = 0
    fuzzsupport.silence()


def text_of_file(name):
    text = STATE["texts"].get(name)
    if text is None:
        with open(os.path.join(STATE["lib"], name), encoding="utf-8", errors="replace") as f:
            text = STATE["texts"][name] = f.read()
    return text


def changed(rest):
    """(text, cursor offset) the input makes."""
    files = STATE["files"]
    head = rest[:6] + bytes(6 - len(rest[:6]))
    text = text_of_file(files[head[0] % len(files)])
    op = head[1] % 4
    offset = len(text) * ((head[2] << 8) | head[3]) // 65536
    cursor_fraction = ((head[4] << 8) | head[5])
    put = fuzzsupport.text_of(rest[6:])
    if op == 0:
        text = text[:offset]
        return text, len(text) * cursor_fraction // 65536
    if op == 1:
        return text[:offset] + put + text[offset:], offset + len(put)
    if op == 2:
        end = max(offset, len(text) * cursor_fraction // 65536)
        return text[:offset] + put + text[end:], offset + len(put)
    text = text[:offset] + put + text[offset:]
    return text, len(text) * cursor_fraction // 65536


def position(text, cursor):
    """(line from 1, column from 0) of the offset, rows as zelvocompletion
    counts them (CR LF, CR and LF end a row); an offset between a CR and its
    LF is the end of the row."""
    import re
    if 0 < cursor < len(text) and text[cursor - 1:cursor + 1] == "\r\n":
        cursor -= 1
    breaks = [m.end() for m in re.finditer(r"\r\n|\r|\n", text[:cursor])]
    return len(breaks) + 1, cursor - (breaks[-1] if breaks else 0)


def check_answer(names):
    if not isinstance(names, list):
        raise AssertionError("answer %r" % (names,))
    for pair in names:
        if not (isinstance(pair, tuple) and len(pair) == 2 and isinstance(pair[0], str) and
                isinstance(pair[1], tuple) and all(isinstance(w, str) for w in pair[1])):
            raise AssertionError("answer item %r" % (pair,))


def find_names(request):
    """The finder over the module scope and the first scopes the text defines."""
    engine, ctx, loc = request.engine, request.ctx, request.loc
    info = engine.GetScopeInfo(loc, "", ctx)
    scopes = [""] + [n for n, ib in sorted((info.type_equivs or {}).items()) if b":c" in ib or b":q" in ib][
        :MAX_SCOPES] if info is not None else []
    finder = STATE["sf"].CSingleScopeNameFinder(engine)
    try:
        for scope in scopes:
            scope_info = engine.GetScopeInfo(loc, scope if not scope else scope + "|0|", ctx)
            for inst in (False, True):
                finder.Find(scope_info, inst, ctx)
        for found in (finder.fDefinedNames, finder.fNamesUsed, finder.fFromFutureNames):
            if not all(isinstance(n, str) for n in found):
                raise AssertionError("finder set %r" % (found,))
    finally:
        finder.destroy()


def pools():
    counts = dict.fromkeys(STATE["iters"], 0)
    for obj in gc.get_objects():
        t = type(obj)
        if t in counts:
            counts[t] += 1
    for t, n in counts.items():
        if n > POOL_LIMIT:
            raise AssertionError("%d live %s after a request" % (n, t.__name__))


@fuzzsupport.checked
def one(data):
    _, rest = fuzzsupport.road(data)
    zc = STATE["zc"]
    text, cursor = changed(rest)
    line, column = position(text, cursor)
    path = os.path.join(STATE["dir"], "scratch.py")
    try:
        request = zc.CompletionRequest(path, line, column, text=text, search_path=[STATE["dir"], STATE["lib"]])
        names = zc._NamesFor(request)
    except RecursionError:
        return None
    check_answer(names)
    try:
        find_names(request)
    except RecursionError:
        pass
    if request.ctx.fOpenSubContexts:
        raise AssertionError("%d sub-contexts left open" % request.ctx.fOpenSubContexts)
    STATE["n"] += 1
    if STATE["n"] % 16 == 0:
        pools()
    return None
