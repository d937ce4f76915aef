"""A text toolkit: regular expressions, string buffers, wrapped and
dedented text, urls, hashes, decimals and numbers of the standard library."""

import collections
import decimal
import difflib
import fractions
import functools
import hashlib
import heapq
import io
import re
import string
import textwrap
import urllib.parse
import uuid

WORD = re.compile(r"[A-Za-z']+")
PAIR = re.compile(r"(?P<key>\w+)=(?P<value>[^;]*)")


def tokens(text: str) -> list[str]:
    return WORD.findall(text)


def counts(text: str) -> collections.Counter[str]:
    return collections.Counter(w.lower() for w in tokens(text))


def main() -> None:
    text = textwrap.dedent("""\
        It was the best of times, it was the worst of times;
        it was the age of wisdom, it was the age of foolishness.
        """)
    #? text
    first = re.match(r"(\w+) (\w+)", text)
    if first is not None:
        #? first
        #? first.group(2)
        #? first.groups()
        print(first.end())
    for found in WORD.finditer(text):
        #? found
        print(found.start())
    #? re.split(r"[,;.]", text)
    #? re.sub(r"\s+", " ", text)
    #? PAIR.fullmatch("a=1")
    settings = dict(m.groups() for m in PAIR.finditer("a=1;b=two"))
    #? settings
    common = counts(text).most_common(3)
    #? common
    #? common[0]
    word, times = common[0]
    #? word
    #? times
    defaults = collections.defaultdict(list)
    defaults["x"].append(1)
    #? defaults
    #? defaults["x"]
    ordered = collections.OrderedDict.fromkeys("abc")
    #? ordered
    with io.StringIO() as buf:
        #? buf
        buf.write(textwrap.indent(text, "> "))
        #? buf.getvalue().splitlines()
        print(buf.tell())
    url = urllib.parse.urlparse("https://example.invalid/a/b?x=1&y=2#top")
    #? url
    #? url.netloc
    #? urllib.parse.parse_qs(url.query)
    #? urllib.parse.urlsplit("http://h/p")
    token = hashlib.md5(text.encode())
    #?~ token
    #? token.hexdigest()
    ident = uuid.uuid5(uuid.NAMESPACE_DNS, "example.invalid")
    #? ident
    #? ident.hex
    price = decimal.Decimal("19.99")
    #? price
    #? price.quantize(decimal.Decimal("0.1"))
    #? fractions.Fraction(3, 4) + 1
    smallest = heapq.nsmallest(2, [5, 1, 4])
    #? smallest
    heap = [(2, "b"), (1, "a")]
    heapq.heapify(heap)
    #? heapq.heappop(heap)
    matcher = difflib.SequenceMatcher(None, "abcd", "abxd")
    #? matcher
    #? matcher.get_matching_blocks()
    template = string.Template("$who likes $what")
    #? template.substitute(who="tim", what="kung pao")
    joined = functools.reduce(lambda a, b: a + b, ["x", "y"])
    #? joined
    print(settings, common, word, times, ordered, url, ident, price, smallest, matcher, joined)


if __name__ == "__main__":
    main()
