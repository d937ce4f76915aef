# The Python part of pysource.inferenceengine, run when the module is
# imported in a namespace of its own: the bodies behind the tables of
# CSimpleConditionEvaluator and CInferenceEngine. What __all__ names becomes a
# module attribute; the rest stays private. What the bodies read and keep is
# in the package pysource._engine, one module per concern (its __init__ says
# which holds what): the condition evaluator's reading, the engine's state
# and what it keeps across contexts, finding modules, the scope informations
# of a file, the scanner and the resolver.
#
# Nothing here runs analysed text: files are cut into logical lines and
# analysed by nodelore's analyzer, conditions and literals are parsed with
# `ast` and read, and every walk (names followed, bases, alternatives) is
# bounded.

import ast
import os
import sys
import time

from pysource import inferenceengine as _ie, inferencectx as _ctx
from pysource import symbolinfo as _si
from pysource._engine import entries as _entries, importables as _importables, inplace as _inplace
from pysource._engine import place as _place
from pysource._engine import reads as _reads, resolver as _resolver, stubs as _stubs
from pysource._engine.conditions import _Condition, _Unknown, _VersionTuple, kMaxConditionLen
from pysource._engine.modules import SearchPath, _CEngineLocationCache, _FindModule, _ModulePath, _StubOf
from pysource._engine.textcut import SourceText
from pysource._engine.scopes import _FileFor, _Merge, _MergedScope, _Specialised
from pysource._engine.state import Guarded, KeptMade, SetText, _KeptByNames, _Refresh, _ResolvedKey, _State
from pysource._engine.state import _Unmarked
from pysource._engine.state import kMaxMadeKept, kMaxResolvedKept, kStubDirName

__all__ = ["kMaxResolveDepth", "kMaxResults", "kMaxBases", "kStubDirName", "kTypingClassStub", "kTypesClassStub",
           "kTypingAliases", "kMaxMadeKept", "_SingleResolvedInfoPy", "KeptMade", "SearchPath", "SourceText"]

kMaxResolveDepth = 32   # names, assignments and imports followed from one expression (a comprehension's item read
                        # through the generic calls it is passed to takes some 28)
kMaxResults = 256       # singles one expression resolves to
kMaxBases = 64          # classes in one resolution order
kTypingClassStub = "_typingclasses.pyi"  # its stub of the classes named-tuple calls make (GetTypingClassLoc)
kTypesClassStub = "_typesclasses.pyi"    # its stub of the classes of modules and functions the types module names

# The typing module's aliases of builtin classes: resolved as classes of the
# typing module, which _ReplaceTypingConstructs replaces by the builtin ones.
kTypingAliases = {"List": "list", "Dict": "dict", "Set": "set", "FrozenSet": "frozenset", "Tuple": "tuple",
                  "Type": "type", "Text": "str"}

_kDefKinds = (_si.kFunctionKind, _si.kMethodKind, _si.kUnboundMethodKind)
_kBareKinds = (_si.kBuiltinModuleKind, _si.kTypingModuleKind)


# --- the condition evaluator ----------------------------------------------------------------

def _EvaluatorFields(version, platform):
    if platform is None:
        platform = sys.platform
    if not isinstance(platform, str):
        raise TypeError("platform must be str, not %s" % type(platform).__name__)
    return (_VersionTuple(version), platform)


def _EvaluateSimpleCondition(evaluator, loc, scope_name, condition, ctx):
    if isinstance(condition, bytes):
        condition = condition.decode("utf-8", "replace")
    if not isinstance(condition, str):
        raise TypeError("condition must be bytes or str, not %s" % type(condition).__name__)
    if len(condition) > kMaxConditionLen:
        return 1
    try:
        tree = ast.parse(condition.strip(), mode="eval")
    except (SyntaxError, ValueError, RecursionError, MemoryError):
        return 1
    try:
        return 1 if _Condition(evaluator.fVersion, evaluator.fPlatform).value(tree.body) else 0
    except _Unknown:
        return 1


# --- the engine's construction and contexts -------------------------------------------------------

