"""The whole-library checkers of the resolution iterators on samples (each
tool's own run covers the whole library): tools/check/infobytescheck.py, literal
skipping against the 3.12 and 2.7 tokenizers, and tools/check/scopecheck.py, name
resolution against symtable."""

import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "check"))

import infobytescheck  # noqa: E402
import scopecheck  # noqa: E402

STDLIB = os.path.dirname(os.__file__)


def test_literals_of_both_libraries_are_skipped_whole(capsys):
    assert infobytescheck.main(["--limit", "40"]) == 0
    out = capsys.readouterr().out
    counts = {line.split(":")[0]: int(line.split()[1]) for line in out.splitlines() if line[:3] in ("3.1", "2.7")}
    assert counts["3.12"] > 1000 and counts["2.7"] > 1000, out


@pytest.mark.parametrize("rel", ["json/decoder.py", "textwrap.py", "shlex.py", "dataclasses.py"])
def test_names_resolve_where_cpython_resolves_them(rel):
    counts = scopecheck.check_file(os.path.join(STDLIB, rel))
    assert counts["differ"] == [], counts["differ"][:5]
    assert counts["agree"] > 50
