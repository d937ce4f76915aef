# The Python part of pysource.infertyping, run when the module is imported in
# a namespace of its own: the bodies behind CTypingGenericSupport's table
# (each _Name is the operation Name, given the support first). What __all__
# names becomes a module attribute.
#
# A special form is known by name and location: a top-level name of the
# typing module (a location the engine's location cache calls typing, or one
# whose import name is typing, typing_extensions or _typing) that the table
# below lists. Its scope is "Name|0|" at the typing location, with the
# subscripts it is given ("Union|0|[int,str]"); a subscript read in another
# scope is written with the location and scope prefixes of the info-bytes
# format, so that it reads the same from the typing module. Hint texts are
# tokenized, never evaluated, and bounded in length.

import io
import keyword
import re
import tokenize

from pysource import infertyping as _mod, symbolinfo as _si

__all__ = ["kSpecialForms", "kTypingModuleNames", "kMaxHintLen"]

kMaxHintLen = 100000     # characters of one hint text that are read
_kMaxStringDepth = 3     # string annotations read inside string annotations

# name -> what it stands for when subscripted (Part of the reducer's and the
# engine's questions): "any", "union", "optional", "wrapper" (its first
# subscript), "type" (the classes of its subscripts), "alias" (a container
# of the builtins or collections, with the expression it reads as from the
# typing module), "typevar" (a type-variable constructor), "generic" (a base
# that declares type variables) or "self" (the form itself).
kSpecialForms = {
    "Any": ("any", None),
    "Union": ("union", None), "Optional": ("optional", None),
    "Type": ("type", None),
    "ClassVar": ("wrapper", None), "Final": ("wrapper", None), "Annotated": ("wrapper", None),
    "Required": ("wrapper", None), "NotRequired": ("wrapper", None), "ReadOnly": ("wrapper", None),
    "TypeVar": ("typevar", "TypeVar"), "ParamSpec": ("typevar", "ParamSpec"),
    "TypeVarTuple": ("typevar", "TypeVarTuple"),
    "Generic": ("generic", None), "Protocol": ("generic", None),
    "Literal": ("self", None), "Tuple": ("self", None), "Callable": ("self", None),
    "Concatenate": ("self", None), "TypeGuard": ("self", None), "TypeIs": ("self", None),
    "Unpack": ("self", None), "NoReturn": ("self", None), "Never": ("self", None), "Self": ("self", None),
    "LiteralString": ("self", None), "TypeAlias": ("self", None),
    "List": ("alias", "list"), "Dict": ("alias", "dict"), "Set": ("alias", "set"),
    "FrozenSet": ("alias", "frozenset"), "DefaultDict": ("alias", "collections.defaultdict"),
    "OrderedDict": ("alias", "collections.OrderedDict"), "Counter": ("alias", "collections.Counter"),
    "ChainMap": ("alias", "collections.ChainMap"), "Deque": ("alias", "collections.deque"),
}
kTypingModuleNames = frozenset(["typing", "typing_extensions", "_typing"])

# Forms whose subscripts are values (a literal stays as written wherever it is read).
_kValueTermForms = frozenset(["Literal", "TypeVar", "ParamSpec", "TypeVarTuple"])
_kTypeVarKinds = {"": "TypeVar", "*": "TypeVarTuple", "**": "ParamSpec"}
_kDefKinds = frozenset([_si.kFunctionKind, _si.kMethodKind, _si.kUnboundMethodKind])
_kNotNames = frozenset(["None", "True", "False"])


# --- the engine's pieces ---------------------------------------------------------------------


def _LocCache(support):
    engine = support._fEngine
    return None if engine is None else getattr(engine, "_fLocCache", None)


def _IsTypingLoc(support, loc):
    lc = _LocCache(support)
    if lc is None or loc is None:
        return False
    if lc.IsTypingLoc(loc):
        return True
    name = lc.GetImportNameForLoc(loc)
    if name is not None:
        return name in kTypingModuleNames
    # A location the cache has no import name for: a file named like one of
    # the typing modules is one when the engine finds that module there.
    url = getattr(loc, "fUrl", None)
    stem = url.rsplit("/", 1)[-1].rsplit(".", 1)[0] if isinstance(url, str) else None
    if stem not in kTypingModuleNames:
        return False
    finder = getattr(support._fEngine, "GetLocForNameInImportNamespace", None)
    return finder is not None and finder(stem, None, None) == loc


