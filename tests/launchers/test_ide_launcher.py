"""The IDE launcher in a temporary installation, on the real interpreter
library: what the bootstrap sees, how the home is found, every failure."""

import json
import os
import shutil
import subprocess

import pytest

from conftest import (INSTALL_KEY, LIBPYTHON, PYTHON, RUNTIME_DIR, SUPPORT, TEST_BIN, copy_program,
                      make_installation, windows_path)

CAPTION = "Zelvo Mira could not start"
BUILDS = {"ide-launcher-console": 0, "ide-launcher": None}  # console exits 0; windowed gives the result


def launch(program, env, args=(), cwd=None, extra=None):
    values = dict(env, **(extra or {}))
    return subprocess.run([program, *args], env=values, capture_output=True, timeout=900, cwd=cwd)


def report(result):
    """The stand-in bootstrap's JSON line."""
    return json.loads(result.stdout.decode("utf-8").splitlines()[-1])


def reference(home, *args):
    script = os.path.join(home, "bootstrap", "zelvo.py")
    result = subprocess.run([PYTHON, "-OSEs", script, "--utf8-args", "--use-zelvohome", str(home), *args],
                            capture_output=True, check=True)
    return json.loads(result.stdout)


@pytest.mark.parametrize("build", BUILDS)
def test_bootstrap_sees_what_a_direct_start_gives(env, tmp_path, build):
    home = make_installation(tmp_path / "inst")
    program = copy_program(build, home / "bin")
    result = launch(program, env, ["a", "b c", "", 'd"e\\'])
    assert result.returncode == 0, result.stderr
    verbose = ["--verbose"] if build.endswith("console") else []
    assert report(result) == reference(home, *verbose, "a", "b c", "", 'd"e\\')


def test_console_traces_are_exact(env, tmp_path):
    home = make_installation(tmp_path / "inst")
    program = copy_program("ide-launcher-console", home / "bin")
    result = launch(program, env, ["a", "b"])
    win_home = windows_path(home)
    script = win_home + "\\bootstrap\\zelvo.py"
    argv = [windows_path(program), "-OSEs", script, "--utf8-args", "--use-zelvohome", win_home, "--verbose", "a", "b"]
    expected = ["ZELVOHOME IS " + win_home, "script_name = " + script, "__argc = 3", "argc = 9"]
    expected += ["argv[%d] = %s" % (k, arg) for k, arg in enumerate(argv)]
    expected += ["Set python home to %s\\bin\\__os__\\win32\\runtime-python3.12" % win_home]
    assert result.stdout.decode("utf-8").splitlines()[:-1] == expected
    assert result.stderr == b""


def test_windowed_build_is_quiet_and_passes_the_result(env, tmp_path):
    home = make_installation(tmp_path / "inst")
    (home / "bootstrap" / "zelvo.py").write_text("import sys\nsys.exit(9)\n")
    program = copy_program("ide-launcher", home / "bin")
    result = launch(program, env)
    assert (result.returncode, result.stdout, result.stderr) == (9, b"", b"")


@pytest.mark.parametrize("broken", ["license missing", "license is a directory", "bootstrap missing"])
def test_home_from_the_registry_when_a_marker_fails(env, registry, tmp_path, broken):
    local = make_installation(tmp_path / "local", license=broken == "bootstrap missing",
                              bootstrap=broken != "bootstrap missing")
    if broken == "license is a directory":
        (local / "LICENSE.txt").mkdir()
    program = copy_program("ide-launcher-console", local / "bin")
    user = make_installation(tmp_path / "user")
    registry.set("HKEY_CURRENT_USER", INSTALL_KEY, "ZELVOHOME", str(user))
    registry.set("HKEY_LOCAL_MACHINE", INSTALL_KEY, "ZELVOHOME", str(tmp_path / "machine"))
    assert report(launch(program, env))["argv"][3] == str(user)  # the current user wins


@pytest.mark.parametrize("suffix,home_seen,script_seen", [
    ("\\", "{home}", "{home}/bootstrap/zelvo.py"),  # one trailing backslash goes
    ("/", "{home}/", "{home}/bootstrap/zelvo.py"),  # a slash stays; no backslash is added after it
])
def test_registry_home_endings(env, registry, tmp_path, suffix, home_seen, script_seen):
    program = copy_program("ide-launcher-console", tmp_path / "elsewhere" / "bin")
    home = make_installation(tmp_path / "inst")
    registry.set("HKEY_LOCAL_MACHINE", INSTALL_KEY, "ZELVOHOME", str(home) + suffix)
    result = launch(program, env)
    argv = report(result)["argv"]
    assert argv[3] == home_seen.format(home=home)
    assert argv[0] == script_seen.format(home=home)
    trace = result.stdout.decode().splitlines()
    assert trace[0] == "ZELVOHOME IS " + str(home) + ("/" if suffix == "/" else "")


