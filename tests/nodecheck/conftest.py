import functools
import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "check"))

import nodecheck  # noqa: E402

GRAMMARS = os.path.join(ROOT, "resources", "pgen-grammars")


def have(version):
    root = nodecheck.subprocess.run(["pyenv", "root"], capture_output=True, text=True).stdout.strip()
    full = nodecheck.REFERENCE[version]
    return os.path.exists(os.path.join(root, "versions", full, "bin", "python" + version))


@pytest.fixture(scope="session")
def tables38():
    return nodecheck.Tables(os.path.join(GRAMMARS, "Python-Grammar-3.8"))


@pytest.fixture(scope="session")
def tables27():
    return nodecheck.Tables(os.path.join(GRAMMARS, "Python-Grammar-2.7"))


def reference_records(version, paths):
    """The reference child's records of these files, in the order given."""
    if not have(version):
        pytest.skip("no Python %s here" % version)
    exe = nodecheck.pyenv_exe(nodecheck.REFERENCE[version])
    recs = {r["file"]: r for r in nodecheck.records(exe, list(paths), 1) if "file" in r}
    return [recs[p] for p in paths]


def typed_many(version, tables, sources, tmp_path):
    """The reference's typed trees of source texts, with the tokens fed, from
    one child."""
    paths = []
    for i, source in enumerate(sources):
        path = tmp_path / ("snippet%d.py" % i)
        path.write_text(source)
        paths.append(str(path))
    out = []
    for rec in reference_records(version, paths):
        assert "skip" not in rec, rec
        feed = tables.feed(rec["tokens"])
        out.append((nodecheck.reference_tree(rec["tree"], feed, kwlist(version), tables), feed))
    return out


def typed(version, tables, source, tmp_path):
    """The reference's typed tree of one source text."""
    return typed_many(version, tables, [source], tmp_path)[0]


@functools.lru_cache(maxsize=None)
def kwlist(version):
    return frozenset(nodecheck.header_kwlist(nodecheck.pyenv_exe(nodecheck.REFERENCE[version])))


def strip(node):
    """A typed node as (class, state, text, context, children) without the
    token number the reference keeps for its own rules."""
    kids = node[4]
    return node[:4] + ((None if kids is None else [strip(k) for k in kids]),)


def nodes(node):
    """Every node of a typed tree, in pre-order."""
    stack = [node]
    while stack:
        n = stack.pop()
        yield n
        if n[4] is not None:
            stack.extend(reversed(n[4]))