def _IsBuiltinLoc(support, loc):
    lc = _LocCache(support)
    return lc is not None and loc is not None and bool(lc.IsBuiltinLoc(loc))


def _Resolve(support, fully_scoped, ctx):
    engine = support._fEngine
    if engine is None or fully_scoped is None:
        return set()
    found = engine.Resolve(fully_scoped, ctx)
    return set() if found is None else set(found)


def _TypingScope(support):
    lc = _LocCache(support)
    loc = None if lc is None else lc.GetTypingLoc()
    return None if loc is None else _si.Scope(loc, _si.kModuleScopeName)


# --- names of forms ----------------------------------------------------------------------------


def _Text(value, what):
    if isinstance(value, bytes):
        return value.decode("utf-8")
    if not isinstance(value, str):
        raise TypeError("%s must be str, not %s" % (what, type(value).__name__))
    return value


def _SingleName(single):
    """The scope name a class, instance or def single stands for, else None."""
    if single.IsClass() or single.IsDef():
        return single.GetDefinedScopeName()
    if single.IsInstance():
        return single.GetClassNameOfInstance()
    return None


def _FormBase(name):
    """(base name, index suffix, subscripts) of a top-level scope name, else
    None (an instance's name among them: it names no form)."""
    if not isinstance(name, str) or not name or len(_si.SplitScopeNames(name)) != 1 or _si.IsInstanceScope(name):
        return None
    return _si.SplitScopeNameFromSuffixes(name)


def _FormOf(support, loc, name):
    """(base, index, subscripts, table row) of a special form's name at loc, else None."""
    parts = _FormBase(name)
    if parts is None or parts[0] not in kSpecialForms or not _IsTypingLoc(support, loc):
        return None
    return parts + (kSpecialForms[parts[0]],)


def _FormOfAny(support, form):
    """What _FormOf says of a scope, a scoped name or a single, with its scope name."""
    if form is None:
        return None, None
    if isinstance(form, _si.CScope):
        return _FormOf(support, form.loc, form.name), form.name
    if isinstance(form, _si.CFullyScopedName):
        if form.name is None or form.scope_name != _si.kModuleScopeName:
            return None, None
        name = form.name[1:] if form.name.startswith(".") else form.name
        return _FormOf(support, form.loc, name), name
    if isinstance(form, _si.CSingleResolvedInfo):
        name = _SingleName(form)
        return (None if name is None else _FormOf(support, form.loc, name)), name
    raise TypeError("a special form is asked of a CScope, a CFullyScopedName or a CSingleResolvedInfo, not %s"
                    % type(form).__name__)


# --- hint texts ------------------------------------------------------------------------------


def _Tokens(text):
    """The tokens of a hint text (tokenized, never evaluated); [] when it does not tokenize."""
    if len(text) > kMaxHintLen:
        raise ValueError("hint text longer than %d characters" % kMaxHintLen)
    try:
        return [t for t in tokenize.generate_tokens(io.StringIO(text).readline)
                if t.type not in (tokenize.NEWLINE, tokenize.NL, tokenize.ENDMARKER, tokenize.COMMENT)]
    except (tokenize.TokenError, SyntaxError):
        return []


def _IsLiteral(text):
    try:
        _si.ObjectForConstantLiteral(text)
    except (ValueError, TypeError, SyntaxError, RecursionError, MemoryError):
        return False
    return True


def _IsStringLiteral(text):
    toks = _Tokens(text)
    return len(toks) == 1 and toks[0].type == tokenize.STRING


def _IsDottedName(text):
    parts = text.split(".")
    return all(p.isidentifier() and not keyword.iskeyword(p) for p in parts)


def _Compact(text):
    """The expression without blanks between tokens that need none (scope names hold no blank)."""
    if text.startswith(":"):
        return text
    passed = _KeywordTerm(text)
    if passed is not None:  # (a value read elsewhere keeps the blanks of its prefixes)
        return passed[0] + "=" + _Compact(passed[1])
    toks = _Tokens(text)
    if not toks:
        return text.strip()
    out, last = [], None
    for t in toks:
        if last is not None and last.type in (tokenize.NAME, tokenize.NUMBER) and \
                t.type in (tokenize.NAME, tokenize.NUMBER):
            out.append(" ")
        out.append(t.string)
        last = t
    return "".join(out)


