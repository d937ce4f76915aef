"""The resolver's calls: what a call gives (a class's instance, or what
its own __new__ says; what a def's return hint names, of overloads those
the arguments fit; an instance's __call__), the def's type variables bound
by the arguments, a def without a return hint read through its return and
yield statements, and a @contextmanager def's context manager."""

from pysource import symbolinfo as _si
from pysource._engine.arguments import _BindingOrder, _Fits, _IsLambda, _LambdaBody
from pysource._engine.entries import SplitPrefixes, _DefReading, _Entries, _Kind, _Leaf, _Placed, _Unique
from pysource._engine.entries import _kClassMethods, _kStaticMethods
from pysource._engine.hints import _Subst, _kIdentifier

__all__ = ["CCalls"]

_kContextManagers = frozenset(["contextmanager", "contextlib.contextmanager"])
_kAsyncContextManagers = frozenset(["asynccontextmanager", "contextlib.asynccontextmanager"])
_kOverloads = frozenset(["overload", "typing.overload", "typing_extensions.overload"])
# hints whose one subscript is what iterating the value gives
_kIterableHints = frozenset(["list", "List", "set", "Set", "frozenset", "FrozenSet", "Sequence", "MutableSequence",
                             "Iterable", "Iterator", "Collection", "AbstractSet", "MutableSet", "Generator",
                             "deque", "Deque", "Reversible", "AsyncIterable", "KeysView", "ValuesView"])
# hints whose last subscript is what awaiting the value gives
_kAwaitableHints = frozenset(["Awaitable", "Coroutine", "Future", "Task"])
_kMappingHints = frozenset(["dict", "Dict", "Mapping", "MutableMapping", "defaultdict", "DefaultDict",
                            "OrderedDict", "ChainMap", "Counter"])


def _EquivText(rest):
    """The text an assignment's entry binds a name to (through an
    annotation's entry written before it), or None."""
    try:
        kind = _Kind(rest)
        if kind == _si.kPlainEquivKind:
            text = _si.packedops.UnpackPlainEquiv(rest).strip()
            return _EquivText(text.encode("utf-8")) if text.startswith(":") else text
        if kind == _si.kExpressionEquivKind:
            op, text = _si.packedops.UnpackExpression(rest)
            return text.strip() if op is None else None
    except (ValueError, TypeError):
        return None
    return None


