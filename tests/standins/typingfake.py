"""A small engine for the typing and callable supports' tests: files read
with the analyzer (each line's names and infos as the name walker records
them, in the scope the line is in) plus the class, def and type-parameter
infos an engine's scanner adds, written with symbolinfo's packers. Names
resolve through the enclosing scopes, the module and the builtins; a
from-import, a plain assignment and a call of a class are followed."""

import ast

from pysource import infercalls, infertyping, locationcache, scopeinfo, symbolinfo as si, utils
from zelvobase import location

nl = None


def Loc(name):
    return location.CreateFromUrl("file:///fake/" + name)


BUILTINS = """
class object: pass
class int: pass
class str: pass
class list: pass
class dict: pass
class tuple: pass
class type: pass
class staticmethod: pass
class classmethod: pass
class property: pass
"""

TYPING = """
from _typing import TypeVar, ParamSpec, TypeVarTuple, Generic
class Protocol(Generic): pass
class Any: pass
def Union(self, parameters): pass
def ClassVar(self, parameters): pass
class List(list): pass
"""

_TYPING_CORE = """
class TypeVar: pass
class ParamSpec: pass
class TypeVarTuple: pass
class Generic: pass
"""


def PopPrefixes(text, loc, scope_name):
    """The location, scope name and text of a text behind location and scope prefixes."""
    url_prefix, scope_prefix = ":" + chr(si.kSpecificUrlKind), ":" + chr(si.kSpecificScopeKind)
    while text[:2] in (url_prefix, scope_prefix) and " " in text:
        head, text = text.split(" ", 1)
        if head.startswith(url_prefix):
            loc = location.CreateFromUrl(si.DecodeUrl(head[2:]))
        else:
            scope_name = head[2:]
    return loc, scope_name, text


