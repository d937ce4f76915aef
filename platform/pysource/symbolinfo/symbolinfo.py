# The part of pysource.symbolinfo written in Python, run when the module is
# imported, in a namespace of its own: the bodies of the published functions
# pyfuncs.cpp passes on, and the Python-level helpers. What __all__ names
# becomes a module attribute. Every reader of analysed text here splits it
# with the module's own non-nested step (strings and bracket groups are
# passed over whole), so a scope name or an expression is never evaluated.

import ast
import urllib.parse

from pysource import symbolinfo as _si

__all__ = ["JoinScopeNames", "AppendScopeIndex", "AppendScopeSubscripts", "ObjectForConstantLiteral",
           "AppendToPossiblyNoneList", "AddToPossiblyNoneSet", "UpdatePossiblyNoneSet", "IsSingleNameToken",
           "GetLogicalIndexFromInfoBytes", "SplitInfoBytesEntries", "kPackageDirScope", "kMaxLiteralLen",
           # the Python forms of readers the module answers natively for str and
           # bytes (it passes any other call to them); the tests compare the two
           "_NonNestedSplitPy", "_SplitEntryPrefixesPy", "_SplitScopeNameFromSuffixesPy", "_AppendScopeSuffixesPy",
           "_JoinTwoScopeNamesPy", "_IsInstanceScopePy", "_GetClassForInstanceNamePy", "_IsPrivateNamePy",
           "_IsSemiPrivateNamePy", "_SplitScopeNamesPy", "_NonNestedFindPy"]

kPackageDirScope = "<package-dir>"  # the scope of a package's directory (its implicit submodules)
kMaxLiteralLen = 100000            # characters ObjectForConstantLiteral reads

_kInstanceSuffix = _si.kClassInstanceSuffix
_kSep = _si.kScopeIndexSep


def _Text(value, what):
    if isinstance(value, bytes):
        return value.decode("utf-8")
    if not isinstance(value, str):
        raise TypeError("%s must be str or bytes, not %s" % (what, type(value).__name__))
    return value


def _Name(name):
    if name is None:
        raise TypeError("scope name must be str, not None")
    return _Text(name, "scope name")


# --- splitting outside strings and brackets -------------------------------------------


def _Steps(utf8, start, end):
    """The byte offsets of utf8[start:end] where a piece outside strings and
    bracket groups begins (a string or a group is one piece)."""
    i = start
    while 0 <= i < end:
        yield i
        i = _si.NextNonNestedUtf8PtrIndex(utf8, i, end) if utf8[i] in _kOpeners else i + 1


_kOpeners = frozenset(b"'\"([{")


def _Bounds(n, start, end):
    start = 0 if start is None else start
    end = n if end is None else end
    if not isinstance(start, int) or not isinstance(end, int):
        raise TypeError("start and end must be int or None")
    if start < 0:
        start = max(0, start + n)
    if end < 0:
        end = max(0, end + n)
    return start, min(end, n)


def _FindBytes(utf8, sub, start, end):
    for i in _Steps(utf8, start, end):
        if utf8.startswith(sub, i, end):
            return i
    return -1


def NonNestedFindBytes(text, sub, start=None, end=None):
    """The byte offset of sub in the UTF-8 text, outside brackets and string
    literals (sub may itself open one), or -1."""
    utf8 = text.encode("utf-8") if isinstance(text, str) else text
    sub = sub.encode("utf-8") if isinstance(sub, str) else sub
    if not isinstance(utf8, bytes) or not isinstance(sub, bytes):
        raise TypeError("text and sub must be str or bytes")
    start, end = _Bounds(len(utf8), start, end)
    return _FindBytes(utf8, sub, start, end)


def _NonNestedFindPy(text, sub, start=None, end=None):
    """NonNestedFindBytes in characters of a str."""
    if isinstance(text, bytes):
        return NonNestedFindBytes(text, sub, start, end)
    text, sub = _Text(text, "text"), _Text(sub, "sub")
    start, end = _Bounds(len(text), start, end)
    utf8 = text.encode("utf-8")
    b_start, b_end = len(text[:start].encode("utf-8")), len(text[:end].encode("utf-8"))
    found = _FindBytes(utf8, sub.encode("utf-8"), b_start, b_end)
    return -1 if found < 0 else len(utf8[:found].decode("utf-8"))


