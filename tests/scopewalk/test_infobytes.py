"""CInfoBytesIter: the format's cases, one table, each entry with its
location and scope; random buffers against the reader written from the
format's rules (infobytes_model); the literal prefixes the tokenizer does
not take; the pool of idle iterators."""

import random

import pytest

from pysource import scopewalk as sw, symbolinfo as si

import infobytes_model
from walkfixtures import BUILTIN, CLASS, COND, FUNC, SCOPE, TYPING, URL, engine_over, loc_of, url_prefix

FALSE = b"sys.version_info<(3,) "
FALSE_SPACED = b"sys.version_info<(3, 0) "   # the space lies inside the brackets
TRUE = b"sys.version_info>=(3,) "


@pytest.fixture(scope="module")
def env(tmp_path_factory):
    root = str(tmp_path_factory.mktemp("ib"))
    engine = engine_over(root)
    cache = engine._fLocCache
    named = {"D": loc_of(root + "/default.py"), "L": loc_of(root + "/other dir/x.pyi"),
             "B": cache.GetBuiltinLoc(), "T": cache.GetTypingLoc()}
    return engine, engine.NewContext(), named


def walk(env, buf, scope="m", filt=None):
    engine, ctx, named = env
    return list(sw.InfoBytesIter(buf, named["D"], scope, engine, ctx, filt))


L = b"<L>"  # stands for the location prefix of the "L" location in a case's buffer

CASES = [
    # buffer, expected entries (location name, scope, info bytes)
    (b"", []),
    (b"a;b;", [("D", "m", b"a"), ("D", "m", b"b")]),
    (b";a", [("D", "m", b""), ("D", "m", b"a")]),
    (b"a;;b", [("D", "m", b"a"), ("D", "m", b""), ("D", "m", b"b")]),
    (b"f(x;y);z", [("D", "m", b"f(x;y)"), ("D", "m", b"z")]),
    (b"'a;b';c", [("D", "m", b"'a;b'"), ("D", "m", b"c")]),
    (b"b'x;y';z", [("D", "m", b"b'x;y'"), ("D", "m", b"z")]),
    (b"f'{'a;b'}';z", [("D", "m", b"f'{'a;b'}'"), ("D", "m", b"z")]),   # an f-string taken whole
    (b"rb\"x\\\";\";z", [("D", "m", b"rb\"x\\\";\""), ("D", "m", b"z")]),
    (b"f(x;y;z", [("D", "m", b"f(x;y;z")]),                           # an unmatched "(" swallows the rest
    (b"a);b;(c;d", [("D", "m", b"a);b;(c"), ("D", "m", b"d")]),        # an unmatched ")" runs to a later "("
    (b"[{(;)}];x", [("D", "m", b"[{(;)}]"), ("D", "m", b"x")]),
    (b"'unterminated;x", [("D", "m", b"'unterminated;x")]),
    # the special prefixes and their precedence
    (BUILTIN + L + b"x", [("L", "", b"x")]),
    (L + BUILTIN + b"x", [("B", "", b"x")]),
    (BUILTIN + TYPING + b"x", [("T", "", b"x")]),
    (TYPING + BUILTIN + b"x", [("B", "", b"x")]),
    (BUILTIN + SCOPE + b"S x", [("B", "S", b"x")]),
    (SCOPE + b"S " + BUILTIN + b"x", [("B", "", b"x")]),
    (SCOPE + b"A " + SCOPE + b"B x", [("D", "B", b"x")]),
    (SCOPE + b" x", [("D", "", b"x")]),
    (URL + b" x", [("D", "m", b"x")]),                                  # an empty URL changes nothing
    (SCOPE + b"a[b;c](d) x;y", [("D", "a[b;c](d)", b"x"), ("D", "m", b"y")]),
    (L + SCOPE + b"K|0| " + CLASS + b"K|0|;z", [("L", "K|0|", CLASS + b"K|0|"), ("D", "m", b"z")]),
    # entries made of prefixes only: empty info bytes in the middle, dropped at the end
    (BUILTIN + b";x", [("B", "", b""), ("D", "m", b"x")]),
    (b"x;" + BUILTIN, [("D", "m", b"x")]),
    (b"x;" + SCOPE + b"s ", [("D", "m", b"x")]),
    # conditions
    (COND + FALSE + b"x;y", [("D", "m", b"y")]),
    (COND + TRUE + b"x;y", [("D", "m", b"x"), ("D", "m", b"y")]),
    (COND + FALSE_SPACED + b"x;y", [("D", "m", b"y")]),
    (COND + b" x", [("D", "m", b"x")]),                                 # an empty condition imposes none
    (COND + FALSE + COND + TRUE + b"x", [("D", "m", b"x")]),            # the last condition counts
    # malformed prefixes drop their entry and the scan goes on
    (b"a;" + URL, [("D", "m", b"a")]),
    (b"a;" + SCOPE, [("D", "m", b"a")]),
    (URL + b"nospace;b", [("D", "m", b"b")]),
    (COND + b"(open;b", []),
    (b"a;:" + b";b", [("D", "m", b"a"), ("D", "m", b":"), ("D", "m", b"b")]),
]


