"""The definedness test, the inner loop of completion and of the code-warning
scanner, against a Python model of it, in one run:

    test        CIsDefinedSupport's complete test (through the test module
                boundprobeconsumer) for every name of every scope of the
                corpus, names and type parameters with local_only, scope
                information built beforehand; beside a walk and verdict
                written here in Python over the format's reader
                (tests/scopewalk/infobytes_model.py)     (goal: >= 20x)
    blocks      blocks allocated per test in a warm loop
                (sys.getallocatedblocks)                  (goal: 0)

    bench_boundprobe.py [--rounds N] [--files N]

Corpus and figures: as bench/stdlibcorpus.py says of the benches over it.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchsetup import use_build  # noqa: E402

use_build("tests/scopewalk", "tools/check")

from stdlibcorpus import corpus, corpus_parser, scope_infos, timed  # noqa: E402
from pysource import boundprobe as bp, inferenceengine as ie, symbolinfo as si  # noqa: E402

import boundprobeconsumer as bc  # noqa: E402
import infobytes_model  # noqa: E402

LIB = os.path.dirname(os.__file__)
FLAGS = (0, 1, 0, 1, 1)
DEFINING = {si.kGetKind, si.kSetKind, si.kSetTypeHintKind, si.kTypeParameterKind}


def collect(engine, ctx, paths):
    """(fully scoped name, info bytes, scope information) of every name of every scope."""
    cases = []
    for loc, scope, info in scope_infos(engine, ctx, paths):
        for name, value in info.fInfoBytesDict.items():
            if isinstance(value, bytes) and isinstance(name, str):
                cases.append((si.FullyScopedName(loc, scope, name), value, info))
    return cases


def python_test(cache, filt, engine, ctx, fully_scoped, ibytes, info):
    """The walk and verdict in Python: names and type parameters, local_only, definitions anywhere."""
    if not ibytes:
        return None
    for_loc, for_scope = info.key.for_loc, info.key.for_scope
    seen = dict.fromkeys(("set", "set_pyi", "hint", "hint_pyi", "nonlocal", "imp", "imp_as", "arg"), False)
    pyi_loc = None
    for loc, _, entry in infobytes_model.steps(ibytes, for_loc, for_scope, engine, ctx, filt):
        kind = infobytes_model.kind_of(entry)
        if kind not in DEFINING:
            if kind in (si.kGlobalKind, si.kNonlocalKind):
                return None
            seen["imp"] |= kind in (si.kImportKind, si.kFromImportKind)
            seen["imp_as"] |= kind == si.kImportAsNameKind
            seen["arg"] |= kind == si.kArgKind
            continue
        hint = kind == si.kSetTypeHintKind
        if loc is not for_loc and cache.IsPyiLocation(loc):
            seen["hint_pyi" if hint else "set_pyi"] = True
            pyi_loc = pyi_loc or loc
        else:
            seen["hint" if hint else "set"] = True
    if seen["set"] or seen["hint"]:
        return for_loc
    if not (seen["set_pyi"] or seen["hint_pyi"]):
        return None
    if seen["imp"]:
        return for_loc if seen["imp_as"] else pyi_loc
    if seen["arg"]:
        return pyi_loc
    if not for_scope and si.IsSemiPrivateName(fully_scoped.name):
        return pyi_loc
    return for_loc


def main(argv=None):
    args = corpus_parser(__doc__, 100000).parse_args(argv)
    load_before = os.getloadavg()
    engine = ie.CInferenceEngine([LIB])
    ctx = engine.NewContext()
    support = bp.CIsDefinedSupport(engine, engine._fLocCache)
    cache = engine._fLocCache
    filt = bc.get_filter(support, FLAGS, 0)
    cases = collect(engine, ctx, corpus(args.files))

    def native():
        for fs, ibytes, info in cases:
            bc.is_defined_in_bytes(support, fs, ibytes, info, FLAGS, ctx)

    def model():
        for fs, ibytes, info in cases:
            python_test(cache, filt, engine, ctx, fs, ibytes, info)

    mismatch = sum(1 for fs, ibytes, info in cases
                   if (bc.is_defined_in_bytes(support, fs, ibytes, info, FLAGS, ctx) is None)
                   != (python_test(cache, filt, engine, ctx, fs, ibytes, info) is None))
    n, nlo, nhi = timed(native, args.rounds)
    p, plo, phi = timed(model, args.rounds)
    native()
    fs, ibytes, info = next(c for c in cases if c[1])
    loops = 20000
    before = sys.getallocatedblocks()
    for _ in range(loops):
        bc.is_defined_in_bytes(support, fs, ibytes, info, FLAGS, ctx)
    blocks = (sys.getallocatedblocks() - before) / loops
    print("names %d; answers differing from the model %d" % (len(cases), mismatch))
    print("test    native %.3fs (%.3f-%.3f)  python %.3fs (%.3f-%.3f)  ratio %.1fx (goal >= 20x)"
          % (n, nlo, nhi, p, plo, phi, p / n))
    print("blocks  %.4f per test over %d tests (goal 0)" % (blocks, loops))
    print("load    before %s after %s" % (load_before, os.getloadavg()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
