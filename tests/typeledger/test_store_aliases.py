"""Type-alias details found by name (also through an assignment) and cached
per name, None answers cached too, and def-line details built from their
function's or class's details."""

import pytest

from pysource import inferencectx as ictx
from pysource import inferenceengine as ie
from pysource import symbolinfo as si
from pysource import typeledger as tl
from storesupport import Lib, lib, requires  # noqa: F401  (lib is a fixture)


def name_in(lib, name):
    return lib.scope("").ExprIn(name)


def test_an_assignment_of_an_alias_gives_the_alias_under_its_own_name(lib):
    store = tl._CDetailsStoreImpl(lib.engine, lib.typing)
    asked = name_in(lib, "PairToo")
    got = requires(store.GetTypeAliasDetailsForName, asked, lib.ctx())
    assert isinstance(got, tl.CTypeAliasDetails) and got.fScopedNameDefined == asked
    assert got.fDefinedScopeName == "PairToo|type|" and got.fDefinition == "tuple[K, W]"
    assert got.GetOrderedTypeVars(lib.loc()) == ["K", "W"] and got.fFinalized


def test_an_alias_without_parameters_has_no_type_variables(lib):
    got = requires(lib.store.GetTypeAliasDetailsForName, name_in(lib, "Plain"), lib.ctx())
    assert got.GetOrderedTypeVars(lib.loc()) == []


def test_a_subscripted_name_resolves_its_bare_name(lib):
    got = requires(lib.store.GetTypeAliasDetailsForName, name_in(lib, "Pair[int,str]"), lib.ctx())
    assert got.fDefinedScopeName == "Pair|type|[int,str]"
    [record] = got._fSingleFileDetailsDict.values()
    assert record.fSubscripts == "[int,str]"


def test_a_specialised_alias_scope_gets_the_specialised_record(lib):
    alias = lib.scope("").ChildTypeAliasScope("Pair[int,str]")
    got = requires(lib.store._CreateDetailsForScope, alias, lib.ctx())
    assert got.fDefinedScopeName == "Pair|type|[int,str]" and got.fSubscripts == "[int,str]"
    bound = got.GetTypeVarSubstitionDict(lib.loc(), None)
    assert {k: v.name for k, v in bound.items()} == {"K": "int", "W": "str"}


class CountingEngine(ie.CInferenceEngine):
    resolved = 0

    def Resolve(self, fully_scoped, ctx=None):
        CountingEngine.resolved += 1
        return super().Resolve(fully_scoped, ctx)


@pytest.mark.parametrize("name", ["NotAlias", "helper", "NoSuchName"])
def test_a_name_of_no_alias_is_none_and_the_none_is_cached(name):
    lib = Lib(CountingEngine)
    asked = name_in(lib, name)
    assert requires(lib.store.GetTypeAliasDetailsForName, asked, lib.ctx()) is None
    before = CountingEngine.resolved
    assert lib.store.GetTypeAliasDetailsForName(asked, lib.ctx()) is None
    assert CountingEngine.resolved == before
    # ignoring the cache resolves again, and still stores
    assert lib.store.GetTypeAliasDetailsForName(asked, lib.ctx(fIgnoreCache=True)) is None
    assert CountingEngine.resolved > before


def test_the_sub_context_is_closed_once_also_when_finding_fails(lib):
    class Failing(ie.CInferenceEngine):
        def Resolve(self, fully_scoped, ctx=None):
            raise LookupError("resolve failed")
    failing = Lib(Failing)
    ctx = failing.ctx()
    with pytest.raises(LookupError):
        failing.store.GetTypeAliasDetailsForName(name_in(failing, "Pair"), ctx)
    assert ctx.fOpenSubContexts == 0
    assert len(failing.store._fTypeAliasDetailsCache) == 0


# (def-line scope, its function's or class's scope, whether it has method flags)
DEF_LINE_CASES = [("ident|0|.<def-line>", "ident|0|", True), ("Gen|0|.<def-line>", "Gen|0|", False)]


@pytest.mark.parametrize("line, owner, is_def", DEF_LINE_CASES)
def test_def_line_details_reuse_their_owners(lib, line, owner, is_def):
    ctx = lib.ctx()
    got = requires(lib.store._CreateDefLineDetails, lib.scope(line), ctx)
    own = lib.store.GetDetails(lib.scope(owner), ctx)
    assert isinstance(got, tl.CDefLineDetails) and got.fFinalized
    assert got.fPrimarySingle == own.fPrimarySingle and got.fParentDetails is own.fParentDetails
    assert list(got._fSingleFileDetailsDict.values()) == list(own._fSingleFileDetailsDict.values())
    assert got.fMethodFlags == (own.fMethodFlags if is_def else 0)


def test_a_def_line_of_nothing_is_none(lib):
    assert requires(lib.store._CreateDefLineDetails, lib.scope("nosuch|0|.<def-line>"), lib.ctx(fDontScan=True)) is None
    assert lib.store._CreateDefLineDetails(lib.scope("Color|0|"), lib.ctx()) is None


def test_definitions_and_type_variables_by_kind(lib):
    alias = sorted(lib.resolve("Pair"))[0]
    assert lib.store._GetTypeAliasDefinition(alias) == "tuple[K, W]"
    assert lib.store._GetTypeAliasOrderedTypeVars(alias, None, lib.ctx()) == ["K", "W"]
    plain = si.SingleResolvedInfo(si.packedops.PackPlainEquiv("dict[T, int]"), lib.loc(), "")
    assert lib.store._GetTypeAliasDefinition(plain) == "dict[T, int]"
    assert lib.store._GetTypeAliasOrderedTypeVars(plain, None, lib.ctx()) == ["T"]
    # inside Box[T], T is bound already
    box = requires(lib.store.GetDetails, lib.scope("Box|0|"), lib.ctx())
    assert lib.store._GetTypeAliasOrderedTypeVars(plain, box, lib.ctx()) == []
    other = lib.single("Color")
    if __debug__:
        with pytest.raises(AssertionError):
            lib.store._GetTypeAliasDefinition(other)
    else:
        assert lib.store._GetTypeAliasDefinition(other) == ""
        assert lib.store._GetTypeAliasOrderedTypeVars(other, None, lib.ctx()) == []
    with pytest.raises(TypeError, match="Argument 'scoped_name' has incorrect type"):
        lib.store._FindTypeAliasDetails(lib.scope(""), lib.ctx())
    assert isinstance(lib.ctx(), ictx.CInferContext)