def _NonNestedSplitPy(text, sep, strip=None):
    """The parts of text between the separators that stand outside brackets
    and string literals; with strip, each part without surrounding blanks."""
    as_bytes = isinstance(text, bytes)
    utf8 = text if as_bytes else _Text(text, "text").encode("utf-8")
    sep_b = sep.encode("utf-8") if isinstance(sep, str) else sep
    if not isinstance(sep_b, bytes) or not sep_b:
        raise ValueError("empty separator")
    parts, begin, n = [], 0, len(utf8)
    for i in _Steps(utf8, 0, n):
        if i >= begin and utf8.startswith(sep_b, i):
            parts.append(utf8[begin:i])
            begin = i + len(sep_b)
    parts.append(utf8[begin:])
    if strip:
        parts = [p.strip() for p in parts]
    return parts if as_bytes else [p.decode("utf-8") for p in parts]


def _Bracket(text, start):
    """(text of the bracket group that opens at start, brackets included)."""
    utf8 = text.encode("utf-8")
    b = len(text[:start].encode("utf-8"))
    if b >= len(utf8) or utf8[b:b + 1] not in (b"[", b"("):
        raise ValueError("no bracket at %d of %r" % (start, text[:80]))
    e = _si.NextNonNestedUtf8PtrIndex(utf8, b, len(utf8))
    return utf8[b:e].decode("utf-8")


def _Terms(group):
    inner = group[1:-1] if len(group) >= 2 and group[-1] in "])" else group[1:]
    if not inner.strip():
        return []
    terms = [t.strip() for t in _si.NonNestedSplit(inner, ",")]
    if len(terms) > 1 and not terms[-1]:
        del terms[-1]  # a trailing comma ends the last term and opens none
    return terms


def SplitSubscripts(text, start=None):
    """The texts of the single subscripts of the bracket group that opens at
    start (default: the text is the group, '[a, b[c]]' -> ['a', 'b[c]'])."""
    text = _Text(text, "subscripts")
    return _Terms(_Bracket(text, 0 if start is None else start))


def SplitArguments(text, start=None):
    """The texts of the arguments of the call trailer that opens at start
    (default: the text is the trailer, '(a, b=(1, 2))' -> ['a', 'b=(1, 2)'])."""
    text = _Text(text, "arguments")
    return _Terms(_Bracket(text, 0 if start is None else start))


# --- scope names -------------------------------------------------------------------------


def _SplitScopeNamesPy(name):
    """The components of a scope name ('' has none)."""
    name = _Name(name)
    return [] if not name else _NonNestedSplitPy(name, ".")


def _JoinTwoScopeNamesPy(name1, name2):
    name1, name2 = _Name(name1), _Name(name2)
    if not name1:
        return name2
    if not name2:
        return name1
    return name1 + "." + name2


def JoinScopeNames(*names):
    """The scope names joined in order; empty ones add nothing."""
    out = ""
    for n in names:
        out = _si.JoinTwoScopeNames(out, n)
    return out


def _SplitComponent(comp):
    """(base, index suffix or '', suffixes or None) of one component: its
    subscripts from where its first bracket group was taken out, then an
    instance suffix ('C|0|[int]()' -> ('C', '|0|', '[int]()'), 'C|0|()' ->
    ('C', '|0|', '()')); the base is what stands outside the groups."""
    instance = comp.endswith(_kInstanceSuffix) and len(comp) > len(_kInstanceSuffix)
    rest = comp[:-len(_kInstanceSuffix)] if instance else comp
    bare = _si.RemoveAllScopeNameSubscripts(rest)
    at = next((i for i, (kept, c) in enumerate(zip(bare, rest)) if kept != c), len(bare))
    subs = comp[at:] or None
    if bare.endswith(_kSep):
        i = bare.rfind(_kSep, 0, len(bare) - 1)
        if i > 0:
            return bare[:i], bare[i:], subs
    return bare, "", subs


