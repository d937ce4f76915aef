"""The inference engine's scanner (installed as pysource._enginescan): one
file's text cut into logical lines, each analysed by nodelore's analyzer,
and the walkers' records gathered per scope into scope informations, with
what the engine adds in the info-bytes format (inferenceengine.h tells what).
The text is never run."""

import codecs
import io
import os
import re
import tokenize

from pysource import scopeinfo as _sci, symbolinfo as _si, utils as _utils

__all__ = ["CFile", "ScanFile", "SourceText", "kMaxFileSize"]

kMaxFileSize = 20 * 1024 * 1024  # bytes of one file read; a larger one has an empty module scope

_kCompound = frozenset(["if", "elif", "else", "while", "for", "try", "except", "finally", "with", "match", "case",
                        "async"])


class CFile:
    """One scanned file: its scopes by name, as read at (mtime, size)."""

    __slots__ = ("path", "loc", "mtime", "size", "checked", "scopes", "specialised", "lines", "failed_lines",
                 "merged")

    def __init__(self, path, loc, st):
        self.path = path
        self.loc = loc
        self.mtime = st.st_mtime_ns
        self.size = st.st_size
        self.checked = True
        self.scopes = {}
        self.specialised = {}
        self.lines = 0
        self.failed_lines = 0
        self.merged = None    # (the merged file's CFile, how, the scopes that merge, those merged so far)


class _Build:
    """A scope while its lines are gathered."""

    __slots__ = ("name", "kind", "names", "inst", "globals", "counts", "is_async", "self_name", "owner")

    def __init__(self, name, kind, is_async=False, self_name=None, owner=None):
        self.name = name
        self.kind = kind
        self.names = {}       # name -> [entry bytes]
        self.inst = None      # a class's instance attributes: name -> [entry bytes]
        self.globals = None   # names a def declares global
        self.counts = {}      # name -> definitions of it so far (the next index)
        self.is_async = is_async
        self.self_name = self_name  # a method's first argument
        self.owner = owner    # a method's class

    def Add(self, name, entry):
        entries = self.names.get(name)
        if entries is None:
            self.names[name] = [entry]
        else:
            entries.append(entry)

    def AddInst(self, name, entry):
        if self.inst is None:
            self.inst = {}
        entries = self.inst.get(name)
        if entries is None:
            self.inst[name] = [entry]
        else:
            entries.append(entry)

    def NextLeaf(self, name):
        n = self.counts.get(name, 0)
        self.counts[name] = n + 1
        return "%s|%d|" % (name, n)


def _Text(toks, positions, start, end):
    """The text of toks[start:end], a blank wherever the source had white
    space between two tokens."""
    out = []
    prev = None
    for i in range(start, end):
        tok = toks[i]
        row, col = positions[i]
        if prev is not None and (row != prev[0] or col > prev[1]):
            out.append(" ")
        out.append(tok)
        prev = (row, col + len(tok.encode("utf-8")))
    return "".join(out)


def _Close(toks, i):
    """The index of the bracket that closes the one at toks[i], or
    len(toks) when the line ends first (a header being typed)."""
    depth = 0
    for j in range(i, len(toks)):
        t = toks[j]
        if t in ("(", "[", "{"):
            depth += 1
        elif t in (")", "]", "}"):
            depth -= 1
            if depth == 0:
                return j
    return len(toks)


def _HeaderColon(toks, start):
    """The index of the ':' that ends a compound statement's header (outside
    brackets and lambdas), or -1."""
    depth = lambdas = 0
    for j in range(start, len(toks)):
        t = toks[j]
        if t in ("(", "[", "{"):
            depth += 1
        elif t in (")", "]", "}"):
            depth -= 1
        elif depth == 0 and t == "lambda":
            lambdas += 1
        elif depth == 0 and t == ":":
            if lambdas:
                lambdas -= 1
            else:
                return j
    return -1


def _ClassParts(toks, positions):
    """(name, bases text or None, type parameters text or None)."""
    name = toks[1]
    i = 2
    params = bases = None
    if i < len(toks) and toks[i] == "[":
        e = _Close(toks, i)
        if e == len(toks):  # an open type-parameter list: nothing after it is the header's
            return name, None, None
        params = _Text(toks, positions, i, e + 1)
        i = e + 1
    if i < len(toks) and toks[i] == "(":
        e = _Close(toks, i)
        bases = _Text(toks, positions, i + 1, e)
    return name, bases, params