def _HintNames(text, depth=0):
    """The dotted names the hint text uses, in order of first use: names in a
    string annotation count, strings inside Literal[...] do not."""
    names, toks, i = [], _Tokens(text), 0
    literal_depth, depth_now = None, 0
    while i < len(toks):
        t = toks[i]
        if t.type == tokenize.OP and t.string in "([{":
            depth_now += 1
        elif t.type == tokenize.OP and t.string in ")]}":
            depth_now -= 1
            if literal_depth is not None and depth_now < literal_depth:
                literal_depth = None
        elif t.type == tokenize.STRING and literal_depth is None and depth < _kMaxStringDepth:
            inner = _StringContent(t.string)
            if inner is not None:
                names.extend(n for n in _HintNames(inner, depth + 1) if n not in names)
        elif t.type == tokenize.NAME and not (i and toks[i - 1].string == "."):
            j, parts = i, [t.string]
            while j + 2 < len(toks) and toks[j + 1].string == "." and toks[j + 2].type == tokenize.NAME:
                parts.append(toks[j + 2].string)
                j += 2
            name = ".".join(parts)
            if parts[-1] == "Literal" and j + 1 < len(toks) and toks[j + 1].string == "[":
                literal_depth = depth_now + 1
            if name not in names and not keyword.iskeyword(parts[0]) and name not in _kNotNames:
                names.append(name)
            i = j
        i += 1
    return names


def _StringContent(literal):
    try:
        value = _si.ObjectForConstantLiteral(literal)
    except (ValueError, TypeError, SyntaxError, RecursionError, MemoryError):
        return None
    return value if isinstance(value, str) else None


def _PopPrefixes(text):
    """(location url or None, scope name or None, text) of a text behind the
    specific-location and specific-scope prefixes."""
    url = scope = None
    data = text.encode("utf-8")
    while len(data) >= 2 and data[0] == 0x3A and data[1] in (_si.kSpecificUrlKind, _si.kSpecificScopeKind):
        end = data.find(b" ", 2)
        if end < 0:
            break
        value = data[2:end].decode("utf-8")
        if data[1] == _si.kSpecificUrlKind:
            url = _si.DecodeUrl(value)
        else:
            scope = value
        data = data[end + 1:]
    return url, scope, data.decode("utf-8")


def _Location(url):
    from zelvobase import location
    return location.CreateFromUrl(url)


def _Term(text, parent_scope):
    """One subscript as a scoped name: read in parent_scope, or where its
    prefixes say; None for nothing to read."""
    url, scope_name, rest = _PopPrefixes(text)
    if url is not None or scope_name is not None:
        loc = _Location(url) if url is not None else parent_scope.loc
        scope_name = scope_name if scope_name is not None else parent_scope.name
        return _si.FullyScopedName(loc, scope_name, rest)
    if parent_scope is not None and text:
        return parent_scope.ExprIn(text)
    return None


def _Terms(subscripts, parent_scope):
    """The subscripts as scoped names: read in parent_scope, or where their prefixes say."""
    out = []
    for text in _si.SplitSubscripts(_Text(subscripts, "subscripts")):
        term = _Term(text, parent_scope)
        if term is not None:
            out.append(term)
    return out


_kHintKeywords = frozenset(["bound", "default"])  # the keyword arguments of a type variable that are hints
_kKeywordTerm = re.compile(r"([^\W\d]\w*)=(?!=)")


def _KeywordTerm(text):
    """(keyword, value text) of a subscript that stands for a keyword argument
    of the call a form was made from ("bound=C"), else None."""
    m = _kKeywordTerm.match(text)
    return None if m is None else (m.group(1), text[m.end():])


def _HintTextForFullyScoped(support, fully_scoped, scope, ctx, is_value):
    if fully_scoped is None or fully_scoped.name is None:
        return None
    text = fully_scoped.name
    if text.startswith(":") or (scope is not None and fully_scoped.scope == scope):
        return text
    # A literal reads the same anywhere; a string hint is a forward reference
    # to a name of its own scope unless it stands for a value.
    if _IsLiteral(text) and (is_value or not _IsStringLiteral(text)):
        return text
    if fully_scoped.scope_name is None:
        return text
    return _si.PrefixWithLocationAndScope(text.encode("utf-8"), fully_scoped.loc,
                                          fully_scoped.scope_name).decode("utf-8")


