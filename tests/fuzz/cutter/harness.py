"""The Python side of the cutter fuzz target. The first byte of an input
picks how the rest becomes text:

  "s"      decoded with surrogateescape: a byte that is not part of UTF-8
           becomes a lone surrogate;
  "b"      handed over as bytes (the cutter decodes UTF-8 itself, or refuses);
  anything else: decoded with replacement characters.

The text is cut by pysource.utils.GetLogicalsFromText (the native cutter)
and by the Python reference kept in tools/logicalcheck.py. Check: both give
the same records (kind, tokens, types, positions, first line, line count,
token count, and the same of each embedded line), or both refuse the text
with the same exception."""

import logicalcheck


def one(data):
    if not data:
        return None
    road, rest = data[:1], data[1:]
    if road == b"s":
        text = rest.decode("utf-8", "surrogateescape")
    elif road == b"b":
        text = rest
    else:
        text = rest.decode("utf-8", "replace")
    diff = logicalcheck.cut_difference(text)
    if diff is not None:
        raise AssertionError("line %d: native %r, reference %r for %r" % (diff[0], diff[1], diff[2], text))
    return None