def _DefParts(toks, positions, start):
    """(name, args text, return hint or None, type parameters or None) of a
    def whose 'def' stands at start."""
    name = toks[start + 1]
    i = start + 2
    params = None
    if i < len(toks) and toks[i] == "[":
        e = _Close(toks, i)
        if e == len(toks):  # an open type-parameter list: nothing after it is the header's
            return name, "", None, None
        params = _Text(toks, positions, i, e + 1)
        i = e + 1
    args = ""
    if i < len(toks) and toks[i] == "(":
        e = _Close(toks, i)
        args = _Text(toks, positions, i + 1, e)
        i = e + 1
    ret = None
    if i < len(toks) and toks[i] == "->":
        colon = _HeaderColon(toks, i)
        ret = _Text(toks, positions, i + 1, colon if colon >= 0 else len(toks))
    return name, args, ret, params


def _FirstArg(args_text):
    if not args_text.strip():
        return None
    first = _si.NonNestedSplit(args_text, ",")[0].strip()
    if first.startswith("*") or first == "/":
        return None
    name = first.split(":", 1)[0].split("=", 1)[0].strip()
    return name if name.isidentifier() else None


def _Condition(texts):
    """One condition text from the texts of the enclosing conditions, in
    parentheses so that no blank ends it early."""
    if len(texts) == 1:
        return "(%s)" % texts[0]
    return "(%s)" % " and ".join("(%s)" % t for t in texts)


def SearchPath(search_path):
    """The directories of a search path as a tuple of absolute paths (one
    path alone stands for a list of it); TypeError for anything else."""
    if isinstance(search_path, (str, bytes, os.PathLike)):
        search_path = [search_path]
    try:
        items = list(search_path)
    except TypeError:
        raise TypeError("search_path must be a sequence of directories, not %s" % type(search_path).__name__)
    out = []
    for item in items:
        if not isinstance(item, (str, bytes, os.PathLike)):
            raise TypeError("a search path entry must be a path, not %s" % type(item).__name__)
        out.append(os.path.abspath(os.fsdecode(item)))
    return tuple(out)


def SourceText(raw):
    """The text of a file's bytes as the interpreter decodes them: UTF-8
    after a byte-order mark, else in the encoding a coding cookie on its
    first or second line names, else UTF-8. What does not decode becomes
    U+FFFD, so that one bad byte costs its line at most; an encoding the
    interpreter would refuse (unknown, or not UTF-8 after a mark) is read as
    UTF-8."""
    encoding = "utf-8-sig" if raw.startswith(codecs.BOM_UTF8) else "utf-8"
    try:
        encoding, _ = tokenize.detect_encoding(io.BytesIO(raw).readline)
    except SyntaxError:
        pass
    try:
        return raw.decode(encoding, "replace")
    except LookupError:  # a codec that is not a text encoding
        return raw.decode("utf-8-sig", "replace")


_kLoneSurrogate = re.compile("[\ud800-\udfff]")


def _ReadableText(text):
    """The text as the scan reads it. An editor's leading U+FEFF is the
    byte-order mark a file would not show. A lone surrogate (an editor's
    text may hold one) has no UTF-8 form, in which info bytes and the
    analyzer's tokens are made: it is read as U+FFFD, which no name holds
    either and whose UTF-8 form is as long, so no column moves."""
    if text.startswith("\ufeff"):
        text = text[1:]
    if not text.isascii() and _kLoneSurrogate.search(text):
        text = _kLoneSurrogate.sub("\ufffd", text)
    return text


def ScanFile(engine, state, path, loc, st):
    f = _LoadScan(state, path, loc, st)
    if f is not None:
        return f
    f = CFile(path, loc, st)
    text = ""
    if st.st_size <= kMaxFileSize:
        try:
            with open(path, "rb") as fh:
                text = SourceText(fh.read())
        except OSError:
            text = ""
    _ScanText(state, f, text)
    _StoreScan(state, f)
    return f


# --- scans kept on disk -------------------------------------------------------------------------
#
# The scan of a stub, or of any file of at least kKeptScanSize bytes, is kept
# in a directory of this user's (the setting names it, else the user's cache
# directory; an empty setting keeps none), one file per scanned path and
# analysed version, with the path's modification time and
# size and a stamp of the scanner's own files: a scan is taken from there
# only while all of them are as they were. What is kept is marshal data
# (dicts, tuples, bytes, text and numbers: nothing that runs when read), and
# the directory is used only when it is this user's and no one else can
# write to it.