# --- special forms ----------------------------------------------------------------------------


def _IsSpecialForm(support, form):
    return _FormOfAny(support, form)[0] is not None


def _IsSpecialFormReturnsName(support, form):
    found, name = _FormOfAny(support, form)
    return None if found is None else name


def _GetSpecialFormCanonicalName(support, fully_scoped, ctx):
    if fully_scoped is None or fully_scoped.name is None:
        return None
    if not isinstance(fully_scoped, _si.CFullyScopedName):
        raise TypeError("Cannot convert %s to pysource.symbolinfo.CFullyScopedName" % type(fully_scoped).__name__)
    text = fully_scoped.name.strip()
    text = text[1:] if text.startswith(".") else text  # a name looked up as an attribute
    at = _si.NonNestedFind(text, "[")
    head = text[:at].strip() if at > 0 else text
    if not _IsDottedName(head):
        return None
    found = _FormOfAny(support, fully_scoped.scope.ExprIn(head))[0]
    if found is not None:
        return found[0]
    for single in sorted(_Resolve(support, fully_scoped.scope.ExprIn(head), ctx)):
        found, _ = _FormOfAny(support, single)
        if found is not None:
            return found[0]
    return None


def _SpecialFormScope(support, name, subscripts, ctx):
    name = _Text(name, "name")
    typing_scope = _TypingScope(support)
    if typing_scope is None:
        return None
    base, index, _ = _si.SplitScopeNameFromSuffixes(name)
    as_value = base in _kValueTermForms
    texts = []
    for item in subscripts or ():
        if isinstance(item, _si.CFullyScopedName):
            text = _HintTextForFullyScoped(support, item, typing_scope, ctx, as_value)
        elif isinstance(item, str):
            text = item
        else:
            raise TypeError("a subscript is a CFullyScopedName or a str, not %s" % type(item).__name__)
        texts.append(_Compact("None" if text is None else text))
    leaf = base + (index or "|0|") + ("[" + ",".join(texts) + "]" if texts else "")
    return _si.Scope(typing_scope.loc, leaf)


def _GetSingleForSpecialFormName(support, name, for_instance, ctx, subscript_list, keyword_list):
    name = _Text(name, "name")
    if _si.SplitScopeNameFromSuffixes(name)[0] not in kSpecialForms:
        return None
    scope = _SpecialFormScope(support, name, list(subscript_list or ()) + _KeywordTexts(support, keyword_list, ctx),
                              ctx)
    if scope is None:
        return None
    make = _si.CreateSingleResolvedForInstance if for_instance else _si.CreateSingleResolvedForClass
    return make(scope.loc, scope.name)


def _KeywordTexts(support, keyword_list, ctx):
    """The keyword arguments of the call a form is made from (TypeVar's bound,
    variance, default) as subscripts after its positional ones, each
    "keyword=value", the value as it reads from the typing module; a keyword
    that is no name is left out."""
    out = []
    typing_scope = _TypingScope(support) if keyword_list else None
    for pair in keyword_list or ():
        if not isinstance(pair, tuple) or len(pair) != 2:
            raise TypeError("a keyword argument is a (keyword, value) pair, not %r" % (pair,))
        name, value = _Text(pair[0], "keyword"), pair[1]
        if not name.isidentifier():
            continue
        if isinstance(value, _si.CFullyScopedName):  # (a bound or a default is a hint: a string in it is a name)
            value = _HintTextForFullyScoped(support, value, typing_scope, ctx, name not in _kHintKeywords)
        elif value is not None:
            value = _Text(value, "keyword value")
        out.append("%s=%s" % (name, "None" if value is None else value))
    return out


def _Category(support, single):
    found, _ = _FormOfAny(support, single)
    return None if found is None else found[3][0]


def _IsGenericClass(support, single):
    return isinstance(single, _si.CSingleResolvedInfo) and single.IsClass() and \
        _Category(support, single) == "generic"


def _IsSpecializedTuple(support, single):
    if not isinstance(single, _si.CSingleResolvedInfo) or not single.IsInstance():
        return False
    name = single.GetClassNameOfInstance()
    # the cheap test first: the name's base is tuple or Tuple, subscripted
    # (every subscript, a literal instance's long text too, is split below)
    if not isinstance(name, str) or not name.startswith(("tuple|", "Tuple|")) or "[" not in name:
        return False
    parts = _FormBase(name)
    if parts is None or parts[2] is None:
        return False
    if parts[0] == "tuple":
        return _IsBuiltinLoc(support, single.loc)
    return parts[0] == "Tuple" and _IsTypingLoc(support, single.loc)


