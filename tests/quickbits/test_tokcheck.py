"""The tokenizer against CPython's own, over a sample of the standard library
(tools/check/tokcheck.py runs it over all of it)."""

import os
import random
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tools", "check"))
import tokcheck  # noqa: E402


@pytest.fixture(scope="module")
def sample():
    files = tokcheck.stdlib_files()
    # The files that exercise the rarer rules, and a fixed random sample.
    wanted = ("test_fstring.py", "test_tokenize.py", "py2_test_grammar.py", "turtle.py", "test_grammar.py")
    chosen = [f for f in files if os.path.basename(f) in wanted]
    return sorted(set(chosen + random.Random(5).sample(files, 150)))


def test_split_mode_matches_tokenize_of_3_12(sample):
    counts = dict.fromkeys(tokcheck.EXPECTED_DIFFERENCES, 0)
    report = []
    tokcheck.check_split(sample, counts, report)
    assert report == []
    assert counts["comment-takes-its-line-end"] > 0 and counts["fstring-middle-is-raw"] > 0


def test_unsplit_mode_matches_tokenize_of_3_8(sample):
    python38 = tokcheck.find_python38()
    if not python38:
        pytest.skip("pyenv 3.8.18 is not installed")
    counts = dict.fromkeys(tokcheck.EXPECTED_DIFFERENCES, 0)
    report = []
    tokcheck.check_unsplit(sample, counts, report, python38)
    assert report == []
