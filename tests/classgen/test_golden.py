"""A small declaration's generated files, compared with the ones checked in
beside it. Run as a script to write them again after a deliberate change:

    python3 tests/classgen/test_golden.py
"""

import difflib
import json
import os
import shlex
import subprocess
import sys

import pytest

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
    out = tmp_path / "out"
    r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "gen", "gen_classes.py"), ROOT, DECL, str(out),
                        str(out / "golden.d")], capture_output=True, text=True, timeout=900)
    assert (r.returncode, r.stderr) == (0, "")
    for name, text in generate().items():
        assert (out / name).read_text() == text
    assert (out / "golden.d").read_text() == "%s: %s\n" % (out / "golden_classes.h", os.path.join(ROOT, DECL))


def test_the_checked_in_files_compile(tmp_path):
    # The build compiles them (tests/classgen/golden/CMakeLists.txt); compiling
    # them here again with its commands catches a golden written since.
    build = os.environ.get("ZELVO_BUILD")
    if not build:
        pytest.skip("needs the build (ZELVO_BUILD), as the suite runner gives it")
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = [c for c in json.load(f) if c["file"].startswith(os.path.join(HERE, "golden") + os.sep)]
    assert sorted(os.path.basename(c["file"]) for c in commands) == ["golden_classes.cpp", "headers.cpp"]
    runs = []
    for k, c in enumerate(commands):
        argv = shlex.split(c["command"])
        argv[argv.index("-o") + 1] = str(tmp_path / ("%d.o" % k))
        runs.append((c["file"], subprocess.Popen(argv, cwd=c["directory"], stdout=subprocess.PIPE,
                                                 stderr=subprocess.STDOUT, text=True)))
    failed = []
    for name, run in runs:
        out = run.communicate(timeout=900)[0]
        if run.returncode:
            failed.append("%s does not compile:\n%s" % (name, out))
    assert not failed, "\n".join(failed)


if __name__ == "__main__":
    os.makedirs(EXPECTED, exist_ok=True)
    for name, text in generate().items():
        with open(os.path.join(EXPECTED, name), "w") as f:
            f.write(text)