def _IsSingleResolvedAny(support, single, include_object, ctx):
    if not isinstance(single, _si.CSingleResolvedInfo) or not (single.IsClass() or single.IsInstance()):
        return False
    if _Category(support, single) == "any":
        return True
    if include_object and _IsBuiltinLoc(support, single.loc):
        parts = _FormBase(_SingleName(single))
        return parts is not None and parts[0] == "object" and parts[2] is None
    return False


def _DoesSingleAllowAnything(support, single):
    return bool(_IsSingleResolvedAny(support, single, 1, None) or _TypeVarInfoOfSingle(support, single))


def _ExpandSpecialForm(support, single, ctx):
    if not isinstance(single, _si.CSingleResolvedInfo):
        raise TypeError("Cannot convert %s to pysource.symbolinfo.CSingleResolvedInfo" % type(single).__name__)
    scope = single.GetClassScope()
    if scope is None:
        return set()
    base, index, subscripts = _si.SplitScopeNameFromSuffixes(scope.name)
    row = kSpecialForms.get(base)
    if subscripts is None or row is None or row[0] in ("any", "self", "generic", "typevar"):
        return {single}
    parent = scope.Parent()
    if parent is None:
        return set()
    return _ResolveGetItemForSpecialForm(support, base + index, subscripts, parent, ctx)


def _ResolveGetItemForSpecialForm(support, name, subscripts, parent_scope, ctx):
    base, index, _ = _si.SplitScopeNameFromSuffixes(_Text(name, "name"))
    row = kSpecialForms.get(base)
    if row is None or subscripts is None:
        return set()
    if parent_scope is not None and not isinstance(parent_scope, _si.CScope):
        raise TypeError("Cannot convert %s to pysource.symbolinfo.CScope" % type(parent_scope).__name__)
    category, target = row
    if category in ("any", "self", "generic", "typevar"):
        scope = parent_scope or _TypingScope(support)
        if scope is None:
            return set()
        leaf = base + (index or "|0|") + subscripts
        return {_si.CreateSingleResolvedForClass(scope.loc, _si.JoinTwoScopeNames(scope.name, leaf))}
    terms = _Terms(subscripts, parent_scope)
    out = set()
    if category in ("union", "optional", "type"):
        for term in terms:
            out |= _Resolve(support, term, ctx)
        if category == "optional" and parent_scope is not None:
            out |= _Resolve(support, parent_scope.ExprIn("None"), ctx)
    elif category == "wrapper":
        if terms:
            out = _Resolve(support, terms[0], ctx)
    elif category == "alias":
        typing_scope = _TypingScope(support)
        if typing_scope is not None:
            for cls in _Resolve(support, typing_scope.ExprIn(target), ctx):
                out.add(_Specialized(support, cls, terms, ctx) if cls.IsClass() else cls)
    return out


def _Specialized(support, cls, terms, ctx):
    """The class single of cls subscripted by the terms, each read where cls is defined."""
    where = _si.Scope(cls.loc, cls.scope_name)
    texts = [_Compact(_HintTextForFullyScoped(support, t, where, ctx, False) or "None") for t in terms]
    name = cls.GetDefinedScopeName()
    return _si.CreateSingleResolvedForClass(cls.loc, name + "[" + ",".join(texts) + "]") if texts else cls


# --- type variables -------------------------------------------------------------------------------


