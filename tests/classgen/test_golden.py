"""A small declaration's generated files, compared with the ones checked in
beside it. Run as a script to write them again after a deliberate change:

    python3 tests/classgen/test_golden.py
"""

import difflib
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "gen"))

from classgen import model, reader  # noqa: E402
from classgen.emit import contract, forms, impl_header, probe, unit  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(HERE))
DECL = os.path.join("tests", "classgen", "golden", "golden.decl")
EXPECTED = os.path.join(HERE, "golden", "expected")


def generate():
    reader.reset()
    m = reader.load(ROOT, DECL)
    model.CURRENT[0] = m
    return {
        "golden_classes.h": contract.emit_header(m, m.base),
        "golden_classes_impl.h": impl_header.emit_impl_header(m, m.base),
        "golden_classes.cpp": unit.emit_cpp(m, m.base),
        "golden_classes_probe.h": probe.emit_probe_header(m, m.base),
        "golden_forms.h": forms.emit_forms_header(m, m.base),
    }


def test_the_generated_files_are_the_checked_in_ones():
    texts = generate()
    assert sorted(texts) == sorted(os.listdir(EXPECTED))
    for name, text in texts.items():
        with open(os.path.join(EXPECTED, name)) as f:
            want = f.read()
        if text != want:
            diff = "".join(difflib.unified_diff(want.splitlines(True), text.splitlines(True), name, name + " (now)"))
            raise AssertionError("%s differs (python3 tests/classgen/test_golden.py writes it again):\n%s"
                                 % (name, diff))


def test_the_entry_point_writes_the_same_files_and_its_depfile(tmp_path):
    import subprocess
    out = tmp_path / "out"
    r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "gen", "gen_classes.py"), ROOT, DECL, str(out),
                        str(out / "golden.d")], capture_output=True, text=True, timeout=60)
    assert (r.returncode, r.stderr) == (0, "")
    for name, text in generate().items():
        assert (out / name).read_text() == text
    assert (out / "golden.d").read_text() == "%s: %s\n" % (out / "golden_classes.h", os.path.join(ROOT, DECL))


if __name__ == "__main__":
    os.makedirs(EXPECTED, exist_ok=True)
    for name, text in generate().items():
        with open(os.path.join(EXPECTED, name), "w") as f:
            f.write(text)
