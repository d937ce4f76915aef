"""The resolver's displays: a list, set or dict display bound to a name
holds what its file adds to it too (append, insert, extend, add, update, an
item stored), a container literal binds its class's type variables to its
items, and a comprehension's item reads its targets as what they iterate
(a generator expression is a generator of that item)."""

import io
import tokenize

from pysource import symbolinfo as _si
from pysource._engine.callsites import _SitesOn
from pysource._engine.entries import EntryPlace, _Placed, _Unique

__all__ = ["CDisplays"]

# what a method of a display's class adds to it: (the argument that holds an item, how it holds it)
_kAdders = {"list": (("append", 0, "%s"), ("insert", 1, "%s"), ("extend", 0, "(%s).__iter__().__next__()")),
            "set": (("add", 0, "%s"), ("update", 0, "(%s).__iter__().__next__()"))}
_kMaxAdded = 8  # items taken from what is added to a display
_kMaxDisplayText = 400  # a display's text written into a subscript at most
_kEmptyDisplays = {"list|0|": "[]", "set|0|": "{}", "dict|0|": "{}"}  # the display of each class's empty call


class CDisplays:
    """CResolver's part that reads displays and what is added to them."""

    def _WithAdded(self, single, loc, scope, name):
        """A list, set or dict display bound to the name in the scope (an
        instance's attribute, where its class's methods write self.name), with
        what the file adds to it (append, insert, extend, add, update, an item
        stored) among its items; each added item read where it is added."""
        original = single
        if single.IsLiteral():
            head, _, text = single.ibytes[_si.kPrefixLen:].partition(b": ")
            head = head.decode("utf-8", "replace")
            text = text.decode("utf-8", "replace").strip()
        else:  # list(), set() or dict() made empty
            cls = single.GetClassNameOfInstance() or ""
            if cls not in _kEmptyDisplays or not self._IsBuiltins(single.loc):
                return single
            head, text = cls.split("|", 1)[0] + "()", _kEmptyDisplays[cls]
            single = _si.SingleResolvedInfo(_si.BuildLiteralInfo(head, text), loc, scope)
        kind = head.split("(", 1)[0]
        if kind not in ("list", "set", "dict") or len(text) < 2 or text[0] not in "[{" or "for" in text or \
                not name.isidentifier():
            return single
        f = self._ScannedFile(loc)
        if f is None:
            return single
        if _si.IsInstanceScope(scope):
            owner, receiver = _si.RemoveAllScopeNameSubscripts(_si.GetClassForInstanceName(scope) or ""), \
                "self." + name
            fits = lambda where: _si.ParentScopeName(where) == owner
        else:
            receiver, fits = name, lambda where: where == scope
        added = []
        wanted = [("[]", 0, None)] if kind == "dict" else _kAdders[kind]
        for attr, pos, form in wanted:
            for entry, scope_name, on, args_text in _SitesOn(f, ("[]", "") if form is None else (".", attr), receiver):
                if len(added) >= _kMaxAdded:
                    break
                if not fits(scope_name):
                    continue
                try:
                    args = _si.SplitArguments(args_text)
                except (ValueError, TypeError):
                    continue
                if len(args) <= pos or args[pos].lstrip().startswith("*") or _si.NonNestedFind(args[pos], "=") > 0:
                    continue
                at, where, _, _ = EntryPlace(self.cache, entry, f.loc, scope_name)
                if form is None:  # (key, value)
                    added.append("(%s): (%s)" % (_Placed(args[0].strip(), at, where),
                                                 _Placed(args[1].strip(), at, where)))
                else:
                    added.append("(%s)" % _Placed(form % args[pos].strip(), at, where))
        if not added:
            return original
        inner = text[1:-1].strip().rstrip(",")
        made = text[0] + ", ".join(([inner] if inner else []) + added) + text[-1]
        return _si.SingleResolvedInfo(_si.BuildLiteralInfo(head, made), single.loc, single.scope_name or "")

    def _LiteralBindings(self, literal, owner):
        """A container literal's type variables: its items' values."""
        head, _, text = literal.ibytes[_si.kPrefixLen:].partition(b": ")
        text = text.decode("utf-8", "replace").strip()
        kind = head.decode("utf-8", "replace").split("(", 1)[0]
        if kind not in ("list", "set", "dict", "tuple", "frozenset") or len(text) < 3 or text[0] not in "[{(":
            return {}
        made = _Comprehension(text[1:-1]) if "for" in text else None
        if made is not None:  # a comprehension: its one item, its targets read as what they iterate
            items = [made]
        elif "for" in text and _HasFor(text[1:-1]):
            return {}
        else:
            items = [t for t in _si.NonNestedSplit(text[1:-1], ",") if t.strip()][:8]
        if not items or any(t.strip().startswith("*") for t in items):
            return {}
        at, in_scope = literal.loc, literal.scope_name or ""
        names = self._OrderedTypeVars(owner)
        if kind == "dict":
            pairs = [_si.NonNestedSplit(t, ":") for t in items]
            pairs = [p for p in pairs if len(p) == 2]
            if len(names) < 2 or not pairs:
                return {}
            keys, vals = [], []
            for k, v in pairs:
                keys.extend(self.Expr(k, at, in_scope))
                vals.extend(self.Expr(v, at, in_scope))
            return {names[0]: _Unique(keys), names[1]: _Unique(vals)}
        if not names:
            return {}
        found = []
        for t in items:
            found.extend(self.Expr(t, at, in_scope))
        return {names[0]: _Unique(found)}


    def _GeneratorOf(self, inner, loc, scope):
        """A generator expression's value (the text inside its parentheses):
        a typing Generator of its item, an AsyncGenerator where it iterates
        with `async for`; None where the text is no generator expression."""
        item = _Comprehension(inner)
        if item is None:
            return None
        stub = self._TypingStubLoc()
        if stub is None:
            return []
        placed = _Placed("(%s)" % item, loc, scope)
        form = "AsyncGenerator[%s, None]" if _FirstClause(inner) == "async" else "Generator[%s, None, None]"
        return self.Hint(form % placed, stub, "")


