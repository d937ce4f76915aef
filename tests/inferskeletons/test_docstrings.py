"""The docstrings of the inference modules, read from the built modules: one
table of every text the modules are given exactly, of the places that carry
none, and of the few given only by how they begin or what they say."""

import importlib

import pytest


class Begins(str):
    """A docstring that begins with this text."""

    def matches(self, doc):
        return doc is not None and doc.startswith(self)


class Says(tuple):
    """A docstring that holds each of these texts."""

    def matches(self, doc):
        return doc is not None and all(part in doc for part in self)


def lines(*texts):
    """A method docstring of the completion builder: one space before the
    first line and after the last, further lines indented by four."""
    return " " + "\n    ".join(texts) + " "


NAMED_TUPLE_DOC = (
    " NamedTuple support methods\n\n  Note that the class specialization syntax is (ab)used for NameTuple --\n"
    "  typing.NamedTuple class is special object that can be either used\n  as a base class or as a function to "
    "create a named tuple class (almost\n  exactly like collections.namedtuple).  As of Feb 2021, it's implemented\n"
    "  as a function in typing.py and as a class in typing.pyi\n\n  The class specializations that Zelvo uses are "
    "not valid (but maybe should\n  be).  The subscripts are exactly the same as the arguments that would\n  be "
    "passed to the function using positional only arguments\n  ")

TYPE_VAR_DOC = (
    " typing.TypeVar support methods\n\n  Note that the class specialization syntax is (ab)used for TypeVar --\n"
    "  the subscripts are the positional arguments to the constructor. In\n  the future, keyword args will probably "
    "be added (after modifying\n  code to accept keyword=expr in subscripts)\n  ")

REDUCE_RESOLVED_DOC = "\n".join(" " * spaces + text for spaces, text in [
    (1, "Changing --"), (4, ""), (4, "Reduce and canonicalize all single resolve instances in resolved set."),
    (4, "Returns new set of --"), (6, "instance single resolved"), (6, "class single resolved"),
    (6, "def single resolved (function, method, unbound method)"), (6, ""),
    (4, "If keep_any is true, type hints that resolve to Any will be added"), (4, "to the reduced set."),
    (4, "XXX Change to always add Any's after changing callers to ignore them"), (4, "if needed"), (4, ""),
    (4, "builtin containers (dict, tuple, list, set) returned as builtin.* classes"), (4, "")])

# Done: it clears the iterator and may pool it for reuse, and it helps
DONE_DOC = Says(("Clears the iterator", "reuse", "Helps if it's called but not a disaster if it isn't"))

