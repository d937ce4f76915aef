"""The Python side of the cutter fuzz target. The first byte of an input
picks how the rest becomes text:

  "s"      decoded with surrogateescape: a byte that is not part of UTF-8
           becomes a lone surrogate;
  "b"      handed over as bytes (the cutter decodes UTF-8 itself, or refuses);
  anything else: decoded with replacement characters.

The text is cut by pysource.utils.GetLogicalsFromText (the native cutter)
and by the Python reference kept in tools/check/logicalcheck.py. Check: both give
the same records (kind, tokens, types, positions, first line, line count,
token count, and the same of each embedded line), or both refuse the text
with the same exception."""

import fuzzsupport
import logicalcheck

HOW = {b"s": "surrogateescape", b"b": "bytes"}  # anything else: "replace"


def one(data):
    road, rest = fuzzsupport.road(data)
    if not road:
        return None
    text = fuzzsupport.text_of(rest, HOW.get(road, "replace"))
    diff = logicalcheck.cut_difference(text)
    if diff is not None:
        raise AssertionError("line %d: native %r, reference %r for %r" % (diff[0], diff[1], diff[2], text))
    return None
