"""The Python side of the symboltext fuzz target: the readers of analysed
text in pysource.symbolinfo given arbitrary text. One input: the first byte
picks how the rest becomes text ("b" bytes as they are, "s" UTF-8 with
surrogateescape, anything else UTF-8 with replacement characters); every
reader is then called with it (as str, and as bytes where the reader takes
bytes): the splitters, the scope-name readers, the info-bytes splitters and
unpackers, DecodeUrl and the literal decoders.

Checks: each call gives a result or raises an ordinary exception (an
Exception other than SystemError, which says an entry point broke its own
rules); a few results are held to what their readers promise:
  - NonNestedSplit without strip gives parts that joined at the separator
    are the text again;
  - ParentScopeName gives None or a strictly shorter name;
  - DecodeUrl of str is a str, of bytes bytes;
  - ObjectForConstantLiteral, when it gives a value, gives ast.literal_eval's
    (the reference reads the same literal);
  - the readers the module answers natively give what their Python forms
    (si._<Name>Py) give: equal values of the same types, or the same
    exception with the same text."""

import ast
import warnings

from pysource import symbolinfo as si

import fuzzsupport

HOW = {b"s": "surrogateescape", b"b": "bytes"}  # anything else: "replace"
SEPARATORS = (",", ".", "|", ";", " ")


def readers():
    """(name, callable of one text) of every reader; each may be given str or bytes."""
    ops, names, exprs = si.packedops, si.scopenameops, si.exprops
    table = [
        ("SplitTrailers", si.SplitTrailers),
        ("SplitSubscripts", si.SplitSubscripts),
        ("SplitSubscripts@1", lambda t: si.SplitSubscripts(t, 1)),
        ("SplitArguments", si.SplitArguments),
        ("SplitSubscriptsIntoTerms", exprs.SplitSubscriptsIntoTerms),
        ("NonNestedFind", lambda t: si.NonNestedFind(t, ",")),
        ("NonNestedFindBytes", lambda t: si.NonNestedFindBytes(t, b" ", 1)),
        ("SplitScopeNames", si.SplitScopeNames),
        ("SplitScopeNameFromSuffixes", si.SplitScopeNameFromSuffixes),
        ("ParentAndLeafScopeNames", si.ParentAndLeafScopeNames),
        ("RemoveAllScopeNameSubscripts", si.RemoveAllScopeNameSubscripts),
        ("RemoveAllScopeIndicies", si.RemoveAllScopeIndicies),
        ("GetSpecializedClassName", si.GetSpecializedClassName),
        ("GetClassForInstanceName", si.GetClassForInstanceName),
        ("ExtractLeafTypeAliasName", names.ExtractLeafTypeAliasName),
        ("ExtractPlainNameFromDefLineName", names.ExtractPlainNameFromDefLineName),
        ("SplitInfoBytesEntries", si.SplitInfoBytesEntries),
        ("SplitEntryPrefixes", si.SplitEntryPrefixes),
        ("GetInfoBytesKind", si.GetInfoBytesKind),
        ("GetLogicalIndexFromInfoBytes", si.GetLogicalIndexFromInfoBytes),
        ("UnpackClassInfo", si.UnpackClassInfo),
        ("UnpackDefInfoStr", si.UnpackDefInfoStr),
        ("UnpackDefInfoStr stub", lambda t: si.UnpackDefInfoStr(t, False, True)),
        ("DecodeUrl", si.DecodeUrl),
        ("DecodeStringLiteral", si.DecodeStringLiteral),
        ("ObjectForStringLiteral", si.ObjectForStringLiteral),
        ("ObjectForConstantLiteral", si.ObjectForConstantLiteral),
        ("EncodeStringLiteral", si.EncodeStringLiteral),
    ]
    for name in ("UnpackExpression", "UnpackFields", "UnpackPlainEquiv", "UnpackTypeAlias", "UnpackTypeHint",
                 "UnpackTypedLiteral"):
        table.append((name, getattr(ops, name)))
    return table


