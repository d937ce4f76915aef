"""What the scanner reads off a logical line's tokens as texts, whatever
scope the line stands in: a compound statement's header (its colon, a
condition), a decorator, a class's or a def's header parts, and the values
the walker leaves out of its records (a `for` target over what it
iterates, a `with` target, a conditional expression assigned)."""

from pysource import symbolinfo as _si

__all__ = []


def _Text(toks, positions, start, end):
    """The text of toks[start:end], a blank wherever the source had white
    space between two tokens."""
    out = []
    prev = None
    for i in range(start, end):
        tok = toks[i]
        row, col = positions[i]
        if prev is not None and (row != prev[0] or col > prev[1]):
            out.append(" ")
        out.append(tok)
        prev = (row, col + len(tok.encode("utf-8")))
    return "".join(out)


def _Close(toks, i):
    """The index of the bracket that closes the one at toks[i], or
    len(toks) when the line ends first (a header being typed)."""
    depth = 0
    for j in range(i, len(toks)):
        t = toks[j]
        if t in ("(", "[", "{"):
            depth += 1
        elif t in (")", "]", "}"):
            depth -= 1
            if depth == 0:
                return j
    return len(toks)


def _HeaderColon(toks, start):
    """The index of the ':' that ends a compound statement's header (outside
    brackets and lambdas), or -1."""
    depth = lambdas = 0
    for j in range(start, len(toks)):
        t = toks[j]
        if t in ("(", "[", "{"):
            depth += 1
        elif t in (")", "]", "}"):
            depth -= 1
        elif depth == 0 and t == "lambda":
            lambdas += 1
        elif depth == 0 and t == ":":
            if lambdas:
                lambdas -= 1
            else:
                return j
    return -1


def _ClassParts(toks, positions):
    """(name, bases text or None, type parameters text or None)."""
    name = toks[1]
    i = 2
    params = bases = None
    if i < len(toks) and toks[i] == "[":
        e = _Close(toks, i)
        if e == len(toks):  # an open type-parameter list: nothing after it is the header's
            return name, None, None
        params = _Text(toks, positions, i, e + 1)
        i = e + 1
    if i < len(toks) and toks[i] == "(":
        e = _Close(toks, i)
        bases = _Text(toks, positions, i + 1, e)
    return name, bases, params


def _DefParts(toks, positions, start):
    """(name, args text, return hint or None, type parameters or None) of a
    def whose 'def' stands at start."""
    name = toks[start + 1]
    i = start + 2
    params = None
    if i < len(toks) and toks[i] == "[":
        e = _Close(toks, i)
        if e == len(toks):  # an open type-parameter list: nothing after it is the header's
            return name, "", None, None
        params = _Text(toks, positions, i, e + 1)
        i = e + 1
    args = ""
    if i < len(toks) and toks[i] == "(":
        e = _Close(toks, i)
        args = _Text(toks, positions, i + 1, e)
        i = e + 1
    ret = None
    if i < len(toks) and toks[i] == "->":
        colon = _HeaderColon(toks, i)
        ret = _Text(toks, positions, i + 1, colon if colon >= 0 else len(toks))
    return name, args, ret, params


def _FirstArg(args_text):
    if not args_text.strip():
        return None
    first = _si.NonNestedSplit(args_text, ",")[0].strip()
    if first.startswith("*") or first == "/":
        return None
    name = first.split(":", 1)[0].split("=", 1)[0].strip()
    return name if name.isidentifier() else None


