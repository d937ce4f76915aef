"""What the tests of calls, type equivalents, match and case, and type
parameters share: lines parsed by the parser driver (which supplies the
context a lone except, decorator or type-parameter line lacks), walked, and
their records read back with the infos decoded."""

import nodeconsumer
from nodetrees import py27_driver
from pysource import nodelore as nl, symbolinfo as si, utils

_DRIVERS = {}

# kind prefix bytes -> kind name, longest first
KINDS = sorted(((v, k[1:-len("Prefix")]) for k, v in vars(si).items()
                if k.startswith("k") and k.endswith("Prefix") and isinstance(v, bytes)),
               key=lambda kv: -len(kv[0]))
PACKED = {"Called": "Called", "DiscardCallResultStatement": "Discard", "TypeParameter": "TypeParam",
          "GenericTypeAlias": "TypeAlias"}


def driver(py3=True):
    if py3 not in _DRIVERS:
        if py3:
            _DRIVERS[py3] = nl.CPGenParserImpl((3, 12, 0))
        else:
            _DRIVERS[py3] = py27_driver()
    return _DRIVERS[py3]


def show(info):
    """An info as the tables write it: "set", "get", "Called(.b.f, (1,k))",
    "literal list() [1]", "expr a + b", a plain equivalent as its text."""
    if info == si.kSetPrefix:
        return "set"
    if info == si.kGetPrefix:
        return "get"
    if info.startswith(si.kPlainEquivSpec):
        inner = si.packedops.UnpackFields(info)[0].encode("utf-8")
        return show(inner)
    if info.startswith(si.kTypedLiteralPrefix):
        return "literal " + info[len(si.kTypedLiteralPrefix):].decode("utf-8").replace(": ", " ", 1)
    for prefix, name in KINDS:
        if info.startswith(prefix):
            if name in PACKED:
                fields = si.packedops.UnpackFields(info)
                return "%s(%s)" % (PACKED[name], ", ".join("None" if f is None else f for f in fields))
            if name == "ExpressionEquiv":
                return "expr " + info[len(prefix):].decode("utf-8")
            return name + " " + info[len(prefix):].decode("utf-8")
    return info.decode("utf-8")


def rows(pairs):
    return ["%s: %s" % (n.decode("utf-8"), show(i)) for n, i in pairs]


def parse(text, py3=True):
    lg = utils.GetLogicalsFromText(text)[0]
    node = nodeconsumer.call_slot("CPGenParserImpl", "ParseToNode", driver(py3), lg, False)
    return node, lg


def walk_line(text, py3=True, version=None):
    """(type-equivalent rows, argument rows) of the first logical line of `text`."""
    node, lg = parse(text, py3)
    w = nl.CNodeWalker(version or ((3, 12) if py3 else (2, 7)))
    try:
        w.Walk(node, lg)
    finally:
        driver(py3).DiscardNode(node)
    return rows(lg.fTypeEquivs or []), rows(lg.fArgTypeEquivs or [])