kScanCacheSetting = "ZELVO_SCAN_CACHE"
kKeptScanSize = 32 * 1024
kScanCacheFormat = 1
_gCacheDirs = set()         # the directories made (or found) so far
_gScannerStamp = []


def _CacheDir():
    """The directory scans are kept in, or None: made (for this user alone)
    when it is not there, and used only while it is this user's and no one
    else can write to it (checked at each use)."""
    setting = os.environ.get(kScanCacheSetting)
    if setting is None:
        base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
        setting = os.path.join(base, "zelvo", "scans")
    if not setting:
        return None
    try:
        if setting not in _gCacheDirs:
            os.makedirs(setting, mode=0o700, exist_ok=True)
            _gCacheDirs.add(setting)
        st = os.stat(setting)
    except OSError:
        return None
    uid = getattr(os, "getuid", None)  # (a host without owners and modes has its own access rules)
    return setting if uid is None or st.st_uid == uid() and not st.st_mode & 0o022 else None


def _ScannerStamp():
    """(path, modification time, size) of the files whose code makes a scan."""
    if not _gScannerStamp:
        from pysource import nodelore, logicalline
        files = [__file__, _si.__file__, _sci.__file__, _utils.__file__, nodelore.__file__, logicalline.__file__]
        stamp = []
        for name in files:
            try:
                st = os.stat(name)
                stamp.append((name, st.st_mtime_ns, st.st_size))
            except (OSError, TypeError):
                stamp.append((str(name), 0, 0))
        _gScannerStamp.append(tuple(stamp))
    return _gScannerStamp[0]


def _CachePath(state, path, size):
    import hashlib
    if size < kKeptScanSize and not path.endswith(".pyi"):
        return None
    directory = _CacheDir()
    if not directory:
        return None
    key = repr((path, tuple(state.version), _ScanName())).encode("utf-8", "surrogateescape")
    return os.path.join(directory, hashlib.sha256(key).hexdigest() + ".scan")


def _Header(state, path, st):
    return (kScanCacheFormat, path, tuple(state.version), _ScanName(), st.st_mtime_ns, st.st_size, _ScannerStamp())


def _LoadScan(state, path, loc, st):
    """The file's kept scan, or None."""
    import marshal
    cache = _CachePath(state, path, st.st_size)
    if cache is None:
        return None
    try:
        with open(cache, "rb") as fh:
            data = marshal.load(fh)
        header, lines, failed, scopes = data
        if header != _Header(state, path, st):
            return None
        f = CFile(path, loc, st)
        f.lines, f.failed_lines = lines, failed
        scan_name = _ScanName()
        for name, (kind, names, inst, mtime) in scopes.items():
            info = _sci.CScopeInfo(_sci.CScopeInfoKey(loc, name, scan_name, loc, name), names, mtime)
            info.scope_kind = kind
            for attr, ibytes in (inst or {}).items():
                info._SetInstInfoBytes(attr, ibytes)
            info.FinishedBuilding()
            f.scopes[name] = info
        return f
    except (OSError, EOFError, ValueError, TypeError, KeyError):
        return None


def _StoreScan(state, f):
    import marshal
    cache = _CachePath(state, f.path, f.size)
    if cache is None:
        return
    st = _GivenStat(f.mtime, f.size)
    scopes = {}
    for name, info in f.scopes.items():
        inst = info.inst_type_equivs
        scopes[name] = (info.scope_kind, dict(info.type_equivs), dict(inst) if inst else None, info.disk_mtime)
    data = (_Header(state, f.path, st), f.lines, f.failed_lines, scopes)
    temp = "%s.%d.tmp" % (cache, os.getpid())
    try:
        with open(temp, "wb") as fh:
            marshal.dump(data, fh)
        os.replace(temp, cache)
    except (OSError, ValueError):
        try:
            os.unlink(temp)
        except OSError:
            pass


class _GivenStat:
    __slots__ = ("st_mtime_ns", "st_size")

    def __init__(self, mtime_ns, size):
        self.st_mtime_ns = mtime_ns
        self.st_size = size


