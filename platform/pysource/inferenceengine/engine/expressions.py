"""The resolver's expressions: an expression's text split into its head
and trailers and resolved from the head on, its top-level operators
(conditional expressions, the boolean operators, comparisons, arithmetic
through the operands' dunders), and the literals it is written with. The
text is tokenized where it must be, never evaluated."""

import io
import re
import tokenize

from pysource import symbolinfo as _si
from pysource._engine.awaits import AwaitedText
from pysource._engine.callsites import _kArgumentOfCall
from pysource._engine.displays import _HasFor
from pysource._engine.entries import _Kept, _PlaceOf, _Unique
from pysource._engine.matching import CaseForm

__all__ = ["CExpressions"]

_kNumber = re.compile(r"0[xXoObB][0-9a-fA-F_]+|(?:\d[\d_]*\.?[\d_]*|\.\d[\d_]*)(?:[eE][+-]?\d[\d_]*)?[jJ]?")
_gOperators = {}  # expression text -> _ReadOperators' answer


def _Operators(text):
    """How an expression's top level combines its parts: ("either", [texts])
    for a conditional expression and the boolean operators, ("bool", None)
    for not, a comparison and a membership test, ("binary", (left, dunder,
    right)) or ("unary", (dunder, operand)) for arithmetic, or None."""
    return _Kept(_gOperators, text, _ReadOperators)


_kBinaryDunders = {"+": "__add__", "-": "__sub__", "*": "__mul__", "/": "__truediv__", "//": "__floordiv__",
                   "%": "__mod__", "@": "__matmul__", "|": "__or__", "&": "__and__", "^": "__xor__",
                   "<<": "__lshift__", ">>": "__rshift__", "**": "__pow__"}
_kBinaryLevels = (("|",), ("^",), ("&",), ("<<", ">>"), ("+", "-"), ("*", "/", "//", "%", "@"))
_kUnaryDunders = {"-": "__neg__", "+": "__pos__", "~": "__invert__"}
_kCompares = frozenset(["<", ">", "<=", ">=", "==", "!=", "in", "is"])


def _ReadOperators(text):
    if not any(c in text for c in " +-*/%@|&^<>=!~") or text.lstrip().startswith("lambda"):
        return None
    try:
        toks = [t for t in tokenize.generate_tokens(io.StringIO(text).readline)
                if t.type not in (tokenize.NEWLINE, tokenize.NL, tokenize.ENDMARKER, tokenize.INDENT,
                                  tokenize.DEDENT, tokenize.COMMENT)]
    except (tokenize.TokenError, SyntaxError, IndentationError, ValueError):
        return None
    if len(toks) < 2 or toks[0].type == tokenize.OP and toks[0].string not in "([{-+~" or \
            toks[-1].type == tokenize.OP and toks[-1].string not in ")]}" or \
            any(t.type == tokenize.ERRORTOKEN for t in toks):
        return None  # no expression
    lines = text.split("\n")
    starts = [0]
    for row in lines:
        starts.append(starts[-1] + len(row) + 1)

    def offset(pos):
        return starts[pos[0] - 1] + pos[1]

    depth, top = 0, []  # (a bracketed group stands at the top level as its closing bracket: an operand)
    for t in toks:
        if t.string in ("(", "[", "{"):
            depth += 1
        elif t.string in (")", "]", "}"):
            depth -= 1
            if depth == 0:
                top.append(t)
        elif depth == 0:
            top.append(t)
    words = [t.string if t.type in (tokenize.NAME, tokenize.OP) else None for t in top]
    if len(words) < 2 or "lambda" in words:
        return None
    if "if" in words and "else" in words[words.index("if"):]:
        i = words.index("if")
        j = i + words[i:].index("else")
        return ("either", [text[:offset(top[i].start)], text[offset(top[j].end):]])
    for word in ("or", "and"):
        if word in words:
            cuts = [t for t, w in zip(top, words) if w == word]
            parts, start = [], 0
            for t in cuts:
                parts.append(text[start:offset(t.start)])
                start = offset(t.end)
            parts.append(text[start:])
            return ("either", parts)
    if words[0] == "not" or any(w in _kCompares for w in words):
        return ("bool", None)
    for level in _kBinaryLevels:
        for k in range(len(top) - 1, 0, -1):
            w = words[k]
            if w in level and top[k].type == tokenize.OP:
                before = words[k - 1]
                if before is not None and before in _kBinaryDunders or before in ("(", "[", "{", ",", "=", "not"):
                    continue  # a sign, not an operator
                return ("binary", (text[:offset(top[k].start)], _kBinaryDunders[w], text[offset(top[k].end):]))
    if words[0] in _kUnaryDunders and top[0].type == tokenize.OP:
        return ("unary", (_kUnaryDunders[words[0]], text[offset(top[0].end):]))
    if "**" in words:
        k = words.index("**")
        return ("binary", (text[:offset(top[k].start)], "__pow__", text[offset(top[k].end):]))
    return None


def _Unparenthesised(text):
    """The expression without the parentheses around all of it (texts made
    of others wrap each in its own: read through, they cost no depth)."""
    while len(text) > 2 and text[0] == "(" and text[-1] == ")":
        parts = _si.SplitTrailers(text)
        if len(parts) != 1:
            break
        inner = text[1:-1].strip()
        if not inner or len(_si.NonNestedSplit(inner, ",")) != 1 or inner.startswith("*") or \
                inner.rstrip().endswith(","):
            break
        if _HasYield(inner) or "for" in inner and _HasFor(inner):
            break  # (a generator expression's parentheses are its own)
        text = inner
    return text


def _HasYield(inner):
    return inner.startswith(("yield ", "yield\t")) or inner == "yield"