def _EngineFields(engine, search_path, version):
    search_path = SearchPath(search_path)
    version = _VersionTuple(version)
    state = _State(search_path, version)
    # Fields are set after this returns: locations are found by the state alone.
    typing_path = _FindModule(state, "typing")
    types_path = _FindModule(state, "types")
    builtins_path = _FindModule(state, "builtins")
    loc = lambda p: state.Loc(p) if p else None
    class_stub = os.path.join(state.stub_dir, kTypingClassStub) if state.stub_dir else None
    class_loc = loc(class_stub) if class_stub and os.path.isfile(class_stub) else None
    cache = _CEngineLocationCache(loc(builtins_path), loc(typing_path), version[0], None, None, loc(types_path),
                                  None, class_loc)
    cache._fState = state
    real = _StubOf(state, builtins_path) if builtins_path else None
    state.real_builtins = state.Loc(real[0]) if real and real[1] == _stubs.kInstead else None
    cache.fImportNames.update(state.import_names)
    state.import_names = cache.fImportNames
    cache.fPrimaryLocs.update(state.primary_locs)
    state.primary_locs = cache.fPrimaryLocs
    evaluator = _ie.CSimpleConditionEvaluator(version)
    return (search_path, version, cache, evaluator, state, state.frames)


def _MakeSupport(engine, which):
    """The engine's supports, each from the module that has it when that
    module imports, else None (the literal support is always there)."""
    try:
        if which == "typing":
            from pysource import infertyping
            return infertyping.CTypingGenericSupport(engine)
        if which == "callable":
            from pysource import infercalls
            return infercalls.CCallableSupport(engine)
        if which == "literal":
            from pysource import literalvalues
            return literalvalues.CLiteralSupport(engine)
        if which == "special":
            from pysource import quirkrules
            return quirkrules.CSpecialCasedTypesSupport(engine, engine._fTypingGenericSupport)
        if which == "details":
            from pysource import typeledger
            return typeledger._CDetailsStoreImpl(engine, engine._fTypingSupportImpl)
    except ImportError:
        return None
    raise ValueError("no support %r" % (which,))


@Guarded
def _NewContext(engine):
    _Refresh(engine)
    return _ctx.CInferContext(log=engine.fLog)


@Guarded
def _NewContextUntil(engine, deadline):
    _Refresh(engine)
    return _ctx.CInferContext(max_time=max(deadline - time.time(), 0.0), log=engine.fLog)


# --- an editor's request ----------------------------------------------------------------------------

def _SetEditorText(engine, path, text):
    if text is not None and not isinstance(text, str):
        raise TypeError("text must be str or None, not %s" % type(text).__name__)
    if not os.path.isabs(path):
        raise ValueError("path must be absolute: %r" % (path,))
    SetText(engine._fState, path, text)


@Guarded
def _GetPlace(engine, path, offset, ctx):
    if not os.path.isabs(path):
        raise ValueError("path must be absolute: %r" % (path,))
    return _place.GetPlace(engine, path, offset, ctx)


def _ExprAtPlace(engine, place, start, end):
    return _inplace.ExprAtPlace(getattr(place, "tokens", None), getattr(place, "positions", None), start, end,
                                getattr(place, "following", None))


@Guarded
def _GetImportNames(engine, package, importing_loc, ctx):
    return _importables.ImportNames(engine, package, importing_loc, ctx)


@Guarded
def _ResolveModule(engine, module_name, importing_loc, ctx):
    return _importables.ResolveModule(engine, module_name, importing_loc, ctx)


# --- modules and scopes ---------------------------------------------------------------------------

@Guarded
def _GetLocForNameInImportNamespace(engine, module_name, importing_loc, ctx):
    state = _Refresh(engine)
    if isinstance(module_name, bytes):
        module_name = module_name.decode("utf-8")
    if not isinstance(module_name, str):
        raise TypeError("module name must be str or bytes, not %s" % type(module_name).__name__)
    path = _ModulePath(state, module_name, importing_loc)
    return None if path is None else state.Loc(path)


