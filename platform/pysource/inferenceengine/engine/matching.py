"""The resolver's reading of what a case pattern matches (the scanner's
case texts, engine.cases): the values of a match's subject that a class,
sequence or mapping pattern matches, and what a class pattern's positional
sub-pattern captures, through the class's __match_args__."""

import re

from pysource import symbolinfo as _si
from pysource._engine.entries import SplitPrefixes, _Entries, _Kind, _Leaf, _Unique

__all__ = ["CMatching"]

_kCaseForm = re.compile(r"<case (\[\]|\{\}|[^\W\d][\w.]*)(?:#(\d+))? of (.+)>\Z", re.S)
# the builtin classes whose one positional sub-pattern captures the subject itself
_kMatchSelf = frozenset(["bool", "bytearray", "bytes", "dict", "float", "frozenset", "int", "list", "set", "str",
                         "tuple"])
_kNoSequence = frozenset(["str", "bytes", "bytearray"])  # sequences a sequence pattern does not match
_kFieldsLeftOut = re.compile(r"\b(?:init|kw_only)\s*=\s*(?:False|True)")  # (read below: which of the two)


def CaseForm(text):
    """(what the pattern names, the positional index or None, the subject's
    text) of a case form, or None for any other text."""
    m = _kCaseForm.match(text)
    return None if m is None else (m.group(1), None if m.group(2) is None else int(m.group(2)), m.group(3))


