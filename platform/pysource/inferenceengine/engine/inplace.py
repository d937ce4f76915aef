"""What a name holds where it is bound inside the line being written: a
comprehension's target, a name a walrus assigns in a comprehension, a
lambda's parameter. A completion inside `[w.strip() for w in words]` asks
for `w` where no scope binds it (the walker keeps a comprehension's names
to the comprehension): ExprInLine reads the logical line around the place
and gives the expression with each such name as the text of what it holds
(a comprehension target what iterating gives it; a lambda parameter the
form `<lambda i of CALL>`, CALL the call the lambda is passed to with the
lambda's argument written `lambda`), which the resolver reads (CInPlace:
the parameter's hint in the callee's Callable, with the type variables the
call's other arguments bind)."""

import re
import tokenize

from pysource import symbolinfo as _si
from pysource._engine.arguments import _Fits, _MatchArgs
from pysource._engine.displays import _ReadTokens, _Replaced, _TargetValues
from pysource._engine.entries import _Unique
from pysource._engine.hints import _Subst

__all__ = ["CInPlace", "ExprAtPlace", "ExprInLine"]

kMaxLineText = 100000  # a longer line is not read for the names it binds
_kLambdaForm = re.compile(r"<lambda (\d+) of (.*)>\Z", re.S)
_kOpening, _kClosing = "([{", ")]}"


def _Levels(toks, at):
    """The bracket levels around the offset, outermost first: (index of the
    opening token or -1 for the line, index after the last token inside)."""
    stack = [-1]
    for k, tok in enumerate(toks):
        if tok[2] >= at:
            break
        if tok[0] == tokenize.OP and tok[1] in _kOpening:
            stack.append(k)
        elif tok[0] == tokenize.OP and tok[1] in _kClosing and len(stack) > 1:
            stack.pop()
    return [(opening, _GroupEnd(toks, opening + 1, len(toks))) for opening in stack]


def _GroupEnd(toks, first, end, comma=False):
    """The index of the token in toks[first:end] that closes the brackets
    they stand in (or, with `comma`, a comma outside their own), else end."""
    depth = 0
    for k in range(first, end):
        tok = toks[k]
        if tok[0] == tokenize.OP and tok[1] in _kOpening:
            depth += 1
        elif tok[0] == tokenize.OP and tok[1] in _kClosing:
            if depth == 0:
                return k
            depth -= 1
        elif comma and depth == 0 and tok[0] == tokenize.OP and tok[1] == ",":
            return k
    return end


def _TopLevel(toks, first, end):
    """Indices of the tokens in toks[first:end] outside brackets."""
    out, depth = [], 0
    for k in range(first, end):
        tok = toks[k]
        if tok[0] == tokenize.OP and tok[1] in _kOpening:
            if depth == 0:
                out.append(k)
            depth += 1
        elif tok[0] == tokenize.OP and tok[1] in _kClosing:
            depth -= 1
        elif depth == 0:
            out.append(k)
    return out