def _SplitScopeNameFromSuffixesPy(name):
    """(base name, index suffix of the leaf, the leaf's suffixes or None):
    'a|0|.C|1|[int]' -> ('a|0|.C', '|1|', '[int]'); the suffixes are its
    subscripts text with its brackets, and an instance name's '()' after them
    ('C|1|()' -> ('C', '|1|', '()')). The base name and the index suffix make
    the leaf that LeafName(True) gives."""
    name = _Name(name)
    parent, leaf = _si.ParentAndLeafScopeNames(name)
    base, index, subs = _SplitComponent(leaf)
    return (_JoinTwoScopeNamesPy(parent or "", base), index, subs)


def _AppendScopeSuffixesPy(base, index_suffix, subscripts):
    """SplitScopeNameFromSuffixes undone; subscripts None, str or bytes."""
    out = _Name(base) + ("" if index_suffix is None else _Text(index_suffix, "index suffix"))
    return out if subscripts is None else out + _Text(subscripts, "subscripts")


def AppendScopeIndex(base, index_suffix):
    return _si.AppendScopeSuffixes(base, index_suffix, None)


def AppendScopeSubscripts(name, subscripts):
    return _si.AppendScopeSuffixes(name, None, subscripts)


def RemoveAllScopeIndicies(name, keep_leaf=None):
    """The scope name without the index suffix of any component (with
    keep_leaf, of any but the leaf): 'a|0|.C|1|[int]' -> 'a.C[int]'."""
    comps = _si.SplitScopeNames(name)
    out = []
    for i, comp in enumerate(comps):
        if keep_leaf and i == len(comps) - 1:
            out.append(comp)
            continue
        base, _, subs = _SplitComponent(comp)
        out.append(base + (subs or ""))
    return ".".join(out)


def GetSpecializedClassName(name):
    """The scope name up to its last specialized component
    ('a|0|.C|0|[int].m|0|' -> 'a|0|.C|0|[int]'), or None when no component
    has subscripts."""
    comps = _si.SplitScopeNames(name)
    for i in range(len(comps) - 1, -1, -1):
        if (_SplitComponent(comps[i])[2] or "").startswith("["):
            return ".".join(comps[:i + 1])
    return None


def ScopeNameMatches(name1, name2):
    """Whether two scope names name the same scope, subscripts ignored."""
    return _si.scopenameops.NamesMatch(_Name(name1), _Name(name2))


def _IsInstanceScopePy(name):
    name = _Name(name)
    return name.endswith(_kInstanceSuffix) and len(name) > len(_kInstanceSuffix)


def _GetClassForInstanceNamePy(name):
    """The class name of an instance name ('a.C()' -> 'a.C'), else None."""
    was_bytes = isinstance(name, bytes)
    text = _Name(name)
    if not _IsInstanceScopePy(text):
        return None
    cls = text[:-len(_kInstanceSuffix)]
    return cls.encode("utf-8") if was_bytes else cls


def _IsPrivateNamePy(name):
    """A name the class mangles: two leading underscores, not two trailing."""
    name = _Text(name, "name")
    return name.startswith("__") and not name.endswith("__")


def _IsSemiPrivateNamePy(name):
    """A name with one leading underscore."""
    name = _Text(name, "name")
    return name.startswith("_") and not name.startswith("__")


def IsSingleNameToken(text):
    """Whether the text is one name token (keywords are names too)."""
    return isinstance(text, (str, bytes)) and _Text(text, "text").isidentifier()


# --- records --------------------------------------------------------------------------------


def _LocAndScopeName(loc, scope_name):
    if scope_name is None and isinstance(loc, _si.CScope):
        return loc.loc, loc.name
    return loc, _Name(scope_name)


def CreateSingleResolvedForClass(loc, scope_name=None):
    """The class single of the class scope (a CScope, or a location and a
    scope name), or None for the top level."""
    loc, scope_name = _LocAndScopeName(loc, scope_name)
    parent, leaf = _si.ParentAndLeafScopeNames(scope_name)
    if parent is None or not leaf:
        return None
    return _si.SingleResolvedInfo(_si.kClassPrefix + leaf.encode("utf-8"), loc, parent)


