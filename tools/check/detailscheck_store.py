"""The details store's lookups against the running interpreter and typing,
over a whole library: two checks in the form of tools/check/detailscheck.py's
(a check judges one file: check(ctx, rec, tally)), which it imports into its
table, and which also run on their own.

    enum       GetClassDetailsIfEnumSubClass of each top-level class is not
               None exactly when the class derives from enum.Enum (its
               __mro__ holds the enum module's Enum)
    literal    for every Literal[...] written at module or class level (in an
               annotation, a def's signature or a value), GetAllLiteralValues of the store's
               Literal form is, as a multiset, typing.get_args of the form
               that typing builds from the same terms: each constant read
               with ast.literal_eval, a name of a module-level Literal alias
               spliced in, an enum member by its class and name; True and 1
               are told apart by their types

Usage: detailscheck_store.py [--lib DIR] [--python EXE] [--jobs N] [--limit N] [--show N] [--check NAME]...
(default: the 3.12 standard library under pyenv's 3.12.1); exit status 1
when a check has an unexplained difference.
"""

import ast
import collections
import os
import sys
import typing

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

# The differences the store means to have, by kind: the reason, once.
EXPECTED = {
    "Enum itself": "the enum module's own Enum has no enum class among its bases: only bases are looked at",
    "made by a decorator": "the class statement names no enum base; a decorator (enum's _simple_enum) makes "
                           "the class an enum at run time",
    "unresolved base": "a base the engine does not resolve: the enum base is not reached",
    "dynamic base": "a base that is an expression the store does not evaluate",
    "name not followed": "a term is a name the reference does not follow (no module-level Literal alias, or "
                         "bound in a function)",
    "not a literal term": "a term that is neither a constant, a Literal alias nor a member (the store leaves it "
                          "out, typing would not accept it)",
}


def is_enum_by_mro(cls):
    return any(entry[0] == "enum" and entry[1] == "Enum" for entry in cls["mro"])


def check_enum(ctx, rec, tally):
    for cls in rec["classes"]:
        want = is_enum_by_mro(cls)
        try:
            node, details = ctx.top_class(cls["name"])
            if details is None:
                continue
            got = ctx.store.GetClassDetailsIfEnumSubClass(details.fPrimarySingle, ctx.new()) is not None
        except Exception as e:  # (a failure is a difference, and the run goes on)
            tally.count("enum", False, None, (rec["file"], cls["name"], "raised", repr(e)[:200]))
            continue
        if got == want:
            tally.count("enum", True)
            continue
        if cls["name"] == "Enum" and os.path.basename(rec["file"]) == "enum.py":
            kind = "Enum itself"
        elif want and node.decorator_list and not node.bases:
            kind = "made by a decorator"
        elif any(not isinstance(b, (ast.Name, ast.Attribute, ast.Subscript)) for b in node.bases):
            kind = "dynamic base"
        elif not details.fAllBasesResolved or any(d is None for _, d in details.fImmediateBaseList or ()):
            kind = "unresolved base"
        else:
            kind = None
        tally.count("enum", False, kind, (rec["file"], cls["name"], "store", got, "runtime", want))


class Member:
    """An enum member as the reference spells it: its class's name and its own."""

    def __init__(self, cls, name):
        self.key = (cls, name)

    def __eq__(self, other):
        return isinstance(other, Member) and other.key == self.key

    def __hash__(self):
        return hash(self.key)

    def __repr__(self):
        return "%s.%s" % self.key


class NotFollowed(Exception):
    pass


def is_literal_head(node):
    return (isinstance(node, ast.Name) and node.id == "Literal") or (
        isinstance(node, ast.Attribute) and node.attr == "Literal" and isinstance(node.value, ast.Name))


def literal_nodes(tree):
    """(scope name, node) of every Literal[...] at module or class level."""
    out = []

    def walk(node, scope, counts):
        for child in ast.iter_child_nodes(node):
            if isinstance(child, ast.ClassDef):
                leaf = "%s|%d|" % (child.name, counts[child.name])
                counts[child.name] += 1
                for base in child.bases + child.keywords + child.decorator_list:
                    walk_expr(base, scope)
                walk(child, leaf if not scope else scope + "." + leaf, collections.Counter())
            elif isinstance(child, (ast.FunctionDef, ast.AsyncFunctionDef)):
                # its signature is read where the def stands; its body is left out
                a = child.args
                for arg in a.posonlyargs + a.args + a.kwonlyargs + [a.vararg, a.kwarg]:
                    if arg is not None and arg.annotation is not None:
                        walk_expr(arg.annotation, scope)
                for expr in child.decorator_list + a.defaults + [d for d in a.kw_defaults if d] + [child.returns]:
                    if expr is not None:
                        walk_expr(expr, scope)
            elif isinstance(child, ast.Lambda):
                pass
            elif isinstance(child, ast.expr):
                walk_expr(child, scope)
            else:
                walk(child, scope, counts)

    def walk_expr(node, scope):
        for sub in ast.walk(node):
            if isinstance(sub, ast.Subscript) and is_literal_head(sub.value):
                out.append((scope, sub))

    walk(tree, "", collections.Counter())
    return out


