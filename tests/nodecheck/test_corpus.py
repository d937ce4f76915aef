"""tools/check/nodecheck.py with our side, pysource.nodelore's node factory, over a
sample of each grammar's libraries, twice: the typed trees agree with the
reference's node for node, and the second pass creates no node."""
import io
import os
import random

import pytest

from conftest import GRAMMARS, have, nodecheck


@pytest.mark.parametrize("version, sample", [("3.8", 60), ("2.7", 40)])
def test_a_sample_of_the_libraries_agrees_and_the_second_pass_reuses_every_node(version, sample):
    if not have(version):
        pytest.skip("no Python %s here" % version)
    files = [f for full in nodecheck.LIBRARIES[version] for f in nodecheck.stdlib_files(nodecheck.pyenv_exe(full))]
    files = sorted(random.Random(3).sample(files, sample))
    out = io.StringIO()
    code = nodecheck.run(version, files, os.path.join(GRAMMARS, "Python-Grammar-" + version), out, passes=2)
    report = out.getvalue()
    assert code == 0, report
    assert "unexpected differences: 0" in report and "pass 2: 0 nodes created" in report, report
    assert "nodes met after the first pass that it did not hand out: 0" in report, report
    checked = int(report.split(" checked")[0].rsplit(", ", 1)[1])
    assert checked >= sample * 3 // 4, report


def test_a_print_function_file_is_verified_renamed_and_loses_no_node_on_the_second_pass(tmp_path):
    # Fed as it is, the 2.7 grammar refuses `print(..., end="")` and the
    # engine drops the nodes it held; the second pass feeds it renamed only.
    if not have("2.7"):
        pytest.skip("no Python 2.7 here")
    (tmp_path / "pf.py").write_text('from __future__ import print_function\nprint("x", end="")\nx = [a for a in b]\n')
    (tmp_path / "plain.py").write_text("x = 1\nprint x\n")
    out = io.StringIO()
    code = nodecheck.run("2.7", [str(tmp_path / "pf.py"), str(tmp_path / "plain.py")],
                         os.path.join(GRAMMARS, "Python-Grammar-2.7"), out, passes=2)
    report = out.getvalue()
    assert code == 0, report
    assert "2 checked" in report and "expected differences, print_function: 1" in report, report
    assert "pass 2: 0 nodes created" in report, report
