"""Fixtures for the launchers' suites: the built programs, a temporary
installation, the file-backed registry and the recorded message boxes."""

import json
import os
import shutil
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.environ.get("ZELVO_BIN", os.path.join(ROOT, "build", "bin"))
TEST_BIN = os.environ.get("ZELVO_TEST_BIN", os.path.join(ROOT, "build", "tests", "bin"))
IDE = os.path.join(ROOT, "platform", "ide")
PYTHON = os.environ.get("ZELVO_TEST_PYTHON", sys.executable)
PREFIX = os.path.dirname(os.path.dirname(os.path.realpath(PYTHON)))
LIBPYTHON = os.path.join(PREFIX, "lib", "libpython3.12.so.1.0")
SUPPORT = os.environ.get("ZELVO_SUPPORT_EMAIL", "support@tolvane.example")
RUNTIME_DIR = "bin/__os__/win32/runtime-python3.12"
INSTALL_KEY = "SOFTWARE\\TOLVANE\\ZELVOMIRA\\11\\INSTALL"


def windows_path(path):
    """A host path as the Windows layer presents it."""
    return str(path).replace("/", "\\")


def split_command_line(line, rules="shell"):
    """Our CommandLineToArgvW (or the runtime's split) on a command line."""
    out = subprocess.run([os.path.join(TEST_BIN, "split-command-line"), rules], input=line.encode("utf-8"),
                         capture_output=True, check=True)
    return json.loads(out.stdout.decode("utf-8"))


class Registry:
    """The layer's registry file in a test's own directory."""

    def __init__(self, folder):
        self.folder = folder
        self.keys = {}

    def set(self, root, key, name, value):
        self.keys.setdefault("%s\\%s" % (root, key), {})[name] = value
        self.write()

    def write(self):
        lines = ["Windows Registry Editor Version 5.00", ""]
        for key, values in self.keys.items():
            lines.append("[%s]" % key)
            for name, value in values.items():
                escaped = value.replace("\\", "\\\\").replace('"', '\\"')
                lines.append('"%s"="%s"' % (name, escaped))
            lines.append("")
        with open(os.path.join(self.folder, "registry.reg"), "w", encoding="utf-8", newline="\r\n") as f:
            f.write("\n".join(lines))


class Boxes:
    """Message boxes the programs showed, from the layer's record."""

    def __init__(self, path):
        self.path = path

    def all(self):
        if not os.path.exists(self.path):
            return []
        with open(self.path, encoding="utf-8") as f:
            return [json.loads(line) for line in f]


@pytest.fixture
def env(tmp_path):
    """The programs' environment: a private registry and message-box record."""
    folder = tmp_path / "registry"
    folder.mkdir()
    values = {k: v for k, v in os.environ.items() if not k.startswith(("ZELVO", "PYTHON"))}
    values["ZELVO_WIN32_REGISTRY_DIR"] = str(folder)
    values["ZELVO_WIN32_MESSAGEBOX_LOG"] = str(tmp_path / "boxes.jsonl")
    return values


@pytest.fixture
def registry(env):
    return Registry(env["ZELVO_WIN32_REGISTRY_DIR"])


@pytest.fixture
def boxes(env):
    return Boxes(env["ZELVO_WIN32_MESSAGEBOX_LOG"])


def make_installation(root, runtime=True, license=True, bootstrap=True):
    """An installation as the IDE launcher expects it; returns its directory."""
    root.mkdir(parents=True, exist_ok=True)
    if license:
        (root / "LICENSE.txt").write_text("licence\n")
    if bootstrap:
        (root / "bootstrap").mkdir(exist_ok=True)
        shutil.copy(os.path.join(IDE, "bootstrap", "zelvo.py"), root / "bootstrap" / "zelvo.py")
    runtime_dir = root / RUNTIME_DIR
    (runtime_dir / "lib").mkdir(parents=True, exist_ok=True)
    # The interpreter finds its standard library under its home.
    os.symlink(os.path.join(PREFIX, "lib", "python3.12"), runtime_dir / "lib" / "python3.12")
    if runtime:
        os.symlink(LIBPYTHON, runtime_dir / "Python312.dll")
    return root


def copy_program(name, folder):
    """A copy, not a link: the programs find their home from their own path."""
    folder.mkdir(parents=True, exist_ok=True)
    target = folder / name
    shutil.copy(os.path.join(BIN, name), target)
    return str(target)
