"""Every operation through the test module with one argument at a time
replaced by a hostile value: an exception or an answer, never a crash."""

import pytest

from pysource import scopewalk as sw, symbolinfo as si

import boundprobeconsumer as bc
from probefixtures import engine_over, flags, loc_of, loop, made_info, name_in, support_for, url_prefix

HOSTILE = [None, 0, -1, 2 ** 70, "", "x", b"", b":", b"[" * 50, b":t[" + b";" * 10, (), (1,) * 10, [0] * 5,
           object(), 1.5]


@pytest.fixture(scope="module")
def valid(tmp_path_factory):
    root = str(tmp_path_factory.mktemp("h"))
    engine = engine_over(root)
    support = support_for(engine)
    ctx = engine.NewContext()
    loc = loc_of(root + "/m.py")
    stub = url_prefix(loc_of(root + "/m.pyi"))
    info = made_info(loc, "")
    ibytes = si.kSetPrefix + b"x;" + stub + si.kSetTypeHintPrefix + b"x[int];" + si.kGlobalPrefix + b"x"
    it = sw.InfoBytesIter(ibytes, loc, "", engine, ctx)
    next(it)
    full = loop(hint_set_seen=1, set_seen_in_pyi=1)
    return {
        "filter_index": (support, flags(1, 1, 1, 1, 1), 1),
        "get_filter": (support, flags(1, 0, 0, 1, 0), 0),
        "build_filter": (support, flags(0, 1, 0, 1, 1), 1),
        "is_defined_in_bytes": (support, name_in(loc, "", "x"), ibytes, info, flags(0, 1, 0, 1, 1), ctx),
        "verdict": (support, "_x", ibytes, info, loc, full, ctx),
        "process_match": (support, it, loc, loop()),
        "has_classvar_hint": (support, ibytes, si.Scope(loc, ""), full, ctx),
    }


CALLS = ["filter_index", "get_filter", "build_filter", "is_defined_in_bytes", "verdict", "process_match",
         "has_classvar_hint"]


@pytest.mark.parametrize("func", CALLS)
def test_one_hostile_argument_at_a_time(valid, func):
    args = valid[func]
    getattr(bc, func)(*args)          # the valid call works
    for i in range(len(args)):
        for bad in HOSTILE:
            call = list(args)
            call[i] = bad
            try:
                getattr(bc, func)(*call)
            except (TypeError, ValueError, OverflowError, AttributeError, IndexError):
                pass
    with pytest.raises(TypeError):
        getattr(bc, func)(*args[:-1])


def test_a_support_without_engine_or_cache(valid):
    bare = type(valid["verdict"][0])(None, None)
    for func in CALLS:
        args = list(valid[func])
        args[0] = bare
        try:
            getattr(bc, func)(*args)
        except (TypeError, AttributeError):
            pass