def _Tokens(text):
    """(type, text, offset) of the tokens of a one-expression text, or None
    where it does not tokenize."""
    toks = _ReadTokens(text)
    return None if toks is None else [t[:3] for t in toks]


def _ReadTokens(text, partial=False):
    """(type, text, offset, end offset) of the tokens of a text; None where
    it does not tokenize, or with `partial` those that read before it stops
    (a line being written may end inside its brackets)."""
    starts, at = [0], 0
    for row in text.split("\n"):
        at += len(row) + 1
        starts.append(at)
    out = []
    try:
        for tok in tokenize.generate_tokens(io.StringIO(text).readline):
            if tok.type in _kNoTokens or tok.type == tokenize.ERRORTOKEN and not tok.string.strip():
                continue
            out.append((tok.type, tok.string, starts[tok.start[0] - 1] + tok.start[1],
                        starts[tok.end[0] - 1] + tok.end[1]))
    except (tokenize.TokenError, SyntaxError, IndentationError, IndexError, ValueError):
        return out if partial else None
    return out


_kNoTokens = frozenset([tokenize.NL, tokenize.NEWLINE, tokenize.ENDMARKER, tokenize.COMMENT, tokenize.INDENT,
                        tokenize.DEDENT])


def _TopLevelNames(inner, names):
    """The names of `names` a text holds outside its brackets, in order; None
    where it does not tokenize."""
    toks = _Tokens(inner)
    if toks is None:
        return None
    depth, out = 0, []
    for kind, text, _ in toks:
        if kind == tokenize.OP and text in "([{":
            depth += 1
        elif kind == tokenize.OP and text in ")]}":
            depth -= 1
        elif depth == 0 and kind == tokenize.NAME and text in names:
            out.append(text)
    return out


