"""The definedness test over info bytes: the verdict rules over loop records,
the complete test over byte sequences at the scope's own, another and a stub
location, the single step's record keeping, and the failures."""

import pytest

from pysource import scopewalk as sw, symbolinfo as si

import boundprobeconsumer as bc
from probefixtures import engine_over, flags, loop, loc_of, made_info, name_in, support_for, url_prefix

NAMES = flags(names=1)


@pytest.fixture(scope="module")
def env(tmp_path_factory):
    root = str(tmp_path_factory.mktemp("d"))
    engine = engine_over(root)
    own, stub, other = loc_of(root + "/m.py"), loc_of(root + "/m.pyi"), loc_of(root + "/other.py")
    return engine, support_for(engine), engine.NewContext(), {"own": own, "stub": stub, "other": other}


def at(locs, where, prefix, text=b"x"):
    """One entry: at the scope's own location unless `where` names another."""
    return (b"" if where == "own" else url_prefix(locs[where])) + prefix + text


def buffer(locs, *entries):
    return b";".join(at(locs, w, p) for w, p in entries)


def answer_name(result, locs):
    if result is None:
        return None
    if result is locs["own"]:
        return "own"
    # The iterator makes the location of an entry that names one from its URL.
    return next(k for k, v in locs.items() if k != "own" and v.fUrl == result.fUrl)


# Verdict rules: (loop record, scope, name, pyi_loc given, expected answer).
VERDICTS = [
    (loop(), "f|0|", "x", True, None),
    (loop(set_seen=1), "f|0|", "x", True, "own"),
    (loop(hint_set_seen=1, set_seen_in_pyi=1), "f|0|", "x", True, "own"),
    (loop(import_seen=1, arg_seen=1), "", "_x", True, None),        # nothing seen in a stub: rule 3
    (loop(set_seen_in_pyi=1, import_seen=1), "f|0|", "x", True, "stub"),
    (loop(set_seen_in_pyi=1, import_seen=1), "f|0|", "x", False, None),
    (loop(hint_set_seen_in_pyi=1, import_seen=1, import_as_seen=1), "", "_x", True, "own"),
    (loop(set_seen_in_pyi=1, arg_seen=1), "f|0|", "x", True, "stub"),
    (loop(set_seen_in_pyi=1), "", "_x", True, "stub"),               # semi-private at module level
    (loop(set_seen_in_pyi=1), "f|0|", "_x", True, "own"),
    (loop(set_seen_in_pyi=1), "", "x", True, "own"),
    (loop(set_seen_in_pyi=1), "", "function", True, "own"),          # not the builtins location
]


@pytest.mark.parametrize("record, scope, name, with_pyi, want", VERDICTS)
def test_verdict_rules(env, record, scope, name, with_pyi, want):
    engine, support, ctx, locs = env
    info = made_info(locs["own"], scope)
    got = bc.verdict(support, name, b"", info, locs["stub"] if with_pyi else None, record, ctx)
    assert answer_name(got, locs) == want


def test_verdict_at_the_builtins_location(env):
    engine, support, ctx, locs = env
    builtin = engine._fLocCache.GetBuiltinLoc()
    info = made_info(builtin, "")
    for name, want in [("function", locs["stub"]), ("ellipsis", locs["stub"]), ("int", builtin)]:
        assert bc.verdict(support, name, b"", info, locs["stub"], loop(set_seen_in_pyi=1), None) is want


S, H, G, GL, NL = si.kSetPrefix, si.kSetTypeHintPrefix, si.kGetPrefix, si.kGlobalPrefix, si.kNonlocalPrefix
IMP, IAS, ARG, TP = si.kImportPrefix, si.kImportAsNamePrefix, si.kArgPrefix, si.kTypeParameterPrefix

# The complete test: (entries, scope, name, flag record, expected answer).
WALKS = [
    ([], "f|0|", "x", NAMES, None),
    ([("own", S)], "f|0|", "x", NAMES, "own"),
    ([("own", S)], "f|0|", "x", flags(used=1, local=1, names=1), "own"),
    ([("own", S)], "f|0|", "x", flags(pyi=1, names=1), None),
    ([("own", S)], "f|0|", "x", flags(used=1), None),                   # the filter lets nothing through
    ([("own", G)], "f|0|", "x", flags(used=1), "own"),
    ([("own", TP)], "f|0|", "x", flags(type_params=1), "own"),
    ([("own", TP)], "f|0|", "x", NAMES, None),
    ([("own", S), ("own", GL)], "f|0|", "x", flags(local=1, names=1), None),
    ([("own", S), ("own", NL)], "f|0|", "x", flags(local=1, names=1), None),
    ([("own", S), ("own", GL)], "f|0|", "x", NAMES, "own"),
    ([("own", H)], "f|0|", "x", flags(local=1, names=1), "own"),
    ([("own", IMP)], "", "x", NAMES, None),                             # an import entry alone only sets a flag
    ([("own", ARG)], "f|0|", "x", NAMES, None),
    ([("other", S)], "f|0|", "x", NAMES, "own"),                        # not a stub: counts as set_seen
    ([("other", S)], "f|0|", "x", flags(pyi=1, names=1), None),
    ([("stub", S)], "f|0|", "x", NAMES, "own"),
    ([("stub", S)], "", "_x", NAMES, "stub"),
    ([("stub", S)], "", "x", flags(pyi=1, names=1), "own"),
    ([("stub", S), ("stub", IMP)], "", "x", NAMES, "stub"),
    ([("stub", S), ("stub", IMP), ("stub", IAS)], "", "x", NAMES, "own"),
    ([("stub", IMP)], "", "x", NAMES, None),
    ([("stub", S), ("stub", ARG)], "f|0|", "x", NAMES, "stub"),
    ([("stub", H), ("own", S)], "f|0|", "x", flags(local=1, names=1), "own"),
]