def CreateSingleResolvedForInstance(loc, scope_name=None):
    """The instance single of the class scope (a CScope, or a location and a
    scope name), or None for the top level."""
    loc, scope_name = _LocAndScopeName(loc, scope_name)
    parent, leaf = _si.ParentAndLeafScopeNames(scope_name)
    if parent is None or not leaf:
        return None
    return _si.SingleResolvedInfo(_si.kInstancePrefix + scope_name.encode("utf-8"), loc, parent)


def FullyScopedForScopeName(loc, scope_name):
    """The scope as an expression read in its parent scope."""
    return _si.Scope(loc, _Name(scope_name)).AsExpr()


# --- locations in info bytes ----------------------------------------------------------------

# Everything but these is percent-encoded, so a URL prefix never holds a
# blank (which ends it), a ";" (which ends the entry), a quote or a bracket.
_kUrlSafe = "/:@!$&*+,=-._~"


def _UrlOf(loc):
    url = getattr(loc, "fUrl", None)
    return url if isinstance(url, str) else str(loc)


def PrefixWithLocationAndScope(ibytes, loc, scope_name):
    """The info bytes behind the specific-location and specific-scope
    prefixes of loc and scope_name (DecodeUrl reads the location back)."""
    if not isinstance(ibytes, bytes):
        raise TypeError("info bytes must be bytes, not %s" % type(ibytes).__name__)
    scope = _Name(scope_name).encode("utf-8")
    if b" " in scope:
        raise ValueError("a scope name holds no blank: %r" % scope_name)
    url = urllib.parse.quote(_UrlOf(loc), safe=_kUrlSafe).encode("ascii")
    return _si.kSpecificUrlPrefix + url + b" " + _si.kSpecificScopePrefix + scope + b" " + ibytes


kMaxKeptUrls = 4096  # decoded URLs kept; the table is emptied when full
_gDecoded = {}


def DecodeUrl(text):
    """A URL of a location prefix decoded (str in, str out; bytes, bytes)."""
    kind = type(text)
    if kind is str or kind is bytes:
        key = (kind, text)
        found = _gDecoded.get(key)
        if found is not None:
            return found
    if isinstance(text, bytes):
        found = urllib.parse.unquote_to_bytes(text)
    else:
        found = urllib.parse.unquote(_Text(text, "url"))
    if kind is str or kind is bytes:
        if len(_gDecoded) >= kMaxKeptUrls:
            _gDecoded.clear()
        _gDecoded[key] = found
    return found


def _FullyScopedSubscriptsPy(single):
    """The body of CSingleResolvedInfo.GetFullyScopedSubscripts: each
    subscript of the single's class scope as a fully scoped name, read where
    its location and scope prefixes say, else in the class's parent scope;
    None when the single names no subscripted class."""
    scope = single.GetClassScope()
    if scope is None:
        return None
    subscripts = _si.SplitScopeNameFromSuffixes(scope.name)[2]
    if subscripts is None:
        return None
    parent = scope.Parent() or _si.Scope(scope.loc, _si.kModuleScopeName)
    out = []
    for text in _si.SplitSubscripts(subscripts):
        rest, prefixes = _si.SplitEntryPrefixes(text.encode("utf-8"))
        kinds = dict(prefixes)
        url, scope_name = kinds.get(_si.kSpecificUrlKind), kinds.get(_si.kSpecificScopeKind)
        if rest is None or (url is None and scope_name is None):
            out.append(parent.ExprIn(text))
            continue
        loc = parent.loc
        if url is not None:
            from zelvobase import location
            loc = location.CreateFromUrl(DecodeUrl(url.decode("utf-8")))
        where = parent.name if scope_name is None else scope_name.decode("utf-8")
        out.append(_si.FullyScopedName(loc, where, rest.decode("utf-8")))
    return out


# --- literals --------------------------------------------------------------------------------


def ObjectForConstantLiteral(text):
    """The value of a literal (numbers, strings, bytes, None, True, False and
    tuples, lists, sets and dicts of them), read, never evaluated: a text
    that is no valid expression is a SyntaxError, any other expression a
    ValueError; a literal nested too deep fails with RecursionError or
    MemoryError, as the interpreter's parser does."""
    text = _Text(text, "literal")
    if len(text) > kMaxLiteralLen:
        raise ValueError("literal longer than %d characters" % kMaxLiteralLen)
    try:
        return ast.literal_eval(text.strip())
    except SyntaxError as e:
        raise SyntaxError("not a literal: %r" % text[:80]) from e


