"""The finder against CPython's symtable and ast over a sample of the 3.12
standard library (tools/check/findercheck.py over the whole of it, by
hand): every difference must be one the tool lists with its reason."""

import os

import findercheck as tool
from walkfixtures import STDLIB

# Modules, classes, nested defs, globals and nonlocals, star and __future__
# imports, comprehensions and lambdas.
SAMPLE = ["functools.py", "os.py", "shutil.py", "dataclasses.py", "enum.py", "__future__.py", "tokenize.py",
          "asyncio/base_events.py", "json/decoder.py", "multiprocessing/connection.py"]


def test_the_sample_agrees_with_symtable(capsys):
    status = tool.main(["--jobs", "1"] + [os.path.join(STDLIB, f) for f in SAMPLE])
    report = capsys.readouterr().out
    assert status == 0, report
    assert "unexplained 0" in report and "nonlocal  names" in report
