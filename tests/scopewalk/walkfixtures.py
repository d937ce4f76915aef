"""What the scopewalk tests share: an engine over a small tree the test
writes, locations, and the info-bytes prefixes as the symbol module spells
them."""

import os
import textwrap
import urllib.parse

import pytest

from pysource import inferenceengine as ie, symbolinfo as si
from zelvobase import location

STDLIB = os.path.dirname(os.__file__)

URL, SCOPE, COND = si.kSpecificUrlPrefix, si.kSpecificScopePrefix, si.kConditionalPrefix
BUILTIN, TYPING = si.kBuiltinModulePrefix, si.kTypingModulePrefix
CLASS, FUNC = si.kClassPrefix, si.kFunctionPrefix


def write_tree(root, files):
    for rel, text in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(textwrap.dedent(text))


def tree_fixture(files):
    """A fixture `tree`: a folder holding `files` (relative name: text),
    written once for the test module that takes it."""
    @pytest.fixture(scope="module")
    def tree(tmp_path_factory):
        root = str(tmp_path_factory.mktemp("tree"))
        write_tree(root, files)
        return root
    return tree


def loc_of(path):
    return location.CreateFromUrl("file://" + path)


def url_prefix(loc):
    """The location prefix of an entry placed at loc (its URL encoded, then a space)."""
    return URL + urllib.parse.quote(loc.fUrl, safe=":/").encode() + b" "


def engine_over(*dirs):
    return ie.CInferenceEngine(list(dirs) + [STDLIB])