def SplitInfoBytesEntries(ibytes):
    """The entries of compound info bytes, split at ';' outside brackets and
    string literals (empty entries left out)."""
    if not isinstance(ibytes, bytes):
        raise TypeError("info bytes must be bytes, not %s" % type(ibytes).__name__)
    out, start, i, n = [], 0, 0, len(ibytes)
    while 0 <= i < n:
        if ibytes[i] == 0x3B:  # ';'
            out.append(ibytes[start:i])
            start = i + 1
        i = _si.NextNonNestedUtf8PtrIndex(ibytes, i, n)
    out.append(ibytes[start:])
    return [e for e in out if e]


_kContentPrefixKinds = frozenset([_si.kSpecificUrlKind, _si.kSpecificScopeKind, _si.kConditionalKind])
_kBarePrefixKinds = frozenset([_si.kBuiltinModuleKind, _si.kTypingModuleKind])


def _SplitEntryPrefixesPy(entry):
    """(the entry's own info bytes, [(prefix kind, its content or None), ...])
    of one entry behind its special prefixes, in order; the info bytes are
    None when a prefix runs on without the blank that ends it. A condition
    is written in parentheses and may hold blanks: its blank is the first
    outside brackets and string literals."""
    prefixes = []
    while len(entry) >= 2 and entry[0] == 0x3A:
        kind = entry[1]
        if kind in _kContentPrefixKinds:
            end = NonNestedFindBytes(entry, b" ", 2) if kind == _si.kConditionalKind else entry.find(b" ", 2)
            if end < 0:
                return None, prefixes
            prefixes.append((kind, entry[2:end]))
            entry = entry[end + 1:]
        elif kind in _kBarePrefixKinds:
            prefixes.append((kind, None))
            entry = entry[2:]
        else:
            break
    return entry, prefixes


def GetLogicalIndexFromInfoBytes(ibytes):
    """The logical-line index a kLogicalIndexPrefix entry carries, else
    kUnknownLogicalIndex."""
    if not isinstance(ibytes, bytes):
        raise TypeError("info bytes must be bytes, not %s" % type(ibytes).__name__)
    i = ibytes.find(_si.kLogicalIndexPrefix)
    if i < 0:
        return _si.kUnknownLogicalIndex
    digits = ibytes[i + len(_si.kLogicalIndexPrefix):].split(b" ", 1)[0].split(b";", 1)[0]
    return int(digits) if digits.isdigit() else _si.kUnknownLogicalIndex


# --- lists and sets that may be None --------------------------------------------------------


def AppendToPossiblyNoneList(lst, item):
    if lst is None:
        return [item]
    lst.append(item)
    return lst


def AddToPossiblyNoneSet(s, item):
    if s is None:
        return {item}
    s.add(item)
    return s


def UpdatePossiblyNoneSet(s, items):
    if s is None:
        return set(items)
    s.update(items)
    return s


# --- readers of packed infos (the operations of packedops and scopenameops) ------------------

# The operators of augmented assignments, as the walker writes them.
_kAugmentedOps = frozenset(["+", "-", "*", "/", "//", "%", "**", ">>", "<<", "&", "^", "|", "@"])


def _Payload(ibytes, kind, what):
    if not isinstance(ibytes, bytes):
        raise TypeError("info bytes must be bytes, not %s" % type(ibytes).__name__)
    if len(ibytes) < _si.kPrefixLen or ibytes[0] != 0x3A or ibytes[1] != kind:
        raise ValueError("not %s info: %r" % (what, ibytes[:40]))
    return ibytes[_si.kPrefixLen:]


def _Fields(ibytes):
    try:
        return _si.packedops.UnpackFields(ibytes)
    except (ValueError, SyntaxError, TypeError):
        return None


def UnpackExpression(ibytes):
    """Both an expression equivalence and an augmented assignment carry the
    expression kind: the augmented one holds two fields, an operator and the
    value, the other one text (or one field)."""
    payload = _Payload(ibytes, _si.kExpressionEquivKind, "an expression")
    fields = _Fields(ibytes)
    if fields is not None and len(fields) == 2 and fields[0] in _kAugmentedOps and isinstance(fields[1], str):
        return (fields[0], fields[1])
    if fields is not None and len(fields) == 1 and isinstance(fields[0], str):
        return (None, fields[0])
    return (None, payload.decode("utf-8"))


