"""The condition evaluator's reading of a condition: comparisons of
sys.version_info and sys.platform, sys.platform.startswith, TYPE_CHECKING
and constants, combined with not, and, or; anything else is unknown (and
passes). The condition is parsed with `ast` and read, never run."""

import ast
import sys

__all__ = ["kMaxConditionLen"]


def _VersionTuple(version):
    if version is None:
        return tuple(sys.version_info[:3])
    if not isinstance(version, (tuple, list)) or not 1 <= len(version) <= 3 or not all(
            isinstance(v, int) and not isinstance(v, bool) for v in version):
        raise TypeError("version must be a tuple of 1 to 3 ints, not %r" % (version,))
    version = tuple(version) + (0,) * (3 - len(version))
    if version[0] not in (2, 3):
        raise ValueError("version %r is not a Python 2 or 3 version" % (version,))
    return version


class _Unknown(Exception):
    pass


class _Condition:
    """Decides a condition's expression tree: True, False, or _Unknown."""

    def __init__(self, version, platform):
        self.version = version
        self.platform = platform

    def value(self, node, depth=0):
        if depth > 50:
            raise _Unknown()
        d = depth + 1
        if isinstance(node, ast.BoolOp):
            known = []
            for v in node.values:
                try:
                    known.append(self.value(v, d))
                except _Unknown:
                    known.append(None)
            stop = isinstance(node.op, ast.Or)
            if stop in known:
                return stop
            if None in known:
                raise _Unknown()
            return not stop
        if isinstance(node, ast.UnaryOp) and isinstance(node.op, ast.Not):
            return not self.value(node.operand, d)
        if isinstance(node, ast.Name) and node.id == "TYPE_CHECKING":
            return True
        if isinstance(node, ast.Attribute) and node.attr == "TYPE_CHECKING":
            return True
        if isinstance(node, ast.Compare) and len(node.ops) == 1:
            return self.compare(node.left, node.ops[0], node.comparators[0])
        if isinstance(node, ast.Call) and _Dotted(node.func) == "sys.platform.startswith" and len(node.args) == 1 \
                and not node.keywords:
            prefix = _Constant(node.args[0])
            if isinstance(prefix, str):
                return self.platform.startswith(prefix)
        if isinstance(node, ast.Constant) and isinstance(node.value, (bool, int)):
            return bool(node.value)
        raise _Unknown()

    def compare(self, left, op, right):
        name = _Dotted(left)
        if name is None or name not in ("sys.version_info", "sys.platform"):
            name, left, right = _Dotted(right), right, left
            op = _kSwapped.get(type(op))
            op = op() if op else None
        if op is None or name is None:
            raise _Unknown()
        if name == "sys.platform":
            value = _Constant(right)
            if isinstance(value, str) and isinstance(op, (ast.Eq, ast.NotEq)):
                return (self.platform == value) == isinstance(op, ast.Eq)
            raise _Unknown()
        if name == "sys.version_info":
            value = _Constant(right)
            if isinstance(value, tuple) and value and all(isinstance(v, int) for v in value):
                mine = self.version[:len(value)]
                return _kCompare[type(op)](mine, value)
        raise _Unknown()


_kSwapped = {ast.Lt: ast.Gt, ast.Gt: ast.Lt, ast.LtE: ast.GtE, ast.GtE: ast.LtE, ast.Eq: ast.Eq, ast.NotEq: ast.NotEq}
_kCompare = {ast.Lt: lambda a, b: a < b, ast.Gt: lambda a, b: a > b, ast.LtE: lambda a, b: a <= b,
             ast.GtE: lambda a, b: a >= b, ast.Eq: lambda a, b: a == b, ast.NotEq: lambda a, b: a != b}


def _Dotted(node):
    parts = []
    while isinstance(node, ast.Attribute):
        parts.append(node.attr)
        node = node.value
    if not isinstance(node, ast.Name):
        return None
    parts.append(node.id)
    return ".".join(reversed(parts))


def _Constant(node):
    if isinstance(node, ast.Constant):
        return node.value
    if isinstance(node, ast.Tuple):
        items = [_Constant(e) for e in node.elts]
        return None if any(i is None for i in items) else tuple(items)
    return None


kMaxConditionLen = 10000  # characters of one condition read; a longer one passes