class CCalls:
    """CResolver's part that reads what a call gives."""

    def _Called(self, single):
        return self._Call([single], "()", None, None, {})

    def _Call(self, singles, trailer, loc, scope, bound):
        """The singles a call gives: a class's instance, what a def's return
        hint names (of overloads, those whose parameters the arguments fit,
        else all), an instance's __call__."""
        try:
            args = _si.SplitArguments(trailer)
        except (ValueError, TypeError):
            args = []
        out = []
        defs = [s for s in singles if s.IsDef()]
        if len(defs) > 1:
            singles = self._StubsCalled(singles, defs)
            defs = [s for s in singles if s.IsDef()]
        chosen = set(self._Overloads(defs, args, bound, loc, scope)) if len(defs) > 1 else set(defs)
        for s in singles:
            if s.IsClass() and len(args) == 1 and _Leaf(s) == "type|0|" and self._IsBuiltins(s.loc) and \
                    loc is not None and not args[0].lstrip().startswith("*"):
                out.extend(self._ClassesOf(self.Expr(args[0], loc, scope)))  # type(x): the class of x
            elif s.IsClass():
                inst = _si.CreateSingleResolvedForInstance(s.loc, s.GetDefinedScopeName())
                if inst is not None:
                    out.extend(self._Made(s, inst, args, loc, scope))
            elif s.IsDef() and args and loc is not None and _Leaf(s) == "cast|0|" and not s.scope_name and \
                    self._IsTypingLoc(s.loc):
                out.extend(self.Hint(args[0], loc, scope))  # cast(T, value): a T
            elif s.IsDef():
                if s in chosen:
                    for through in bound.get(s) or [None]:
                        out.extend(self._Returned(s, args, loc, scope, through))
            elif s.IsInstance() and not self._IsTypeVar(s):
                reached = {}
                for m in self.Attr(s, "__call__", reached):
                    if m.IsDef():
                        for through in reached.get(m) or [None]:
                            out.extend(self._Returned(m, args, loc, scope, through))
        return out

    def _StubsCalled(self, singles, defs):
        """The singles called, without each def of a module's source that its
        stub defines too with a return type (the same name in the same
        scope): the stub says what a call of it gives."""
        stubbed = set()
        for d in defs:
            primary = self.cache.GetPrimaryLocation(d.loc)
            if primary is not None and primary != d.loc:
                stubbed.add((primary, d.scope_name, _Leaf(d).split("|", 1)[0]))
        if not stubbed:
            return singles
        # (a stub's def that names no return type says nothing the source's would not)
        typed = {(d.loc, d.scope_name, _Leaf(d).split("|", 1)[0]) for d in defs
                 if (_DefReading(d.ibytes) or (None,))[0]} & stubbed

        def source(s):
            primary = self.cache.GetPrimaryLocation(s.loc)
            return primary is not None and primary != s.loc and (primary, s.scope_name,
                                                                 _Leaf(s).split("|", 1)[0]) in typed
        return [s for s in singles if not (s.IsDef() and source(s))]

    def _Overloads(self, defs, args, bound, loc=None, scope=None, skip_first=False):
        """Of several defs of one name: the overloads (without the def that
        implements them) whose parameters the arguments fit (by their number
        and names, then, where several do, by their types read at loc), else
        all of them."""
        read = [(d, _si.UnpackDefInfoStr(d.ibytes)) for d in defs]
        read = [(d, info) for d, info in read if info is not None]
        overloads = [(d, info) for d, info in read if _kOverloads & set(info.decorators)]
        if not overloads:
            return [d for d, _ in read]
        skips = lambda d, info: skip_first or self._SkipsFirst(d, info, (bound.get(d) or [None])[0])
        fit = [(d, info) for d, info in overloads if _Fits(info, args, skips(d, info))]
        typed = self._TypedFits(fit, args, loc, scope, skips, lambda d: (bound.get(d) or [(None,)])[0][0]) \
            if len(fit) > 1 else fit
        return [d for d, _ in typed or fit] or [d for d, _ in overloads]

    def _SkipsFirst(self, single, info, reached):
        """Whether a call through `reached` passes the def's first parameter
        itself (a method through an instance, a class method)."""
        decorators = set(info.decorators)
        if decorators & _kStaticMethods:
            return False
        if decorators & _kClassMethods:
            return single.kind in (_si.kMethodKind, _si.kUnboundMethodKind)
        return single.kind == _si.kMethodKind and reached is not None

    def _Returned(self, single, args, loc, scope, reached, skip_first=False):
        """What a call of the def gives: its return hint read with Self, the
        class's type variables (bound by the specialised class the def was
        reached through) and its own (bound by the arguments) in force."""
        info = _si.UnpackDefInfoStr(single.ibytes)
        if info is None:
            return []
        decorators = set(info.decorators)
        if not info.return_type_hint:
            found = self._Yielded(single, reached[0]) if reached is not None else []
            if found:
                return found
            made = self._ResultCoroutine(single, reached) if self._IsCoroutineDef(single) else None
            return made if made is not None else self._Inferred(single, reached)
        values = {}
        make = None
        if reached is not None:
            receiver, owner = reached
            inst = receiver
            if receiver.IsClass() and not self._OnTheClass(single, decorators):
                inst = _si.CreateSingleResolvedForInstance(receiver.loc, receiver.GetDefinedScopeName())
            if inst is not None:
                values["Self"] = [inst]
            make = lambda: self._ClassBindings(receiver, owner)
        elif single.scope_name and single.kind in (_si.kMethodKind, _si.kUnboundMethodKind):
            cls = _si.CreateSingleResolvedForClass(single.loc, single.scope_name)
            inst = _si.CreateSingleResolvedForInstance(single.loc, single.scope_name) if cls is not None else None
            if inst is not None:
                values["Self"] = [inst]
        params = list(info.arg_info_list)
        passes_first = (skip_first or self._SkipsFirst(single, info, reached)) and params and \
            params[0].prefix is None
        if args and loc is not None:
            values.update(self._ArgBindings(single, params[1:] if passes_first else params, args, loc, scope))
        if passes_first and reached is not None and params[0].type_hint:
            # (the value the def is reached through says what its annotated first parameter holds)
            values.update(self._ReceiverBindings(single, params[0].type_hint, reached[0], decorators))
        before = self.subst
        self.subst = _Subst(before, values, make)
        try:
            hint = info.return_type_hint
            if decorators & _kContextManagers:
                return self._ContextManager(hint, single.loc, single.scope_name)
            if decorators & _kAsyncContextManagers:
                return self._ContextManager(hint, single.loc, single.scope_name, "_AsyncGeneratorContextManager")
            made = self._Coroutine(hint, single.loc, single.scope_name) if self._IsCoroutineDef(single) else None
            if made is not None:
                return made
            # (a type variable left unbound anywhere on the way says nothing of the value)
            return [s for s in self.Hint(hint, single.loc, single.scope_name) if not self._IsTypeVar(s)]
        finally:
            self.subst = before

    def _SelfSpecialised(self, cls, inits, args, loc, scope):
        """The instance the overload of __init__ the arguments fit makes where
        its first parameter names the class specialised (`self:
        TemporaryDirectory[str]`, `self: dict[str, _VT], **kwargs: _VT`),
        its type variables bound by the arguments; None where no one such
        annotation is chosen."""
        chosen = self._Overloads(inits, args, {}, loc, scope, skip_first=True)
        bare = _si.RemoveAllScopeNameSubscripts(cls.GetDefinedScopeName() or "")
        made = set()
        for init in chosen:
            info = _si.UnpackDefInfoStr(init.ibytes)
            params = list(info.arg_info_list) if info is not None else []
            if not params or params[0].prefix is not None or not _kOverloads & set(info.decorators):
                return None
            parts = _si.SplitTrailers((params[0].type_hint or "").strip())
            if len(parts) != 2 or not parts[1].strip().startswith("["):
                return None
            heads = [c for c in self.Expr(parts[0].strip(), init.loc, init.scope_name) if c.IsClass()]
            if not heads or any(c.loc != cls.loc or _si.RemoveAllScopeNameSubscripts(
                    c.GetDefinedScopeName() or "") != bare for c in heads):
                return None
            values = {}
            for p, arg in _BindingOrder(params[1:], args):
                if p.type_hint:
                    self._Bind(p.type_hint.strip(), arg, loc, scope, values, (init.loc, init.scope_name))
            terms = []
            for t in _si.exprops.SplitSubscriptsIntoTerms(parts[1].strip()):
                t = t.strip()
                names = [n for n in _kIdentifier.findall(t) if self._NamesTypeVar(init.loc, init.scope_name, n)]
                if names and names != [t]:
                    return None  # (a type variable inside a term: not read here)
                v = values.get(t) if names else None
                terms.append(_Placed(t, init.loc, init.scope_name) if not names else
                             "Any" if v is None else
                             _Placed("(%s)" % v[2] if not v[2].isidentifier() else v[2], v[0], v[1]))
            made.add("[%s]" % ", ".join(terms))
        if len(made) != 1:
            return None
        special = self._Specialised(cls, made.pop())
        return _si.CreateSingleResolvedForInstance(special.loc, special.GetDefinedScopeName())

    def _OnTheClass(self, single, decorators):
        """Whether a def reached through a class is bound to the class itself
        (a method of its metaclass), not to an instance of it."""
        return single.kind == _si.kMethodKind and not decorators & (_kClassMethods | _kStaticMethods)

    def _ReceiverBindings(self, single, hint, receiver, decorators):
        """The def's type variables that the annotation of its first
        parameter binds to the value the call passes there (`self: T`, a
        class method's `cls: type[T]`, `self: dict[K, V]` as the receiver's
        class binds its own)."""
        hint = hint.strip()
        if hint[:1] in "'\"" and hint[-1:] == hint[:1]:
            hint = hint[1:-1].strip()
        passed = receiver
        if decorators & _kClassMethods and not receiver.IsClass():
            passed = (self._ClassesOf([receiver]) or [None])[0]
            if passed is None:
                return {}
        values = {}
        if hint.isidentifier():
            if hint != "Self" and self._NamesTypeVar(single.loc, single.scope_name, hint):
                values[hint] = [passed]
            return values
        parts = _si.SplitTrailers(hint)
        if len(parts) != 2 or not parts[1].strip().startswith("["):
            return values
        head = parts[0].strip()
        terms = [t.strip() for t in _si.exprops.SplitSubscriptsIntoTerms(parts[1].strip())]
        if head.rsplit(".", 1)[-1] in ("type", "Type"):
            if len(terms) == 1 and terms[0].isidentifier() and terms[0] != "Self" and passed.IsClass() and \
                    self._NamesTypeVar(single.loc, single.scope_name, terms[0]):
                values[terms[0]] = self._AsInstances([passed])
            return values
        owners = [c for c in self.Expr(head, single.loc, single.scope_name) if c.IsClass()][:1]
        for owner in owners:
            bound = self._ClassBindings(passed, owner)
            for name, term in zip(self._OrderedTypeVars(owner), terms):
                alternatives = [a.strip() for a in _si.NonNestedSplit(term, "|") if a.strip() != "None"]
                if len(alternatives) == 1 and alternatives[0].isidentifier() and name in bound and \
                        self._NamesTypeVar(single.loc, single.scope_name, alternatives[0]):
                    values[alternatives[0]] = bound[name]
        return values

    def _ContextManager(self, hint, loc, scope, manager="_GeneratorContextManager"):
        """A @contextmanager def's call: what `with` gives is what it yields
        (Iterator[T], Generator[T, ...]); an @asynccontextmanager def's
        likewise what `async with` gives (AsyncIterator[T])."""
        parts = _si.SplitTrailers(hint.strip())
        if len(parts) < 2 or not parts[-1].strip().startswith("["):
            return []
        terms = _si.exprops.SplitSubscriptsIntoTerms(parts[-1].strip())
        if not terms:
            return []
        yielded = self._TermText(terms[0].strip(), loc, scope, None)
        found = []
        target = self.engine.GetLocForNameInImportNamespace("contextlib", loc, self.ctx)
        if target is not None:
            found = self.BoundIn(target, "", manager) or []
        out = [self._Specialised(c, "[%s]" % yielded, loc, scope) for c in found if c.IsClass()]
        return self._AsInstances(out)

    def _Inferred(self, single, reached):
        """What a def without a return hint gives: what its return statements
        give, or, for a generator, a generator of what it yields (and returns:
        what `yield from` and awaiting it give)."""
        scope = _si.JoinTwoScopeNames(single.scope_name, _Leaf(single))
        before = self.subst
        values = {}
        if reached is not None:
            receiver = reached[0]
            inst = receiver
            if receiver.IsClass():
                inst = _si.CreateSingleResolvedForInstance(receiver.loc, receiver.GetDefinedScopeName())
            if inst is not None:
                values["Self"] = [inst]
        self.subst = _Subst(before, values) if values else before
        try:
            texts = self._YieldTexts(single.loc, scope)
            if texts is not None:  # a generator of what it yields and returns, read in the def
                if self._IsAsyncDef(single):
                    return self._AsyncGenerator(texts)
                stub = self._TypingStubLoc()
                if stub is None or not texts:
                    return []
                returned = _Placed("return", single.loc, scope)
                return self.Hint("Generator[%s, Any, %s]" % (" | ".join(texts[:4]), returned), stub, "")
            return self.BoundIn(single.loc, scope, "return") or []
        finally:
            self.subst = before

    def _YieldTexts(self, loc, scope):
        """The texts a def's yield statements yield, each behind the place it
        is read in; None for a def that yields nothing."""
        info = self.engine.GetScopeInfo(loc, scope, self.ctx)
        ibytes = info.GetInfoBytes("yield") if info is not None else None
        if ibytes is None:
            return None
        texts = []
        for entry in _Entries(ibytes):
            rest = SplitPrefixes(entry)[4]
            kind = _Kind(rest)
            text = None
            try:
                if kind == _si.kPlainEquivKind:
                    text = _si.packedops.UnpackPlainEquiv(rest)
                elif kind == _si.kTypedLiteralKind:
                    head, _, shown = rest[_si.kPrefixLen:].partition(b": ")
                    text = shown.decode("utf-8") if shown else head.decode("utf-8")
            except (ValueError, TypeError):
                continue
            if text and text.strip() and not text.startswith(":"):
                texts.append(_Placed("(%s)" % text.strip(), loc, scope))
        return _Unique(texts)

    def _Yielded(self, single, receiver):
        """__enter__ of the context manager a @contextmanager def's call makes
        (where its class says nothing of it): what the def yields; __aenter__
        of an @asynccontextmanager def's: a coroutine of it."""
        leaf = _Leaf(single)
        if leaf not in ("__enter__|0|", "__aenter__|0|") or not receiver.IsInstance() or receiver.IsLiteral():
            return []
        base, _, subs = _si.SplitScopeNameFromSuffixes(receiver.GetClassNameOfInstance() or "")
        if base != ("_GeneratorContextManager" if leaf == "__enter__|0|" else "_AsyncGeneratorContextManager") or \
                not subs:
            return []
        terms = _si.exprops.SplitSubscriptsIntoTerms(subs)
        if not terms:
            return []
        if leaf == "__aenter__|0|":
            return self._Coroutine(terms[0], receiver.loc, "") or []
        return self.Hint(terms[0], receiver.loc, "")

    def _LambdaResult(self, params, arg, loc, scope, values):
        """The text of what a lambda passed for a Callable[[P, ...], R] gives:
        its body, each parameter the value its type variable P is bound to
        (written where the call is); None where one is not bound so."""
        params = params.strip()
        if not (params.startswith("[") and params.endswith("]")):
            return None
        texts = []
        for p in _si.exprops.SplitSubscriptsIntoTerms(params) if params != "[]" else []:
            v = values.get(p.strip())
            texts.append(v[2] if isinstance(v, tuple) and v[0] == loc and v[1] == scope else None)
        return _LambdaBody(arg, texts)

    def _ArgBindings(self, single, params, args, loc, scope):
        """The def's own type variables bound by the arguments of a call:
        a parameter hinted T takes the argument's value, type[T] its class,
        an iterable of T what iterating it gives, a mapping's K and V its
        keys and values, a Callable[..., T] what calling it gives."""
        names = {}
        for p in params:
            if p.type_hint:
                for n in _kIdentifier.findall(p.type_hint):
                    names[n] = None
        if not names:
            return {}
        given = _BindingOrder(params, args)
        values = {}
        for p, arg in given:
            hint = (p.type_hint or "").strip()
            if not hint:
                continue
            self._Bind(hint, arg, loc, scope, values, (single.loc, single.scope_name))
        if not values:
            return {}
        # only what names the def's type variables (through the callable's details, where they answer)
        try:
            details = self.store.GetCallableDetails(single, self.ctx) if self.store is not None else None
            ordered = list(dict.fromkeys(details.GetOrderedTypeVars(single.loc) or ())) if details else None
        except Exception:  # noqa: BLE001
            ordered = None
        # the def's own type variables, and those of its class (bound by the arguments where the
        # value it is called on does not bind them: a constructor's, or a method's of a plain instance)
        known = set(ordered or ())
        if single.scope_name and single.kind in (_si.kMethodKind, _si.kUnboundMethodKind):
            cls = _si.CreateSingleResolvedForClass(single.loc, single.scope_name)
            if cls is not None:
                known.update(self._OrderedTypeVars(cls))
        return {k: v for k, v in values.items()
                if k in known or ordered is None and self._NamesTypeVar(single.loc, single.scope_name, k)}

    def _Bind(self, hint, arg, loc, scope, values, where=None):
        if hint.startswith(("'", '"')):
            hint = hint[1:-1]
        alternatives = [a.strip() for a in _si.NonNestedSplit(hint, "|")]
        if len(alternatives) > 1:
            if "None" in alternatives and arg.strip() == "None":
                return  # (None is the None the hint allows: it binds nothing)
            for a in alternatives:
                if a != "None":
                    self._Bind(a, arg, loc, scope, values, where)
            return
        if hint.isidentifier():
            # the argument's value (in parentheses, so that no string in it reads as a hint's text)
            values.setdefault(hint, (loc, scope, arg if arg.isidentifier() else "(%s)" % arg))
            return
        parts = _si.SplitTrailers(hint)
        if len(parts) < 2 or not parts[-1].strip().startswith("["):
            return
        head = "".join(parts[:-1]).strip().rsplit(".", 1)[-1]
        terms = [t.strip() for t in _si.exprops.SplitSubscriptsIntoTerms(parts[-1].strip())]
        # each term is bound to what the argument holds in the term's place
        if head == "Union" and terms:
            self._Bind(" | ".join(terms), arg, loc, scope, values, where)
        elif head == "Optional" and len(terms) == 1:
            if arg.strip() != "None":
                self._Bind(terms[0], arg, loc, scope, values, where)
        elif head in ("type", "Type") and len(terms) == 1 and terms[0].isidentifier():
            values.setdefault(terms[0], (loc, scope, "%s()" % arg))
        elif head in _kIterableHints and terms or head in ("tuple", "Tuple") and len(terms) == 2 and \
                terms[1] == "...":
            self._Bind(terms[0], "(%s).__iter__().__next__()" % arg, loc, scope, values, where)
        elif head in ("tuple", "Tuple") and terms and "..." not in terms:
            for i, t in enumerate(terms):
                self._Bind(t, "(%s)[%d]" % (arg, i), loc, scope, values, where)
        elif head in ("SupportsIter",) and len(terms) == 1:
            self._Bind(terms[0], "(%s).__iter__()" % arg, loc, scope, values, where)
        elif head in ("SupportsNext",) and len(terms) == 1:
            self._Bind(terms[0], "(%s).__next__()" % arg, loc, scope, values, where)
        elif head in _kMappingHints and len(terms) == 2:
            self._Bind(terms[0], "(%s).__iter__().__next__()" % arg, loc, scope, values, where)
            self._Bind(terms[1], "(%s).values().__iter__().__next__()" % arg, loc, scope, values, where)
        elif head == "Callable" and len(terms) == 2 and _IsLambda(arg):
            body = self._LambdaResult(terms[0], arg, loc, scope, values)
            if body is not None:
                self._Bind(terms[1], "(%s)" % body, loc, scope, values, where)
        elif head == "Callable" and len(terms) == 2:
            self._Bind(terms[1], "(%s)()" % arg, loc, scope, values, where)
        elif head in _kAwaitableHints and terms:
            # what awaiting the argument gives (a coroutine's, a future's, an awaitable's result)
            self._Bind(terms[-1], "await (%s)" % arg, loc, scope, values, where)
        elif where is not None and "".join(parts[:-1]).strip().isidentifier():
            # a generic alias of the def's module (_FutureLike[T], GenericPath[AnyStr]): what it stands
            # for, with its terms
            key = ("alias", where[0], head)
            aliased = self._AliasHint(head, terms, where[0]) if self._Enter(key) else None
            if aliased is not None:
                try:
                    self._Bind(aliased, arg, loc, scope, values, where)
                finally:
                    self._Leave(key)

    def _AliasHint(self, name, terms, loc, depth=0):
        """The hint a generic alias of the module at loc stands for (`X:
        TypeAlias = A[T] | B[T]`, `X = Union[...]`), its type variables (in
        the order they first appear) replaced by the terms; None where the
        name is no such alias there."""
        info = self.engine.GetScopeInfo(loc, "", self.ctx)
        ibytes = info.GetInfoBytes(name) if info is not None else None
        text = None
        for entry in _Entries(ibytes or b""):
            rest = SplitPrefixes(entry)[4]
            kind = _Kind(rest)
            try:
                if kind in (_si.kPlainEquivKind, _si.kExpressionEquivKind):
                    text = _EquivText(rest)
                elif kind == _si.kFromImportKind and depth < 2:
                    module, _, imported = rest[_si.kPrefixLen:].decode("utf-8", "replace").partition(" ")
                    target = self.engine.GetLocForNameInImportNamespace(module, loc, self.ctx)
                    if target is not None:
                        return self._AliasHint(imported.strip() or name, terms, target, depth + 1)
            except (ValueError, TypeError):
                text = None
            if text:
                break
        if not text or "[" not in text:
            return None
        names = [n for n in dict.fromkeys(_kIdentifier.findall(text)) if self._NamesTypeVar(loc, "", n)]
        if len(names) != len(terms):
            return None
        bound = dict(zip(names, terms))
        # (each term is written at the call's def, as the alias is: it reads the same there)
        return _kIdentifier.sub(lambda m: bound.get(m.group(1), m.group(1)), text)

    def _Made(self, cls, inst, args, loc, scope):
        """What a class's call makes: what the class's own __new__ says it
        gives (zip(a, b) a zip[tuple[A, B]]), else the instance."""
        own = self.BoundIn(cls.loc, _si.RemoveAllScopeNameSubscripts(cls.GetDefinedScopeName() or ""), "__new__")
        if not own or not any(m.IsDef() and (_DefReading(m.ibytes) or (None,))[0] for m in own):
            return [self._Constructed(cls, inst, args, loc, scope)]  # (the class's own __new__ says nothing)
        reached = {}
        news = [m for m in self.Attr(cls, "__new__", reached) if m.IsDef()]
        out = []
        chosen = self._Overloads(news, args, {}, loc, scope, skip_first=True) if len(news) > 1 else news
        for m in chosen:
            read = _DefReading(m.ibytes)
            if read is None or not read[0]:
                continue
            for through in reached.get(m) or [None]:
                out.extend(self._Returned(m, args, loc, scope, through, skip_first=True))
        out = [s for s in out if s.IsInstance() or s.IsLiteral()]
        if not out:
            return [self._Constructed(cls, inst, args, loc, scope)]
        # (a __new__ that gives the class's own instance, Self, binds its type variables by its arguments;
        # where they bind none, the overload of __init__ the call runs next may say what it makes)
        made = self._Constructed(cls, inst, args, loc, scope, chosen) if inst in out else inst
        if made == inst and inst in out and "[" not in (cls.GetDefinedScopeName() or "") and loc is not None:
            inits = [m for m in self.Attr(inst, "__init__", {}) if m.IsDef()]
            made = (self._SelfSpecialised(cls, inits, args, loc, scope) if len(inits) > 1 else None) or inst
        return _Unique([made if s == inst else s for s in out])

    def _Constructed(self, cls, inst, args, loc, scope, makers=None):
        """The instance a class's call makes; a generic class not specialised
        is specialised by what the arguments of its __init__ (or the given
        __new__ defs) bind."""
        if loc is None or "[" in (cls.GetDefinedScopeName() or "") or self.store is None:
            return inst
        inits = [m for m in self.Attr(inst, "__init__", {}) if m.IsDef()] if makers is None else makers
        if len(inits) > 1:
            made = self._SelfSpecialised(cls, inits, args, loc, scope)
            if made is not None:
                return made
        if not args:
            return inst
        try:
            details = self.store.GetClassDetails(cls, self.ctx)
            ordered = list(dict.fromkeys(details.GetOrderedTypeVars(cls.loc) or ())) if details else []
        except Exception:  # noqa: BLE001
            return inst
        if not ordered:
            return inst
        values = {}
        for init in inits:
            info = _si.UnpackDefInfoStr(init.ibytes) if init.IsDef() else None
            if info is None:
                continue
            params = list(info.arg_info_list)[1:]
            for p, arg in _BindingOrder(params, args):
                if p.type_hint:
                    self._Bind(p.type_hint.strip(), arg, loc, scope, values, (init.loc, init.scope_name))
        if not any(n in values for n in ordered):
            return inst
        terms = []
        for n in ordered:
            v = values.get(n)
            terms.append(_Placed("(%s)" % v[2] if not v[2].isidentifier() else v[2], v[0], v[1])
                         if v is not None else "Any")
        # an argument's value, not a class: read as the hint of what it gives
        made = self._Specialised(cls, "[%s]" % ", ".join(terms))
        inst = _si.CreateSingleResolvedForInstance(made.loc, made.GetDefinedScopeName())
        return inst
