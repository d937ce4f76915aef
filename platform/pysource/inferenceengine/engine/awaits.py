"""The resolver's awaiting: an async def's call makes a coroutine (the
typing stub's Coroutine of what the def returns; an async generator's call
gives what its hint names, else an async generator of what it yields), and
`await x` gives what x's __await__ says its generator returns (a coroutine's
result, a future's or a task's). `await asyncio.gather(...)` is a list of
what awaiting each argument gives, as the running gather makes it (the stubs
say a tuple). Where the standard library's stubs are not read there is no
Coroutine to make: a call gives the def's result and await hands it on."""

from pysource import symbolinfo as _si
from pysource._engine.entries import _Entries, _Leaf, _Unique
from pysource._engine.scopestack import kAsyncMark

__all__ = ["CAwaits"]

_kGatherModules = frozenset(["asyncio", "asyncio.tasks"])


def AwaitedText(text):
    """The operand of a text that begins with `await`, or None."""
    if not text.startswith("await") or len(text) < 7 or text[5] not in " (" or not text[6:].strip():
        return None
    return text[5:].strip()


class CAwaits:
    """CResolver's part that reads coroutines and what awaiting gives."""

    def _IsCoroutineDef(self, single):
        """Whether a call of the def makes a coroutine: an async def that
        does not yield."""
        info = self._AsyncScope(single)
        return info is not None and info.GetInfoBytes("yield") is None

    def _IsAsyncDef(self, single):
        return self._AsyncScope(single) is not None

    def _AsyncScope(self, single):
        """The scope information of an async def single, else None."""
        if not single.IsDef():
            return None
        info = self.engine.GetScopeInfo(single.loc, _si.JoinTwoScopeNames(single.scope_name or "", _Leaf(single)),
                                        self.ctx)
        ibytes = info.GetInfoBytes(kAsyncMark[0]) if info is not None else None
        return info if ibytes is not None and kAsyncMark[1] in _Entries(ibytes) else None

    def _Coroutine(self, result, loc, scope):
        """Instances of the typing stub's Coroutine whose result is the hint
        text read at loc and scope (with the type variables in force), or
        None where the stub is not read."""
        stub = self._TypingStubLoc()
        found = [c for c in (self.BoundIn(stub, "", "Coroutine") or ()) if c.IsClass()] if stub is not None else []
        if not found:
            return None
        result = result.strip()
        if result[:1] in "'\"":  # (a quoted hint: the text it holds, read where it is written)
            try:
                result = _si.ObjectForConstantLiteral(result)
            except (ValueError, SyntaxError, RecursionError, MemoryError, TypeError):
                return []
            if not isinstance(result, str) or not result.strip():
                return []
        term = self._TermText(result.strip(), loc, scope, None)
        return self._AsInstances([self._Specialised(found[0], "[Any, Any, %s]" % term)])

    def _AwaitedExpr(self, operand, loc, scope):
        """What `await operand` gives."""
        gathered = self._Gathered(operand, loc, scope)
        if gathered is not None:
            return gathered
        return self._Awaited(self.Expr(operand, loc, scope))

    def _Awaited(self, singles):
        """What awaiting each of the values gives: the result that its
        __await__'s generator returns."""
        if self._TypingStubLoc() is None:
            return singles
        out = []
        for s in singles:
            if not s.IsInstance() or s.IsLiteral():
                continue
            reached = {}
            for m in self.Attr(s, "__await__", reached):
                if not m.IsDef():
                    continue
                for through in reached.get(m) or [None]:
                    for made in self._Returned(m, [], None, None, through):
                        out.extend(self._GeneratorResult(made))
        return self._Bounded(_Unique(out))

    def _GeneratorResult(self, single):
        """The result a Generator[Y, S, R] instance returns: R's instances
        (an R of Any, as a future's made by the standard library's own code
        is, says nothing of it)."""
        if not single.IsInstance() or single.IsLiteral():
            return []
        base, _, subs = _si.SplitScopeNameFromSuffixes(single.GetClassNameOfInstance() or "")
        if base != "Generator" or not subs:
            return []
        terms = _si.exprops.SplitSubscriptsIntoTerms(subs)
        if len(terms) != 3:
            return []
        return [s for s in self.Hint(terms[2], single.loc, "") if not self._IsTypeVar(s) and not self._IsAny(s)]

    def _Gathered(self, operand, loc, scope):
        """A list of what awaiting each positional argument gives, where the
        operand calls asyncio's gather; None for any other operand."""
        parts = _si.SplitTrailers(operand)
        if len(parts) < 2 or not parts[-1].startswith("(") or not parts[-1].endswith(")"):
            return None
        callee = "".join(parts[:-1])
        if not callee.strip().endswith("gather") or not any(
                s.IsDef() and _Leaf(s) == "gather|0|" and not s.scope_name and
                (self.cache.GetImportNameForLoc(s.loc) or "") in _kGatherModules
                for s in self.Expr(callee, loc, scope)):
            return None
        try:
            args = _si.SplitArguments(parts[-1])
        except (ValueError, TypeError):
            return None
        items = []
        for arg in args:
            arg = arg.strip()
            if not arg or arg.startswith("**") or _si.NonNestedFind(arg, "=") > 0:
                continue
            if arg.startswith("*"):
                arg = "(%s).__iter__().__next__()" % arg[1:].strip()
            items.append("await (%s)" % arg)
        return self._Literal("list", "[%s]" % ", ".join(items), loc, scope)

    def _AsyncGenerator(self, texts):
        """An async generator of what the texts (placed) give, from the typing stub."""
        stub = self._TypingStubLoc()
        if stub is None or not texts:
            return []
        return self.Hint("AsyncGenerator[%s, None]" % " | ".join(texts[:4]), stub, "")

    def _ResultCoroutine(self, single, reached):
        """The coroutine an async def without a return hint makes: its result
        is what its return statements give (None where it has none)."""
        scope = _si.JoinTwoScopeNames(single.scope_name or "", _Leaf(single))
        if self.BoundIn(single.loc, scope, "return") is None:
            return self._Coroutine("None", single.loc, "")
        texts = [t for t in (self._SingleText(s) for s in self._Inferred(single, reached)) if t is not None]
        return self._Coroutine(" | ".join(texts[:4]), single.loc, "") if texts else []
