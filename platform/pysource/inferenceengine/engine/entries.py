"""What the resolver reads off info bytes, whatever it resolves: the
entries of compound info bytes, their special prefixes and the place they
put an entry in, a def's return hint and property kind, and each kept by
the bytes. A text read in another module than the one it is written in is
written behind the location and scope it is read in (":W<url> :S<scope>
text"); _PlaceOf reads such a text back, with or without the blanks."""

import re

from pysource import symbolinfo as _si

__all__ = ["EntryPlace", "SplitPrefixes", "Unplaced"]

_kDefKinds = (_si.kFunctionKind, _si.kMethodKind, _si.kUnboundMethodKind)
# entries that only use a name, or say nothing of what it is bound to
_kNotBinding = frozenset([_si.kGetKind, _si.kWithinExprKind, _si.kCalledKind, _si.kSetTrailersKind,
                          _si.kDecoratorKind, _si.kDiscardCallResultStatementKind, _si.kImportAsNameKind,
                          _si.kLogicalIndexKind])
_kPropertyDecorators = frozenset(["property", "functools.cached_property", "cached_property", "abc.abstractproperty"])
# the decorators that tell how a def's call passes its first parameter
_kStaticMethods = frozenset(["staticmethod", "builtins.staticmethod"])
_kClassMethods = frozenset(["classmethod", "builtins.classmethod"])

# a location and scope written before a text read elsewhere (the blanks may have been taken out of it)
# a scope name's leaf: a name and its number, or a type alias's pseudo scope ("Items|type|")
_kLeaf = r"[^\W\d]\w*\|(?:\d+|type)\|"
_kPlace = re.compile(r"(?::W(\S+?) ?)?:S((?:%s)(?:\.%s)*)? ?" % (_kLeaf, _kLeaf))
_kPlaceAnywhere = re.compile(r":W\S+? ?:S(?:(?:%s)(?:\.%s)*)? ?" % (_kLeaf, _kLeaf))


def _UnionTerms(text):
    """The alternatives of a union's text (X | Y): the pipes of a scope name
    in a place's prefix written inside it (`:SZ|0| Any`) split nothing."""
    if ":S" not in text:
        return _si.NonNestedSplit(text, "|")
    masked = _kPlace.sub(lambda m: m.group(0).replace("|", "\0"), text)
    return [a.replace("\0", "|") for a in _si.NonNestedSplit(masked, "|")]


def _PlaceOf(text):
    """(location or None, scope name, the text) of a text written behind a
    location and scope prefix, or None for one without them."""
    if not text.startswith((":W", ":S")):
        return None
    m = _kPlace.match(text)
    if m is None:
        return None
    loc = None
    if m.group(1):
        from zelvobase import location
        try:
            loc = location.CreateFromUrl(_si.DecodeUrl(m.group(1)))
        except (ValueError, TypeError):
            return None
    return loc, m.group(2) or "", text[m.end():]


def _Placed(text, loc, scope):
    """The text behind the prefix of the location and scope it is read in (a
    comma of the location quoted, so that the text splits as a subscript)."""
    placed = _si.PrefixWithLocationAndScope(text.encode("utf-8"), loc, scope).decode("utf-8")
    head, sep, rest = placed.partition(" :S")
    return head.replace(",", "%2C") + sep + rest


def Unplaced(text):
    """The text with the location and scope prefixes taken out (as shown)."""
    return _kPlaceAnywhere.sub("", text) if ":S" in text else text


# What is read off info bytes depends on nothing but the bytes, and a warm
# request reads the same bytes of the same scopes again: the readings are
# kept by the bytes, each table emptied when it grows past kMaxKept.
kMaxKept = 16384
_gEntries = {}   # info bytes -> the tuple of its entries
_gBinds = {}     # info bytes -> whether an entry binds the name
_gSplit = {}     # entry bytes -> SplitPrefixes' answer
_gBinding = {}   # info bytes -> _BindingEntries' answer
_gDefs = {}      # def info bytes -> _DefReading's answer
_kNone = object()  # (not in a table: None is an answer too)


def _KeptReading(table, key, read):
    """read(key), kept in the table when the key is bytes (anything else is
    read each time)."""
    if type(key) is not bytes:
        return read(key)
    return _Kept(table, key, read)


def _Kept(table, key, read):
    """read(key), kept in the table (emptied when it is full)."""
    found = table.get(key, _kNone)
    if found is _kNone:
        if len(table) >= kMaxKept:
            table.clear()
        found = table[key] = read(key)
    return found


def _Entries(ibytes):
    """The entries of compound info bytes (';' outside brackets and strings),
    as a tuple."""
    return _KeptReading(_gEntries, ibytes, _EntriesTuple)


def _EntriesTuple(ibytes):
    return tuple(_ReadEntries(ibytes))


def _ReadEntries(ibytes):
    out, start, i, n = [], 0, 0, len(ibytes)
    while 0 <= i < n:
        c = ibytes[i]
        if c == 0x3B:
            out.append(ibytes[start:i])
            start = i + 1
            i += 1
        elif c in b"'\"([{":
            i = _si.NextNonNestedUtf8PtrIndex(ibytes, i, n)
        elif c == 0x3A and i + 1 < n and ibytes[i + 1] in (_si.kSpecificUrlKind, _si.kSpecificScopeKind):
            # a location or scope prefix is passed over to its blank, whatever it holds
            end = ibytes.find(b" ", i + 2)
            i = n if end < 0 else end + 1
        else:
            i += 1
    if start < n:
        out.append(ibytes[start:])
    return out