@pytest.mark.parametrize("buf, expected", CASES)
def test_entries_locations_and_scopes(env, buf, expected):
    engine, ctx, named = env
    buf = buf.replace(L, url_prefix(named["L"]))
    got = walk(env, buf)
    want = [(named[loc], scope, ib) for loc, scope, ib in expected]
    assert got == want
    assert got == list(infobytes_model.steps(buf, named["D"], "m", engine, ctx))


def test_kind_filter_sees_the_info_bytes_kind_only(env):
    filt = si.CKindFilter(CLASS, FUNC)
    buf = BUILTIN + CLASS + b"K;x;" + FUNC + b"f;" + SCOPE + b"s " + b"y"
    assert [ib for _, _, ib in walk(env, buf, filt=filt)] == [CLASS + b"K", FUNC + b"f"]
    # plain equivalences have the plain kind
    plain = si.CKindFilter(si.kPlainEquivSpec)
    assert [ib for _, _, ib in walk(env, b":cK;x;;y", filt=plain)] == [b"x", b"", b"y"]


def test_scope_is_none_without_default_or_prefix(env):
    engine, ctx, named = env
    assert list(sw.InfoBytesIter(b"a;" + SCOPE + b"s b", named["D"], None, engine, ctx)) == [
        (named["D"], None, b"a"), (named["D"], "s", b"b")]


# --- literal prefixes the tokenizer does not take -----------------------------------------------

@pytest.mark.parametrize("literal, first", [
    (b"sub'x;'", b"sub'x;'"),      # a name before the quote: the literal starts at the quote
    (b"Bub'x;'", b"Bub'x;'"),
    (b"rr'x;'", b"rr'x;'"),
    (b"fb'x;'", b"fb'x;'"),
    (b"bu'x;'", b"bu'x;'"),
    (b"xf'{'a;b'}'", b"xf'{'a"),   # "xf" is a name: '{' is a literal of its own, then a separator
    (b":yf'{'a;b'}'", b":yf'{'a;b'}'"),  # after a kind byte the prefix counts
])
def test_invalid_prefix_runs_end_with_a_defined_split(env, literal, first):
    engine, ctx, named = env
    buf = b"a;" + literal + b";z"
    got = [ib for _, _, ib in walk(env, buf)]
    assert got[0] == b"a" and got[1] == first and got[-1] == b"z"
    assert got == [ib for _, _, ib in infobytes_model.steps(buf, named["D"], "m", engine, ctx)]


# --- literals: where the tokenizer alone decides their end --------------------------------------