def _ScanText(state, f, text):
    text = _ReadableText(text)
    analyzer = state.Analyzer()
    try:
        lines = _utils.GetLogicalsFromText(text)
    except Exception:  # text the cutter refuses: the file holds nothing it can read
        lines = []
    module = _Build("", _si.kModuleKind)
    builds = [module]
    stack = []           # (indent, "scope", build) or (indent, "cond", text)
    chains = {}          # indent -> the conditions of the if/elif chain at that indent
    decorators = []
    cond_cache = {}
    for index, line in enumerate(lines):
        toks = line.fToks
        if not toks or line.fType == "comment":  # a comment's column says nothing of the blocks
            continue
        positions = line.fPositions
        indent = positions[0][1] if positions[0][0] == 0 else 0
        while stack and stack[-1][0] >= indent:
            stack.pop()
        for i in [i for i in chains if i > indent]:
            del chains[i]
        build = module
        conds = []
        for entry in stack:
            if entry[1] == "scope":
                build = entry[2]
                conds = []
            elif entry[1] == "cond":
                conds.append(entry[2])
        first = toks[0]
        kind = line.fType
        f.lines += 1
        try:
            result = analyzer.AnalyzeSingleLogical(line, build.is_async)
        except Exception:
            result = True
        failed = result is not None
        if failed:
            f.failed_lines += 1

        # the header of a compound statement: its condition holds for its body
        header_cond = None
        if first in ("if", "elif", "else", "while"):
            colon = _HeaderColon(toks, 1)
            this = _Text(toks, positions, 1, colon) if colon > 1 and first != "else" else None
            if first == "if":
                chains[indent] = [this]
                header_cond = [this]
            elif first == "elif" and indent in chains:
                prior = chains[indent]
                header_cond = ["not (%s)" % c for c in prior if c] + [this]
                prior.append(this)
            elif first == "else" and indent in chains:
                header_cond = ["not (%s)" % c for c in chains.pop(indent) if c]
            elif first == "while":
                header_cond = [this]
            if header_cond is not None and None in header_cond:
                header_cond = None
        if first not in ("if", "elif", "else"):
            chains.pop(indent, None)
        if first == "@":
            decorators.append(_Text(toks, positions, 1, len(toks)))
        body_conds = conds + header_cond if header_cond else conds
        line_conds = body_conds if (header_cond and toks[-1] != ":") else conds

        if not failed:
            prefix = b""
            if line_conds:
                cond = _Condition(line_conds)
                prefix = cond_cache.get(cond)
                if prefix is None:
                    prefix = cond_cache[cond] = _si.kConditionalPrefix + cond.encode("utf-8") + b" "
            _AddRecords(build, module, _ValueRecords(kind, toks, positions, line.fTypeEquivs), prefix, index)

        start = 1 if first == "async" else 0
        if (kind == "classdef" or kind == "funcdef") and len(toks) > start + 1 and toks[start + 1].isidentifier():
            if kind == "classdef":
                name, bases, params = _ClassParts(toks, positions)
                leaf = build.NextLeaf(name)
                info = _si.packedops.PackClassInfo(leaf, bases, params)
                inner = _Build(_si.JoinTwoScopeNames(build.name, leaf), _si.kClassKind)
            else:
                name, args, ret, params = _DefParts(toks, positions, start)
                leaf = build.NextLeaf(name)
                in_class = build.kind == _si.kClassKind
                dkind = _si.kMethodKind if in_class else _si.kFunctionKind
                decorated = "[%s]" % ", ".join(decorators) if decorators else None
                info = _si.packedops.PackDefInfo(dkind, leaf, args, ret, params, decorated)
                static = "staticmethod" in decorators
                inner = _Build(_si.JoinTwoScopeNames(build.name, leaf), dkind, is_async=first == "async",
                               self_name=_FirstArg(args) if in_class and not static else None,
                               owner=build if in_class else None)
            prefix = b""
            if conds:
                prefix = _si.kConditionalPrefix + _Condition(conds).encode("utf-8") + b" "
            build.Add(name, prefix + info)
            if not failed:
                for n, i in line.fArgTypeEquivs or ():
                    inner.Add(n.decode("utf-8", "replace"), i)
            if kind == "funcdef" and in_class and not static:
                # a method's first argument: the instance (a class method's: the class), read in the class's parent
                first_arg = _FirstArg(args)
                if first_arg:
                    parent = _si.kSpecificScopePrefix + build.name.rpartition(".")[0].encode("utf-8") + b" " \
                        if "." in build.name else _si.kSpecificScopePrefix + b" "
                    if "classmethod" in decorators:
                        own = _si.kClassPrefix + build.name.rpartition(".")[2].encode("utf-8")
                    else:
                        own = _si.kInstancePrefix + build.name.encode("utf-8")
                    inner.Add(first_arg, parent + own)
            builds.append(inner)
            stack.append((indent, "scope", inner))
            decorators = []
        elif kind == "type-statement" and not failed:
            alias = _TypeAliasBuild(build, line.fTypeEquivs, f.loc)
            if alias is not None:
                builds.append(alias)
            decorators = []
        elif first != "@":
            decorators = []
            if toks[-1] == ":" and (first in _kCompound or kind in ("if", "else", "while", "elif")):
                if header_cond:
                    own = header_cond[0] if len(header_cond) == 1 else " and ".join("(%s)" % c for c in header_cond)
                    stack.append((indent, "cond", own))
                else:
                    stack.append((indent, "block", None))
    _Finish(f, builds)


