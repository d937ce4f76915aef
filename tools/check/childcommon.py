# What the reference children of the checkers share (run under 2.7 and 3.x
# alike): reading a source file as the checked side reads it, and running the
# child's work on a thread with room for deep trees, texts sent as str.
import codecs
import collections
import re
import sys
import threading
import tokenize

PY2 = sys.version_info[0] == 2


COOKIE = re.compile(r"^[ \t\f]*#.*?c(oding[:=][ \t]*([-\w.]+))")


def neutral_cookie(source):
    """The text with its encoding declaration made an ordinary comment, and the
    declared encoding (None without one). The text reaches both sides decoded
    already: under 3.x `parser.suite` would decode a str a second time by its
    declaration, and 2.7's text is recoded to UTF-8 here instead. Comments never
    reach the grammar, so the tree is the same."""
    nl = b"\n" if PY2 else "\n"
    lines = source.split(nl, 2)
    for i in range(min(2, len(lines))):
        text = lines[i].decode("latin-1") if PY2 else lines[i]
        m = COOKIE.match(text)
        if m:
            fixed = text[:m.start(1)] + "0" + text[m.start(1) + 1:]
            lines[i] = fixed.encode("latin-1") if PY2 else fixed
            return nl.join(lines), m.group(2)
        if not text.strip().startswith("#") and text.strip():
            break
    return source, None


def transport(text):
    """Token and leaf texts as str: 2.7's sources reach here as UTF-8 (recoded
    by their declared encoding), so they are decoded as the editor would
    hold them; bytes that are no UTF-8 are taken as Latin-1."""
    if PY2:
        try:
            return text.decode("utf-8")
        except UnicodeDecodeError:
            return text.decode("latin-1")
    return text


def read_source(path):
    if PY2:
        with open(path, "rb") as f:
            source = f.read()
        # Line ends as the 3.x children read them (universal newlines): 2.7's
        # parser reads "\r\n" inside a string as "\n" while its tokenize keeps
        # it, so the leaves would not be the tokens fed.
        source = source.replace(b"\r\n", b"\n").replace(b"\r", b"\n")
        if source.startswith(codecs.BOM_UTF8):  # the interpreter's tokenizer drops it
            source = source[len(codecs.BOM_UTF8):]
        neutral, encoding = neutral_cookie(source)
        if encoding:
            try:
                codecs.lookup(encoding)
            except LookupError:
                return source  # the reference refuses it: left for the comparison to see
            return neutral.decode(encoding).encode("utf-8")
        return source
    with tokenize.open(path) as f:
        return neutral_cookie(f.read())[0]


def requested_paths():
    """The paths the parent asks for: the lines of stdin, stripped, blank ones passed over."""
    for line in sys.stdin:
        path = line.strip()
        if path:
            yield path


def run_deep(main, recursion_limit=200000):
    """Runs `main` on a thread with a 512 MiB stack and a high recursion limit."""
    sys.setrecursionlimit(recursion_limit)
    threading.stack_size(512 * 1024 * 1024)
    worker = threading.Thread(target=main)
    worker.start()
    worker.join()


def engine_scopes(table, prefix=""):
    """(engine scope name, symtable scope, enclosing symtable scopes) for
    each def and class below the symtable scope `table`, in walk order: the
    n-th def or class of a name in its scope (from 0) is "name|n|", dotted
    below the name of the one it stands in and below `prefix`; lambdas and
    comprehensions have none, a generic's type parameter scope is passed
    through."""
    counts = collections.Counter()
    out = []

    def visit(tab, prefix, chain):
        for child in tab.get_children():
            kind = child.get_type()
            kind = getattr(kind, "value", kind)
            name = child.get_name()
            if kind in ("type parameters", "type alias", "TypeVar bound", "type variable"):
                visit(child, prefix, chain)   # a generic def's parameters: the def itself follows inside
                continue
            if kind not in ("function", "class") or name.startswith("<") or name == "lambda":
                continue
            key = (prefix, name)
            index = counts[key]
            counts[key] += 1
            full = "%s%s|%d|" % (prefix, name, index)
            out.append((full, child, chain))
            visit(child, full + ".", chain + [(full, child)])

    visit(table, prefix, [])
    return out