@pytest.mark.parametrize("literal", [
    b"''", b'""', b"'a\"b'", b"'a\\';b'", b"'a\\\\'", b"'''a;'b'''", b'"""a";"""', b"''';'",
    b"'a\nb';c'", b"'a\rb';c'", b"'a\x00b'", b"'a\nb", b"'", b"'a;b", b"\"a;b", b"x'a;b'", b":\x81'a;b'",
])
def test_literal_ends_match_the_tokenizer(env, literal):
    # every literal end as the tokenizer finds it (the model asks it for each), also where a
    # literal is plain enough to be read without it
    engine, ctx, named = env
    for buf in (literal, b"a;" + literal + b";(x;y);z", literal + b";z"):
        got = _outcome(lambda: list(sw.InfoBytesIter(buf, named["D"], "m", engine, ctx)))
        want = _outcome(lambda: list(infobytes_model.steps(buf, named["D"], "m", engine, ctx)))
        assert got == want, buf


# --- random buffers against the model ------------------------------------------------------------

ALPHABET = b";()[]{}'\": xbfruBFRU\\" + bytes((
    si.kSpecificUrlKind, si.kSpecificScopeKind, si.kConditionalKind, si.kBuiltinModuleKind, si.kTypingModuleKind,
    si.kClassKind, si.kFunctionKind)) + b"\x80\xff"


def _outcome(fn):
    try:
        return ("ok", fn())
    except Exception as e:  # the same error class from both readers
        return ("error", type(e))


def test_random_buffers_match_the_model(env):
    engine, ctx, named = env
    rng = random.Random(1234)
    filters = [None, si.CKindFilter(CLASS, FUNC), si.CKindFilter(si.kPlainEquivSpec)]
    for i in range(3000):
        buf = bytes(rng.choice(ALPHABET) for _ in range(rng.randint(0, 40)))
        filt = filters[i % 3]
        it = sw.InfoBytesIter(buf, named["D"], "m", engine, ctx, filt)
        positions = [it._fNextPosition]

        def native():
            out = []
            for item in it:
                out.append(item)
                positions.append(it._fNextPosition)
            return out

        got = _outcome(native)
        want = _outcome(lambda: list(infobytes_model.steps(buf, named["D"], "m", engine, ctx, filt)))
        assert got == want, buf
        assert positions == sorted(positions) and positions[-1] <= len(buf), buf


# --- states, markers and the pool -----------------------------------------------------------------

def test_states_of_the_current_entry(env):
    engine, ctx, named = env
    it = sw.InfoBytesIter(b"a", named["D"], "m", engine, ctx)
    not_started = it._fCurrentTriple
    assert not isinstance(not_started, tuple) and it._fNextPosition == 0
    assert next(it) == (named["D"], "m", b"a")
    assert it._fCurrentTriple == (named["D"], "m", b"a")
    with pytest.raises(StopIteration):
        next(it)
    end = it._fCurrentTriple
    assert end is not not_started and type(end) is object
    with pytest.raises(StopIteration):
        next(it)
    assert it._fCurrentTriple is end
    assert not hasattr(sw, "kExhaustedIterValue") and not hasattr(sw, "_kNotStartedIterValue")


def test_typed_arguments_are_checked(env):
    engine, ctx, named = env
    for args in [(b"a", None, 3, engine, ctx), (b"a", None, "m", ctx, ctx), (b"a", None, "m", engine, engine),
                 (b"a", None, "m", engine, ctx, engine), ("a", None, "m", engine, ctx)]:
        with pytest.raises((TypeError, AssertionError)):
            sw.InfoBytesIter(*args)
        with pytest.raises(TypeError):
            sw.CInfoBytesIter(*args)


def test_class_surface_offers_no_operations():
    for name in ("Done", "GetNext", "AdvanceToNext", "GetCurrentKind", "_Init", "_FindStringLiteralEnd"):
        assert not hasattr(sw.CInfoBytesIter, name)
    assert sw.CInfoBytesIter.__next__.__doc__.startswith(
        "The python iteration __next__ slot; using GetNext() directly is faster,")
    with pytest.raises(TypeError):
        class Sub(sw.CInfoBytesIter):
            pass