def UnpackPlainEquiv(ibytes):
    if not isinstance(ibytes, bytes):
        raise TypeError("info bytes must be bytes, not %s" % type(ibytes).__name__)
    if not ibytes.startswith(b":"):
        return ibytes.decode("utf-8")
    payload = _Payload(ibytes, _si.kPlainEquivKind, "a plain equivalence")
    value = _si.ObjectForStringLiteral(payload.decode("utf-8"))
    if not isinstance(value, str):
        raise ValueError("not a plain equivalence: %r" % ibytes[:40])
    return value


def _LiteralPlace(text):
    """(url or None, scope name or None, the rest) of a typed literal's text:
    the location and scope prefixes its class's name may stand behind."""
    url = scope = None
    while text.startswith((":" + chr(_si.kSpecificUrlKind), ":" + chr(_si.kSpecificScopeKind))):
        end = text.find(" ", 2)
        if end < 0:
            break
        if text[1] == chr(_si.kSpecificUrlKind):
            url = text[2:end]
        else:
            scope = text[2:end]
        text = text[end + 1:]
    return url, scope, text


def UnpackTypedLiteral(ibytes):
    text = _Payload(ibytes, _si.kTypedLiteralKind, "a typed literal").decode("utf-8")
    cls, sep, literal = _LiteralPlace(text)[2].partition(": ")
    cls = _si.GetClassForInstanceName(cls) or cls
    if cls and _kSep not in cls and "[" not in cls:
        cls += _kSep + "0" + _kSep  # the scope name of the builtin class ("str|0|")
    return (cls, literal if sep else None)


def _LiteralClassScopePy(single):
    """The scope of a typed literal's class where the literal's info places it
    (its location and scope prefixes), else None: a literal is written where
    it stands, its class is defined elsewhere."""
    url, scope, _ = _LiteralPlace(_Payload(single.ibytes, _si.kTypedLiteralKind, "a typed literal").decode("utf-8"))
    if url is None and scope is None:
        return None
    loc = single.loc
    if url is not None:
        from zelvobase import location
        loc = location.CreateFromUrl(DecodeUrl(url))
    return _si.Scope(loc, _si.JoinTwoScopeNames(scope or "", _si.packedops.UnpackTypedLiteral(single.ibytes)[0]))


def UnpackTypeHint(ibytes):
    return _Payload(ibytes, _si.kTypeHintKind, "a type hint").decode("utf-8")


def UnpackTypeAlias(ibytes):
    _Payload(ibytes, _si.kGenericTypeAliasKind, "a type alias")
    fields = _Fields(ibytes)
    if fields is None or len(fields) != 3:
        raise ValueError("not a type alias info: %r" % ibytes[:40])
    name, params, definition = fields
    return (name, _TypeParams(params), definition)


def DefLineName(scope_name):
    scope_name = _Name(scope_name)
    if not scope_name:
        return None
    if scope_name.endswith(_si._kDotLineScopeName):
        return scope_name
    return scope_name + _si._kDotLineScopeName


# --- class and def infos --------------------------------------------------------------------------
#
# kind, leaf, " (", the fields, ")" (PackClassInfo, PackDefInfo). The fields
# are read back as string literals, never evaluated; the texts inside them are
# split with the non-nested step only. A class info without its fields (the
# class singles CreateSingleResolvedForClass makes, or one cut before its
# "(") reads as a class with no bases and no type parameters.