def _TypeVarInfoOfSingle(support, single, name=None):
    """The CTypeVarInfo of a single that is a type variable, else None."""
    if not isinstance(single, _si.CSingleResolvedInfo):
        return None
    if single.kind == _si.kTypeParameterKind:
        fields = _si.packedops.UnpackFields(single.ibytes)
        prefix, bound = (fields + [None, None])[:2] if isinstance(fields, list) else (None, None)
        bound_name = single.scope.ExprIn(bound, True) if isinstance(bound, str) and single.scope else None
        return _mod.CTypeVarInfo(name, _kTypeVarKinds.get(prefix or "", "TypeVar"), (), bound_name, single)
    if not single.IsInstance():
        return None
    found, _ = _FormOfAny(support, single)
    if found is None or found[3][0] != "typevar":
        return None
    base, _, subscripts, (_, kind) = found
    constraints, bound, given_name = [], None, name
    if subscripts is not None:
        scope = single.GetClassScope()
        parent = scope.Parent() if scope is not None else None
        texts = _si.SplitSubscripts(subscripts)
        first = _Term(texts[0], parent) if texts else None
        if first is not None and isinstance(_StringContent(first.name or ""), str):
            given_name = _StringContent(first.name)
        for text in texts[1:]:
            passed = _KeywordTerm(text)
            term = _Term(text if passed is None else passed[1], parent)
            if term is None:
                continue
            if passed is None:
                constraints.append(term)
            elif passed[0] == "bound":
                bound = term
    return _mod.CTypeVarInfo(given_name, kind, tuple(constraints), bound, single)


def _GetTypeVarInfo(support, form, ctx):
    if form is None:
        return None
    if isinstance(form, _si.CSingleResolvedInfo):
        return _TypeVarInfoOfSingle(support, form)
    if not isinstance(form, _si.CFullyScopedName):
        raise TypeError("a type variable is asked of a CSingleResolvedInfo or a CFullyScopedName, not %s"
                        % type(form).__name__)
    # Only a name can be bound to a type variable: a subscripted, called or
    # literal expression never is, and is not resolved.
    if form.name is None or not _IsDottedName(form.name.strip()):
        return None
    name = form.name.strip().rsplit(".", 1)[-1]
    for single in sorted(_Resolve(support, form, ctx)):
        info = _TypeVarInfoOfSingle(support, single, name)
        if info is not None:
            return info
    return None


def _IsTypeVar(support, form, ctx):
    return support.GetTypeVarInfo(form, ctx) is not None


def _AddTypeVarNamesFromTypeExpr(support, text, scope, ordered, seen, ctx):
    if text is None:
        return None
    if not isinstance(scope, _si.CScope):
        raise TypeError("Cannot convert %s to pysource.symbolinfo.CScope" % type(scope).__name__)
    for name in _HintNames(_Text(text, "text")):
        if name not in seen and support.IsTypeVar(scope.ExprIn(name), ctx):
            ordered.append(name)
            seen.add(name)
    return None


def _AreAllSubscriptsUnboundTypeVars(support, subscripts, names, bindings, ctx, scope):
    terms = _si.SplitSubscripts(_Text(subscripts, "subscripts"))
    if not terms or not isinstance(scope, _si.CScope):
        return False
    for term in terms:
        if not _IsDottedName(term) or (names and term in names):
            return False
        if bindings and bindings.get(term) is not None:
            return False
        if not support.IsTypeVar(scope.ExprIn(term), ctx):
            return False
    return True


def _SubstituteBoundTypeVars(support, fully_scoped, bindings, ctx):
    if fully_scoped is None or fully_scoped.name is None or not bindings:
        return fully_scoped
    if not isinstance(fully_scoped, _si.CFullyScopedName):
        raise TypeError("Cannot convert %s to pysource.symbolinfo.CFullyScopedName" % type(fully_scoped).__name__)
    text = fully_scoped.name
    starts = [0] + [i + 1 for i, c in enumerate(text) if c == "\n"]  # where the tokenizer's lines begin
    pieces, last, toks = [], 0, _Tokens(text)
    for i, t in enumerate(toks):
        bound = bindings.get(t.string) if t.type == tokenize.NAME else None
        if bound is None or (i and toks[i - 1].string == "."):
            continue
        if not isinstance(bound, _si.CFullyScopedName):
            raise TypeError("Cannot convert %s to pysource.symbolinfo.CFullyScopedName" % type(bound).__name__)
        new = _HintTextForFullyScoped(support, bound, fully_scoped.scope, ctx, False)
        if new is None:
            continue
        begin = starts[t.start[0] - 1] + t.start[1]
        end = starts[t.end[0] - 1] + t.end[1]
        pieces.append(text[last:begin])
        pieces.append(new)
        last = end
    if not pieces:
        return fully_scoped
    pieces.append(text[last:])
    return _si.FullyScopedNameWithScope(fully_scoped.scope, "".join(pieces), fully_scoped.type_hint)


# --- definitions and redundant singles --------------------------------------------------------------


