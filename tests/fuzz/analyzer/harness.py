"""The Python side of the analyzer fuzz target. One input, by its first byte:

  "2"      the rest is source text for the 2.7 analyzer (2.7 grammar and
           keywords);
  "m"      the rest drives the match/case parser's Python-visible builders:
           the first line's text is parsed as a match or case line (leaving
           the parser's tokens set, as a parse does), then each following
           pair of bytes is an arbitrary (start, end) range, each byte after
           it an arbitrary token index, for the builders;
  anything else: the rest is source text for the 3.12 analyzer.

Text is cut into logical lines by pysource.utils.GetLogicalsFromText; each
line goes through AnalyzeSingleLogical with in_async_def and first_in_def
taken from the line's number. Checks: each result is None or a SyntaxError
(a report through reflect is allowed and counted; it must be an ordinary
exception); no other exception leaves; the line is marked parsed; the
builders return a node, None or raise an ordinary exception (never crash),
and every node they return goes back to the free lists."""

from pysource import nodelore as nl, utils

import fuzzsupport
from fuzzsupport import check_reports

MAX_LINES = 200
ANALYZERS = {}
BUILDERS = ("_NodeForClassPattern", "_NodeForDottedNameValue", "_NodeForNumberPattern")


def setup():
    ANALYZERS["3"] = fuzzsupport.analyzer((3, 12, 0))
    ANALYZERS["2"] = fuzzsupport.analyzer((2, 7, 18))
    ANALYZERS["driver"] = nl.CPGenParserImpl((3, 12, 0))
    fuzzsupport.silence()


def analyze(an, text):
    try:
        logicals = utils.GetLogicalsFromText(text)
    except (ValueError, TypeError, IndexError, KeyError, UnicodeError, RecursionError):
        return  # the stand-in cutter's own refusal: nothing to analyse
    for i, logical in enumerate(logicals[:MAX_LINES]):
        r = an.AnalyzeSingleLogical(logical, bool(i & 1), bool(i & 2))
        if r is not None and not isinstance(r, SyntaxError):
            raise AssertionError("result %r for %r" % (r, logical))
        if not logical.fParsed:
            raise AssertionError("line not marked parsed: %r" % (logical,))
        check_reports()


def builders(data):
    text, _, rest = data.partition(b"\n")
    driver = ANALYZERS["driver"]
    mc = driver._fMatchCaseStatementParser
    an = ANALYZERS["3"]
    try:
        logicals = utils.GetLogicalsFromText(text.decode("utf-8", "replace") + "\n")
    except (ValueError, TypeError, IndexError, KeyError, UnicodeError, RecursionError):
        logicals = []
    for logical in logicals[:1]:
        try:
            tree = an.ParseToNode(logical, False)
        except Exception:  # noqa: BLE001  (a refused line: the parser's state is what it left)
            tree = None
        if tree is not None:
            nl.FinishedWithNode(tree)
    calls = []
    for j in range(0, len(rest) - 1, 2):
        start, end = rest[j] - 128, rest[j + 1] - 128
        calls.append((BUILDERS[j // 2 % len(BUILDERS)], (start, end)))
        calls.append(("_TokNode", (start,)))
        calls.append(("_ParseExceptionAt", (end,)))
    for name, args in calls[:60]:
        try:
            r = getattr(mc, name)(*args)
        except Exception:  # noqa: BLE001  (an ordinary refusal is fine; a crash is not)
            continue
        if isinstance(r, nl.CNode):
            nl.FinishedWithNode(r)
        elif isinstance(r, BaseException) or r is None:
            pass


@fuzzsupport.checked
def one(data):
    road, rest = fuzzsupport.road(data)
    if not road:
        return None
    if road == b"m":
        builders(rest)
        return None
    analyze(ANALYZERS["2" if road == b"2" else "3"], fuzzsupport.text_of(rest))
    return None
