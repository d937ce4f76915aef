"""How a call's arguments fall on a def's parameters, read from their
texts alone: which parameter each argument takes, and whether the
arguments fit the parameters at all (an overload is chosen so)."""

import ast

from pysource import symbolinfo as _si


def _MatchArgs(params, args, starred=False):
    """(parameter, argument text) of the arguments of a call that a
    parameter takes by position or by name; with `starred`, a starred
    parameter takes each argument the others leave (*args the positional
    ones, **kwargs those by name), else none."""
    out = []
    positional = [p for p in params if p.prefix is None]
    by_name = {p.name: p for p in params if p.prefix is None and not p.positional_only}
    rest = [p for p in params if p.prefix == "*" and p.name][:1] if starred else []
    named = [p for p in params if p.prefix == "**"][:1] if starred else []
    i = 0
    for a in args:
        a = a.strip()
        if not a or a.startswith("*"):
            if a.startswith("*") and not a.startswith("**"):
                i = len(positional)  # what follows a starred argument is not placed by position
                rest = []
            continue
        eq = _si.NonNestedFind(a, "=")
        if eq > 0 and a[:eq].strip().isidentifier() and a[eq + 1:eq + 2] != "=" and a[eq - 1] not in "<>!=":
            p = by_name.get(a[:eq].strip())
            if p is not None or named:
                out.append((p or named[0], a[eq + 1:].strip()))
            continue
        if i < len(positional) and not _KeywordOnly(params, positional[i]):
            out.append((positional[i], a))
        elif rest:
            out.append((rest[0], a))
        i += 1
    return out


def _KeywordOnly(params, param):
    """Whether the parameter comes after a starred one (or a bare star)."""
    for p in params:
        if p is param:
            return False
        if p.prefix == "*":
            return True
    return False


def _Fits(info, args, skip_first):
    """Whether a call's arguments fit the def's parameters (their number,
    the names of keyword arguments, every parameter without a default given)."""
    params = list(info.arg_info_list)
    if skip_first and params and params[0].prefix is None:
        params = params[1:]
    star = any(p.prefix == "*" and p.name for p in params)
    stars = any(p.prefix == "**" for p in params)
    positional = [p for p in params if p.prefix is None and not _KeywordOnly(params, p)]
    names = {p.name for p in params if p.prefix is None and not p.positional_only}
    given, keywords, unpacked = 0, set(), False
    for a in args:
        a = a.strip()
        if not a:
            continue
        if a.startswith("*"):
            unpacked = True
            continue
        eq = _si.NonNestedFind(a, "=")
        if eq > 0 and a[:eq].strip().isidentifier() and a[eq + 1:eq + 2] != "=" and a[eq - 1] not in "<>!=":
            keywords.add(a[:eq].strip())
        else:
            given += 1
    if unpacked:
        return True
    if given > len(positional) and not star:
        return False
    if any(k not in names for k in keywords) and not stars:
        return False
    for p in positional[given:]:
        if p.default_text is None and p.name not in keywords:
            return False
    for p in params:
        if p.prefix is None and _KeywordOnly(params, p) and p.default_text is None and p.name not in keywords:
            return False
    return True


def _BindingOrder(params, args):
    """_MatchArgs' pairs (starred) in the order their hints bind type
    variables: a lambda's last, as its body reads what the others bind
    (map(lambda w: ..., words))."""
    return sorted(_MatchArgs(params, args, starred=True), key=lambda pa: _IsLambda(pa[1].strip()))


def _IsLambda(arg):
    return arg.startswith("lambda") and (len(arg) == 6 or not (arg[6].isalnum() or arg[6] == "_"))


_kScopes = (ast.Lambda, ast.ListComp, ast.SetComp, ast.DictComp, ast.GeneratorExp, ast.NamedExpr)


def _LambdaBody(arg, values):
    """The text of a lambda argument's body with each of its parameters
    replaced by the text of its value (`values`, one a parameter in order;
    None where one is not known), or None where the lambda has other
    parameters than plain ones or a body that binds names of its own."""
    try:
        node = ast.parse(arg.strip(), mode="eval").body
    except (SyntaxError, ValueError, RecursionError, MemoryError):
        return None
    if not isinstance(node, ast.Lambda):
        return None
    a = node.args
    if a.vararg or a.kwarg or a.kwonlyargs or a.defaults or getattr(a, "posonlyargs", None) or \
            len(a.args) != len(values) or any(isinstance(n, _kScopes) for n in ast.walk(node.body)):
        return None
    given = {}
    for p, text in zip(a.args, values):
        if text is not None:
            try:
                given[p.arg] = ast.parse("(%s)" % text, mode="eval").body
            except (SyntaxError, ValueError, RecursionError, MemoryError):
                return None

    class _Replace(ast.NodeTransformer):
        def visit_Name(self, name):
            return given.get(name.id, name) if isinstance(name.ctx, ast.Load) else name
    if any(isinstance(n, ast.Name) and n.id in {p.arg for p in a.args} and n.id not in given
           for n in ast.walk(node.body)):
        return None  # (a parameter whose value is not known)
    try:
        return ast.unparse(_Replace().visit(node.body))
    except (ValueError, RecursionError, MemoryError):
        return None
