"""Values that come from calls of the standard library."""

import collections
import datetime
import json
import logging
import os
import os.path
import pathlib
import re
import subprocess
import sys
import tempfile


def main() -> None:
    here = os.path.dirname(os.path.abspath(__file__))
    #? here
    joined = os.path.join(here, "data", "file.txt")
    #? joined
    base, ext = os.path.splitext(joined)
    #? ext
    cwd = os.getcwd()
    #? cwd
    entries = os.listdir(here)
    #? entries
    env = os.environ
    #? env
    stat = os.stat(here)
    #? stat

    pattern = re.compile(r"(\w+)=(\d+)")
    #? pattern
    match = pattern.search("size=42")
    if match is not None:
        #? match
        groups = match.groups()
        #? groups
    found = re.findall(r"\d+", "1 22 333")
    #? found
    cleaned = re.sub(r"\s+", " ", "a  b   c")
    #? cleaned

    root = pathlib.Path(here)
    #?~ root
    child = root / "data" / "file.txt"
    #?~ child
    parent = child.parent
    #?~ parent
    suffix = child.suffix
    #? suffix
    with tempfile.TemporaryDirectory() as tmp:
        #? tmp
        target = pathlib.Path(tmp, "out.json")
        target.write_text(json.dumps({"a": 1}))
        text = target.read_text()
        #? text
        data = json.loads(text)
        #?~ data
        dumped = json.dumps(data, indent=2)
        #? dumped

    counts = collections.Counter("mississippi")
    #? counts
    common = counts.most_common(2)
    #? common
    groups_by = collections.defaultdict(list)
    #? groups_by
    queue = collections.deque([1, 2, 3], maxlen=5)
    #? queue
    ordered = collections.OrderedDict(a=1)
    #? ordered
    chained = collections.ChainMap({"a": 1}, {"b": 2})
    #? chained

    now = datetime.datetime.now()
    #? now
    delta = datetime.timedelta(days=2, hours=3)
    #? delta
    later = now + delta
    #? later
    today = datetime.date.today()
    #? today
    stamp = now.isoformat()
    #? stamp
    parsed = datetime.datetime.strptime("2024-01-02", "%Y-%m-%d")
    #? parsed

    done = subprocess.run([sys.executable, "-c", "print(1)"], capture_output=True, text=True)
    #? done
    out = done.stdout
    #? out

    log = logging.getLogger("typed.demo")
    #? log
    handler = logging.StreamHandler(sys.stderr)
    #? handler
    log.addHandler(handler)
    log.removeHandler(handler)


if __name__ == "__main__":
    main()