class _Reading:
    """One line read for the names bound around an offset."""

    def __init__(self, text, at):
        self.text = text
        self.at = at
        self.toks = _ReadTokens(text, partial=True)
        self.values = {}   # name -> its value's text, or None: bound to what nothing says

    def Span(self, first, end):
        """The text of toks[first:end]."""
        if first >= end:
            return ""
        return self.text[self.toks[first][2]:self.toks[end - 1][3]]

    def Read(self):
        for opening, end in _Levels(self.toks, self.at):
            top = _TopLevel(self.toks, opening + 1, end)
            words = [self.toks[k][1] if self.toks[k][0] == tokenize.NAME else None for k in top]
            if "for" in words:
                self.Comprehension(opening, end, top, words)
            else:
                self.Lambda(opening, end, top)
        return self.values

    def Bind(self, name, text):
        self.values[name] = None if text is None else _Replaced(text, self.Known())

    def Known(self):
        return {n: v for n, v in self.values.items() if v is not None}

    def Comprehension(self, opening, end, top, words):
        """The targets of the comprehension at this level that the offset
        sees (all of them from its item, those before a clause from the
        clause's iterable), and the names its walruses assign."""
        toks, at = self.toks, self.at
        starts = [i for i, w in enumerate(words) if w in ("for", "async", "if")]
        clauses = []  # (token index of `for`, of its `in`, the index after its iterable, async)
        for n, i in enumerate(starts):
            if words[i] != "for":
                continue
            stop = top[starts[n + 1]] if n + 1 < len(starts) else end
            ins = [top[j] for j in range(i + 1, len(top)) if top[j] < stop and words[j] == "in"]
            if not ins:
                return
            clauses.append((top[i], ins[0], stop, i > 0 and words[i - 1] == "async"))
        if not clauses:
            return
        # an offset in the item sees every clause's targets, one in a clause's iterable those of the clauses
        # before it, one in its target or a condition after it those up to it
        seen = len(clauses)
        for k, (f, i, stop, _) in enumerate(clauses):
            if toks[f][2] < at:
                inside = toks[i][3] <= at and (stop >= end or at <= toks[stop - 1][3])
                seen = k if inside else k + 1
        for f, i, stop, is_async in clauses[:seen]:
            source = self.Span(i + 1, stop)
            known = self.Known()
            source = _Replaced(source, known) if known else source
            if source is None:
                return
            form = "(await (%s).__aiter__().__anext__())" if is_async else "(%s).__iter__().__next__()"
            found = {}
            _TargetValues(self.Span(f + 1, i), form % source, found)
            for name in _TargetNames(toks, f + 1, i):
                self.values[name] = found.get(name)
        self.Walruses(opening + 1, end)

    def Walruses(self, first, end):
        """The names `name := value` assigns inside toks[first:end]: the
        value's text, to the end of the brackets it stands in."""
        toks = self.toks
        for k in range(first + 1, end):
            if toks[k][1] != ":=" or toks[k - 1][0] != tokenize.NAME:
                continue
            self.Bind(toks[k - 1][1], self.Span(k + 1, _GroupEnd(toks, k + 1, end, comma=True)) or None)

    def Lambda(self, opening, end, top):
        """The parameters of the lambda at this level whose body holds the
        offset: of a lambda passed to a call, each as its form over the call."""
        toks, at = self.toks, self.at
        cuts, parameters = [opening + 1], False  # (a lambda's parameters are no arguments of the call)
        for k in top:
            if toks[k][1] == "lambda":
                parameters = True
            elif toks[k][1] == ":" and parameters:
                parameters = False
            elif toks[k][1] == "," and not parameters:
                cuts.append(k + 1)
        cuts.append(end)
        for a, b in zip(cuts, cuts[1:]):
            if not (a < b and toks[a][2] <= at <= toks[b - 1][3]):
                continue
            first = a + 2 if b - a > 2 and toks[a][0] == tokenize.NAME and toks[a + 1][1] == "=" else a
            if first >= b or toks[first][1] != "lambda":
                return
            colon = next((k for k in _TopLevel(toks, first + 1, b) if toks[k][1] == ":"), None)
            if colon is None or toks[colon][2] >= at:
                return
            names = _TargetNames(toks, first + 1, colon, parameters=True)
            call = self.Call(opening, end, first, b) if opening >= 0 and toks[opening][1] == "(" else None
            for index, name in enumerate(names):
                self.values[name] = None if call is None else "(<lambda %d of %s>)" % (index, call)
            self.Inner(first, colon, b)
            return

    def Inner(self, first, colon, end):
        """A lambda inside the body binds its own parameters: nothing says what they hold."""
        toks, at = self.toks, self.at
        for k in range(colon + 1, end):
            if toks[k][1] == "lambda" and toks[k][2] < at:
                inner = next((j for j in _TopLevel(toks, k + 1, end) if toks[j][1] == ":"), None)
                if inner is not None and toks[inner][2] < at:
                    for name in _TargetNames(toks, k + 1, inner, parameters=True):
                        self.values[name] = None

    def Call(self, opening, end, first, stop):
        """The call the lambda at toks[first:stop] is an argument of, its text
        with that argument written `lambda` (the names bound around it read
        as their values), or None where the bracket is no call's."""
        toks = self.toks
        start = _CalleeStart(toks, opening)
        if start is None:
            return None
        if stop > first and toks[stop - 1][1] == ",":
            stop -= 1  # (the comma after the argument goes with what follows it)
        head = self.Span(start, opening)
        before = self.Span(opening + 1, first)
        after = self.Span(stop, end)
        known = self.Known()
        text = "%s(%s%s%s)" % (head, before, "lambda", after)
        replaced = _Replaced(text, known) if known else text
        return replaced if replaced is not None else None