def _HeaderTexts(toks, positions, kind, first, start):
    """What a line's tokens say as texts, whatever scope it is in: a
    condition's text (if, elif, while; None for else or none there), a
    decorator's, a match statement's subject, a class's (name, bases, type
    parameters) or a def's (name, arguments, return hint, type parameters,
    first argument); () for any other line."""
    if first in ("if", "elif", "else", "while"):
        colon = _HeaderColon(toks, 1)
        return (_Text(toks, positions, 1, colon) if colon > 1 and first != "else" else None,)
    if first == "@":
        end = next((j for j in range(1, len(toks)) if toks[j][:1] == "#"), len(toks))  # (a comment after it)
        return (_Text(toks, positions, 1, end),)
    if kind == "match":  # (its subject, which the captures of its cases are read over)
        colon = _HeaderColon(toks, 1)
        return (_Text(toks, positions, 1, colon if colon > 1 else len(toks)),)
    if (kind == "classdef" or kind == "funcdef") and len(toks) > start + 1 and toks[start + 1].isidentifier():
        if kind == "classdef":
            return _ClassParts(toks, positions)
        parts = _DefParts(toks, positions, start)
        return parts + (_FirstArg(parts[1]),)
    return ()


def _HeaderBody(line, start):
    """The simple statements after a class or def header's ':' on its own
    row (`class K: z = 1`) as a logical line of their own, or None."""
    toks = line.fToks
    colon = _HeaderColon(toks, start + 2)
    if colon < 0 or colon == len(toks) - 1:
        return None
    from pysource import logicalline
    body = toks[colon + 1:]
    return logicalline.CLogicalLine(body, line.fTokTypes[colon + 1:], line.fPositions[colon + 1:], line.fFirstLine,
                                    line.fLineCount, logicalline.KindForTokens(body))


def _TopLevel(toks, start, end, word):
    """The indices of `word` in toks[start:end] outside brackets."""
    out, depth = [], 0
    for j in range(start, end):
        t = toks[j]
        if t in ("(", "[", "{"):
            depth += 1
        elif t in (")", "]", "}"):
            depth -= 1
        elif depth == 0 and t == word:
            out.append(j)
    return out


def _TargetNames(toks, start, end):
    """The names of a target list of plain names (`a`, `a, b`, `(a, b)`), or None."""
    if end - start >= 2 and toks[start] == "(" and toks[end - 1] == ")" and _Close(toks, start) == end - 1:
        start, end = start + 1, end - 1
    names = [toks[j] for j in range(start, end) if toks[j] != ","]
    if not names or not all(n.isidentifier() and n not in ("in", "as", "not") for n in names) or \
            end - start != 2 * len(names) - 1 + (1 if toks[end - 1] == "," else 0):
        return None
    return names, len(names) > 1 or toks[end - 1] == ","


def _Generator(toks, at):
    """Whether toks[at:] is a generator expression (a `for` inside the
    parentheses that hold the rest)."""
    return toks[at] == "(" and _Close(toks, at) == len(toks) - 1 and bool(_TopLevel(toks, at + 1, len(toks) - 1,
                                                                                     "for"))


def _WalrusValues(toks, positions, values):
    """The names a walrus in a comprehension assigns (the enclosing scope's
    names): its value with the comprehension's targets read as what they
    iterate."""
    from pysource._engine.displays import _Comprehension
    opened = []  # indices of the brackets open at each token
    for k, tok in enumerate(toks):
        if tok in ("(", "[", "{"):
            opened.append(k)
        elif tok in (")", "]", "}"):
            if opened:
                opened.pop()
        elif tok == ":=" and k and toks[k - 1].isidentifier() and opened:
            for depth in range(len(opened) - 1, -1, -1):
                start = opened[depth]
                close = _Close(toks, start)
                fors = _TopLevel(toks, start + 1, close, "for")
                if not fors:
                    continue
                # the value: to the end of the brackets the walrus stands in, or to the comprehension's clause
                end = _Close(toks, opened[-1]) if depth < len(opened) - 1 else \
                    min([j for j in fors + _TopLevel(toks, k, close, "if") + _TopLevel(toks, k, close, ",")
                         if j > k] or [close])
                value = _Text(toks, positions, k + 1, end)
                clauses = _Text(toks, positions, fors[0], close)
                read = _Comprehension("(%s) %s" % (value, clauses)) if value else None
                if read is not None:
                    values[toks[k - 1]] = read
                break