@Guarded
def _GetScopeInfo(engine, loc, scope_name, ctx):
    if isinstance(scope_name, bytes):
        scope_name = scope_name.decode("utf-8")
    if not isinstance(scope_name, str):
        raise TypeError("scope name must be str, not %s" % type(scope_name).__name__)
    state = _Refresh(engine)
    now = state.now
    if loc in now.loc_reads:
        _reads.Note(state, loc)
        f = _FileFor(engine, loc, ctx)
        merge = _Merge(engine, f, ctx) if f is not None else None
    else:
        # what reading the location reads, which its scopes answered later in the context stand for
        token = _reads.Open(state)
        try:
            f = _FileFor(engine, loc, ctx)
            merge = _Merge(engine, f, ctx) if f is not None else None
        finally:
            snap = _reads.Close(state, token)
        if snap is not None and f is not None:
            now.loc_reads[loc] = snap
    if f is None:
        return None
    info = _MergedScope(merge, f, scope_name) if merge is not None else None
    if info is None:
        info = f.scopes.get(scope_name)
    if info is None and "[" in scope_name:
        info = _Specialised(f, loc, scope_name, merge)
    if f.path in state.texts:  # (an editor's text's scopes are read here each time: _FileFor counts them)
        return info
    warms = engine._fWarmScopes
    if warms is not state.warm or loc not in now.loc_reads:
        return info  # (a new context came meanwhile: its warm scopes are read in it)
    warm = warms.get(loc)
    if warm is None:
        warm = warms[loc] = dict(f.scopes)
        if merge is not None:  # (each merged scope is made when it is first asked for)
            for name in merge[2]:
                warm.pop(name, None)
            warm.update(merge[3])
    warm[scope_name] = info
    return info


def _GetIsDef(engine, loc, scope_name, ctx):
    info = engine.GetScopeInfo(loc, scope_name, ctx)
    return info is not None and info.scope_kind in _kDefKinds


# --- iterators (the resolution iterators' factories) --------------------------------------------

# (imported at the first call: the iterators' module binds this one's classes)
def _SingleResolvedIter(engine, ibytes, loc, scope_name, prefix_filter, ctx):
    from pysource import scopewalk
    return scopewalk.SingleResolvedIter(ibytes, loc, scope_name, engine, ctx, prefix_filter)


def _LookupResultsIter(engine, lookup_results, prefix_filter, ctx):
    from pysource import scopewalk
    return scopewalk.SingleResolvedIterForLookupResults(lookup_results, engine, ctx, prefix_filter)


def _ScopeInfoIter(engine, loc, scope_name, for_attrib, include_builtins, leaf_only, ctx):
    from pysource import scopewalk
    return scopewalk.ScopeInfoIter(loc, scope_name, engine, ctx, include_builtins, for_attrib, leaf_only)


# --- singles ------------------------------------------------------------------------------------

_SplitPrefixes = _entries.SplitPrefixes


def _EntryPlace(engine, entry, loc, scope_name):
    return _entries.EntryPlace(engine._fLocCache, entry, loc, scope_name)


def _SingleResolvedInfoPy(engine, ibytes, loc, scope_name, conditional, keep_prefixes):
    """The body of CInferenceEngine._SingleResolvedInfo, which makes the
    single of an entry without special prefixes itself (compared with this
    one in the standins suite)."""
    entry_loc, entry_scope, cond, rest = _EntryPlace(engine, ibytes, loc, scope_name)
    return _si.SingleResolvedInfo(ibytes if keep_prefixes else rest, entry_loc, entry_scope,
                                  cond if conditional is None else conditional)


def _PopBarePrefixes(text):
    """The text without the builtins and typing prefixes standing outside its
    string literals."""
    out, i, n = bytearray(), 0, len(text)
    while i < n:
        if text[i] == 0x3A and i + 1 < n and text[i + 1] in _kBareKinds:
            i += _si.kPrefixLen
            continue
        j = _si.NextNonNestedUtf8PtrIndex(text, i, n) if text[i] in b"'\"" else i + 1
        out += text[i:j]
        i = j
    return bytes(out)


def _PopPrefixesFromWithinTypeHint(engine, single, ctx):
    hint = single.GetTypeHintBytes()
    if hint is None:
        return single
    popped = _PopBarePrefixes(hint)
    return single if popped == hint else single.ReplaceInfoBytes(_si.kTypeHintPrefix + popped)


