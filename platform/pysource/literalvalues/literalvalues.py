# The Python part of pysource.literalvalues, run when the module is imported
# in a namespace of its own: the bodies behind the classes' tables. What
# __all__ names becomes a module attribute; the rest stays private.
#
# A value is found only from what the analysed text states: an expression is
# parsed and read as a literal (never evaluated), a name through the info
# bytes of its scope. Everything is bounded: the text's length, the number
# of names followed, the number of alternatives and the size of each value.

import ast

from pysource import literalvalues as _lv, symbolinfo as _si

__all__ = ["CreateValueFinder", "kMaxTextLen", "kMaxNameDepth", "kMaxAlternatives", "kMaxValueLen", "kMaxNesting"]

kMaxTextLen = 100000        # characters of one expression
kMaxNameDepth = 8           # names followed from one expression
kMaxAlternatives = 32       # possible values of one expression
kMaxValueLen = 100000       # elements or characters of one value
kMaxNesting = 100           # brackets inside one expression

_kAugmentedOps = frozenset(["+"])


class _NotStatic(Exception):
    pass


def CreateValueFinder(engine):
    """A value finder working for `engine`."""
    return _lv.CValueFinderImpl(engine)


def _Field(text):
    value = _si.ObjectForStringLiteral(text)
    if not isinstance(value, str):
        raise _NotStatic()
    return value


def _ReadEntry(entry):
    """('set', expression text) or ('aug', op, text) or None for an entry that
    binds no value."""
    if not entry.startswith(b":"):
        return ("set", entry.decode("utf-8", "replace"))
    kind, rest = entry[1], entry[2:]
    if kind == _si.kPlainEquivKind:
        text = _Field(rest.decode("utf-8", "replace"))
        return _ReadEntry(text.encode("utf-8")) if text.startswith(":") else ("set", text)
    if kind == _si.kTypedLiteralKind:
        text = rest.decode("utf-8", "replace")
        _, sep, literal = text.partition(": ")
        return ("set", literal) if sep else None
    if kind == _si.kExpressionEquivKind:
        fields = _AugmentedFields(entry)
        if fields is not None:
            return ("aug", fields[0], fields[1])
        return ("set", rest.decode("utf-8", "replace"))
    return None


def _AugmentedFields(entry):
    """(op, value text) when the expression info is an augmented assignment
    (two fields), else None."""
    try:
        fields = _si.packedops.UnpackFields(entry)
    except (ValueError, TypeError, SyntaxError):
        return None
    if len(fields) == 2 and all(isinstance(f, str) for f in fields):
        return tuple(fields)
    return None


def _Checked(value):
    if isinstance(value, (str, bytes, list, tuple, set, dict)) and len(value) > kMaxValueLen:
        raise _NotStatic()
    return value


def _Product(groups, make):
    combos = [[]]
    for group in groups:
        combos = [c + [v] for c in combos for v in group]
        if len(combos) > kMaxAlternatives:
            raise _NotStatic()
    return [_Checked(make(c)) for c in combos]


def _Hashable(v):
    try:
        hash(v)
    except TypeError:
        raise _NotStatic()
    return v


class _Reader:
    """Reads one expression tree as a literal; names through `lookup`."""

    def __init__(self, lookup):
        self.lookup = lookup

    def values(self, node, depth=0):
        if depth > kMaxNesting:
            raise _NotStatic()
        d = depth + 1
        if isinstance(node, ast.Constant):
            return [node.value]
        if isinstance(node, (ast.Tuple, ast.List, ast.Set)):
            if any(isinstance(e, ast.Starred) for e in node.elts):
                raise _NotStatic()
            groups = [self.values(e, d) for e in node.elts]
            make = {ast.Tuple: tuple, ast.List: list}.get(type(node))
            if make is None:
                return _Product(groups, lambda c: {_Hashable(v) for v in c})
            return _Product(groups, make)
        if isinstance(node, ast.Dict):
            if any(k is None for k in node.keys):
                raise _NotStatic()
            groups = [self.values(k, d) for k in node.keys] + [self.values(v, d) for v in node.values]
            n = len(node.keys)
            return _Product(groups, lambda c: {_Hashable(k): v for k, v in zip(c[:n], c[n:])})
        if isinstance(node, ast.UnaryOp) and isinstance(node.op, (ast.USub, ast.UAdd)):
            out = []
            for v in self.values(node.operand, d):
                if isinstance(v, bool) or not isinstance(v, (int, float, complex)):
                    raise _NotStatic()
                out.append(-v if isinstance(node.op, ast.USub) else +v)
            return out
        if isinstance(node, ast.BinOp) and isinstance(node.op, ast.Add):
            return _Product([self.values(node.left, d), self.values(node.right, d)], lambda c: _Add(c[0], c[1]))
        if isinstance(node, ast.Name):
            return self.lookup(node.id)
        raise _NotStatic()


