"""The inference engine's resolver: expressions read in a scope become
sets of resolved singles, through the engine's own operations (GetScopeInfo,
GetLocForNameInImportNamespace), so a Python subclass's overrides are
followed. Expressions are split with symbolinfo's non-nested splitters,
never evaluated; every walk is bounded (kMaxResolveDepth, kMaxResults,
kMaxBases of pysource.inferenceengine).

CResolver holds one resolution's bounds and its entry points; what it reads
is in its parts, one per concern (their methods call one another through
self): expressions, hints, names, trailers, calls, awaits, classes, call
sites, displays, case patterns and the names a line being written binds."""

import os
import threading

from pysource import inferencectx as _ctx, symbolinfo as _si
from pysource._engine.awaits import CAwaits
from pysource._engine.calls import CCalls
from pysource._engine.callsites import CCallSites
from pysource._engine.classes import CClasses
from pysource._engine.decorators import CDecorators
from pysource._engine.displays import CDisplays
from pysource._engine.enums import CEnums
from pysource._engine.entries import _Leaf, _NameInfoBytes, kNoProperty, kPropertyGetter
from pysource._engine.expressions import CExpressions
from pysource._engine.hints import CHints
from pysource._engine.inplace import CInPlace
from pysource._engine.matching import CMatching
from pysource._engine.names import CNames
from pysource._engine.overloads import COverloads
from pysource._engine.trailers import CTrailers

__all__ = ["CResolver", "kOutOfTime"]

kOutOfTime = "out of time"  # the reason a context is incomplete for when its deadline passed


class _Stop(Exception):
    """The walk reached a bound: what was found so far is the answer."""


_gRunning = threading.local()  # .resolver: the resolver whose entry point runs on this thread, or None


def _Entry(method):
    """An entry point of CResolver: a resolver made while it runs (the
    special cases and the details store call the engine back) goes on
    within its bounds."""
    def run(self, *args):
        before = getattr(_gRunning, "resolver", None)
        _gRunning.resolver = self
        try:
            return method(self, *args)
        finally:
            _gRunning.resolver = before
    run.__name__, run.__qualname__, run.__doc__ = method.__name__, method.__qualname__, method.__doc__
    return run


