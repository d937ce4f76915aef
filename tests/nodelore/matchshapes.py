"""Pattern trees of the match/case parser and ast's pattern nodes, both in
one plain form, so that a tree can be compared with what Python makes of the
same pattern:

    ("as", pattern or None, name or None)   capture, wildcard, as pattern
    ("value", value)                        literal (numbers, strings, complex)
    ("attr", "a.b")                         dotted value
    ("singleton", None | True | False)
    ("seq", [patterns])                     brackets, parentheses or none
    ("star", name or None)
    ("map", [keys], [patterns], rest or None)
    ("class", "a.C", [patterns], [keyword names], [patterns])
    ("or", [patterns])

A group in parentheses is its inner pattern."""

import ast

from pysource import nodelore

_CLOSE = {"(": ")", "[": "]"}


def _text(n):
    return n.fText


def _leaves(n):
    if n.fChildren is None:
        return [n.fText]
    out = []
    for c in n.fChildren:
        out.extend(_leaves(c))
    return out


def _literal(text):
    return _const(ast.parse(text, mode="eval").body)


def _const(e):
    try:
        return ast.literal_eval(e)
    except ValueError:
        return ast.dump(e)  # an f-string


def ours(n):
    """The plain form of a pattern tree the parser built."""
    kids = n.fChildren
    if kids is None:
        t = n.fText
        if isinstance(n, nodelore.CKeywordLiteral) and t in ("None", "True", "False"):
            return ("singleton", {"None": None, "True": True, "False": False}[t])
        if isinstance(n, nodelore.CNameLiteral) or t.isidentifier():
            return ("as", None, None if t == "_" else t)
        return ("value", _literal(t))
    texts = [c.fText for c in kids]
    if isinstance(n, nodelore.CAtom):
        return ("value", _literal(" ".join(texts)))
    if isinstance(n, nodelore.CSequencePatternNode):
        elems = [c for c in kids if c.fText not in ("(", ")", "[", "]", ",")]
        return ("seq", [ours(c) for c in elems])
    if isinstance(n, nodelore.CMappingPatternNode):
        keys, pats, rest = [], [], None
        i = 1
        while i < len(kids) - 1:
            if kids[i].fText == "**":
                rest = kids[i + 1].fText
                i += 2
            else:
                keys.append(_key(ours(kids[i])))
                pats.append(ours(kids[i + 2]))
                i += 3
        return ("map", keys, pats, rest)
    if isinstance(n, nodelore.CClassPatternNode):
        cls = "".join(_leaves(kids[0]))
        pos, names, kw = [], [], []
        for c in kids[2:]:
            if c.fText == ",":
                continue
            if isinstance(c, nodelore.CClassArgumentPatternNode):
                names.append(c.fChildren[0].fText)
                kw.append(ours(c.fChildren[2]))
            else:
                pos.append(ours(c))
        return ("class", cls, pos, names, kw)
    if isinstance(n, nodelore.CPatternNode):
        if len(kids) == 3 and texts[1] == "as":
            return ("as", ours(kids[0]), texts[2])
        if "|" in texts:
            return ("or", [ours(c) for c in kids if c.fText != "|"])
        if texts[0] == "(" and len(kids) == 3:
            return ours(kids[1])
        if texts[0] == "*":
            return ("star", None if texts[1] == "_" else texts[1])
        return ("value", eval(" ".join(texts)))  # a signed or complex number
    if isinstance(n, nodelore.CExpression):
        return ("attr", "".join(texts))
    raise AssertionError("not a pattern node: %r" % (n,))


def _key(shape):
    # Keys compare as their values (a dotted key as its text).
    return shape[1] if shape[0] in ("value", "attr", "singleton") else shape


def _dotted(e):
    if isinstance(e, ast.Name):
        return e.id
    return _dotted(e.value) + "." + e.attr


def _value(e):
    if isinstance(e, ast.Attribute):
        return ("attr", _dotted(e))
    return ("value", _const(e))


def theirs(p):
    """The plain form of an ast pattern node."""
    if isinstance(p, ast.MatchAs):
        return ("as", None if p.pattern is None else theirs(p.pattern), p.name)
    if isinstance(p, ast.MatchValue):
        return _value(p.value)
    if isinstance(p, ast.MatchSingleton):
        return ("singleton", p.value)
    if isinstance(p, ast.MatchSequence):
        return ("seq", [theirs(c) for c in p.patterns])
    if isinstance(p, ast.MatchStar):
        return ("star", p.name)
    if isinstance(p, ast.MatchMapping):
        return ("map", [_key(_value(k)) for k in p.keys], [theirs(c) for c in p.patterns], p.rest)
    if isinstance(p, ast.MatchClass):
        return ("class", _dotted(p.cls), [theirs(c) for c in p.patterns], list(p.kwd_attrs),
                [theirs(c) for c in p.kwd_patterns])
    if isinstance(p, ast.MatchOr):
        return ("or", [theirs(c) for c in p.patterns])
    raise AssertionError("not a pattern: %r" % (p,))


def ast_pattern(pattern_text):
    """ast's plain form of `case <pattern_text>:`, or None where 3.10+ refuses it."""
    try:
        tree = ast.parse("match x:\n    case %s:\n        pass\n" % pattern_text)
    except SyntaxError:
        return None
    return theirs(tree.body[0].cases[0].pattern)