@pytest.mark.parametrize("entries, scope, name, record, want", WALKS)
def test_walk(env, entries, scope, name, record, want):
    engine, support, ctx, locs = env
    buf = buffer(locs, *entries)
    info = made_info(locs["own"], scope)
    got = bc.is_defined_in_bytes(support, name_in(locs["own"], scope, name), buf, info, record, ctx)
    assert answer_name(got, locs) == want


def steps(env, buf, primary, record, default="own"):
    """process_match over every entry of buf: [(answer name, record after)]."""
    engine, support, ctx, locs = env
    it = sw.InfoBytesIter(buf, locs[default], "f|0|", engine, ctx)
    out = []
    for _ in it:
        got, record = bc.process_match(support, it, primary, record)
        out.append((answer_name(got, locs), record))
    return out


def test_single_step_records(env):
    locs = env[3]
    buf = buffer(locs, ("stub", S), ("own", IMP))
    (a1, r1), (a2, r2) = steps(env, buf, locs["own"], loop())
    assert (a1, r1) == ("stub", loop(set_seen_in_pyi=1, last_was_set_in_pyi=1))
    assert (a2, r2) == (None, loop(set_seen_in_pyi=1, import_seen=1))   # last_was_set_in_pyi describes the last
    # A definition neither at the primary location nor in a stub, only stubs counting: nothing recorded.
    [(a, r)] = steps(env, buffer(locs, ("other", S)), locs["own"], loop(pyi_file_only=1))
    assert (a, r) == (None, loop(pyi_file_only=1))
    # The stub location as the primary one counts as the scope's own.
    [(a, r)] = steps(env, buffer(locs, ("own", H)), locs["stub"], loop(pyi_file_only=1), default="stub")
    assert (a, r) == ("stub", loop(hint_set_seen=1, pyi_file_only=1))
    kinds = [(GL, "nonlocal_seen"), (NL, "nonlocal_seen"), (IMP, "import_seen"), (si.kFromImportPrefix, "import_seen"),
             (IAS, "import_as_seen"), (ARG, "arg_seen")]
    # A kind byte of 255 is an ordinary unknown kind when no failure is under way.
    [(a, r)] = steps(env, buffer(locs, ("own", b":\xff")), locs["own"], loop(last_was_set_in_pyi=1, arg_seen=1))
    assert (a, r) == (None, loop(arg_seen=1))
    for prefix, member in kinds:
        [(a, r)] = steps(env, buffer(locs, ("own", prefix)), locs["own"], loop(last_was_set_in_pyi=1))
        assert (a, r) == (None, loop(**{member: 1})), member


def test_failures(env):
    engine, support, ctx, locs = env
    info = made_info(locs["own"], "f|0|")
    fs = name_in(locs["own"], "f|0|", "x")
    buf = buffer(locs, ("own", S))
    with pytest.raises(TypeError, match="object of type 'NoneType' has no len"):
        bc.is_defined_in_bytes(support, fs, None, info, NAMES, ctx)
    with pytest.raises(AttributeError, match="'key'"):
        bc.is_defined_in_bytes(support, fs, buf, None, NAMES, ctx)
    with pytest.raises(AttributeError, match="'key'"):
        bc.verdict(support, "x", b"", None, None, loop(), ctx)
    # Without a location cache the definition kinds fail, and the iterator is handed back.
    bare = type(support)(engine, None)
    with pytest.raises(AttributeError, match="IsPyiLocation") as e:
        bc.is_defined_in_bytes(bare, fs, buf, info, NAMES, ctx)
    assert "boundprobe.py" in {f.f_code.co_filename for f, _ in __import__("traceback").walk_tb(e.tb)}
    assert bc.is_defined_in_bytes(bare, fs, buffer(locs, ("own", IMP)), info, NAMES, ctx) is None
    with pytest.raises(AttributeError, match="IsBuiltinLoc"):
        bc.verdict(bare, "x", b"", made_info(locs["own"], ""), None, loop(set_seen_in_pyi=1), ctx)
    with pytest.raises(AttributeError, match="GetCurrentKind"):
        bc.process_match(support, None, locs["own"], loop())
    with pytest.raises(TypeError, match="Cannot convert"):
        bc.process_match(support, object(), locs["own"], loop())