class CMatching:
    """CResolver's part that reads the values case patterns match."""

    def _CaseValue(self, form, loc, scope):
        what, position, subject = form
        values = self.Expr(subject, loc, scope)
        if what == "[]":
            return [s for s in values if self._IsAbc(s, "Sequence") and not self._OfBuiltin(s, _kNoSequence)]
        if what == "{}":
            return [s for s in values if self._IsAbc(s, "Mapping")]
        out = []
        for cls in [c for c in self.Expr(what, loc, scope) if c.IsClass()]:
            matched = [s for s in values if self._IsInstanceOf(s, cls)] or self._AsInstances([cls])
            if position is None:
                out.extend(matched)
                continue
            names = self._MatchArgNames(cls)
            if names is None:
                if position == 0 and self._OfBuiltin(cls, _kMatchSelf):
                    out.extend(matched)
            elif position < len(names):
                for s in matched:
                    out.extend(self.Attr(s, names[position]))
        return self._Bounded(_Unique(out))

    def _IsInstanceOf(self, single, cls):
        """Whether the value is an instance of the class or of a subclass."""
        if single.IsLiteral():
            return any(self._OfClass(c, cls) for c in self._ClassesOf([single]))
        return single.IsInstance() and self._OfClass(single, cls)

    def _ValueClass(self, single):
        """The class of a value (a literal's builtin class), or None."""
        classes = self._ClassesOf([single]) if single.IsLiteral() or single.IsInstance() else \
            [single] if single.IsClass() else []
        return classes[0] if classes else None

    def _OfBuiltin(self, single, names):
        """Whether the class (of the value) is, or derives from, a builtin class of the names."""
        cls = self._ValueClass(single)
        return cls is not None and any(
            self._IsBuiltins(c.loc) and _si.RemoveAllScopeNameSubscripts(c.GetDefinedScopeName() or "").split(
                "|", 1)[0] in names for c in self.Mro(cls))

    def _IsAbc(self, single, name):
        """Whether the value's class derives from the abstract class of the
        name (typing's Sequence, Mapping: the stubs' builtins name them as
        their bases)."""
        cls = self._ValueClass(single)
        if cls is None:
            return False
        leaf = name + "|0|"
        return any(_si.RemoveAllScopeNameSubscripts(c.GetDefinedScopeName() or "") == leaf and
                   (self._IsTypingLoc(c.loc) or c.loc == self._TypingStubLoc() or
                    (self.cache.GetImportNameForLoc(c.loc) or "") in ("collections.abc", "_collections_abc"))
                   for c in self.Mro(cls))

    def _MatchArgNames(self, cls):
        """The attribute names a class pattern's positional sub-patterns
        capture, in order: the class's __match_args__ (a tuple of strings,
        through its bases), else its fields in the order they are declared
        (a valid program matches positionally only a class that has
        __match_args__, which a dataclass and a named tuple make of their
        fields); None where the class has neither."""
        # (the builtins' and typing's classes, NamedTuple's and Protocol's among them, declare no fields)
        typing = (self.cache.GetTypingClassLoc(), self._TypingStubLoc())
        mro = [c for c in self.Mro(cls) if not self._IsBuiltins(c.loc) and not self._IsTypingLoc(c.loc) and
               c.loc not in typing]
        for c in mro:
            names = self._DeclaredMatchArgs(c)
            if names is not None:
                return names
        fields = []
        for c in reversed(mro):
            made = _FieldNamesOf(c)
            for name in made if made is not None else self._DeclaredFields(c):
                if name not in fields:
                    fields.append(name)
        return fields or None

    def _DeclaredMatchArgs(self, cls):
        """The names of a literal __match_args__ the class itself assigns, or None."""
        scope = _si.RemoveAllScopeNameSubscripts(cls.GetDefinedScopeName() or "")
        info = self.engine.GetScopeInfo(cls.loc, scope, self.ctx)
        if info is None or info.GetInfoBytes("__match_args__") is None:
            return None
        from pysource import literalvalues
        finder = literalvalues.CreateValueFinder(self.engine)
        try:
            values = finder.FindValues(_si.FullyScopedName(cls.loc, scope, "__match_args__"), self.ctx)
        except (ValueError, TypeError, RecursionError):
            values = None
        finally:
            finder.destroy()
        for value in values or ():
            if isinstance(value, tuple) and all(isinstance(n, str) for n in value):
                return list(value)
        return None

    def _DeclaredFields(self, cls):
        """The names the class body declares with an annotation, in the
        order written: no ClassVar, nothing after a KW_ONLY marker, no field
        left out of __init__ or made keyword-only."""
        scope = _si.RemoveAllScopeNameSubscripts(cls.GetDefinedScopeName() or "")
        info = self.engine.GetScopeInfo(cls.loc, scope, self.ctx)
        if info is None:
            return []
        declared = []
        for name, ibytes in (info.type_equivs or {}).items():
            index, hint, values = None, None, []
            for entry in _Entries(ibytes):
                rest = SplitPrefixes(entry)[4]
                kind = _Kind(rest)
                if kind == _si.kSetTypeHintKind and rest[_si.kPrefixLen:].startswith(_si.kLogicalIndexPrefix):
                    try:
                        index = int(rest[2 * _si.kPrefixLen:])
                    except ValueError:
                        pass
                elif kind == _si.kTypeHintKind:
                    hint = rest[_si.kPrefixLen:].decode("utf-8", "replace").strip()
                elif kind == _si.kPlainEquivKind:
                    values.append(rest.decode("utf-8", "replace"))
            if index is not None and hint is not None:
                declared.append((index, name, hint, values))
        out = []
        for _, name, hint, values in sorted(declared):
            bare = hint.split("[", 1)[0].strip().rsplit(".", 1)[-1]
            if bare == "KW_ONLY":
                break
            if bare == "ClassVar" or name.startswith("__") or any(_LeftOut(v) for v in values):
                continue
            out.append(name)
        return out


def _LeftOut(value):
    """Whether a field's value (field(init=False), field(kw_only=True))
    keeps it out of the positional fields."""
    head = value.split("(", 1)[0].strip().rsplit(".", 1)[-1]
    if head != "field":
        return False
    for m in _kFieldsLeftOut.finditer(value):
        word = m.group(0)
        if word.startswith("init") and word.endswith("False") or word.startswith("kw_only") and word.endswith("True"):
            return True
    return False


def _FieldNamesOf(cls):
    """The fields of a class made by a named-tuple call, or None."""
    from pysource._engine.callsites import _FieldNames
    name = cls.GetDefinedScopeName() or ""
    return _FieldNames(name) if "[" in name and _Leaf(cls) else None