# What a def's info says of it as a property: not one, a getter, or a
# setter or deleter only.
kNoProperty, kPropertyGetter, kPropertySetter = 0, 1, 2


def _DefReading(ibytes):
    """(its return type hint or None, which of the property kinds it is) of
    a def's info bytes; None where they do not unpack."""
    return _KeptReading(_gDefs, ibytes, _ReadDef)


def _ReadDef(ibytes):
    info = _si.UnpackDefInfoStr(ibytes)
    if info is None:
        return None
    decorators = set(info.decorators)
    if decorators & _kPropertyDecorators or any(d.endswith(".getter") for d in decorators):
        which = kPropertyGetter
    elif any(d.endswith((".setter", ".deleter")) for d in decorators):
        which = kPropertySetter
    else:
        which = kNoProperty
    return info.return_type_hint, which


def _Kind(info):
    return info[1] if len(info) >= 2 and info[0] == 0x3A else _si.kPlainEquivKind


def _Leaf(single):
    """The leaf a class or def single defines ('C|0|')."""
    ibytes = single.ibytes
    end = ibytes.find(b" ", _si.kPrefixLen)
    if end >= 0 and b"[" in ibytes[_si.kPrefixLen:end]:  # a blank in a subscript term ends no leaf
        end = _si.NonNestedFindBytes(ibytes, b" ", _si.kPrefixLen)
    word = ibytes[_si.kPrefixLen:end] if end >= 0 else ibytes[_si.kPrefixLen:]
    return word.decode("utf-8", "replace")


def _Unique(singles):
    seen, out = set(), []
    for s in singles:
        if s not in seen:
            seen.add(s)
            out.append(s)
    return out


def _NameInfoBytes(info, name):
    """A scope's info bytes of a name: its own names', else (an instance's
    scope) its instance names'."""
    ibytes = info.GetInfoBytes(name)
    if ibytes is None and info.inst_type_equivs and _si.IsInstanceScope(info.for_scope):
        ibytes = info.GetInfoBytes(name, None, True)
    return ibytes


def EntryPlace(cache, entry, loc, scope):
    """(location, scope name, condition or None, info bytes) of one entry:
    its special prefixes decide them, the given ones stand otherwise."""
    url, scope_b, cond, bare, rest = SplitPrefixes(entry)
    if bare is not None:
        loc = cache.GetBuiltinLoc() if bare == _si.kBuiltinModuleKind else cache.GetTypingLoc()
        scope = ""
    if url:
        from zelvobase import location
        loc = location.CreateFromUrl(_si.DecodeUrl(url.decode("utf-8")))
    if scope_b is not None:
        scope = scope_b.decode("utf-8")
    return loc, scope, cond or None, rest


def _BindingEntries(ibytes):
    """The entries of the info bytes that can bind a name (no use, no plain
    set), each as (location its url prefix names or None, scope its scope
    prefix names or None, builtins/typing kind or None, condition or None,
    its own info bytes, their kind); None for prefixes that do not read as
    text (the entries are then placed one by one)."""
    if type(ibytes) is not bytes:
        return None
    return _KeptReading(_gBinding, ibytes, _ReadBindingEntries)


def _ReadBindingEntries(ibytes):
    from zelvobase import location
    out = []
    try:
        for entry in _Entries(ibytes):
            url, scope_b, cond, bare, rest = SplitPrefixes(entry)
            if not rest:
                continue
            kind = _Kind(rest)
            if kind in _kNotBinding or kind == _si.kSetKind:
                continue
            url_loc = location.CreateFromUrl(_si.DecodeUrl(url.decode("utf-8"))) if url else None
            out.append((url_loc, None if scope_b is None else scope_b.decode("utf-8"), bare, cond or None, rest,
                        kind))
    except (ValueError, TypeError):  # UnicodeDecodeError among them
        return None
    return tuple(out)


def _ReadBinds(ibytes):
    for entry in _Entries(ibytes):
        rest = SplitPrefixes(entry)[4]
        if _Kind(rest) not in _kNotBinding and rest:
            return True
    return False


def SplitPrefixes(entry):
    """(url bytes or None, scope bytes or None, condition bytes or None,
    builtins/typing kind or None, the entry's own info bytes)."""
    return _KeptReading(_gSplit, entry, _ReadPrefixes)


def _ReadPrefixes(entry):
    url = scope = cond = bare = None
    i, n = 0, len(entry)
    while i + 1 < n and entry[i] == 0x3A:
        kind = entry[i + 1]
        if kind in (_si.kSpecificUrlKind, _si.kSpecificScopeKind, _si.kConditionalKind):
            if kind == _si.kConditionalKind:
                end = _si.NonNestedFindBytes(entry, b" ", i + 2)
            else:
                end = entry.find(b" ", i + 2)
            if end < 0:
                break
            content = entry[i + 2:end]
            if kind == _si.kSpecificUrlKind:
                url = content
            elif kind == _si.kSpecificScopeKind:
                scope = content
            else:
                cond = content
            i = end + 1
        elif kind in (_si.kBuiltinModuleKind, _si.kTypingModuleKind):
            bare, url, scope = kind, None, None
            i += _si.kPrefixLen
        else:
            break
    return url, scope, cond, bare, entry[i:]
