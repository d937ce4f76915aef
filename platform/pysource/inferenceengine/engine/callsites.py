"""The resolver's reading of call sites: a parameter without a hint read
through the calls of its def (in its file, else in the modules beside it),
a field of a class a call made through the calls of that class, and the
index of a scanned file's calls by what they call, kept while its scan is
the same."""

import collections
import os
import re

from pysource import symbolinfo as _si
from pysource._engine import reads as _reads
from pysource._engine.arguments import _MatchArgs
from pysource._engine.entries import EntryPlace, SplitPrefixes, _Entries, _Kind, _Leaf, _Unique
from pysource._engine.entries import _kClassMethods, _kStaticMethods

__all__ = ["CCallSites"]

_kArgumentOfCall = re.compile(r"<arg(\d+) of (.+)>\Z")  # what BuildArgInfo writes
_kMaxCallsRead = 2000  # calls of one class read for the arguments they pass
_kMaxCallSites = 8    # calls of one def read for what they pass as a parameter
_kMaxCallerDepth = 2  # parameters read through their calls, one inside another
_kMaxSiblingFiles = 32  # a directory of more modules is not searched for a def's calls
_kMaxSiblingBytes = 256 * 1024  # the modules beside a def's file read for its calls, their sizes together
_kMaxCallSiteFiles = 64  # files whose calls are kept, the least recently read dropped first
_gCallSites = collections.OrderedDict()  # path of a scanned file -> (the file, its stamp, its calls by what they
#                       call, _ScopeCallSites' parts by scope, those of each key by the value they are read on
#                       (_SitesOn), the calls of each name by its entries (_ScopeCallSites))
_kCallEntryKinds = frozenset([_si.kCalledKind, _si.kDiscardCallResultStatementKind, _si.kPlainEquivKind])