# (module, attribute path from the module ("" for the module itself), docstring:
# a text, None for none, or a Begins / Says)
DOCSTRINGS = [
    # typeledger
    ("typeledger", "", None),
    ("typeledger", "_CSingleFileTypeVarInfo", None),
    ("typeledger", "CTypeLedger", " Base class for details about a type that may be inferred (e.g. direct\n  refs "
     "to base classes, which may be in other modules). Also merges info from\n  .py and .pyi files, which often "
     "differ. "),
    ("typeledger", "CDetailsStore", " Manages CTypeLedger instances "),
    ("typeledger", "CClassDetails", " Data class w/ info about a class "),
    ("typeledger", "CSpecialFormDetails", " Details for typing special form classes "),
    ("typeledger", "CDetailsWithSelfVar", " Base class for handling self type var related functionality "),
    ("typeledger", "CCallableDetails", None),
    ("typeledger", "CTypeAliasDetails", None),
    ("typeledger", "CDefLineDetails", None),
    ("typeledger", "_CDetailsStoreImpl", " Manages CTypeLedger instances "),
    ("typeledger", "_CDetailsStoreImpl._GetBaseNameList",
     " Return a list of base names of given class.  Return type: List[str] "),
    ("typeledger", "_CDetailsStoreImpl._FindImmediateBaseList",
     " Return list of immediate classes. Each item in returned list is\n    (name-in-base-list, details-for-base) "),
    ("typeledger", "_CDetailsStoreImpl._FindTypeAliasDetails",
     Says(("type alias", "chain of simple assignments", "None"))),
    ("typeledger", "_CDetailsStoreImpl._CreateDefLineDetails", " Create details instance for def-line scope "),
    # scopewalk
    ("scopewalk", "", None),
    ("scopewalk", "InfoBytesIter", Says(("newly initialised", "idle iterators"))),
    ("scopewalk", "SingleResolvedIter", Says(("newly initialised", "idle iterators"))),
    ("scopewalk", "SingleResolvedIterForLookupResults", Says(("newly initialised", "idle iterators"))),
    ("scopewalk", "ClearedSingleResolvedIter", None),
    ("scopewalk", "ScopeInfoIter", None),
    ("scopewalk", "CInfoBytesIter.__next__",
     Begins("The python iteration __next__ slot; using GetNext() directly is faster,")),
    ("scopewalk", "CSingleResolvedIter.__next__",
     Begins("The python iteration __next__ slot; using GetNext() directly is faster,")),
    ("scopewalk", "CScopeInfoIter.__next__",
     Begins("The python iteration __next__ slot; using GetNext() directly is faster,")),
    ("scopewalk", "CSingleResolvedIter.Done", DONE_DOC),
    ("scopewalk", "CScopeInfoIter.Done", DONE_DOC),
    # quirkrules
    ("quirkrules", "", None),
    ("quirkrules", "CSpecialCasedTypesSupport", " Support methods for special cased types: named tuples, enums, ... "),
    ("quirkrules", "_CSingleSpecialCasedSupport", None),
    ("quirkrules", "_CTypeVarSupport", TYPE_VAR_DOC),
    ("quirkrules", "CNamedTupleDefn", " Class to hold info about a NamedTuple.  Meant to be a fairly\n  plain data "
                                      "class "),
    ("quirkrules", "_CNamedTupleSupport", NAMED_TUPLE_DOC),
    ("quirkrules", "_CEnumSupport", " Enum support methods "),
    ("quirkrules", "_CSpecializedTupleSupport", " tuple[ ] support methods "),
    ("quirkrules", "_CSingleSpecialCasedSupport.ResolveGetAttr",
     "Resolve .attr -- called from CSpecialCasedTypesSupport.ResolveGetAttr"),
    ("quirkrules", "_CSingleSpecialCasedSupport.ResolveGetItem",
     "Resolve [ ] -- called from CSpecialCasedTypesSupport.ResolveGetItem"),
    ("quirkrules", "_CSingleSpecialCasedSupport.ResolveCall",
     "Resolve call -- called from CSpecialCasedTypesSupport.ResolveCall"),
    ("quirkrules", "_CTypeVarSupport.ResolveCall", "Resolve call -- called from CSpecialCasedTypesSupport.ResolveCall"),
    # canonicalize
    ("canonicalize", "CResolvedReducerImpl.ReduceResolved", REDUCE_RESOLVED_DOC),
    ("canonicalize", "CResolvedReducerImpl._AddToReducedSet", " Add resolved to reduced set "),
    ("canonicalize", "CResolvedReducerImpl._AddSingleToReducedSet",
     " Add one CSingleResolvedInfo to set. Takes care of finding name\n    in typing if appropriate and using primary "
     "location. Also tracks\n    specialized constructs so only specialized version is added if\n    there is one. "),
    # suggestforge
    ("suggestforge", "CSuggestForge", " Used to implement GetCompletionNames() "),
    ("suggestforge", "CSuggestForge.__init__", Says((
        "\n", "If rewrite_scope_if_instance_scope is true, a fully_scoped for a child",
        "of an instance scope will have it's name rewritten to the instance scope",
        "(it could be the class scope). Note that this a bit of a hack but trying",
        "to eliminate it in all cases is likely to be more work that it's worth"))),
    ("suggestforge", "CSuggestForge.Build", lines("Called to fill in the completion dict with names from resolved")),
    ("suggestforge", "CSuggestForge._FindInvocationKeywordArgs", lines(
        "Remove all arg names that can't be used as keyword= names when",
        "invoking the a call: position only args, *<name>, **<kw> can't be",
        "used.  In .pyi files __<name> args are considered position only -- this",
        "is / was the typeshed convention before / syntax is used.")),
    ("suggestforge", "CSuggestForge._AddAllNamesFromResolved", lines("Add all names for all items in the resolved set")),
    ("suggestforge", "CSuggestForge.GetCompletionsDict",
     lines("Get the return dice.  Should be called after Build is complete")),
    ("suggestforge", "CSuggestForge._GetScopeIter", lines(
        "Returns scope iter for given SingleResolvedInfo or None if can't iterate", "through scopes")),
    ("suggestforge", "CSuggestForge._AddToCompletionNames",
     lines("Add names defined by all scopes in the scope info iterator")),
    ("suggestforge", "CSuggestForge._AddNamesFromInfoBytesDict", None),
    ("suggestforge", "CSuggestForge._MaybeAddSingleName", lines(
        "Decide whether to add a name and add it if appropriate.  The name and",
        "compound_ibytes come out of info and in turn info came from the info_iter.",
        "The is_inst_attrib is true if the name came from info.inst_type_equivs.")),
    ("suggestforge", "CSuggestForge._AddToResolved", lines(
        "Resolve term and add results to given resolved set. Returns incomplete",
        "reason from Resolve call if there is one; None is returned if not", "incomplete")),
    ("suggestforge", "CSuggestForge._AddFullyScopedToDicts",
     lines("Add fully_scoped.name & domains, merging domains with any existing values")),
    ("suggestforge", "CSuggestForge._AddToDomainsFromSingleNameResolved",
     lines("Add info from the resolved for a single name to the domains set")),
    ("suggestforge", "CSingleScopeNameFinder._IsFromFutureImportName",
     "Returns whether name is defined via from __future__ import name"),
    ("suggestforge", "CSingleScopeNameFinder.GetNamesForKind",
     "Returns set of names for kind or None if there aren't any names"),
]


def attribute(module, path):
    obj = importlib.import_module("pysource." + module)
    for name in path.split(".") if path else ():
        # a method from the class's own dictionary, not one a base gives
        obj = vars(obj)[name] if isinstance(obj, type) else getattr(obj, name)
    return obj


@pytest.mark.parametrize("module,path,want", DOCSTRINGS, ids=["%s.%s" % (m, p) for m, p, _ in DOCSTRINGS])
def test_docstring(module, path, want):
    doc = attribute(module, path).__doc__
    if want is None or isinstance(want, str) and not isinstance(want, Begins):
        assert doc == want
    else:
        assert want.matches(doc), doc
