"""zelvodb: a real child interpreter under the launcher, its log, its command
line and its job."""

import json
import os
import re
import shutil
import signal
import subprocess
import time

import pytest

from conftest import BIN, IDE, PYTHON, copy_program, split_command_line, windows_path

ZELVODB = os.path.join(BIN, "zelvodb")


@pytest.fixture
def home(tmp_path):
    folder = tmp_path / "zelvo home"
    (folder / "bootstrap").mkdir(parents=True)
    shutil.copy(os.path.join(IDE, "bootstrap", "zelvodb.py"), folder / "bootstrap")
    shutil.copy(os.path.join(IDE, "zelvodbstub.py"), folder)
    return folder


@pytest.fixture
def run(env, home, tmp_path):
    """Runs zelvodb with the test interpreter, ZELVOHOME given with backslashes."""
    def run(*args, log="<stderr>", extra=None, **kwargs):
        values = dict(env, ZELVOHOME=windows_path(home), ZELVODB_PYTHON=PYTHON)
        if log:
            values["ZELVODB_EXE_LOGFILE"] = log
        values.update(extra or {})
        kwargs.setdefault("cwd", tmp_path)
        return subprocess.run([ZELVODB, *args], env=values, capture_output=True, timeout=900, **kwargs)
    return run


def script(tmp_path, body, name="prog.py"):
    path = tmp_path / name
    path.write_text("import json, sys\n" + body)
    return str(path)


def logged(stderr):
    return stderr.decode("utf-8").splitlines()


def command_line(stderr):
    return next(line[len("Command Line: "):] for line in logged(stderr) if line.startswith("Command Line: "))


def test_script_mode_log_is_exact(run, home, tmp_path):
    prog = script(tmp_path, "sys.exit(3)")
    result = run(prog, "a")
    assert result.returncode == 3
    bootstrap = "%s/bootstrap/zelvodb.py" % home
    line = '"%s" -u  "%s" "%s" "a" ' % (PYTHON, bootstrap, prog)
    expected = [
        "Set ZELVOHOME=%s" % home,
        "pyargs from env=-u ",
        "argc = 3",
        "  argv[1]=%s" % prog, "  arg_wo_quotes=%s" % prog,
        "  argv[2]=a", "  arg_wo_quotes=a",
        "Running with pyargs=-u ",
        '  and args="%s" "a" ' % prog,
        "ZELVODB_PYTHON=%s" % PYTHON,
        "Invoking with source file",
        "Command Line: " + line,
        "Command line: " + line,
    ]
    lines = logged(result.stderr)
    assert lines[:len(expected)] == expected
    assert [re.sub(r"\d+", "N", text) for text in lines[len(expected):]] == ["Duplicating handle N"] * 3


def test_code_and_module_modes(run, home, tmp_path):
    result = run("-c", "import sys, zelvodbstub, json; print(json.dumps(sys.argv)); sys.exit(4)", "x", "-y")
    assert result.returncode == 4
    assert json.loads(result.stdout) == ["-c", "x", "-y"]
    lines = logged(result.stderr)
    assert "  Found -c arg at index 1" in lines and "Invoking with -c" in lines
    # The code imports the stub from the home first; no script in the line.
    assert str(home / "bootstrap") not in command_line(result.stderr)
    assert "sys.path.append('''%s''')" % home in command_line(result.stderr)

    (tmp_path / "pkg").mkdir()
    (tmp_path / "pkg" / "__init__.py").write_text("")
    (tmp_path / "pkg" / "mod.py").write_text("import json, os, sys\nprint(json.dumps(sys.argv[1:]))\nsys.exit(5)\n")
    result = run("-m", "pkg.mod", "a b")
    assert result.returncode == 5
    assert json.loads(result.stdout) == ["a b"]
    lines = logged(result.stderr)
    assert "  Found -m arg at index 1" in lines and "Invoking with -m pkg.mod" in lines
    assert split_command_line(command_line(result.stderr))[-2:] == ["%s/bootstrap/zelvodb.py" % home, "a b"]


HARD_ARGS = [
    ["plain"],
    ["with space", "tab\there"],
    ['embedded "quote"', '"', '""'],
    ["trailing\\", "trailing\\\\", "back\\slash", "\\\\server\\share\\"],
    ['end \\"', '\\"quoted\\"', '\\\\"'],
    ["", "after empty", ""],
    ['"already quoted"', '"x y"'],
    ["%s %d %%", "per%cent"],
    ["h\u00e9llo w\u00f6rld", "\U0001F600"],
]


@pytest.mark.parametrize("args", HARD_ARGS, ids=lambda a: repr(a)[:40])
def test_hard_arguments_reach_the_child_unchanged(run, home, tmp_path, args):
    prog = script(tmp_path, "print(json.dumps(sys.argv[1:]))")
    result = run(prog, *args)
    assert result.returncode == 0, result.stderr
    assert json.loads(result.stdout) == args
    # Our CommandLineToArgvW gives back the intended child argv from the logged line.
    expected = [PYTHON, "-u", "%s/bootstrap/zelvodb.py" % home, prog, *args]
    assert split_command_line(command_line(result.stderr)) == expected


