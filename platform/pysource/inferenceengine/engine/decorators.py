"""The resolver's decorated defs: a def whose decorators make another kind
of object of it (`@functools.lru_cache(...)`: an _lru_cache_wrapper) is
what its decorators' calls give, applied from the innermost out, beside
the def itself (whose parameters its call takes, as the runtime's
signature follows __wrapped__). A
decorator whose call gives a def again (one that keeps the function, or a
Callable), or nothing, leaves the def as it is, and so do the decorators
the engine reads itself (properties, class and static methods, overloads,
context managers)."""

import re

from pysource import symbolinfo as _si
from pysource._engine.entries import _DefReading, _Unique, _kPropertyDecorators, kNoProperty
from pysource._engine.hints import _Subst

__all__ = ["CDecorators"]

# decorators the engine reads itself, or that give the def back
_kOwnDecorators = frozenset(["staticmethod", "classmethod", "property", "overload", "abstractmethod", "override",
                             "final", "contextmanager", "asynccontextmanager", "no_type_check", "runtime_checkable",
                             "abc.abstractmethod", "typing.overload", "typing.final", "typing.override",
                             "typing_extensions.overload", "typing_extensions.override", "typing_extensions.final",
                             "contextlib.contextmanager", "contextlib.asynccontextmanager", "builtins.staticmethod",
                             "builtins.classmethod", "builtins.property", "functools.wraps", "wraps"])
_kMaxDecorators = 4  # decorators applied to one def at most


def _kWord(name):
    return re.compile(r"(?<![\w.])%s(?!\w)" % re.escape(name))


class CDecorators:
    """CResolver's part that applies a def's decorators."""

    def _Decorated(self, found, loc, scope, name):
        """The singles found for a name with each decorated def replaced by
        what its decorators make of it."""
        if not any(s.IsDef() for s in found):
            return found
        out = []
        for s in found:
            out.extend(self._DecoratedDef(s, loc, scope, name) if s.IsDef() else [s])
        return _Unique(out)

    def _DecoratedDef(self, single, loc, scope, name):
        if self._IsTypingLoc(single.loc):
            return [single]  # (typing's special forms are its defs, known by name and place)
        read = _DefReading(single.ibytes)
        info = _si.UnpackDefInfoStr(single.ibytes) if read is not None and read[1] == kNoProperty else None
        if info is None or not info.decorators:
            return [single]
        decorators = [d.strip() for d in info.decorators]
        if all(self._OwnDecorator(d) for d in decorators) or len(decorators) > _kMaxDecorators or \
                self._PropertyReading(single)[1] != kNoProperty:
            return [single]  # (a property by another name is read as a property)
        key = ("decorated", loc, scope, name)
        if key in self.undecorated or not self._Enter(key):
            return [single]
        self.undecorated.add(key)  # (while they are applied, the name stands for the def itself)
        before = self.subst
        self.subst = _Subst(None)  # (the decorators read as written, whatever is in force where the name is read)
        try:
            value, text = [single], name
            for d in reversed(decorators):
                if self._OwnDecorator(d):
                    continue
                made = [s for s in self._Call(self.Expr(d, single.loc, single.scope_name), "(%s)" % text, loc, scope,
                                              {}) if s.IsInstance() and not self._IsTypeVar(s)]
                if not made or any(s.IsDef() for s in made):
                    break  # (what it makes says nothing more than the def does)
                value, text = [self._Frozen(s, name) for s in made], "%s(%s)" % (d, text)
            # (the def too: what wraps it answers for it as the runtime's signature does, through
            # __wrapped__, and a function has no public names of its own to offer)
            return value + [single] if value[0] is not single else value
        finally:
            self.subst = before
            self.undecorated.discard(key)
            self._Leave(key)

    def _Frozen(self, single, name):
        """An instance made of the def with each subscript term of its class
        that reads the def's name read now, while the name stands for the
        def itself (read later, it would stand for what is made of it)."""
        base, index, subs = _si.SplitScopeNameFromSuffixes(single.GetClassNameOfInstance() or "")
        if not subs or not _kWord(name).search(subs):
            return single
        terms = []
        for term in _si.exprops.SplitSubscriptsIntoTerms(subs):
            term = term.strip()
            if _kWord(name).search(term):
                texts = [t for t in (self._SingleText(s) for s in self.Hint(term, single.loc, "")) if t is not None]
                term = " | ".join(texts[:4]) if texts else "Any"
            terms.append(term)
        return single.ReplaceInfoBytes(_si.kInstancePrefix + ("%s%s[%s]" % (base, index, ",".join(terms))).encode(
            "utf-8"))

    def _OwnDecorator(self, text):
        if text in _kOwnDecorators or text in _kPropertyDecorators:
            return True
        head = text.split("(", 1)[0].strip()
        return head in _kOwnDecorators or head.endswith((".setter", ".getter", ".deleter"))