class CCallSites:
    """CResolver's part that reads what the calls in the files pass."""

    def _ScannedFile(self, loc):
        """The engine's scan of the file at loc (an editor's text first), or None."""
        state = getattr(self.engine, "_fState", None)
        if state is None:
            return None
        path = state.Path(loc)
        given = state.texts.get(path)
        if given is not None:
            state.text_reads += 1  # (what is read off it depends on the whole text)
            return given[1]
        _reads.Note(state, loc)  # (its scopes were read in this context: what reading them read)
        return state.files.get(path)

    def _ArgumentsPassed(self, loc, cls_name, pos):
        """What the calls of a class written in the file at loc pass as its
        argument pos: a class a call made (collections.namedtuple) has no
        constructor to read, so a field stands for what its calls pass."""
        leaf = _si.RemoveAllScopeIndicies(cls_name).rsplit(".", 1)[-1]
        if not leaf.isidentifier() or self.engine.GetScopeInfo(loc, "", self.ctx) is None:
            return []
        f = self._ScannedFile(loc)
        needle, named, out, seen = (leaf + "(").encode("utf-8"), repr(leaf), [], 0
        fields = None  # (the call that made the class names its fields)
        for made in self.BoundIn(loc, "", leaf) or () if _si.ParentScopeName(cls_name) in ("", None) else ():
            if made.IsClass():
                fields = fields or _FieldNames(made.GetDefinedScopeName() or "")
        keyword = fields[pos] if fields is not None and 0 <= pos < len(fields) else None
        for scope_name, info in list(f.scopes.items()) if f is not None else ():
            for ibytes in (info.type_equivs or {}).values():
                if needle not in ibytes:
                    continue
                for entry in _Entries(ibytes):
                    seen += 1
                    if seen > _kMaxCallsRead:
                        return self._Bounded(_Unique(out))
                    at, where, _, rest = EntryPlace(self.cache, entry, loc, scope_name)
                    if _Kind(rest) != _si.kPlainEquivKind:
                        continue
                    try:
                        text = _si.packedops.UnpackPlainEquiv(rest)
                    except (ValueError, TypeError):
                        continue
                    arg = _PositionalArgument(text, leaf, pos, keyword)
                    if arg is not None and any(s.IsClass() and named in (s.GetDefinedScopeName() or "")
                                               for s in self.Expr(text[:text.index("(")], at, where)):
                        out.extend(self.Expr(arg, at, where))
        return self._Bounded(_Unique(out))

    def _CallerValues(self, loc, def_scope, name):
        """What the calls of a def written in the file at loc pass as its
        parameter `name`, read where each call is written: the calls of a
        function by its name, of a method on a value of its class (a
        constructor's through the class's calls). Bounded: at most
        _kMaxCallSites calls, _kMaxCallerDepth parameters read through their
        calls one inside another."""
        if self.callers >= _kMaxCallerDepth or not def_scope:
            return []
        parent, leaf = _si.ParentAndLeafScopeNames(def_scope)
        bare = leaf.split("|", 1)[0]
        if parent is None or not bare.isidentifier():
            return []
        single = next((s for s in self.BoundIn(loc, parent, bare) or () if s.IsDef() and s.loc == loc and
                       s.scope_name == parent and _Leaf(s) == leaf), None)
        info = _si.UnpackDefInfoStr(single.ibytes) if single is not None else None
        if info is None:
            return []
        params = list(info.arg_info_list)
        param = next((p for p in params if p.name == name), None)
        if param is None or param.prefix is not None or param.type_hint and \
                param.type_hint.strip().rsplit(".", 1)[-1] != "Any":
            return []
        decorators = set(info.decorators)
        owner = None
        if single.kind in (_si.kMethodKind, _si.kUnboundMethodKind):
            owner = _si.CreateSingleResolvedForClass(loc, parent)
            if owner is None:
                return []
            if not decorators & _kStaticMethods:
                if params and params[0] is param:
                    return []  # self or cls: what the method is read on
                params = params[1:]
        if owner is None:
            key, want = ("", bare), lambda s: s == single or (s.IsDef() and s.loc == loc and
                                                            s.scope_name == parent and _Leaf(s) == leaf)
        elif bare == "__init__":
            cls_parent, cls_leaf = _si.ParentAndLeafScopeNames(parent)
            key, want = ("", cls_leaf.split("|", 1)[0]), lambda s: s.IsClass() and s.loc == loc and \
                s.GetDefinedScopeName() == parent
        else:
            key, want = (".", bare), None
        guard = ("callers", loc, def_scope, name)
        if not self._Enter(guard):
            return []
        self.callers += 1
        out, taken = [], 0
        try:
            # the def's own file, then (where it calls it nowhere) the modules beside it
            for f in self._FilesCalling(loc, lambda: taken == 0):
                for entry, scope_name, receiver, args_text in _CallSites(f).get(key, ())[:_kMaxCallSites * 4]:
                    if taken >= _kMaxCallSites:
                        break
                    at, where, _, _ = EntryPlace(self.cache, entry, f.loc, scope_name)
                    if want is not None:
                        if not any(want(s) for s in self.Expr(key[1], at, where)):
                            continue
                        passed = params
                    else:
                        on = [s for s in self.Expr(receiver, at, where) if self._OfClass(s, owner)]
                        if not on:
                            continue
                        # (a plain method read on its class takes the value itself first)
                        passed = list(info.arg_info_list) if all(s.IsClass() for s in on) and not \
                            decorators & (_kStaticMethods | _kClassMethods) else params
                    taken += 1
                    try:
                        args = _si.SplitArguments(args_text)
                    except (ValueError, TypeError):
                        continue
                    for p, arg in _MatchArgs(passed, args):
                        if p is param or p.name == name:
                            out.extend(s for s in self.Expr(arg, at, where) if not self._IsAny(s))
                if taken >= _kMaxCallSites:
                    break
        finally:
            self.callers -= 1
            self._Leave(guard)
        return self._Bounded(_Unique(out))

    def _FilesCalling(self, loc, go_on):
        """The scanned file at loc, then, while go_on() holds, the modules of
        its directory (sorted, as far as their sizes add up to
        _kMaxSiblingBytes; none for a directory of more than _kMaxSiblingFiles
        modules, nor for the standard library, whose defs read their hints
        from its stubs)."""
        f = self._ScannedFile(loc)
        if f is None:
            return
        yield f
        state = self.engine._fState
        directory, own = os.path.split(f.path)
        if not go_on() or self.cache.IsStdlibModule(f.loc) or self.ctx is not None and self.ctx.fDontScan:
            return
        listing = state.Listing(directory)
        if listing is None:
            return
        entries = {n: e for n, e in listing.items() if n.endswith(".py") and n != own}
        if len(entries) > _kMaxSiblingFiles:
            return
        budget = _kMaxSiblingBytes
        for n in sorted(entries):
            size = _reads.Size(state, entries[n].path)
            if size is None or size > budget or not go_on():
                continue
            budget -= size
            other = state.Loc(entries[n].path)
            if other is None or self.engine.GetScopeInfo(other, "", self.ctx) is None:
                continue
            sibling = self._ScannedFile(other)
            if sibling is not None:
                yield sibling