def module_aliases(tree):
    """name -> the Literal[...] node a module-level assignment binds it to."""
    out = {}
    for stmt in tree.body:
        target, value = None, None
        if isinstance(stmt, ast.Assign) and len(stmt.targets) == 1 and isinstance(stmt.targets[0], ast.Name):
            target, value = stmt.targets[0].id, stmt.value
        elif isinstance(stmt, ast.AnnAssign) and isinstance(stmt.target, ast.Name) and stmt.value is not None:
            target, value = stmt.target.id, stmt.value
        if target and isinstance(value, ast.Subscript) and is_literal_head(value.value):
            out[target] = value
    return out


def terms_of(node):
    sub = node.slice
    return list(sub.elts) if isinstance(sub, ast.Tuple) else [sub]


def reference_args(node, aliases, enums, depth=0):
    """typing.get_args of the Literal form typing builds from the node's terms."""
    if depth > 20:
        raise NotFollowed()
    values = []
    for term in terms_of(node):
        if isinstance(term, ast.Name) and term.id in aliases:
            values.append(typing.Literal[reference_args(aliases[term.id], aliases, enums, depth + 1)])
        elif isinstance(term, ast.Attribute) and isinstance(term.value, ast.Name) and term.value.id in enums:
            values.append(Member(term.value.id, term.attr))
        elif isinstance(term, ast.Name):
            raise NotFollowed()
        else:
            try:
                values.append(ast.literal_eval(term))
            except ValueError as e:
                raise NotFollowed() from e
    return typing.get_args(typing.Literal[tuple(values)])


def as_multiset(values, identify_member):
    return collections.Counter((type(v).__name__, identify_member(v) if type(v).__name__ == "CFullyScopedName"
                                else v) for v in values)


def check_literal(ctx, rec, tally):
    tree = ctx.tree
    aliases = module_aliases(tree)
    enums = {cls["name"] for cls in rec["classes"] if is_enum_by_mro(cls)}
    for scope_name, node in literal_nodes(tree):
        try:
            want = reference_args(node, aliases, enums)
        except (NotFollowed, TypeError):
            tally.count("literal", False, "name not followed", (rec["file"], ast.get_source_segment(ctx.source, node)))
            continue
        where = ctx.si.Scope(ctx.loc, scope_name)
        texts = [ast.get_source_segment(ctx.source, t) for t in terms_of(node)]
        c = ctx.new()
        try:
            form = ctx.typing.SpecialFormScope("Literal", [where.ExprIn(t) for t in texts], c)
            details = ctx.store.GetDetails(form, c)
            got = details.GetAllLiteralValues() if details is not None else None
        except Exception as e:  # (a failure is a difference, and the run goes on)
            tally.count("literal", False, None, (rec["file"], texts, "raised", repr(e)[:200]))
            continue
        member = lambda v: ("Member", (ctx.si.RemoveAllScopeIndicies(v.scope.name), v.name))  # noqa: E731
        want_set = collections.Counter(("Member", v.key) if isinstance(v, Member) else (type(v).__name__, v)
                                       for v in want)
        got_set = as_multiset(got or [], member)
        got_set = collections.Counter({(("Member", k[1][1]) if k[0] == "CFullyScopedName" else k): n
                                       for k, n in got_set.items()})
        if got is not None and got_set == want_set:
            tally.count("literal", True)
        else:
            tally.count("literal", False, None, (rec["file"], ast.get_source_segment(ctx.source, node),
                                                 "store", got, "typing", want))


CHECKS = {"enum": check_enum, "literal": check_literal}


def main(argv=None):
    """Runs these checks (all, or those named with --check) through
    detailscheck.py's driver and report; --containing TEXT keeps only the
    files whose text holds TEXT (the library's Literal forms are few)."""
    import argparse
    import detailscheck
    from refchildren import library_files, pyenv_exe
    detailscheck.CHECKS.update(CHECKS)
    detailscheck.EXPECTED.update(EXPECTED)
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--lib", metavar="DIR")
    ap.add_argument("--python")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--show", type=int, default=3)
    ap.add_argument("--check", action="append", choices=sorted(CHECKS))
    ap.add_argument("--containing", metavar="TEXT")
    args = ap.parse_args(argv)
    exe = args.python or pyenv_exe("3.12.1")
    lib = os.path.abspath(args.lib) if args.lib else os.path.dirname(os.__file__)
    files = library_files(lib)
    if args.containing:
        def holds(path):
            try:
                with open(path, encoding="utf-8") as f:
                    return args.containing in f.read()
            except (OSError, UnicodeDecodeError):
                return False
        files = [f for f in files if holds(f)]
    checks = [k for k in CHECKS if not args.check or k in args.check]
    return detailscheck.run(lib, exe, args.jobs, checks, args.show, files=files, limit=args.limit)[1]


if __name__ == "__main__":
    sys.exit(main())
