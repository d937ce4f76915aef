"""A backup planner: walks a temporary tree with pathlib and os.scandir,
reads names with re, times them with datetime, counts and groups them
with collections and itertools, and asks a child process for a checksum."""

import collections
import datetime
import hashlib
import itertools
import os
import pathlib
import re
import subprocess
import sys
import tempfile

STAMP = re.compile(r"(?P<name>\w+)-(?P<date>\d{8})\.(?P<ext>\w+)$")


def make_tree(root: pathlib.Path) -> None:
    for name in ["notes-20240101.txt", "notes-20240301.txt", "photo-20240215.jpg", "data-20231231.csv"]:
        (root / name).write_text(name * 3)
    (root / "sub").mkdir()


def main() -> None:
    with tempfile.TemporaryDirectory() as tmp:
        root = pathlib.Path(tmp)
        #?~ root
        make_tree(root)
        files = sorted(root.glob("*.*"))
        #? files
        #?~ files[0]
        first = files[0]
        #? first.stat()
        #? first.suffix
        #?~ first.with_suffix(".bak")
        #? first.read_text().splitlines()
        with first.open() as handle:
            #? handle
            #? handle.readline()
            handle.read()
        with os.scandir(tmp) as entries:
            #?~ entries
            for entry in entries:
                #? entry
                #? entry.stat()
                print(entry.name, entry.is_dir())
        for child in root.iterdir():
            #?~ child
            print(child.name)
        walked = list(os.walk(tmp))
        #? walked
        for dirpath, dirnames, filenames in os.walk(tmp):
            #? dirpath
            #? filenames
            print(dirpath, dirnames)

        stamps = []
        for path in files:
            m = STAMP.match(path.name)
            if m:
                #? m
                #? m.group("date")
                #? m.groupdict()
                #? m.span()
                stamps.append((m["name"], datetime.datetime.strptime(m["date"], "%Y%m%d")))
        #? stamps
        newest = max(when for _, when in stamps)
        #? newest
        oldest = min(when for _, when in stamps)
        age = newest - oldest
        #? age
        #? age.days
        #? newest + datetime.timedelta(days=7)
        #? newest.date()
        #? (newest.date() - oldest.date()).total_seconds()
        #? newest.replace(tzinfo=datetime.timezone.utc)
        #? datetime.datetime.now(datetime.timezone.utc).astimezone()

        kinds = collections.Counter(p.suffix for p in files)
        #? kinds
        #? kinds.most_common(1)
        for suffix, count in kinds.most_common():
            #? suffix
            #? count
            print(suffix, count)
        by_name = sorted(stamps)
        for name, group in itertools.groupby(by_name, key=lambda pair: pair[0]):
            #? name
            print(name, list(group))
        for left, right in itertools.product(["a", "b"], [1, 2]):
            #? left
            #? right
            print(left, right)
        for each in itertools.chain(files, [root]):
            #?~ each
            print(each)
        for a, b in itertools.pairwise(stamps):
            #? a
            print(a, b)
        combos = list(itertools.combinations(files, 2))
        #? combos
        running = list(itertools.accumulate([1, 2, 3]))
        #? running

        done = subprocess.run([sys.executable, "-c", "print('ok')"], capture_output=True, text=True)
        #? done
        #? done.stdout
        #? done.returncode
        raw = subprocess.run([sys.executable, "-c", "print(1)"], capture_output=True)
        #? raw.stdout
        digest = hashlib.sha256(first.read_bytes())
        #?~ digest
        #? digest.hexdigest()
        print(done, raw, digest)


if __name__ == "__main__":
    main()
