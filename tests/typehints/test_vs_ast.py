"""A sample of the comparison with ast's type comments (the whole standard
library is tools/check/typecommentscheck.py's): the corpus of our own and a few
standard-library files, no unexplained difference."""

import glob
import os
import sys
import sysconfig

from conftest import ROOT

sys.path.insert(0, os.path.join(ROOT, "tools", "check"))
import typecommentscheck as tool  # noqa: E402


def test_corpus_and_stdlib_sample_agree_with_ast():
    checker = tool.Checker()
    stdlib = sysconfig.get_paths()["stdlib"]
    sample = [os.path.join(stdlib, name) for name in ("test/test_importlib/_path.py", "test/libregrtest/run_workers.py",
                                                       "typing.py", "dataclasses.py")]
    corpus = sorted(glob.glob(os.path.join(ROOT, "tests", "corpus", "typecomments", "*.py")))
    for path in corpus + [p for p in sample if os.path.exists(p)]:
        checker.check_file(path)
    assert checker.problems == []
    assert checker.matched >= 35
    assert set(checker.kept) <= {"a string in a hint that is no expression loses its quotes",
                                 "a type comment after another comment (# a # type: T)",
                                 "a call in a hint keeps no arguments: f()"}