@pytest.mark.parametrize("args", HARD_ARGS + [["a\\b\\", '"', "", " "], ["x" * 300] * 3],
                         ids=lambda a: repr(a)[:40])
def test_splitter_undoes_list2cmdline(args):
    line = subprocess.list2cmdline(["prog"] + args)
    assert split_command_line(line) == ["prog"] + args
    assert split_command_line(line, "runtime") == ["prog"] + args


OPTION_CASES = [
    # (zelvodb arguments before the program's, what the program must see)
    (["-X", "dev"], {"xoptions": {"dev": True}}),
    (["-Xutf8", "-W", "ignore"], {"xoptions": {"utf8": True}, "warnoptions": ["ignore"]}),
    (["-uX", "utf8"], {"xoptions": {"utf8": True}}),
    (["-O", "-B"], {"optimize": 1}),
    (["-OB"], {"optimize": 1}),
    (["--check-hash-based-pycs", "always"], {"optimize": 0}),
]


@pytest.mark.parametrize("options,seen", OPTION_CASES, ids=lambda c: " ".join(c) if isinstance(c, list) else "")
def test_options_with_values_keep_the_program(run, tmp_path, options, seen):
    prog = script(tmp_path, "print(json.dumps({'argv': sys.argv[1:], 'xoptions': sys._xoptions,"
                            " 'warnoptions': sys.warnoptions, 'optimize': sys.flags.optimize}))")
    result = run(*options, prog, "a", "b")
    assert result.returncode == 0, result.stderr
    report = json.loads(result.stdout)
    assert report["argv"] == ["a", "b"]
    for key, value in seen.items():
        assert report[key] == value


@pytest.mark.parametrize("args", [["-cimport sys; print(sys.argv[1:])", "z"],
                                  ["-Oc", "import sys; print(sys.argv[1:])", "z"]])
def test_attached_code_runs_under_the_stub(run, args):
    result = run(*args)
    assert result.returncode == 0, result.stderr
    assert result.stdout.decode().strip() == "['z']"
    assert "import zelvodbstub" in command_line(result.stderr)


def test_attached_module_and_stdin_program_run_under_the_bootstrap(run, home, tmp_path):
    (tmp_path / "solo.py").write_text("import sys\nprint('module', sys.argv[1:])\n")
    result = run("-msolo", "q")
    assert result.stdout.decode().strip() == "module ['q']"
    assert "Invoking with -m solo" in logged(result.stderr)

    result = run("-", "r", input=b"import sys\nprint('stdin', sys.argv)\n")
    assert result.stdout.decode().strip() == "stdin ['-', 'r']"
    assert split_command_line(command_line(result.stderr))[2:] == ["%s/bootstrap/zelvodb.py" % home, "-", "r"]


@pytest.mark.parametrize("pyargs,text", [("-", ""), ("-X utf8", "-X utf8 ")])
def test_pyargs_setting(run, tmp_path, pyargs, text):
    prog = script(tmp_path, "print(sys.flags.utf8_mode)")
    result = run(prog, extra={"ZELVODB_PYARGS": pyargs})
    assert "pyargs from env=%s" % text in logged(result.stderr)
    assert "Running with pyargs=%s" % text in logged(result.stderr)
    assert result.stdout.decode().strip() == ("1" if "utf8" in pyargs else "0")


def test_home_from_the_program_position(env, tmp_path):
    folder = tmp_path / "inst" / "bin"
    program = copy_program("zelvodb", folder)
    (folder / "bootstrap").mkdir()
    shutil.copy(os.path.join(IDE, "bootstrap", "zelvodb.py"), folder / "bootstrap")
    shutil.copy(os.path.join(IDE, "zelvodbstub.py"), folder)
    prog = script(tmp_path, "import os\nprint(os.environ['ZELVOHOME'])")
    values = dict(env, ZELVODB_PYTHON=PYTHON, ZELVODB_EXE_LOGFILE="<stderr>")
    result = subprocess.run([program, prog], env=values, capture_output=True, timeout=900)
    lines = logged(result.stderr)
    assert lines[:3] == ["ZELVOHOME is not set", "Setting from _wpgmptr, which is %s" % windows_path(program),
                         "Set ZELVOHOME=%s" % folder]
    assert result.stdout.decode().strip() == str(folder)


def test_log_file_is_appended_in_text_mode(run, tmp_path):
    log = tmp_path / "launcher.log"
    log.write_bytes(b"earlier\r\n")
    prog = script(tmp_path, "pass")
    assert run(prog, log=str(log)).returncode == 0
    data = log.read_bytes()
    assert data.startswith(b"earlier\r\nSet ZELVOHOME=")
    assert b"\n" not in data.replace(b"\r\n", b"")


