"""What the Python harnesses of the embedded fuzz targets share
(harness_main.cpp puts this directory on the path of every one): the road
byte an input starts with, the ways its rest becomes text, analyzers per
version, the reports they may make and a sink for what a run would print."""

import sys

# The 2.7 grammar's keywords, as an analyzer or factory for it is given them.
KWLIST_27 = ["and", "as", "assert", "break", "class", "continue", "def", "del", "elif", "else", "except", "exec",
             "finally", "for", "from", "global", "if", "import", "in", "is", "lambda", "not", "or", "pass", "print",
             "raise", "return", "try", "while", "with", "yield"]


class Silent:
    """An output stream that keeps nothing."""

    def write(self, s):
        return len(s)

    def flush(self):
        pass


def silence():
    """Reports print to stderr, a RecursionError to stdout: a run stays quiet."""
    sys.stdout = sys.stderr = Silent()


def checked(one):
    """A harness's one() whose failures are also written to the process's own
    stderr, which silence() leaves alone, so that a finding shows its
    traceback."""
    def run(data):
        try:
            return one(data)
        except BaseException:
            import traceback
            traceback.print_exc(file=sys.__stderr__)
            sys.__stderr__.flush()
            raise
    return run


def road(data):
    """(first byte, the rest) of an input; (b"", b"") for an empty one."""
    data = bytes(data)
    return data[:1], data[1:]


def text_of(rest, how="replace"):
    """The rest of an input as text: "replace" (UTF-8 with replacement
    characters), "surrogateescape" (a byte that is no UTF-8 becomes a lone
    surrogate) or "bytes" (as it is)."""
    return rest if how == "bytes" else rest.decode("utf-8", how)


def analyzer(version):
    """A pysource.nodelore analyzer built for `version` (a triple): the 2.7
    one with its own grammar and keywords, as the IDE builds it."""
    from pysource import nodelore as nl
    if version[0] == 2:
        return nl.CPGenAnalyzerImpl(version, "Python-Grammar-2.7", KWLIST_27, False, "Python-Grammar-2.7")
    return nl.CPGenAnalyzerImpl(version)


def check_reports():
    """Each report of the analysis since the last call is an ordinary
    exception reported without the GUI; the reports are then cleared."""
    from zelvoutils import reflect
    for etype, value, tb, suppress_gui in reflect.gReported:
        if not issubclass(etype, BaseException) or suppress_gui is not True:
            raise AssertionError("odd report %r" % ((etype, value, suppress_gui),))
        if issubclass(etype, (KeyboardInterrupt, SystemExit)):
            raise AssertionError("a request to stop was reported")
    del reflect.gReported[:]