READERS = []


def setup():
    READERS.extend(readers())
    fuzzsupport.silence()


def call(name, fn, arg):
    try:
        return True, fn(arg)
    except SystemError:
        raise
    except Exception:  # noqa: BLE001  (an ordinary refusal of text it cannot read)
        return False, None


def held(name, arg, result):
    """The promises of a few readers about a result they gave."""
    if name == "ParentScopeName" and result is not None and len(result) >= len(arg):
        raise AssertionError("ParentScopeName(%r) = %r does not shorten" % (arg, result))
    if name == "DecodeUrl" and type(result) is not type(arg):
        raise AssertionError("DecodeUrl(%r) gave %r" % (arg, result))
    if name == "ObjectForConstantLiteral" and isinstance(arg, str):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            try:
                expected = ast.literal_eval(arg.strip())
            except Exception:  # noqa: BLE001
                return
        if repr(expected) != repr(result):
            raise AssertionError("ObjectForConstantLiteral(%r) = %r, literal_eval %r" % (arg, result, expected))


def twin_calls(arg):
    """(name, arguments) of the readers answered natively, given the text."""
    return [("NonNestedSplit", (arg, ",")), ("NonNestedSplit", (arg, ";", True)), ("NonNestedFind", (arg, ",")),
            ("NonNestedFind", (arg, " ", 1, -1)), ("SplitScopeNames", (arg,)), ("SplitScopeNameFromSuffixes", (arg,)),
            ("SplitEntryPrefixes", (arg,)), ("IsInstanceScope", (arg,)), ("GetClassForInstanceName", (arg,)),
            ("IsPrivateName", (arg,)), ("IsSemiPrivateName", (arg,)), ("JoinTwoScopeNames", (arg, "x")),
            ("AppendScopeSuffixes", (arg, "|0|", "[x]"))]


def outcome(fn, args):
    """(value, the types in it) or (exception type, text); SystemError is a fault."""
    def types(v):
        return (type(v), tuple(types(x) for x in v)) if isinstance(v, (list, tuple)) else type(v)
    try:
        value = fn(*args)
    except SystemError:
        raise
    except Exception as e:  # noqa: BLE001 (the refusal is what is compared)
        return (type(e), str(e))
    return (value, types(value))


@fuzzsupport.checked
def one(data):
    road, rest = fuzzsupport.road(data)
    if not road:
        return None
    text = fuzzsupport.text_of(rest, HOW.get(road, "replace"))
    args = [text]
    if isinstance(text, str):
        try:
            args.append(text.encode("utf-8"))
        except UnicodeEncodeError:
            pass
    else:
        args.append(text.decode("utf-8", "replace"))
    for arg in args:
        for name, fn in READERS:
            ok, result = call(name, fn, arg)
            if ok:
                held(name, arg, result)
        ok, result = call("ParentScopeName", si.ParentScopeName, arg)
        if ok:
            held("ParentScopeName", arg, result)
        for sep in SEPARATORS:
            ok, parts = call("NonNestedSplit", lambda t: si.NonNestedSplit(t, sep), arg)
            if ok:
                joined = (sep.encode() if isinstance(parts[0], bytes) else sep).join(parts) if parts else parts
                own = arg if isinstance(parts[0], type(arg)) else None
                if own is not None and joined != own:
                    raise AssertionError("NonNestedSplit(%r, %r) = %r" % (arg, sep, parts))
            call("NonNestedSplit strip", lambda t: si.NonNestedSplit(t, sep, True), arg)
        for name, call_args in twin_calls(arg):
            got, want = outcome(getattr(si, name), call_args), outcome(getattr(si, "_%sPy" % name), call_args)
            if got != want:
                raise AssertionError("%s%r: native %r, Python form %r" % (name, call_args, got, want))
    return None