def test_without_log_nothing_is_written_unless_the_start_fails(run, tmp_path):
    prog = script(tmp_path, "pass")
    result = run(prog, log=None)
    assert (result.returncode, result.stdout, result.stderr) == (0, b"", b"")

    missing = str(tmp_path / "no-such-python")
    result = run(prog, log=None, extra={"ZELVODB_PYTHON": missing})
    assert result.returncode == 101
    assert result.stderr.decode().startswith("zelvodb: Error 101: Unable to create process using '\"%s\" " % missing)
    result = run(prog, extra={"ZELVODB_PYTHON": missing})
    assert logged(result.stderr)[-1].startswith("Error 101: Unable to create process using '")


@pytest.mark.parametrize("args", [["-c"], ["-m"], ["-X"], ["-W"], ["--check-hash-based-pycs"], ["-u", "-OX"],
                                  ["-Oc"], ["-X", "dev", "-W"]], ids=" ".join)
def test_option_missing_its_value_is_refused_as_the_interpreter_does(run, args):
    python = subprocess.run([PYTHON, *args], capture_output=True, timeout=900)
    result = run(*args, log=None)
    assert (result.returncode, result.stdout) == (python.returncode, b"") == (2, b"")
    # The usage line names the program as it was started.
    assert result.stderr.decode() == python.stderr.decode().replace(PYTHON, windows_path(ZELVODB), 1)

    result = run(*args)
    first = python.stderr.decode().splitlines()[0]
    assert "Error 101: %s" % first in logged(result.stderr)
    assert not any(line.startswith("Command Line: ") for line in logged(result.stderr))


def test_any_argument_list_the_host_accepts_reaches_the_program(run, tmp_path):
    # Far past the host's 128 KiB for one environment string.
    prog = script(tmp_path, "print(len(sys.argv), sys.argv[1], sys.argv[-1], len(' '.join(sys.argv[1:])))")
    args = ["%d" % k for k in range(1, 20001)] + ["x" * 100000]
    result = run(prog, *args, log=None)
    assert (result.returncode, result.stderr) == (0, b"")
    assert result.stdout.decode().split() == ["20002", "1", "x" * 100000, str(len(" ".join(args)))]


def test_a_program_that_cannot_be_executed_is_a_failed_start(run, tmp_path):
    bad = tmp_path / "not-python"
    bad.write_text("neither a binary nor a script\n")
    bad.chmod(0o755)
    prog = script(tmp_path, "pass")
    result = run(prog, log=None, extra={"ZELVODB_PYTHON": str(bad)})
    assert result.returncode == 101
    assert result.stderr.decode().startswith("zelvodb: Error 101: Unable to create process using '\"%s\" " % bad)


def test_bare_interpreter_name_comes_from_path_only(run, tmp_path):
    # A program of that name in the current directory must not run.
    planted = tmp_path / "python3.12"
    planted.write_text("#!/bin/sh\ntouch planted-ran\n")
    planted.chmod(0o755)
    prog = script(tmp_path, "print(sys.executable)")
    path = os.path.dirname(PYTHON) + os.pathsep + "/usr/bin:/bin"
    result = run(prog, extra={"ZELVODB_PYTHON": "python3.12", "PATH": path})
    assert result.returncode == 0, result.stderr
    assert not (tmp_path / "planted-ran").exists()
    assert os.path.dirname(result.stdout.decode().strip()) == os.path.dirname(PYTHON)

    result = run(prog, extra={"ZELVODB_PYTHON": "python3.12", "PATH": "/nonexistent"})
    assert result.returncode == 101
    assert logged(result.stderr)[-1] == "Error 101: Unable to find 'python3.12' on the PATH"


def wait_gone(pid, seconds=600):  # (a guard against a hang only: load never takes so long)
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return True
        with open("/proc/%d/stat" % pid) as f:
            if f.read().split(") ")[1].startswith("Z"):
                return True  # dead, waiting for its new parent to reap it
        time.sleep(0.05)
    return False


def test_killing_the_launcher_ends_the_child(env, home, tmp_path):
    pidfile = tmp_path / "child.pid"
    prog = script(tmp_path, "import os, time\nopen(%r, 'w').write(str(os.getpid()))\ntime.sleep(3600)\n" % str(pidfile))
    values = dict(env, ZELVOHOME=str(home), ZELVODB_PYTHON=PYTHON)
    launcher = subprocess.Popen([ZELVODB, prog], env=values, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 600
    while not (pidfile.exists() and pidfile.read_text()) and time.time() < deadline:
        time.sleep(0.05)
    child = int(pidfile.read_text())
    launcher.kill()
    launcher.wait()
    assert wait_gone(child)


def test_ctrl_c_stops_only_the_child(env, home, tmp_path):
    ready = tmp_path / "ready"
    prog = script(tmp_path, "import time\ntry:\n    open(%r, 'w').close()\n    time.sleep(3600)\n"
                            "except KeyboardInterrupt:\n    sys.exit(42)\n" % str(ready))
    values = dict(env, ZELVOHOME=str(home), ZELVODB_PYTHON=PYTHON)
    # Its own process group, as a terminal's foreground job would be.
    launcher = subprocess.Popen([ZELVODB, prog], env=values, start_new_session=True,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 600
    while not ready.exists() and time.time() < deadline:
        time.sleep(0.05)
    os.killpg(launcher.pid, signal.SIGINT)
    assert launcher.wait(timeout=900) == 42