def expect_failure(result, boxes, build, reason):
    text = "%s because %s.  Please report this error to %s." % (CAPTION, reason, SUPPORT)
    assert boxes.all() == [{"owner": 0, "type": 16, "caption": CAPTION, "text": text}]
    assert result.stderr.decode("utf-8") == "%s: %s\n" % (CAPTION, text)
    if build.endswith("console"):
        assert result.returncode == 0
        assert result.stdout.decode("utf-8").endswith("Displaying MessageBox: %s -- %s" % (CAPTION, text))
    else:
        assert result.returncode == 255  # -1
        assert result.stdout == b""


@pytest.mark.parametrize("build", BUILDS)
def test_no_home_anywhere(env, boxes, tmp_path, build):
    program = copy_program(build, tmp_path / "elsewhere" / "bin")
    expect_failure(launch(program, env), boxes, build,
                   "the %s\\ZELVOHOME registry key could not be found.  You may have uninstalled this version while "
                   "it was running.  Check the version and reinstall it if correct, or update your shortcuts."
                   % INSTALL_KEY)


@pytest.mark.parametrize("build", BUILDS)
def test_bootstrap_missing_under_a_registry_home(env, registry, boxes, tmp_path, build):
    program = copy_program(build, tmp_path / "elsewhere" / "bin")
    home = make_installation(tmp_path / "inst", bootstrap=False)
    registry.set("HKEY_CURRENT_USER", INSTALL_KEY, "ZELVOHOME", str(home))
    expect_failure(launch(program, env), boxes, build, "the zelvo.py file is missing")


def test_library_falls_back_to_path_but_not_the_current_directory(env, boxes, tmp_path):
    home = make_installation(tmp_path / "inst", runtime=False)
    program = copy_program("ide-launcher-console", home / "bin")
    on_path = tmp_path / "on-path"
    on_path.mkdir()
    os.symlink(LIBPYTHON, on_path / "Python312.dll")
    result = launch(program, env, extra={"PATH": str(on_path) + os.pathsep + env["PATH"]})
    assert report(result)["argv"][0] == str(home / "bootstrap" / "zelvo.py")

    planted = tmp_path / "documents"
    planted.mkdir()
    os.symlink(LIBPYTHON, planted / "Python312.dll")
    result = launch(program, env, cwd=planted)
    expect_failure(result, boxes, "console", "cannot find Python312.dll in either %s\\%s or in the PATH"
                   % (windows_path(home), RUNTIME_DIR.replace("/", "\\")))


def test_library_without_an_export_is_refused(env, boxes, tmp_path):
    home = make_installation(tmp_path / "inst", runtime=False)
    shutil.copy(os.path.join(TEST_BIN, "libfake_python312.so"), home / RUNTIME_DIR / "Python312.dll")
    program = copy_program("ide-launcher", home / "bin")
    expect_failure(launch(program, env), boxes, "windowed", "cannot find Py_NoUserSiteDirectory in Python312.dll")


def test_split_counts_must_agree(env, boxes, tmp_path):
    home = make_installation(tmp_path / "inst")
    program = copy_program("ide-launcher-console", home / "bin")
    # As a parent on the layer would pass it: the shell ends the quoted program
    # name at its quote ("x" is an argument), the runtime does not.
    line = '"%s"x a' % windows_path(program)
    # The shell's exec keeps its pid, which addresses the line to the program.
    start = ["/bin/sh", "-c", 'exec env "ZELVO_WIN32_COMMAND_LINE=$$:$1" "$0"', program, line]
    result = subprocess.run(start, env=env, capture_output=True, timeout=900)
    expect_failure(result, boxes, "console", "cannot parse the command line: wide arg count != argc")


def test_icon_group_has_four_32_bit_images(tmp_path):
    import struct
    import sys
    from conftest import ROOT
    path = tmp_path / "zelvoide.ico"
    subprocess.run([sys.executable, os.path.join(ROOT, "launchers", "ide", "resources", "make_icon.py"), str(path)],
                   check=True)
    data = path.read_bytes()
    reserved, kind, count = struct.unpack_from("<HHH", data)
    assert (reserved, kind, count) == (0, 1, 4)
    sizes = []
    for k in range(count):
        width, height, _, _, planes, bits, length, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * k)
        assert (planes, bits) == (1, 32) and offset + length <= len(data)
        sizes.append((width, height))
    assert sizes == [(48, 48), (64, 64), (96, 96), (128, 128)]