class CResolver(CExpressions, CHints, CNames, CTrailers, CCalls, COverloads, CAwaits, CClasses, CCallSites,
                CDisplays, CEnums, CDecorators, CMatching, CInPlace):
    """One resolution under one context; one made while another runs on the
    thread shares its bounds (depth, the walks in progress, the steps)."""

    def __init__(self, engine, ctx):
        from pysource import inferenceengine as ie
        self.aliases = ie.kTypingAliases
        self.engine = engine
        self.ctx = ctx
        self.cache = engine._fLocCache
        self.evaluator = engine._fSimpleConditionEvaluator
        self.max_depth = ie.kMaxResolveDepth
        self.max_results = ie.kMaxResults
        self.max_bases = ie.kMaxBases
        self.depth = 0
        self.active = set()
        self.steps = 0
        self.callers = 0    # parameters being read through their calls, one inside another
        self.subst = None   # the _Subst of the definition whose hints are being read
        self.undecorated = set()  # the decorated defs whose decorators are being applied
        outer = getattr(_gRunning, "resolver", None)
        if outer is not None and outer.engine is engine:
            self.depth, self.active, self.steps, self.callers = outer.depth, outer.active, outer.steps, outer.callers
            self.undecorated = outer.undecorated
        # the engine's own details store (a subclass's attribute of that name is not the engine's)
        field = getattr(ie.CInferenceEngine, "_fDetailsStore", None)
        self.store = field.__get__(engine) if hasattr(field, "__get__") else None

    # --- bounds --------------------------------------------------------------------------

    def _Incomplete(self, reason):
        if self.ctx is not None:
            self.ctx.MarkAsIncomplete(reason)

    def _Enter(self, key):
        if key in self.active:
            self._Incomplete(_ctx.CInferContext.kRecursiveInference)
            return False
        if self.depth >= self.max_depth:
            self._Incomplete(_ctx.CInferContext.kTooManyTerms)
            return False
        self.steps += 1
        if self.ctx is not None and self.steps % 64 == 0 and self.ctx.OutOfTime():
            self._Incomplete(kOutOfTime)
            raise _Stop()
        self.active.add(key)
        self.depth += 1
        return True

    def _Leave(self, key):
        self.active.discard(key)
        self.depth -= 1

    def _Bounded(self, singles):
        if len(singles) > self.max_results:
            self._Incomplete(_ctx.CInferContext.kTooManyTerms)
            return singles[:self.max_results]
        return singles

    # --- entry points ----------------------------------------------------------------------

    @_Entry
    def Resolve(self, fsn):
        return set(self.ResolveSeq(fsn))

    @_Entry
    def ResolveSeq(self, fsn):
        """Resolve's singles in the order they were found (the set is made
        from them in that order)."""
        text = fsn.name
        if not isinstance(text, str):
            return []
        try:
            found = self.Expr(text, fsn.loc, fsn.scope_name)
        except _Stop:
            found = []
        if fsn.type_hint:
            found = self._AsInstances(found)
        return found

    @_Entry
    def ResolveHint(self, fsn):
        text = fsn.name
        if not isinstance(text, str):
            return set()
        try:
            return set(self.Hint(text, fsn.loc, fsn.scope_name))
        except _Stop:
            return set()

    @_Entry
    def LookupName(self, fsn, all_scopes):
        text = fsn.name
        if not isinstance(text, str):
            return []
        parts = _si.SplitTrailers(text.strip())
        out = []
        try:
            if len(parts) == 2 and not parts[0].strip() and parts[1].startswith(".") and fsn.scope_name:
                # ".name" in a scope: the scope's attribute (a class's through its bases)
                for loc, scope in self._OwnAttrScopes(fsn.loc, fsn.scope_name):
                    self._LookupIn(loc, scope, parts[1][1:].strip(), out)
                    if out and not all_scopes:
                        break
                return out
            if len(parts) == 1:
                for loc, scope in self._NameScopes(fsn.loc, fsn.scope_name):
                    self._LookupIn(loc, scope, parts[0], out)
                    if out and not all_scopes:
                        break
                return out
            last = parts[-1].strip()
            if not last.startswith("."):
                return []
            attr = last[1:].strip()
            base = "".join(parts[:-1])
            for single in self.Expr(base, fsn.loc, fsn.scope_name):
                for loc, scope in self._AttrScopes(single):
                    self._LookupIn(loc, scope, attr, out)
                    if out and not all_scopes:
                        return out
        except _Stop:
            pass
        return out

    def _OwnAttrScopes(self, loc, scope_name):
        """(location, scope name) of the scopes an attribute of the scope
        itself is found in: a class and its bases in resolution order, any
        other scope alone."""
        info = self.engine.GetScopeInfo(loc, scope_name, self.ctx)
        if info is None:
            return []
        if info.scope_kind == _si.kClassKind:
            single = _si.CreateSingleResolvedForClass(loc, scope_name)
            if single is not None:
                return [(c.loc, c.GetDefinedScopeName()) for c in self.Mro(single)]
        return [(loc, scope_name)]

    def _LookupIn(self, loc, scope, name, out):
        info = self.engine.GetScopeInfo(loc, scope, self.ctx)
        if info is None:
            return
        ibytes = _NameInfoBytes(info, name)
        if ibytes is not None and self._Binds(ibytes):
            out.append((_si.FullyScopedName(loc, scope, name), info.key, ibytes))

    @_Entry
    def InstanceScopeList(self, loc, inst_scope_name, fallback_loc):
        if not isinstance(inst_scope_name, str):
            raise TypeError("instance scope name must be str, not %s" % type(inst_scope_name).__name__)
        cls_name = _si.GetClassForInstanceName(inst_scope_name)
        if cls_name is None:
            return None
        names = [cls_name]
        if not _si.LeafScopeNameHasIndex(cls_name):
            # an instance name written without its class's index ("Shape()"): the class's first
            # definition's scope ("Shape|0|")
            base, _, subs = _si.SplitScopeNameFromSuffixes(cls_name)
            names.append(base + "|0|" + (subs or ""))
        single = None
        for at in (loc, fallback_loc, self._TypesClassLoc(loc)):
            for name in names if at is not None else ():
                if self.engine.GetScopeInfo(at, _si.RemoveAllScopeNameSubscripts(name), self.ctx) is not None:
                    single = _si.CreateSingleResolvedForClass(at, name)
                    break
            if single is not None:
                break
        if single is None:
            return None
        out = []
        try:
            mro = self.Mro(single)
        except _Stop:
            mro = [single]
        for cls in mro:
            info = self.engine.GetScopeInfo(cls.loc, _si.GetInstanceNameForClass(cls.GetDefinedScopeName()),
                                            self.ctx)
            if info is not None:
                out.append(self._WithoutMembers(info, cls))
        return out

    def _TypesClassLoc(self, loc):
        """For the types module, the stub of the classes it names as the types
        of modules and functions (ModuleType = type(sys), which is never run);
        else None."""
        if loc is None or loc != self.cache.GetTypesLoc():
            return None
        from pysource import inferenceengine as ie
        state = getattr(self.engine, "_fState", None)
        stub_dir = getattr(state, "stub_dir", None)
        if not stub_dir:
            return None
        path = os.path.join(stub_dir, ie.kTypesClassStub)
        return state.Loc(path) if os.path.isfile(path) else None

    @_Entry
    def TypeHintFor(self, resolved, loc, scope):
        names = []
        for s in resolved or ():
            if s.IsClass():
                cls_name, is_type = s.GetDefinedScopeName(), True
            elif s.IsInstance():
                cls_name, is_type = s.GetClassNameOfInstance(), False
            elif s.IsLiteral():
                text = s.ibytes[_si.kPrefixLen:].split(b": ", 1)[0].decode("utf-8", "replace")
                cls_name, is_type = _si.GetClassForInstanceName(text) or text, False
            else:
                continue
            if not cls_name:
                continue
            name = _si.RemoveAllScopeIndicies(cls_name)
            name = "type[%s]" % name if is_type else name
            if s.loc != loc and not self.cache.IsBuiltinLoc(s.loc):  # (the builtins' real stub too)
                # read in the class's own module: the place the hint is read
                # in need not import it
                name = _si.PrefixWithLocationAndScope(name.encode("utf-8"), s.loc, "").decode("utf-8")
            names.append(name)
        names = list(dict.fromkeys(names))
        # (nothing nameable: the hint that allows anything)
        return " | ".join(names).encode("utf-8") if names else b"Any"

    @_Entry
    def ReplaceTypingConstructs(self, resolved):
        typing = self.cache.GetTypingLoc()
        builtins = self.cache.GetBuiltinLoc()
        for s in list(resolved):
            base = self.NamedTupleBase(s) or self.TypedDictBase(s)
            if base is not None:
                resolved.discard(s)
                resolved.add(base)
                continue
            if not s.IsClass() or s.loc != typing or s.scope_name != "":
                continue
            leaf = _Leaf(s)
            bare = _si.RemoveAllScopeNameSubscripts(leaf)
            target = self.aliases.get(bare.split("|", 1)[0])
            if target is None:
                continue
            # (where the builtins' stub defines the class: a real stub read before the generated one)
            found = [c for c in (self.BoundIn(builtins, "", target) or ()) if c.IsClass()] if builtins else []
            resolved.discard(s)
            resolved.add(_si.SingleResolvedInfo(_si.kClassPrefix + (target + "|0|" + leaf[len(bare):]).encode(
                "utf-8"), found[0].loc if found else builtins, ""))

    @_Entry
    def AddForProperty(self, resolved, single):
        if not single.IsDef():
            return False
        read = self._PropertyReading(single)
        if read is None or read[1] == kNoProperty:
            return False
        hint, which = read
        if which == kPropertyGetter and hint:
            try:
                resolved.update(self.Hint(hint, single.loc, single.scope_name))
            except _Stop:
                pass
        return True