def _TypeAliasBuild(build, records, loc):
    """The pseudo scope of a `type` statement ("A|type|"): its type parameters."""
    for n, info in records or ():
        if info[:2] != _si.kGenericTypeAliasPrefix:
            continue
        try:
            name, params, _ = _si.packedops.UnpackTypeAlias(info)
        except (ValueError, TypeError):
            return None
        alias = _Build(_si.Scope(loc, build.name).ChildTypeAliasScope(name).name, _si.kGenericTypeAliasKind)
        for p in params or ():
            alias.Add(p.name, _si.packedops.PackTypeParameter(p.prefix, p.expr, p.default))
        return alias
    return None


def _TopLevel(toks, start, end, word):
    """The indices of `word` in toks[start:end] outside brackets."""
    out, depth = [], 0
    for j in range(start, end):
        t = toks[j]
        if t in ("(", "[", "{"):
            depth += 1
        elif t in (")", "]", "}"):
            depth -= 1
        elif depth == 0 and t == word:
            out.append(j)
    return out


def _TargetNames(toks, start, end):
    """The names of a target list of plain names (`a`, `a, b`, `(a, b)`), or None."""
    if end - start >= 2 and toks[start] == "(" and toks[end - 1] == ")" and _Close(toks, start) == end - 1:
        start, end = start + 1, end - 1
    names = [toks[j] for j in range(start, end) if toks[j] != ","]
    if not names or not all(n.isidentifier() and n not in ("in", "as", "not") for n in names) or \
            end - start != 2 * len(names) - 1 + (1 if toks[end - 1] == "," else 0):
        return None
    return names, len(names) > 1 or toks[end - 1] == ","


def _ValueRecords(kind, toks, positions, records):
    """The walker's records with the values it leaves out: a `for` target
    over a literal, a `with` target (what __enter__ gives), a name assigned
    a conditional expression (read as the expression); each as the text the
    engine's resolver reads."""
    if not records or kind not in ("for", "with", "assignment"):
        return records
    start = 1 if toks[0] == "async" else 0
    values = {}  # name -> the value text it gets in place of the walker's
    if kind == "for" and toks[start] == "for" and start == 0:
        ins = _TopLevel(toks, 1, len(toks), "in")
        colon = _HeaderColon(toks, 1)
        if ins and colon > ins[0] + 1:
            got = _TargetNames(toks, 1, ins[0])
            if got is not None:
                item = "(%s).__iter__().__next__()" % _Text(toks, positions, ins[0] + 1, colon)
                for i, n in enumerate(got[0]):
                    values[n] = item + ("[%d]" % i if got[1] else "")
        bare = {n for n, info in records if info == _si.kSetPrefix} - {n for n, info in records
                                                                       if info and info[:1] != b":"}
        values = {n: v for n, v in values.items() if n.encode("utf-8") in bare}
    elif kind == "with" and toks[start] == "with":
        colon = _HeaderColon(toks, start + 1)
        end = colon if colon > 0 else len(toks)
        cuts = [start] + _TopLevel(toks, start + 1, end, ",") + [end]
        enter = "__aenter__" if start else "__enter__"
        for a, b in zip(cuts, cuts[1:]):
            ases = _TopLevel(toks, a + 1, b, "as")
            if len(ases) != 1:
                continue
            got = _TargetNames(toks, ases[0] + 1, b)
            if got is None:
                continue
            entered = "(%s).%s()" % (_Text(toks, positions, a + 1, ases[0]), enter)
            for i, n in enumerate(got[0]):
                values[n] = entered + ("[%d]" % i if got[1] else "")
    elif kind == "assignment" and "if" in toks:
        eqs = _TopLevel(toks, 0, len(toks), "=")
        if eqs and _TopLevel(toks, eqs[-1] + 1, len(toks), "if"):
            value = "(%s)" % _Text(toks, positions, eqs[-1] + 1, len(toks))
            for a, b in zip([-1] + eqs[:-1], eqs):
                got = _TargetNames(toks, a + 1, b)
                if got is None:
                    continue
                for i, n in enumerate(got[0]):
                    values[n] = value + ("[%d]" % i if got[1] else "")
    if not values:
        return records
    out = [(n, info) for n, info in records
           if not (n.decode("utf-8", "replace") in values and info and info[:1] != b":")]
    for n, v in values.items():
        out.append((n.encode("utf-8"), v.encode("utf-8")))
    return out


