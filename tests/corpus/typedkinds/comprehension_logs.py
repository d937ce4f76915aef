"""Reading a web server's access log: parsing with walrus targets,
grouping with dict comprehensions, filtering with lambdas."""

import collections
import datetime
import re
from typing import Callable, Iterable, Iterator, NamedTuple

LINE = re.compile(r"(?P<ip>\S+) \[(?P<when>[^\]]+)\] \"(?P<method>\w+) (?P<path>\S+)\" (?P<status>\d+)")


class Hit(NamedTuple):
    ip: str
    when: datetime.datetime
    method: str
    path: str
    status: int


SAMPLE = """\
10.0.0.1 [2024-03-01T10:00:00] "GET /index.html" 200
10.0.0.2 [2024-03-01T10:00:05] "POST /login" 302
10.0.0.1 [2024-03-01T10:01:00] "GET /missing" 404
garbage line
"""


def parse(lines: Iterable[str]) -> Iterator[Hit]:
    for line in lines:
        if (found := LINE.match(line)) is not None:
            #? found
            #? found.groupdict()
            yield Hit(found["ip"], datetime.datetime.fromisoformat(found["when"]), found["method"],
                      found["path"], int(found["status"]))


def count_by(hits: list[Hit], key: Callable[[Hit], str]) -> dict[str, int]:
    return dict(collections.Counter(key(h) for h in hits))


def main() -> None:
    rows = SAMPLE.splitlines()
    hits = list(parse(rows))
    #? hits
    #? [h.$when for h in hits]
    #? [h.when.$hour for h in hits]
    #? [r.$split() for r in rows if r]
    #? [w for r in rows for w in r.$split()]
    errors = [h for h in hits if h.status >= 400]
    #? errors
    #? errors[0]
    by_ip = {ip: [h for h in hits if h.ip == ip] for ip in {h.ip for h in hits}}
    #? by_ip
    #? {ip.$strip(): n for ip, n in count_by(hits, lambda h: h.ip).items()}
    #? count_by(hits, lambda h: h.$method)
    #? {h.$path for h in hits}
    paths = sorted({h.path for h in hits}, key=lambda p: (len(p), p))
    #? paths
    #? sorted(hits, key=lambda h: h.$when)
    #? max(hits, key=lambda h: h.$status)
    late = [when for h in hits if (when := h.when).minute > 0]
    #? late
    #? when
    gaps = [(b.when - a.when) for a, b in zip(hits, hits[1:])]
    #? gaps
    #? [g.$total_seconds() for g in gaps]
    first_error = next((h for h in hits if h.status >= 400), None)
    #? first_error
    lengths = {line: len(line) for line in rows}
    #? lengths
    #? {n.$bit_length() for n in lengths.values()}
    print(errors, by_ip, paths, late, gaps, first_error)


if __name__ == "__main__":
    main()