def _HasFor(inner):
    """Whether a display's inside holds a comprehension's `for` outside its brackets."""
    found = _TopLevelNames(inner, ("for",))
    return found is None or bool(found)


def _FirstClause(inner):
    """The keyword a comprehension's first clause begins with ("for" or
    "async"), or None."""
    found = _TopLevelNames(inner, ("for", "async"))
    return found[0] if found else None


def _Comprehension(inner):
    """A comprehension's item (`k: v` of a dict's) with each of its for
    targets replaced by what iterating gives it (the later clauses read the
    earlier targets the same way); None where the text is no comprehension
    or does not read so."""
    toks = _Tokens(inner)
    if not toks:
        return None
    depth, cuts = 0, []   # (offset, keyword) of the clauses' keywords outside brackets
    for kind, text, at in toks:
        if kind == tokenize.OP and text in "([{":
            depth += 1
        elif kind == tokenize.OP and text in ")]}":
            depth -= 1
        elif depth == 0 and kind == tokenize.NAME and text in ("for", "in", "if", "async", "lambda"):
            cuts.append((at, text))
    if not cuts or cuts[0][1] not in ("for", "async") or any(k == "lambda" for _, k in cuts):
        return None
    item = inner[:cuts[0][0]].strip()
    values = {}
    # (a clause ends where the next begins; an `in` after a condition's start is the condition's own)
    starts = [k for k, (_, word) in enumerate(cuts) if word in ("for", "async", "if")]
    for n, k in enumerate(starts):
        at, word = cuts[k]
        if word != "for":
            continue
        stop = cuts[starts[n + 1]][0] if n + 1 < len(starts) else len(inner)
        if k + 1 >= len(cuts) or cuts[k + 1][1] != "in" or cuts[k + 1][0] >= stop:
            return None
        target = inner[at + 3:cuts[k + 1][0]].strip()
        source = _Replaced(inner[cuts[k + 1][0] + 2:stop].strip(), values)
        if source is None or not target or not source:
            return None
        form = "(await (%s).__aiter__().__anext__())" if k and cuts[k - 1][1] == "async" else \
            "(%s).__iter__().__next__()"
        _TargetValues(target, form % source, values)
    if not item or item.startswith("*"):
        return None
    return _Replaced(item, values)


def _TargetValues(target, value, values):
    """Each name of a for target as the text of what it is given from `value`."""
    target = target.strip()
    if target.isidentifier():
        values[target] = value
        return
    if target[:1] in "([" and target[-1:] in ")]":
        target = target[1:-1]
    parts = [t for t in _si.NonNestedSplit(target, ",") if t.strip()]
    if len(parts) < 2 and not target.rstrip().endswith(","):
        if len(parts) == 1 and parts[0].strip() != target.strip():
            _TargetValues(parts[0], value, values)
        return
    for k, part in enumerate(parts):
        if part.strip().startswith("*"):
            return  # (what follows a starred target is not placed by position)
        _TargetValues(part, "(%s)[%d]" % (value, k), values)


def _Replaced(text, values):
    """The text with each name of `values` read as its value's text (not an
    attribute's name, nor a keyword argument's); None where it does not
    tokenize."""
    if not values:
        return text
    toks = _Tokens(text)
    if toks is None:
        return None
    out, last = [], 0
    for n, (kind, word, at) in enumerate(toks):
        if kind != tokenize.NAME or word not in values:
            continue
        if n and toks[n - 1][1] == ".":
            continue
        if n + 1 < len(toks) and toks[n + 1][1] == "=" and n and toks[n - 1][1] in "(,":
            continue
        out.append(text[last:at])
        out.append("(%s)" % values[word])
        last = at + len(word)
    out.append(text[last:])
    return "".join(out)
