"""A sales report: CSV read from a buffer, rows counted and grouped,
dates compared, results cached, settings layered, the report written to
a temporary directory and checked by a child process."""

import argparse
import collections
import csv
import datetime
import functools
import io
import itertools
import json
import os
import pathlib
import subprocess
import sys
import tempfile

DATA = """date,region,amount
2024-01-03,north,120
2024-01-03,south,80
2024-01-04,north,200
2024-02-01,east,50
"""


@functools.cache
def region_code(region: str) -> str:
    return region[:1].upper()


def options(argv: list[str]) -> argparse.Namespace:
    parser = argparse.ArgumentParser("report")
    commands = parser.add_subparsers(dest="command", required=True)
    #? commands
    monthly = commands.add_parser("monthly")
    #? monthly
    #? monthly.add_argument_group("range")
    monthly.add_argument("--month", type=int)
    yearly = commands.add_parser("yearly", aliases=["y"])
    #? yearly.add_mutually_exclusive_group()
    yearly.add_argument("year", type=int)
    return parser.parse_args(argv)


def main() -> None:
    options(["monthly", "--month", "1"])
    reader = csv.DictReader(io.StringIO(DATA))
    #? reader
    rows = list(reader)
    #? rows
    #? rows[0]
    for row in csv.reader(io.StringIO(DATA)):
        #? row
        print(row[0])
    per_region: dict[str, list[int]] = {}
    for r in rows:
        per_region.setdefault(r["region"], []).append(int(r["amount"]))
    #? per_region.setdefault("west", [])
    #? per_region["north"]
    tally = collections.Counter({k: sum(v) for k, v in per_region.items()})
    #? tally
    for region, amount in tally.most_common(2):
        #? region
        #? amount
        print(region, amount)
    #? tally.most_common()[0]
    #? tally.total()
    days = [datetime.date.fromisoformat(r["date"]) for r in rows]
    #? days
    span = max(days) - min(days)
    #? span
    #? span.total_seconds()
    #? min(days) + datetime.timedelta(weeks=1)
    #? datetime.datetime.combine(days[0], datetime.time(9, 30))
    #? datetime.datetime.combine(days[0], datetime.time()) - datetime.datetime(2024, 1, 1)
    #? days[0].isocalendar()
    for month, group in itertools.groupby(days, key=lambda d: d.month):
        #? month
        print(month, list(group))
    for day, region in itertools.product(days[:1], per_region):
        #? day
        #? region
        print(day, region)
    for item in itertools.chain.from_iterable(per_region.values()):
        #? item
        print(item)
    for a, b in zip(days, days[1:]):
        #? b
        print(a, b)
    #? region_code("north")
    #? region_code.cache_info()
    layered = collections.ChainMap({"title": "Sales"}, {"title": "Report", "width": "80"})
    #? layered
    #? layered.maps[0]
    #? layered.get("width", "")
    with tempfile.TemporaryDirectory() as tmp:
        out = pathlib.Path(tmp) / "report.json"
        #?~ out
        #?~ out.parent
        #? out.name
        out.write_text(json.dumps(dict(tally)))
        with open(out, encoding="utf-8") as handle:
            #? handle
            loaded = json.load(handle)
            #?~ loaded
        with os.scandir(tmp) as it:
            for entry in it:
                #? entry
                #? entry.path
                print(entry.name)
        checked = subprocess.run([sys.executable, "-c", "import sys; print(len(sys.argv))", str(out)],
                                 stdout=subprocess.PIPE, text=True, check=True)
        #? checked
        #? checked.stdout.strip()
        #? checked.args
        with subprocess.Popen([sys.executable, "-c", "print(2)"], stdout=subprocess.PIPE, text=True) as proc:
            #? proc
            output, _ = proc.communicate()
            #? output
    print(span, layered)


if __name__ == "__main__":
    main()