def _CalleeStart(toks, opening):
    """The index of the first token of the callee before the opening
    parenthesis (names, dots and bracketed trailers), or None."""
    k = opening - 1
    if k < 0:
        return None
    start = None
    while k >= 0:
        tok = toks[k]
        if tok[0] == tokenize.NAME and tok[1] not in ("lambda", "for", "in", "if", "else", "and", "or", "not",
                                                      "await", "return", "yield", "is"):
            start = k
            k -= 1
            if k >= 0 and toks[k][1] == ".":
                k -= 1
                continue
            break
        if tok[0] == tokenize.OP and tok[1] in ")]":
            depth = 0
            while k >= 0:
                depth += toks[k][1] in (")", "]")
                depth -= toks[k][1] in ("(", "[")
                if depth == 0:
                    break
                k -= 1
            k -= 1
            start = k + 1
            continue
        break
    return start


def _TargetNames(toks, first, end, parameters=False):
    """The names a for target binds (at any depth, no attribute's), or a
    lambda's parameter list (no default's), in order."""
    out, depth, default = [], 0, False
    for k in range(first, end):
        tok = toks[k]
        if tok[0] == tokenize.OP and tok[1] in _kOpening:
            depth += 1
        elif tok[0] == tokenize.OP and tok[1] in _kClosing:
            depth -= 1
        elif not parameters:
            if tok[0] == tokenize.NAME and not (k > first and toks[k - 1][1] == "."):
                out.append(tok[1])
        elif depth == 0 and tok[1] in ("=", ","):
            default = tok[1] == "="
        elif depth == 0 and tok[0] == tokenize.NAME and not default:
            out.append(tok[1])
    return out


def ExprInLine(expr, line, at):
    """The expression (its text starting at offset `at` of the logical
    line) with each name bound inside the line around it, a comprehension's
    target, a walrus's target there or a lambda's parameter, written as the
    text of what it holds there; None where the line binds none of its
    names."""
    if not isinstance(expr, str) or not isinstance(line, str) or not isinstance(at, int) or \
            not 0 <= at <= len(line) or len(line) > kMaxLineText or not expr.strip():
        return None
    values = _Reading(line, at).Read()
    if not values:
        return None
    head = _si.SplitTrailers(expr.strip())[0].strip()
    if head not in values:
        return None
    if values[head] is None:
        return "(<lambda 0 of >)"  # (bound to what nothing in the line says: it resolves to nothing)
    known = {n: v for n, v in values.items() if v is not None}
    return _Replaced(expr, {head: known[head]})


_kBinders = frozenset(["for", "lambda", ":="])  # the tokens of a line that can bind a name in it


def ExprAtPlace(tokens, positions, start, end, following):
    """ExprInLine of the expression tokens[start:end] of a place's logical
    line: its tokens before the place with their (row, UTF-8 column)
    positions, and its tokens from the place on (CPlace's tokens, positions
    and following); None at once for a line with nothing that binds."""
    if not isinstance(tokens, (list, tuple)) or not isinstance(positions, (list, tuple)) or \
            not isinstance(following, (list, tuple)) or not 0 <= start < end <= len(tokens) or \
            len(positions) != len(tokens) or not all(isinstance(t, str) for t in tokens) or \
            not all(isinstance(t, str) for t in following) or \
            not (_kBinders.intersection(tokens) or _kBinders.intersection(following)):
        return None
    out, offsets, prev, size = [], [], None, 0  # (a blank wherever the source had white space)
    for tok, at in zip(tokens, positions):
        if not (isinstance(at, tuple) and len(at) == 2 and all(isinstance(n, int) for n in at)):
            return None
        if prev is not None and (at[0] != prev[0] or at[1] > prev[1]):
            out.append(" ")
            size += 1
        offsets.append(size)
        out.append(tok)
        size += len(tok)
        prev = (at[0], at[1] + len(tok.encode("utf-8")))
    before = "".join(out)
    expr = before[offsets[start]:offsets[end - 1] + len(tokens[end - 1])]
    return ExprInLine(expr, before + " " + " ".join(following), offsets[start])


