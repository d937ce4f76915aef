"""pysource.symbolinfo's and pysource.scopeinfo's native readers of info
bytes and scope names against the Python forms the modules keep beside
them, over what the engine's scanner writes for the 3.12 library:

    split       NonNestedSplit of every compound info-bytes buffer at ";"
                (bytes and str, with and without strip), and of the text of
                every entry at ",", ".", "|", ":", "=" and ", "
    find        NonNestedFind of the same separators in the text of every
                entry, in the whole text and without its first and last
                characters
    prefixes    SplitEntryPrefixes of every entry
    suffixes    SplitScopeNameFromSuffixes of every scope name the scan
                reaches and of every leaf an entry defines (str and bytes),
                with AppendScopeSuffixes of its three parts
    names       the instance-name and private-name tests and
                GetClassForInstanceName of those names, their leaves and
                the leaves' instance names, JoinTwoScopeNames of a name and
                its leaf, SplitScopeNames of every scope name
    domains     GetDomainSeq and GetInstDomainSeq of every name against
                scopeinfo's Python form of the domain words

Each pair must give equal values of the same types, or raise the same
exception with the same text.

Usage: symbolreaderscheck.py [--files N] [--show N]; exit status 1 when a
pair differs.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "bench"))

SEPARATORS = (",", ".", "|", ":", "=", ", ")


def _definition_kinds(si):
    return (si.kClassKind, si.kFunctionKind, si.kMethodKind, si.kUnboundMethodKind)


def outcome(fn, *args):
    """("value", value and the types in it) or ("raise", type, text)."""
    try:
        value = fn(*args)
    except Exception as e:  # noqa: BLE001 (the exception is what is compared)
        return ("raise", type(e), str(e))
    return ("value", value, _types(value))


def _types(value):
    if isinstance(value, (list, tuple)):
        return (type(value), tuple(_types(v) for v in value))
    return type(value)


class Checker:
    """Counts per check and the first differences."""

    def __init__(self, show):
        self.counts, self.differing, self.show = {}, [], show

    def same(self, what, native, python, *args):
        self.counts[what] = self.counts.get(what, 0) + 1
        got, want = outcome(native, *args), outcome(python, *args)
        if got != want:
            self.differing.append((what, args, got, want))
            if len(self.differing) <= self.show:
                print("%s%r: native %r, python %r" % (what, args, got[:2], want[:2]))
        return got

    def check_ibytes(self, si, ibytes):
        texts = [ibytes]
        try:
            texts.append(ibytes.decode("utf-8"))
        except UnicodeDecodeError:
            pass
        for text in texts:
            sep = b";" if isinstance(text, bytes) else ";"
            for strip in (None, True):
                self.same("split", si.NonNestedSplit, si._NonNestedSplitPy, text, sep, strip)
        for entry in si._NonNestedSplitPy(ibytes, b";"):
            got = self.same("prefixes", si.SplitEntryPrefixes, si._SplitEntryPrefixesPy, entry)
            own = got[1][0] if got[0] == "value" else None
            if not own:
                continue
            payload = own[2:] if own.startswith(b":") else own
            try:
                text = payload.decode("utf-8")
            except UnicodeDecodeError:
                continue
            for sep in SEPARATORS:
                self.same("split", si.NonNestedSplit, si._NonNestedSplitPy, text, sep, True)
                self.same("find", si.NonNestedFind, si._NonNestedFindPy, text, sep)
                self.same("find", si.NonNestedFind, si._NonNestedFindPy, text, sep, 1, -1)
            if own[:1] == b":" and own[1:2] and own[1] in _definition_kinds(si):
                self.check_name(si, payload.split(b" ", 1)[0].decode("utf-8", "replace"))

    def check_name(self, si, name):
        leaf = name.rsplit(".", 1)[-1]
        for form in (name, leaf, leaf + "()"):
            for fn in ("IsInstanceScope", "GetClassForInstanceName", "IsPrivateName", "IsSemiPrivateName"):
                self.same("names", getattr(si, fn), getattr(si, "_%sPy" % fn), form)
            self.same("names", si.JoinTwoScopeNames, si._JoinTwoScopeNamesPy, form, leaf)
        self.same("names", si.SplitScopeNames, si._SplitScopeNamesPy, name)
        for form in (name, name.encode("utf-8", "surrogatepass")):
            got = self.same("suffixes", si.SplitScopeNameFromSuffixes, si._SplitScopeNameFromSuffixesPy, form)
        if got[0] == "value":
            self.same("suffixes", si.AppendScopeSuffixes, si._AppendScopeSuffixesPy, *got[1])
            self.same("suffixes", si.AppendScopeSuffixes, si._AppendScopeSuffixesPy, got[1][0], got[1][1], None)

    def check_info(self, s, si, info):
        for inst, equivs in ((False, info.fInfoBytesDict), (True, info.inst_type_equivs)):
            for name, ibytes in (equivs or {}).items():
                self.check_ibytes(si, ibytes)
                seq = info.GetInstDomainSeq if inst else info.GetDomainSeq
                self.same("domains", seq, lambda n, i=inst: s._DomainWords(ibytes, i), name)


def scopes_of(si, info):
    """The scope names of the classes and defs an information's entries define."""
    out = []
    for ibytes in info.fInfoBytesDict.values():
        for entry in si._NonNestedSplitPy(ibytes, b";"):
            own, _ = si._SplitEntryPrefixesPy(entry)
            if own and own[:1] == b":" and own[1:2] and own[1] in _definition_kinds(si):
                leaf = own[2:].split(b" ", 1)[0].decode("utf-8", "replace")
                out.append(si.JoinScopeNames(info.for_scope, leaf))
    return out


def run(paths, show=10, max_scopes=200):
    """The checker after reading every scope (up to max_scopes a file) of
    the files."""
    from pysource import inferenceengine as ie, scopeinfo as s, symbolinfo as si
    from zelvobase import location
    engine = ie.CInferenceEngine([os.path.dirname(os.__file__)])
    checker = Checker(show)
    for path in paths:
        loc = location.CreateFromUrl("file://" + path)
        todo, seen = [""], set()
        while todo and len(seen) < max_scopes:
            scope = todo.pop()
            if scope in seen:
                continue
            seen.add(scope)
            checker.check_name(si, scope)
            try:
                info = engine.GetScopeInfo(loc, scope, engine.NewContext())
            except Exception:  # noqa: BLE001 (a scope the stand-in engine cannot read: nothing to compare)
                continue
            if info is None:
                continue
            checker.check_info(s, si, info)
            todo.extend(scopes_of(si, info))
    return checker


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=100000)
    parser.add_argument("--show", type=int, default=10)
    args = parser.parse_args(argv)
    from stdlibcorpus import corpus
    paths = corpus(args.files)
    checker = run(paths, args.show)
    print("files %d; checked %s; differing %d" % (
        len(paths), ", ".join("%s %d" % kv for kv in sorted(checker.counts.items())), len(checker.differing)))
    return 1 if checker.differing else 0


if __name__ == "__main__":
    sys.exit(main())