def _Add(a, b):
    if type(a) is not type(b) and not (_IsNumber(a) and _IsNumber(b)):
        raise _NotStatic()
    if isinstance(a, (set, dict, bool)) or a is None:
        raise _NotStatic()
    if isinstance(a, (str, bytes, list, tuple)) and len(a) + len(b) > kMaxValueLen:
        raise _NotStatic()
    return a + b


def _IsNumber(v):
    return isinstance(v, (int, float, complex)) and not isinstance(v, bool)


def _ParseExpression(text):
    if not isinstance(text, str):
        raise TypeError("expression text must be str, not %s" % type(text).__name__)
    if len(text) > kMaxTextLen:
        raise _NotStatic()
    try:
        return ast.parse(text.strip(), mode="eval").body
    except (SyntaxError, ValueError):
        raise _NotStatic()


class _Search:
    """One search from one expression: follows names, a bounded number deep,
    and never the same (scope, name) twice on one path."""

    def __init__(self, finder, ctx):
        self.engine = finder._fEngine
        self.ctx = ctx
        self.path = []

    def text_values(self, text, loc, scope_name):
        tree = _ParseExpression(text)
        return _Reader(lambda name: self.name_values(loc, scope_name, name)).values(tree)

    def name_values(self, loc, scope_name, name):
        key = (loc, scope_name, name)
        if key in self.path or len(self.path) >= kMaxNameDepth or self.engine is None:
            raise _NotStatic()
        info = self.engine.GetScopeInfo(loc, scope_name, self.ctx)
        ibytes = info.GetInfoBytes(name) if info is not None else None
        if ibytes is None:
            raise _NotStatic()
        self.path.append(key)
        try:
            return self.entries_values(ibytes, loc, scope_name)
        finally:
            self.path.pop()

    def entries_values(self, ibytes, loc, scope_name):
        """An unconditional binding replaces what the name held, a conditional
        one adds an alternative, an augmented one changes every alternative."""
        current = None  # None: nothing bound yet
        for raw in _si.SplitInfoBytesEntries(ibytes):
            entry, prefixes = _si.SplitEntryPrefixes(raw)
            conditional = any(kind == _si.kConditionalKind for kind, _ in prefixes)
            read = None if entry is None else _ReadEntry(entry)
            if read is None:
                continue
            if read[0] == "set":
                values = self.text_values(read[1], loc, scope_name)
                current = current + values if conditional and current is not None else values
            else:
                if current is None or read[1] not in _kAugmentedOps:
                    raise _NotStatic()
                added = self.text_values(read[2], loc, scope_name)
                current = _Product([current, added], lambda c: _Add(c[0], c[1]))
            if len(current) > kMaxAlternatives:
                raise _NotStatic()
        if current is None:
            raise _NotStatic()
        return current


def _Unique(values):
    out = []
    for v in values:
        if not any(type(v) is type(o) and v == o for o in out):
            out.append(v)
    return tuple(out)


def _FindValues(finder, fully_scoped, ctx):
    name = fully_scoped.name
    if not isinstance(name, str):
        return ()
    try:
        return _Unique(_Search(finder, ctx).text_values(name, fully_scoped.loc, fully_scoped.scope_name))
    except _NotStatic:
        return ()


def _FindValuesFromText(finder, text, scope, ctx):
    if isinstance(text, bytes):
        text = text.decode("utf-8")
    try:
        return _Unique(_Search(finder, ctx).text_values(text, scope.loc, scope.name))
    except _NotStatic:
        return ()


def _FindValuesFromNode(finder, node, scope, ctx):
    from pysource import nodelore
    # String literals, one or implicitly concatenated, are their own value,
    # escapes and all (the text converter writes a literal it cannot carry
    # as '', and only the first of concatenated ones).
    parts = [node] if isinstance(node, nodelore.CStringLiteral) else (
        list(node.fChildren) if isinstance(node, nodelore.CAtom) and isinstance(node.fChildren, list) else [])
    if parts and all(isinstance(p, nodelore.CStringLiteral) and isinstance(p.fText, str) for p in parts):
        try:
            values = [_si.ObjectForStringLiteral(p.fText) for p in parts]
            return (values[0][:0].join(values),) if len({type(v) for v in values}) == 1 else ()
        except ValueError:
            return ()
    text = nodelore.CNodeToTextConverter(True, True, True).TextForNode(node, literal_only=True)
    if text is None:
        return ()
    return _FindValuesFromText(finder, text, scope, ctx)


def _AddResolvedsForLiteralSingle(support, resolved, single, ctx):
    """A typed literal is an instance of its builtin class: what the engine
    resolves the class's instance name to in the builtins, else the single
    itself."""
    engine = support._fEngine
    ibytes = single.ibytes
    type_name = ibytes[_si.kPrefixLen:].split(b": ", 1)[0].decode("utf-8", "replace")
    loc_cache = getattr(engine, "_fLocCache", None) if engine is not None else None
    if loc_cache is not None and type_name:
        found = engine.Resolve(_si.FullyScopedName(loc_cache.GetBuiltinLoc(), _si.kModuleScopeName, type_name), ctx)
        if found:
            resolved.update(found)
            return
    resolved.add(single)