def _CallSites(f):
    """The calls written in the scanned file, by what they call: ("", name)
    for name(...), (".", attr) for x.attr(...); each (its entry, the scope
    it is written in, the value the attribute is read on or None, the
    argument list's text), a call once however many entries tell of it.
    Kept while the file's scan is the same, and each scope's part while its
    information is (a scan of an edited text keeps those of the scopes the
    edit left as they were). Only the path's last scan is kept, so the
    scopes of the texts before it go with it."""
    return _KeptCallSites(f)[2]


def _SitesOn(f, key, receiver):
    """The calls of _CallSites(f) under the key that are read on the value
    written `receiver` (blanks aside), in the file's order: a file of
    thousands of `.append(` calls is gone through once, not for each list."""
    kept = _KeptCallSites(f)
    by_key = kept[4]
    by_receiver = by_key.get(key)
    if by_receiver is None:
        by_receiver = by_key[key] = {}
        for site in kept[2].get(key, ()):
            if site[2] is not None:
                by_receiver.setdefault("".join(site[2].split()), []).append(site)
    return by_receiver.get(receiver, ())


def _KeptCallSites(f):
    """The kept entry of _gCallSites for the file's scan, made when missing.
    A scope whose information is new (the module's, at every edit of a
    text) takes the calls of each name whose entries are as they were in
    the path's last scan from there."""
    stamp = (len(f.scopes), f.lines, f.partial)
    kept = _gCallSites.get(f.path)
    if kept is not None and kept[0] is f and kept[1] == stamp:
        _gCallSites.move_to_end(f.path)
        return kept
    before, before_names = (kept[3], kept[5]) if kept is not None else ({}, {})
    index, scopes, names = {}, {}, {}
    for scope_name, info in list(f.scopes.items()):
        part = before.get(id(info))
        if part is None or part[0] is not info:
            part = (info, _ScopeCallSites(scope_name, info, before_names, names))
        scopes[id(info)] = part
        for key, sites in part[1].items():
            found = index.get(key)
            if found is None:
                index[key] = list(sites)
            else:
                found.extend(sites)
    # (one scan a path: an edited text's earlier scans go)
    kept = _gCallSites[f.path] = (f, stamp, index, scopes, {}, names)
    _gCallSites.move_to_end(f.path)
    while len(_gCallSites) > _kMaxCallSiteFiles:
        _gCallSites.popitem(last=False)
    return kept


def _ScopeCallSites(scope_name, info, before, names):
    """_CallSites' part of one scope (a call is told once within its scope).
    Each name's calls are taken from `before` where its entries are the same,
    and put in `names`, both keyed (scope name, name, entries)."""
    index, seen = {}, set()
    for name, ibytes in list((info.type_equivs or {}).items()):
        if b"(" not in ibytes and b":k" not in ibytes:
            continue
        key = (scope_name, name, ibytes)
        calls = before.get(key)
        if calls is None:
            calls = _NameCallSites(scope_name, name, ibytes)
        names[key] = calls
        for same, what, site in calls:
            if same not in seen:
                seen.add(same)
                index.setdefault(what, []).append(site)
    return index