def _UnwrapTermAndPopPrefixes(engine, term):
    text = term.name
    if not isinstance(text, str):
        return term
    scope = term.scope
    loc, scope_name = term.loc, term.scope_name
    # Prefixes and the parentheses of a group come off in turn, as often as
    # they stand (a parenthesized term may carry its own prefixes).
    for _ in range(kMaxResolveDepth):
        raw = text.encode("utf-8")
        url, scope_b, cond, bare, rest = _SplitPrefixes(raw)
        if rest != raw:
            loc, scope_name, _, _ = _EntryPlace(engine, raw, loc, scope_name)
            scope = _si.Scope(loc, scope_name)
            text = rest.decode("utf-8")
        stripped = text.strip()
        while stripped.startswith("(") and _si.NextNonNestedUtf8PtrIndex(stripped.encode("utf-8"), 0, len(
                stripped.encode("utf-8"))) == len(stripped.encode("utf-8")) and not _IsTupleText(stripped):
            stripped = stripped[1:-1].strip()
        if stripped == text:
            break
        text = stripped
    if text == term.name and scope is term.scope:
        return term
    return _si.FullyScopedNameWithScope(scope, text, term.type_hint)


def _IsTupleText(text):
    inner = text[1:-1]
    return not inner.strip() or len(_si.NonNestedSplit(inner, ",")) > 1


# --- resolution (by the resolver, pysource._engine.resolver; kept by the state) ----------------------

@Guarded
def _Resolve(engine, fully_scoped, ctx):
    if fully_scoped is None:
        return set()
    key = _ResolvedKey(engine, fully_scoped, ctx)
    if key is None:
        return _resolver.CResolver(engine, ctx).Resolve(fully_scoped)
    state = _Refresh(engine)
    kept = state.resolved.Entry(state, key)
    if kept is not None:
        (found, reason), snap, plain = kept
        if plain:  # (answered by the native warm road from now on in this context)
            state.resolved_here[key] = (found, reason, snap)
    else:
        kept = _KeptByNames(engine, state, key, ctx)
        if kept is None:
            return _Resolved(engine, state, key, fully_scoped, ctx)
        found, reason = kept
    if reason is not None:
        ctx.MarkAsIncomplete(reason)
    return set(found)


def _Resolved(engine, state, key, fully_scoped, ctx):
    """What the resolver finds, kept for later contexts with what it read."""
    reads = state.text_reads
    outer, state.name_reads = state.name_reads, []
    token = _reads.Open(state)
    try:
        found = tuple(_resolver.CResolver(engine, ctx).ResolveSeq(fully_scoped))
    finally:
        names, state.name_reads = state.name_reads, outer
        snap = _reads.Close(state, token)
    # The context was complete before: what made it incomplete came of
    # this resolution, and comes again each time, unless the deadline
    # had a part in it.
    reason = ctx.fReasonIncomplete if ctx.fIncomplete else None
    if _Unmarked(ctx) and reason != _resolver.kOutOfTime and not ctx.OutOfTime() and snap is not None:
        if names and state.text_reads - reads == len(names):
            # every read of an editor's text was a name looked up in one of its scopes
            state.by_names.Put(key, (found, reason, tuple(set(names))), snap)
        else:
            state.resolved.Put(state, reads, key, (found, reason), snap)
            if state.text_reads == reads:
                state.resolved_here[key] = (found, reason, snap)
    return set(found)


@Guarded
def _ResolveHint(engine, fully_scoped, ctx):
    if fully_scoped is None:
        return None
    found = _resolver.CResolver(engine, ctx).ResolveHint(fully_scoped)
    return found or None


@Guarded
def _LookupName(engine, fully_scoped, ctx, all_scopes):
    if fully_scoped is None:
        return []
    return _resolver.CResolver(engine, ctx).LookupName(fully_scoped, all_scopes)


@Guarded
def _GetInstanceScopeList(engine, loc, inst_scope_name, fallback_loc, ctx):
    return _resolver.CResolver(engine, ctx).InstanceScopeList(loc, inst_scope_name, fallback_loc)


@Guarded
def _TypeHintForResolved(engine, resolved, loc, scope_name, ctx):
    return _resolver.CResolver(engine, ctx).TypeHintFor(resolved, loc, scope_name)


@Guarded
def _ReplaceTypingConstructs(engine, resolved, ctx):
    if resolved is not None:
        _resolver.CResolver(engine, ctx).ReplaceTypingConstructs(resolved)


@Guarded
def _AddResolvedsForProperty(engine, resolved, single, ctx):
    if single is None:
        return False
    return _resolver.CResolver(engine, ctx).AddForProperty(resolved, single)