class FakeEngine:
    def __init__(self, files, stubs=None):
        global nl
        if nl is None:
            from pysource import nodelore as nl
        self.analyzer = nl.CPGenAnalyzerImpl((3, 12, 0))
        self.locs = {"builtins": Loc("builtins.pyi"), "typing": Loc("typing.py"), "_typing": Loc("_typing.pyi")}
        texts = {"builtins": BUILTINS, "typing": TYPING, "_typing": _TYPING_CORE}
        for name, text in files.items():
            self.locs[name] = Loc(name + (".pyi" if name.endswith("_stub") else ".py"))
            texts[name] = text
        primary = {self.locs[src]: self.locs[stub] for src, stub in (stubs or {}).items()}
        self._fLocCache = locationcache.CLocationCache(
            self.locs["builtins"], self.locs["typing"], 3, {loc: name for name, loc in self.locs.items()}, primary)
        self.scopes = {}
        for name, text in texts.items():
            self._Scan(self.locs[name], text)
        self._fTypingGenericSupport = infertyping.CTypingGenericSupport(self)
        self._fTypingSupportImpl = self._fTypingGenericSupport
        self._fCallableSupport = infercalls.CCallableSupport(self)
        self.resolved = []

    # --- scanning ---------------------------------------------------------------------------

    def _Add(self, loc, scope_name, name, info):
        self.scopes.setdefault((loc, scope_name), {}).setdefault(name, []).append(info)

    def _Scan(self, loc, text):
        tree = ast.parse(text)
        line_scopes = {}
        self._Walk(loc, text, tree.body, "", line_scopes, in_class=False)
        for line in utils.GetLogicalsFromText(text):
            self.analyzer.AnalyzeSingleLogical(line, False)
            scope_name = line_scopes.get(line.fFirstLine, "")
            for name, info in line.fTypeEquivs:
                self._Add(loc, scope_name, name.decode(), info)

    def _Walk(self, loc, text, body, scope_name, line_scopes, in_class):
        counts = {}
        for node in body:
            for n in range(node.lineno, getattr(node, "end_lineno", node.lineno) + 1):
                line_scopes.setdefault(n, scope_name)
            if not isinstance(node, (ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)):
                continue
            index = counts[node.name] = counts.get(node.name, -1) + 1
            leaf = "%s|%d|" % (node.name, index)
            child = si.JoinTwoScopeNames(scope_name, leaf)
            params = self._TypeParams(loc, text, node, child)
            if isinstance(node, ast.ClassDef):
                bases = ", ".join(ast.get_source_segment(text, b) for b in node.bases + node.keywords)
                info = si.packedops.PackClassInfo(leaf, bases or None, params)
            else:
                args = ast.unparse(node.args)
                ret = ast.get_source_segment(text, node.returns) if node.returns else None
                decorators = "[%s]" % ", ".join(ast.get_source_segment(text, d) for d in node.decorator_list) \
                    if node.decorator_list else None
                kind = si.kMethodKind if in_class else si.kFunctionKind
                info = si.packedops.PackDefInfo(kind, leaf, args or "", ret, params, decorators)
            self._Add(loc, scope_name, node.name, info)
            for n in range(node.lineno, node.body[0].lineno):
                line_scopes[n] = scope_name
            self._Walk(loc, text, node.body, child, line_scopes, isinstance(node, ast.ClassDef))

    def _TypeParams(self, loc, text, node, scope_name):
        params = getattr(node, "type_params", None)
        if not params:
            return None
        def_line = si.scopenameops.DefLineName(scope_name)
        for p in params:
            prefix = {"TypeVar": None, "TypeVarTuple": "*", "ParamSpec": "**"}[type(p).__name__]
            bound = ast.get_source_segment(text, p.bound) if getattr(p, "bound", None) else None
            self._Add(loc, def_line, p.name, si.packedops.PackTypeParameter(prefix, bound, None))
        return "[%s]" % ", ".join(ast.get_source_segment(text, p) for p in params)

    # --- what the supports ask ------------------------------------------------------------------

    def GetScopeInfo(self, loc, scope_name, ctx=None):
        names = self.scopes.get((loc, scope_name))
        if names is None:
            return None
        info = scopeinfo.CScopeInfo(scopeinfo.CScopeInfoKey(loc, scope_name))
        for name, infos in names.items():
            info._SetInfoBytes(name, b";".join(infos))
        info.FinishedBuilding()
        return info

    def Resolve(self, fully_scoped, ctx=None, depth=0):
        self.resolved.append(fully_scoped.name)
        text = fully_scoped.name.strip()
        loc, scope_name = fully_scoped.loc, fully_scoped.scope_name
        if text.startswith(":"):
            loc, scope_name, text = PopPrefixes(text, loc, scope_name)
        if depth > 8 or not text:
            return set()
        call = text.find("(")
        if call > 0 and text.endswith(")"):
            return {si.CreateSingleResolvedForInstance(s.loc, s.GetDefinedScopeName())
                    for s in self.Resolve(si.FullyScopedName(loc, scope_name, text[:call]), ctx, depth + 1)
                    if s.IsClass()}
        if not text.isidentifier():
            return set()
        chain = [scope_name]
        while chain[-1]:
            parent = si.ParentScopeName(chain[-1])
            chain.append(si.scopenameops.DefLineName(chain[-1]))
            chain.append(parent or "")
        for sn in chain:
            found = self._Lookup(loc, sn, text, ctx, depth)
            if found:
                return found
        return self._Lookup(self.locs["builtins"], "", text, ctx, depth)

    def _Lookup(self, loc, scope_name, name, ctx, depth):
        out = set()
        for info in self.scopes.get((loc, scope_name), {}).get(name, ()):
            kind = info[1] if info.startswith(b":") else None
            if kind in (si.kClassKind, si.kFunctionKind, si.kMethodKind, si.kTypeParameterKind):
                out.add(si.SingleResolvedInfo(info, loc, scope_name))
            elif kind == si.kFromImportKind:
                module, _, imported = info[2:].decode().partition(" ")
                if module in self.locs:
                    out |= self._Lookup(self.locs[module], "", imported, ctx, depth + 1)
            elif kind is None:
                out |= self.Resolve(si.FullyScopedName(loc, scope_name, info.decode()), ctx, depth + 1)
        return out
