"""The Python side of the tokencheck fuzz target: the literal tokens of a
line judged by the parser driver for the analyzer's version (nodelore's
token check). One input: a first byte that picks the version (its value
modulo the length of VERSIONS), the rest the text of one token (UTF-8 with
replacement characters), analysed as the line `x = <text>`.

Checks, for every version: the line gives None or a SyntaxError, with no
report, the same twice. For 3.12, where the line is cut into exactly
`x`, `=` and one token, against this interpreter's own ast.parse of it:
  - what the interpreter takes, the analyzer takes;
  - where the text is that one token and nothing more: a number the
    interpreter refuses, the analyzer refuses; a string the interpreter
    refuses as unterminated, as a bytes literal with other than ASCII, or
    for an f-string field's framing (empty, left open, a lone "}", a
    conversion other than !s !r !a), the analyzer refuses. (Escapes, named
    ones whose braces the interpreter reads first among them, and the
    expressions inside fields are not the token check's: such refusals are
    not compared.)"""

import warnings

from pysource import utils

import fuzzsupport

VERSIONS = [(3, 12, 0), (3, 12, 0), (3, 8, 0), (3, 10, 0), (3, 11, 0), (2, 7, 18)]
ANALYZERS = {}
# What the interpreter says of a string whose framing is wrong (the token
# check's to refuse).
FRAMING = ("unterminated", "bytes can only contain ASCII", "single '}' is not allowed",
           "valid expression required before", "invalid conversion character", "missing conversion character")


def setup():
    for version in VERSIONS:
        if version not in ANALYZERS:
            ANALYZERS[version] = fuzzsupport.analyzer(version)
    fuzzsupport.silence()


def verdict(an, logical):
    r = an.AnalyzeSingleLogical(logical, False, False)
    if r is not None and not isinstance(r, SyntaxError):
        raise AssertionError("result %r for %r" % (r, logical.fToks))
    fuzzsupport.check_reports()
    return r


def reference(src):
    """None when this interpreter's ast.parse takes `src`, else its message."""
    import ast
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # invalid escapes warn, and are taken
        try:
            ast.parse(src)
        except SyntaxError as e:
            return e.msg or "invalid syntax"
        except (ValueError, MemoryError, RecursionError) as e:  # a NUL, or too deep
            return "%s: %s" % (type(e).__name__, e)
    return None


def is_number(tok):
    return tok[:1].isdigit() or (tok[:1] == "." and tok[1:2].isdigit())


@fuzzsupport.checked
def one(data):
    road, rest = fuzzsupport.road(data)
    if not road:
        return None
    version = VERSIONS[road[0] % len(VERSIONS)]
    text = fuzzsupport.text_of(rest).replace("\0", " ")
    src = "x = " + text + "\n"
    try:
        logicals = utils.GetLogicalsFromText(src)
    except (ValueError, TypeError, UnicodeError, RecursionError):
        return None  # the cutter's own refusal: no line to judge
    an = ANALYZERS[version]
    if len(logicals) != 1:
        for logical in logicals[:20]:
            verdict(an, logical)
        return None
    logical = logicals[0]
    toks = logical.fToks
    ours = verdict(an, logical)
    again = verdict(an, utils.GetLogicalsFromText(src)[0])
    if (ours is None) != (again is None) or (ours is not None and ours.args != again.args):
        raise AssertionError("two verdicts on %r: %r, then %r" % (src, ours, again))
    if version != (3, 12, 0) or len(toks) != 3 or toks[:2] != ("x", "="):
        return None
    theirs = reference(src)
    tok = toks[2]
    if theirs is None and ours is not None:
        raise AssertionError("3.12 takes %r; the analyzer refuses it: %r" % (src, ours))
    if theirs is not None and ours is None and tok == text:  # nothing but the token, which the check judges
        if is_number(tok) or (any(f in theirs for f in FRAMING) and "\\N{" not in tok):
            raise AssertionError("3.12 refuses %r (%s); the analyzer takes it" % (src, theirs))
    return None