class CExpressions:
    """CResolver's part that reads an expression's text."""

    def Expr(self, text, loc, scope):
        text = _Unparenthesised(text.strip())
        if text.startswith(":"):
            placed = _PlaceOf(text)
            if placed is not None:
                loc, scope, text = placed[0] or loc, placed[1], _Unparenthesised(placed[2].strip())
        if not text or scope is None:
            return []
        passed = _kArgumentOfCall.match(text)
        if passed is not None:
            return self._ArgumentsPassed(loc, passed.group(2), int(passed.group(1)))
        case = CaseForm(text) if text.startswith("<case ") else None
        if case is not None:
            return self._CaseValue(case, loc, scope)
        if text.startswith("<lambda "):
            return self._LambdaParameter(text, loc, scope)
        key = ("expr", loc, scope, text, id(self.subst))
        if not self._Enter(key):
            return []
        try:
            ops = _Operators(text) if len(text) > 2 else None
            if ops is not None:
                return self._Bounded(_Unique(self._Combined(ops, loc, scope)))
            awaited = AwaitedText(text) if text[0] == "a" else None
            if awaited is not None:
                return self._AwaitedExpr(awaited, loc, scope)
            number = _kNumber.match(text) if text[0].isdigit() or text[0] == "." else None
            if number is not None:  # (a float's point is no trailer)
                parts = [text[:number.end()]] + (_si.SplitTrailers(text[number.end():]) if number.end() < len(text)
                                                 else [])
            else:
                parts = _si.SplitTrailers(text)
            head = parts[0].strip()
            if head.startswith("(") and head.endswith(")") and len(parts) >= 1:
                inner = head[1:-1]
                made = self._GeneratorOf(inner, loc, scope) if "for" in inner and _HasFor(inner) else None
                if made is not None:
                    singles = made
                elif inner.strip() and len(_si.NonNestedSplit(inner, ",")) == 1:
                    singles = self.Expr(inner, loc, scope)
                else:
                    singles = self._Literal("tuple", head, loc, scope)
            elif head.isidentifier():
                singles = self._TypeVarValue(head, self.Name(loc, scope, head), loc)
            else:
                singles = self._LiteralHead(head, loc, scope)
            bound = None
            for i in range(1, len(parts)):
                if not singles:
                    break
                singles, bound = self._Trail(singles, parts[i].strip(), loc, scope, "".join(parts[:i + 1]), bound)
            return self._Bounded(_Unique(singles))
        finally:
            self._Leave(key)

    def _Combined(self, ops, loc, scope):
        """The singles of an expression its operators combine."""
        what, parts = ops
        if what == "either":
            out = []
            for part in parts:
                out.extend(self.Expr(part, loc, scope))
            return out
        if what == "bool":
            return self._Literal("bool", None)
        if what == "unary":
            dunder, operand = parts
            return self.Expr("(%s).%s()" % (operand, dunder), loc, scope)
        left, dunder, right = parts
        if dunder == "__or__":
            first = self.Expr(left, loc, scope)
            if first and all(s.IsClass() or s.kind == _si.kGenericTypeAliasKind for s in first):
                return first + self.Expr(right, loc, scope)  # X | Y of classes: a union, as a hint reads it
        if self._RejectsOperand(left, dunder, right, loc, scope):
            # (the left's dunder does not take the right: the right's reflected one answers, 1 + Fraction())
            reflected = self.Expr("(%s).__r%s(%s)" % (right, dunder[2:], left), loc, scope)
            if reflected:
                return reflected
        return self.Expr("(%s).%s(%s)" % (left, dunder, right), loc, scope)

    def _RejectsOperand(self, left, dunder, right, loc, scope):
        """Whether every def of the left operand's dunder has a parameter
        type the right operand is, for certain, not of."""
        defs = [m for s in self.Expr(left, loc, scope) for m in self.Attr(s, dunder, {}) if m.IsDef()]
        known = {}
        for d in defs:
            info = _si.UnpackDefInfoStr(d.ibytes)
            params = list(info.arg_info_list)[1:] if info is not None else []
            if not params or params[0].prefix is not None or not params[0].type_hint or \
                    self._ArgFits(params[0].type_hint, right, loc, scope, d, known, {}) is not False:
                return False
        return bool(defs)

    def _LiteralHead(self, head, loc=None, scope=""):
        """Singles of a literal written as the head of an expression."""
        if not head:
            return []
        c = head[0]
        quote = min([i for i in (head.find("'"), head.find('"')) if i >= 0] or [-1])
        if quote == 0 or 0 < quote <= 3 and head[:quote].isalpha():
            return self._Literal("bytes" if "b" in head[:quote].lower() else "str", None)
        if c.isdigit() or (c == "." and head[1:2].isdigit()):
            low = head.lower()
            kind = "complex" if low.endswith("j") else "float" if ("." in low or ("e" in low and not
                                                                                 low.startswith("0x"))) else "int"
            return self._Literal(kind, head)
        if c == "[":
            return self._Literal("list", head, loc, scope)
        if c == "{":
            inner = head[1:-1].strip()
            is_dict = not inner or _si.NonNestedFind(inner, ":") >= 0 or inner.startswith("**")
            return self._Literal("dict" if is_dict else "set", head, loc, scope)
        return []

    def _Literal(self, type_name, text, loc=None, scope=""):
        """A literal's single: a display of items (list, tuple, dict, set)
        where it is written, so that its items are read there; any other at
        the builtins."""
        if loc is None or text is None:
            loc, scope = self.cache.GetBuiltinLoc(), ""
        return [_si.SingleResolvedInfo(_si.BuildLiteralInfo(type_name + "()", text), loc, scope or "")]