def _NameCallSites(scope_name, name, ibytes):
    """The calls one name's entries tell of, as (what tells them apart
    within the scope, what they call, the site) each."""
    out = []
    for entry in _Entries(ibytes):
        rest = SplitPrefixes(entry)[4]
        kind = _Kind(rest)
        if kind == _si.kSetTrailersKind:  # name[key] = value (name.attr[key] = value)
            store = _ItemStore(entry, scope_name, name, rest)
            if store is not None:
                out.append(store)
            continue
        if kind not in _kCallEntryKinds or b"(" not in rest:
            continue
        try:
            if kind == _si.kCalledKind:  # the name's trailers and the call's arguments
                trailers, args = _si.packedops.UnpackFields(rest)[:2]
                parts = [name] + (_si.SplitTrailers(trailers) if trailers else []) + [args]
            else:  # a call statement, or a value that is a call
                text = _si.packedops.UnpackFields(rest)[0] if kind != _si.kPlainEquivKind else \
                    _si.packedops.UnpackPlainEquiv(rest)
                parts = _si.SplitTrailers(text.strip()) if isinstance(text, str) else None
        except (ValueError, TypeError):
            continue
        if not parts or len(parts) < 2 or not all(isinstance(t, str) for t in parts):
            continue
        args, callee = parts[-1].strip(), parts[-2].strip()
        if not args.startswith("(") or not args.endswith(")"):
            continue
        if len(parts) == 2 and callee.isidentifier():
            key, receiver = ("", callee), None
        elif len(parts) > 2 and callee.startswith(".") and callee[1:].strip().isidentifier():
            key, receiver = (".", callee[1:].strip()), "".join(parts[:-2])
        else:
            continue
        same = (key, receiver and "".join(receiver.split()), "".join(args.split()))
        out.append((same, key, (entry, scope_name, receiver, args)))
    return tuple(out)


def _ItemStore(entry, scope_name, name, rest):
    """An item store (`receiver[key] = value`) as a call under ("[]", ""), or None."""
    try:
        trailers, value = _si.packedops.UnpackFields(rest)[:2]
        parts = _si.SplitTrailers(trailers) if trailers else []
    except (ValueError, TypeError):
        return None
    if not parts or not isinstance(value, str) or not parts[-1].startswith("[") or not parts[-1].endswith("]"):
        return None
    receiver = name + "".join(parts[:-1])
    same = ("[]", "".join(receiver.split()), "".join(parts[-1].split()), value)
    return same, ("[]", ""), (entry, scope_name, receiver, "(%s, %s)" % (parts[-1][1:-1], value))


def _PositionalArgument(text, leaf, pos, keyword=None):
    """The text of argument pos of a call of leaf (`leaf(...)` or
    `mod.leaf(...)`), given by position or by the keyword that names that
    place, or None."""
    parts = _si.SplitTrailers(text.strip())
    if len(parts) < 2 or not parts[-1].startswith("(") or not parts[-1].endswith(")"):
        return None
    if "".join(parts[:-1]).strip().rsplit(".", 1)[-1] != leaf:
        return None
    args = [a.strip() for a in _si.NonNestedSplit(parts[-1][1:-1], ",")]
    by_position = True
    for k, arg in enumerate(args):
        named = re.match(r"([A-Za-z_]\w*)\s*=(?!=)", arg)
        if named is not None:
            by_position = False  # (what stands at pos is no longer told by position)
            if keyword is not None and named.group(1) == keyword:
                return arg[named.end():].strip() or None
        elif arg.startswith("*"):
            by_position = False
        elif by_position and k == pos:
            return arg or None
    return None


def _FieldNames(cls_name):
    """The field names a class made by a named-tuple call carries in its
    subscripts (a constant list of names or of 1-tuples of names), or None."""
    subs = _si.SplitScopeNameFromSuffixes(cls_name)[2] if "[" in cls_name else None
    for term in _si.exprops.SplitSubscriptsIntoTerms(subs) if subs else ():
        term = term.strip()
        if not term.startswith("["):
            continue
        try:
            value = _si.ObjectForConstantLiteral(term)
        except (ValueError, SyntaxError, RecursionError, MemoryError, TypeError):
            continue
        names = [v[0] if isinstance(v, tuple) and v else v for v in value] if isinstance(value, list) else []
        if names and all(isinstance(n, str) for n in names):
            return names
    return None