def _Entries(ibytes):
    """(entry without its special prefixes, condition or None) of each entry
    of compound info bytes; entries read from another location or scope are
    left out (they do not define the name here)."""
    out = []
    for raw in _si.SplitInfoBytesEntries(ibytes):
        entry, prefixes = _si.SplitEntryPrefixes(raw)
        if not entry or any(kind != _si.kConditionalKind for kind, _ in prefixes):
            continue
        out.append((entry, next((text for kind, text in prefixes if kind == _si.kConditionalKind), None)))
    return out


def _Locations(support, loc):
    """The file and the stub or source that goes with it."""
    out = [loc]
    lc = _LocCache(support)
    if lc is None:
        return out
    primary = lc.GetPrimaryLocation(loc)
    if primary is not None and primary not in out:
        out.append(primary)
    for other, its_primary in (getattr(lc, "fPrimaryLocs", None) or {}).items():
        if its_primary == loc and other not in out:
            out.append(other)
    return out


kMaxDefinitionTables = 4096  # (scope information, name) tables kept; emptied when full
_gDefinitions = None         # CScopeDependantCache: (where, parent, name, kinds) -> {leaf: [singles]}


def _DefinitionsOf(info, where, parent, base, kinds):
    """The singles of the name's definitions of those kinds in the scope, by
    their leaf (name and index), read once per scope information: a name
    defined N times is asked for each of its N leaves."""
    global _gDefinitions
    from pysource import scopeinfo
    if _gDefinitions is None or len(_gDefinitions) >= kMaxDefinitionTables:
        _gDefinitions = scopeinfo.CScopeDependantCache()
    key = (where, parent, base, kinds)
    table = _gDefinitions.FindCachedValue(info, key)
    if table is None:
        table = {}
        for entry, condition in _Entries(info.GetInfoBytes(base) or b""):
            if len(entry) < 2 or entry[0] != 0x3A or entry[1] not in kinds:
                continue
            single = _si.SingleResolvedInfo(entry, where, parent, condition)
            leaf = _si.ParentAndLeafScopeNames(single.GetDefinedScopeName() or "")[1].encode("utf-8")
            table.setdefault(leaf, []).append(single)
        _gDefinitions.StoreCachedValue(info, key, table)
    return table


def _FindAllClsOrDefSingles(support, loc, scope_name, kind, ctx):
    if scope_name is None or support._fEngine is None:
        return []
    scope_name = _Text(scope_name, "scope name")
    parent, leaf = _si.ParentAndLeafScopeNames(scope_name)
    if parent is None or not leaf or _si.IsInstanceScope(leaf):  # (an instance's scope defines nothing)
        return []
    base, index, _ = _si.SplitScopeNameFromSuffixes(leaf)
    wanted = (base + index).encode("utf-8")
    kinds = _kDefKinds if kind in _kDefKinds else frozenset([kind])
    found = []
    for where in _Locations(support, loc):
        info = support._fEngine.GetScopeInfo(where, parent, ctx)
        if info is None:
            continue
        for single in _DefinitionsOf(info, where, parent, base, kinds).get(wanted, ()):
            if single not in found:
                found.append(single)
    if not found and kind == _si.kClassKind and support.IsSpecialForm(_si.Scope(loc, scope_name)):
        found.append(_si.CreateSingleResolvedForClass(loc, scope_name))
    return found


def _RemoveRedundantSingles(support, resolved):
    """Drops a single that is a conditional copy of an unconditional member,
    or a source file's definition whose stub's definition is a member."""
    if not resolved:
        return None
    lc = _LocCache(support)
    members = list(resolved)
    for s in members:
        if not isinstance(s, _si.CSingleResolvedInfo):
            raise TypeError("Cannot convert %s to pysource.symbolinfo.CSingleResolvedInfo" % type(s).__name__)
    keys = {(s.ibytes, s.loc, s.scope_name) for s in members if s.conditional is None}
    named = {(s.kind, s.loc, s.scope_name, _SingleName(s)) for s in members}
    for s in members:
        if s.conditional is not None and (s.ibytes, s.loc, s.scope_name) in keys:
            resolved.discard(s)
            continue
        primary = None if lc is None else lc.GetPrimaryLocation(s.loc)
        name = _SingleName(s)
        if primary is not None and primary != s.loc and name is not None and \
                (s.kind, primary, s.scope_name, name) in named:
            resolved.discard(s)
    return None