def _ValueRecords(kind, toks, positions, records):
    """The walker's records with the values it leaves out: a `for` target
    over a literal, an `async for` target (what awaiting __anext__ gives), a
    `with` target (what __enter__ gives, or awaiting __aenter__), a name
    assigned a conditional or generator expression (read as the expression),
    a value assigned, returned or yielded with `await` before it (the
    walker's text leaves the await out), and a name a walrus assigns in a
    comprehension (the walker's text reads the comprehension's targets
    where they are not bound); each as the text the engine's resolver
    reads."""
    if not records:
        return records
    start = 1 if toks[0] == "async" else 0
    values = {}  # name -> the value text it gets in place of the walker's
    if kind == "for" and toks[start] == "for":
        ins = _TopLevel(toks, start + 1, len(toks), "in")
        colon = _HeaderColon(toks, start + 1)
        if ins and colon > ins[0] + 1:
            got = _TargetNames(toks, start + 1, ins[0])
            if got is not None:
                form = "(await (%s).__aiter__().__anext__())" if start else "(%s).__iter__().__next__()"
                item = form % _Text(toks, positions, ins[0] + 1, colon)
                for i, n in enumerate(got[0]):
                    values[n] = item + ("[%d]" % i if got[1] else "")
        if not start and not (ins and ins[0] + 1 < len(toks) and toks[ins[0] + 1] == "await"):
            # (the walker's own text stands, but where it gave none, or left out the await of what is iterated)
            bare = {n for n, info in records if info == _si.kSetPrefix} - {n for n, info in records
                                                                           if info and info[:1] != b":"}
            values = {n: v for n, v in values.items() if n.encode("utf-8") in bare}
    elif kind == "with" and toks[start] == "with":
        colon = _HeaderColon(toks, start + 1)
        end = colon if colon > 0 else len(toks)
        cuts = [start] + _TopLevel(toks, start + 1, end, ",") + [end]
        form = "(await (%s).__aenter__())" if start else "(%s).__enter__()"
        for a, b in zip(cuts, cuts[1:]):
            ases = _TopLevel(toks, a + 1, b, "as")
            if len(ases) != 1:
                continue
            got = _TargetNames(toks, ases[0] + 1, b)
            if got is None:
                continue
            entered = form % _Text(toks, positions, a + 1, ases[0])
            for i, n in enumerate(got[0]):
                values[n] = entered + ("[%d]" % i if got[1] else "")
    elif kind == "assignment" and ("if" in toks or "await" in toks or "for" in toks):
        eqs = _TopLevel(toks, 0, len(toks), "=")
        at = eqs[-1] + 1 if eqs else len(toks)
        if at < len(toks) and (toks[at] == "await" or _TopLevel(toks, at, len(toks), "if") or _Generator(toks, at)):
            value = "(%s)" % _Text(toks, positions, eqs[-1] + 1, len(toks))
            for a, b in zip([-1] + eqs[:-1], eqs):
                got = _TargetNames(toks, a + 1, b)
                if got is None:
                    continue
                for i, n in enumerate(got[0]):
                    values[n] = value + ("[%d]" % i if got[1] else "")
    elif toks[0] in ("return", "yield") and len(toks) > 2 and toks[1] == "await" and \
            (kind == "return") == (toks[0] == "return"):
        values[toks[0]] = "(%s)" % _Text(toks, positions, 1, len(toks))
    if ":=" in toks and "for" in toks:
        _WalrusValues(toks, positions, values)
    if not values:
        return records
    out = [(n, info) for n, info in records
           if not (n.decode("utf-8", "replace") in values and info and info[:1] != b":")]
    for n, v in values.items():
        out.append((n.encode("utf-8"), v.encode("utf-8")))
    return out