def _AddRecords(build, module, records, prefix, index):
    """The walker's records of the line at `index` in the file's logical lines;
    a set-with-hint record (an annotated name) carries that index."""
    if not records:
        return
    for n, info in records:
        name = n.decode("utf-8", "replace")
        if info == _si.kSetTypeHintPrefix:
            info = _si.kSetTypeHintPrefix + _si.kLogicalIndexPrefix + b"%d" % index
        if "." in name:
            head, _, attr = name.partition(".")
            if build.self_name and head == build.self_name and attr.isidentifier():
                # self.x in a method: an attribute of the class's instances, read in the method
                build.owner.AddInst(attr, _si.kSpecificScopePrefix + build.name.encode("utf-8") + b" " + prefix +
                                    info)
            continue
        kind = info[1] if len(info) >= 2 and info[0] == 0x3A else None
        if kind == _si.kGetKind:  # a use: under no condition, in the scope it is made in
            build.Add(name, info)
            continue
        if kind == _si.kGlobalKind and build is not module:
            if build.globals is None:
                build.globals = set()
            build.globals.add(name)
        elif build.globals and name in build.globals:
            # a def's global: the module's name, its value read in the def
            module.Add(name, _si.kSpecificScopePrefix + build.name.encode("utf-8") + b" " + prefix + info)
            continue
        build.Add(name, prefix + info if prefix else info)


def _Finish(f, builds):
    scan_name = _ScanName()
    loc = f.loc
    mtime = f.mtime / 1e9
    for b in builds:
        info = _Info(loc, b.name, b.names, scan_name, mtime, b.kind)
        if b.kind == _si.kClassKind:
            # an instance's attributes: the class body's names, read in the class, and apart from
            # them its instance names (self.x in a method), as the class's own information holds them
            own = _si.kSpecificScopePrefix + b.name.encode("utf-8") + b" "
            inst = {name: [own + e for e in entries] for name, entries in b.names.items()}
            inst_name = _si.GetInstanceNameForClass(b.name)
            inst_info = _Info(loc, inst_name, inst, scan_name, mtime, _si.kInstanceKind, finished=False)
            for name, entries in (b.inst or {}).items():
                info._SetInstInfoBytes(name, b";".join(entries))
                inst_info._SetInstInfoBytes(name, b";".join(entries))
            inst_info.FinishedBuilding()
            f.scopes[inst_name] = inst_info
        info.FinishedBuilding()
        f.scopes[b.name] = info


def _Info(loc, scope_name, names, scan_name, mtime, kind, finished=True):
    key = _sci.CScopeInfoKey(loc, scope_name, scan_name, loc, scope_name)
    info = _sci.CScopeInfo(key, {name: b";".join(entries) for name, entries in names.items()}, mtime)
    info.scope_kind = kind
    if kind == _si.kInstanceKind and finished:
        info.FinishedBuilding()
    return info


def _ScanName():
    try:
        import singleton
        return singleton.GetSingletons().fAnalysisMgr.fPrimaryScanName
    except (ImportError, AttributeError):
        return None
