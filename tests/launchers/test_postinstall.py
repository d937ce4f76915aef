"""postinstall: the stub rewritten exactly as a reference does it, and every
message."""

import os
import subprocess

import pytest

from conftest import BIN, SUPPORT, windows_path

POSTINSTALL = os.path.join(BIN, "postinstall")
KEY = "SOFTWARE/TOLVANE/ZELVOMIRA/11/INSTALL"
REG_KEY = KEY.replace("/", "\\")
NOTE = "  If you plan to use zelvodbstub, you will have to edit it manually to set kZelvoHome."


def reference(data, home):
    """The stub read and written in text mode, every line replaced."""
    if home.endswith("\\"):
        home = home[:-1]
    text = data.replace(b"\r\n", b"\n")
    text = text.replace(b"ZELVOHOME = None", b'ZELVOHOME = r"' + home.encode("utf-8") + b'"')
    return text.replace(b"\n", b"\r\n")


def run(env, *args):
    return subprocess.run([POSTINSTALL, *args], env=env, capture_output=True, timeout=900)


def box(caption, reason, report=True):
    suffix = ".  Please report this error to %s." % SUPPORT if report else "."
    return {"owner": 0, "type": 16, "caption": caption, "text": "%s because %s%s" % (caption, reason, suffix)}


STUBS = {
    "lf": b"import os\nZELVOHOME = None\nprint(ZELVOHOME)\n",
    "crlf": b"import os\r\nZELVOHOME = None\r\n",
    "several": b"ZELVOHOME = None\nx = 1\nZELVOHOME = NoneZELVOHOME = None\n  ZELVOHOME = None # again\n",
    "lone cr kept": b"a\rb\r\nZELVOHOME = None",
    "long": b"# filler\n" * 20000 + b"ZELVOHOME = None\n" + b"tail = 1\n" * 100,  # past 128000 bytes
    "many": b"ZELVOHOME = None\n" * 1500,
    "nul bytes kept": b"x = '\0'\nZELVOHOME = None\n",
}


@pytest.mark.parametrize("stub", STUBS)
@pytest.mark.parametrize("home_name", ["inst", "h\u00e9me \u00fc\u00df", "trailing"])
def test_stub_rewritten_as_the_reference(env, registry, boxes, tmp_path, stub, home_name):
    home = tmp_path / home_name
    home.mkdir()
    value = windows_path(home) + ("\\" if home_name == "trailing" else "")
    registry.set("HKEY_CURRENT_USER", REG_KEY, "ZELVOHOME", value)
    (home / "zelvodbstub.py").write_bytes(STUBS[stub])
    result = run(env, KEY)
    assert (result.returncode, boxes.all()) == (0, [])
    assert (home / "zelvodbstub.py").read_bytes() == reference(STUBS[stub], value)
    assert sorted(os.listdir(home)) == ["zelvodbstub.py"]  # nothing left beside it


def test_second_run_reports_incomplete_and_keeps_the_stub(env, registry, boxes, tmp_path):
    registry.set("HKEY_CURRENT_USER", REG_KEY, "ZELVOHOME", str(tmp_path))
    stub = tmp_path / "zelvodbstub.py"
    stub.write_bytes(b"ZELVOHOME = None\n")
    assert run(env, KEY).returncode == 0
    rewritten = stub.read_bytes()
    result = run(env, KEY)
    assert result.returncode == 0
    reason = "could not replace string in contents of %s\\zelvodbstub.py" % tmp_path
    assert boxes.all() == [box("Zelvo installation incomplete", reason + NOTE, report=False)]
    assert stub.read_bytes() == rewritten


def test_user_value_wins_and_the_machine_value_serves(env, registry, tmp_path):
    user, machine = tmp_path / "user", tmp_path / "machine"
    for home in (user, machine):
        home.mkdir()
        (home / "zelvodbstub.py").write_text("ZELVOHOME = None\n")
    registry.set("HKEY_LOCAL_MACHINE", REG_KEY, "ZELVOHOME", str(machine))
    registry.set("HKEY_CURRENT_USER", REG_KEY, "ZELVOHOME", str(user))
    assert run(env, KEY).returncode == 0
    assert b"None" not in (user / "zelvodbstub.py").read_bytes()
    assert b"None" in (machine / "zelvodbstub.py").read_bytes()
    registry.keys.pop("HKEY_CURRENT_USER\\" + REG_KEY)
    registry.write()
    assert run(env, KEY).returncode == 0
    assert b"None" not in (machine / "zelvodbstub.py").read_bytes()


def test_a_home_a_raw_literal_cannot_hold_stays_data(env, registry, tmp_path, monkeypatch):
    # No Windows directory has a quote in its name, but the registry value is
    # outside input: it must not become code in the stub.
    home = tmp_path / 'x"; open("pwned", "w"); y = "'
    home.mkdir()
    registry.set("HKEY_CURRENT_USER", REG_KEY, "ZELVOHOME", str(home))
    (home / "zelvodbstub.py").write_text("ZELVOHOME = None\n")
    assert run(env, KEY).returncode == 0
    scope = {}
    monkeypatch.chdir(tmp_path)
    exec((home / "zelvodbstub.py").read_text(), scope)
    assert not (tmp_path / "pwned").exists()
    assert scope["ZELVOHOME"] == str(home)
    assert (home / "zelvodbstub.py").read_bytes().startswith(b'ZELVOHOME = "')


@pytest.mark.parametrize("case", ["no argument", "empty argument", "no value", "no stub", "stub is a directory"])
def test_failures_exit_minus_one_with_their_message(env, registry, boxes, tmp_path, case):
    args = [] if case == "no argument" else [""] if case == "empty argument" else [KEY]
    if case != "no value":
        registry.set("HKEY_CURRENT_USER", REG_KEY, "ZELVOHOME", str(tmp_path))
    if case == "stub is a directory":
        (tmp_path / "zelvodbstub.py").mkdir()
    result = run(env, *args)
    assert result.returncode == 255  # -1
    reason = {
        "no argument": "post-installation executable was called without required argument",
        "empty argument": "post-installation executable was called without required argument",
        "no value": "the %s\\ZELVOHOME registry key could not be found" % REG_KEY,
        "no stub": "could not find %s\\zelvodbstub.py" % tmp_path,
        "stub is a directory": "could not find %s\\zelvodbstub.py" % tmp_path,
    }[case]
    assert boxes.all() == [box("Zelvo installation failed", reason)]


def test_unreadable_stub_is_incomplete_not_failed(env, registry, boxes, tmp_path):
    registry.set("HKEY_CURRENT_USER", REG_KEY, "ZELVOHOME", str(tmp_path))
    (tmp_path / "zelvodbstub.py").write_bytes(b"")
    assert run(env, KEY).returncode == 0
    reason = "could not read %s\\zelvodbstub.py" % tmp_path
    assert boxes.all() == [box("Zelvo installation incomplete", reason + NOTE, report=False)]