class CInPlace:
    """CResolver's part that reads a lambda parameter's form: what the
    callee's Callable hint for the lambda's argument says of the parameter."""

    def _LambdaParameter(self, text, loc, scope):
        m = _kLambdaForm.match(text)
        if m is None:
            return []
        index, call = int(m.group(1)), m.group(2).strip()
        parts = _si.SplitTrailers(call) if call else []
        if len(parts) < 2 or not parts[-1].startswith("(") or not parts[-1].endswith(")"):
            return []
        try:
            args = [a.strip() for a in _si.SplitArguments(parts[-1])]
        except (ValueError, TypeError):
            return []
        out = []
        for single, skip, reached in self._Callees("".join(parts[:-1]), loc, scope):
            out.extend(self._ParameterOf(single, skip, reached, args, index, loc, scope))
        return self._Bounded(_Unique(out))

    def _Callees(self, callee, loc, scope):
        """(def, whether its first parameter is passed by the call, what it
        was reached through) of each def a call of the callee runs: its defs,
        a class's __init__ and __new__."""
        out = []
        for s in self.Expr(callee, loc, scope):
            if s.IsDef():
                out.append((s, None, None))
            elif s.IsClass():
                inst = _si.CreateSingleResolvedForInstance(s.loc, s.GetDefinedScopeName())
                for on, method in ((inst, "__init__"), (s, "__new__")):
                    reached = {}
                    for m in self.Attr(on, method, reached) if on is not None else ():
                        if m.IsDef():
                            out.append((m, True, (reached.get(m) or [None])[0]))
        return out

    def _ParameterOf(self, single, skip, reached, args, index, loc, scope):
        info = _si.UnpackDefInfoStr(single.ibytes)
        if info is None:
            return []
        skip_first = skip if skip is not None else self._SkipsFirst(single, info, reached)
        if not _Fits(info, args, skip_first):
            return []
        params = list(info.arg_info_list)
        if skip_first and params and params[0].prefix is None:
            params = params[1:]
        given = _MatchArgs(params, args)
        taker = next((p for p, a in given if a == "lambda"), None)
        callable_terms = _CallableParameters(taker.type_hint if taker is not None else None)
        if callable_terms is None or index >= len(callable_terms):
            return []
        values = {}
        if reached is not None:
            receiver = reached[0]
            inst = receiver if not receiver.IsClass() else \
                _si.CreateSingleResolvedForInstance(receiver.loc, receiver.GetDefinedScopeName())
            if inst is not None:
                values["Self"] = [inst]
        # (what the lambda's own argument would bind, its call's result, is no value)
        values.update((k, v) for k, v in self._ArgBindings(single, params, args, loc, scope).items()
                      if not (isinstance(v, tuple) and "lambda" in v[2]))
        make = (lambda: self._ClassBindings(reached[0], reached[1])) if reached is not None else None
        before = self.subst
        self.subst = _Subst(before, values, make)
        try:
            return [s for s in self.Hint(callable_terms[index], single.loc, single.scope_name)
                    if not self._IsTypeVar(s)]
        finally:
            self.subst = before


def _CallableParameters(hint):
    """The parameter hints of a Callable[[A, B], R] hint (of its first such
    alternative), or None."""
    if not hint:
        return None
    hint = hint.strip()
    if hint[:1] in "'\"":
        hint = hint[1:-1]
    for alternative in _si.NonNestedSplit(hint, "|"):
        parts = _si.SplitTrailers(alternative.strip())
        if len(parts) < 2 or not parts[-1].strip().startswith("["):
            continue
        head = "".join(parts[:-1]).strip().rsplit(".", 1)[-1]
        terms = [t.strip() for t in _si.exprops.SplitSubscriptsIntoTerms(parts[-1].strip())]
        if head == "Optional" and len(terms) == 1:
            return _CallableParameters(terms[0])
        if head == "Callable" and len(terms) == 2 and terms[0].startswith("[") and terms[0].endswith("]"):
            inner = terms[0][1:-1].strip()
            return [t.strip() for t in _si.NonNestedSplit(inner, ",") if t.strip()] if inner else []
    return None