def _Definition(ibytes, kinds, what, count):
    """(kind, leaf, fields or None) of a class or def info."""
    if isinstance(ibytes, str):
        ibytes = ibytes.encode("utf-8")
    if not isinstance(ibytes, bytes):
        raise TypeError("info bytes must be bytes or str, not %s" % type(ibytes).__name__)
    if len(ibytes) < _si.kPrefixLen or ibytes[0] != 0x3A or ibytes[1] not in kinds:
        raise ValueError("not %s info: %r" % (what, ibytes[:40]))
    payload = ibytes[_si.kPrefixLen:]
    # (the leaf ends at the first blank outside its subscripts, which may
    # carry the location prefixes of texts written elsewhere)
    end = _si.NonNestedFindBytes(payload, b" ", 0)
    leaf, sep, rest = (payload, b"", b"") if end < 0 else (payload[:end], b" ", payload[end + 1:])
    leaf = leaf.decode("utf-8", "replace")
    fields = None
    if sep and rest.startswith(b"(") and rest.endswith(b")"):
        try:
            fields = _si.packedops.UnpackFields(b":" + bytes([ibytes[1]]) + rest[1:-1])
        except (ValueError, SyntaxError, TypeError):
            fields = None
        if fields is not None and (len(fields) != count or not all(f is None or isinstance(f, str) for f in fields)):
            fields = None
    return ibytes[1], leaf, fields


def _TypeParams(text):
    """The declared type parameters of a bracketed list ('[T: int = str, *Ts]'),
    or None when it declares none."""
    if not text:
        return None
    out = []
    for term in SplitSubscripts(text):
        if not term:
            continue
        prefix, term = _StarPrefix(term)
        term, default = _SplitAt(term, "=")
        name, bound = _SplitAt(term, ":")
        out.append(_si.CUnpackedDeclTypeParam(name, prefix, bound, default))
    return out or None


def _TypeParamsText(params):
    """The bracketed list that _TypeParams reads back into `params` (records
    with a name, prefix, expr and default), or None for none."""
    terms = []
    for p in params:
        term = (p.prefix or "") + p.name
        if p.expr is not None:
            term += ": " + p.expr
        if p.default is not None:
            term += " = " + p.default
        terms.append(term)
    return "[" + ", ".join(terms) + "]" if terms else None


def _StarPrefix(term):
    """("*" or "**" or None, the term without it)."""
    for star in ("**", "*"):
        if term.startswith(star):
            return star, term[len(star):].lstrip()
    return None, term


def _SplitAt(text, sep):
    """(text before the first sep outside brackets and strings, stripped; the
    text after it, stripped, or None)."""
    i = _si.NonNestedFind(text, sep)
    if i < 0:
        return text.strip(), None
    return text[:i].strip(), text[i + len(sep):].strip()


def UnpackClassInfo(ibytes):
    if ibytes is None:
        return None
    _, leaf, fields = _Definition(ibytes, (_si.kClassKind,), "a class", 2)
    bases, params = fields if fields is not None else (None, None)
    return _si.CUnpackedClassInfo(leaf, bases.strip() if bases else "", _TypeParams(params))


def _Args(text, with_type_hints, is_stub):
    """The argument records of an argument list as written between the
    parentheses: a bare "*" or "/" is a record without a name; every argument
    before a "/" (and, from a stub, every plain one named "__x") is
    positional-only."""
    from pysource import pycodeutils
    terms = [t.strip() for t in _si.NonNestedSplit(text, ",")] if text.strip() else []
    if terms and not terms[-1]:
        terms.pop()  # a trailing comma
    slash = terms.index("/") if "/" in terms else -1
    out = []
    for pos, term in enumerate(terms):
        prefix, term = _StarPrefix(term)
        term, default = _SplitAt(term, "=")
        name, hint = _SplitAt(term, ":")
        if not name or name == "/":
            name = None
        positional_only = pos < slash or term == "/" or (
            is_stub and prefix is None and name is not None and name.startswith("__") and not name.endswith("__"))
        out.append(pycodeutils.CArgTextInfo(name, pos, prefix, positional_only, hint if with_type_hints else None,
                                            default))
    return out


def UnpackDefInfoStr(ibytes, with_type_hints=True, is_stub=False):
    if ibytes is None:
        return None
    _, leaf, fields = _Definition(ibytes, (_si.kFunctionKind, _si.kMethodKind, _si.kUnboundMethodKind), "a def", 4)
    args, ret, params, decorators = fields if fields is not None else ("", None, None, None)
    return _si.CDefInfo(leaf, _Args(args or "", with_type_hints, is_stub), _TypeParams(params),
                        ret if with_type_hints else None, tuple(SplitSubscripts(decorators)) if decorators else ())
