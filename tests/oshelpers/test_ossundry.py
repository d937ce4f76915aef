"""ossundry against the host it runs on: the user, memory, mounts, network
interfaces, the environment, the trash (beside gio's), the opener, and the
fault frame in child processes."""

import glob
import json
import os
import pwd
import re
import shutil
import signal
import socket
import stat
import subprocess
import sys
import time

import pytest

import ossundry

from conftest import host, run_python

PKG = os.path.dirname(ossundry.__file__)
PRELUDE = "import sys; sys.path[:0] = [%r]\nimport ossundry\n" % PKG


def mountinfo():
    """mount point -> (type, source), the entry in force at each point."""
    found = {}
    with open("/proc/self/mountinfo", "rb") as f:
        for line in f:
            left, right = line.decode("utf-8", "surrogateescape").split(" - ", 1)
            point = left.split()[4]
            point = re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), point)
            fstype, source = right.split()[:2]
            found[point] = (fstype, source)
    return found


def signed32(value):
    value &= 0xFFFFFFFF
    return value - (1 << 32) if value >= 1 << 31 else value


# ---- the module itself

DOCSTRINGS = {
    "ShellExecute": "Execute a file/path as if it were double clicked in Windows Explorer",
    "GetUserName": "Return username for process \n",
    "GetFGLockTimeout": "Get the win32 lock timeout used for preventing apps from raising their\nwindows to front "
                        "within a certain amount of time after a user event.\nThis is in milliseconds; -1 if failed "
                        "(such as on NT, where this isn't\nsupported).",
    "SetFGLockTimeout": "Set the win32 lock timeout used for preventing apps from raising their\nwindows to front "
                        "within a certain amount of time after a user event.\nSend the timeout in milliseconds.",
    "IsNT": "Returns whether process is running on NT class OS; e.g. NT, 2K, or XP.",
    "GetSystemDirectory": "Returns full path name of the system directory -- the system dir on win 95/98/ME & 32 "
                          "bit system dir on NT",
    "SHGetFolderPath": "Returns path for CSIDL identifier; see MSDN docs for details",
    "GetLogicalDriveStrings": "Returns list of drive strings in form C:\\, etc",
    "GetDriveType": "Calls GetDriveType; see MSDN docs for details",
    "GetVolumeInformation": "Calls GetVolumeInformation and returns list of results: (name, serial number,max "
                            "component length, fs flags, fs name); see MSDN docs for details",
    "GetIfTable": "Return list of dictionaries containing info about network interfaces.\nThere will be one "
                  "dictionary per adapter and the contents are as follows:\n  Type: type of interface\n  Address: "
                  "bytes instance containing raw bytes for physical address\n",
    "GetIpAddrTable": "Return list of dictionaries containing info about network IP addresses.\nThere will be one "
                      "dictionary per IP address and the contents are as follows:\n  IP Number: ip address as a 4 "
                      "byte long bytes instance\n  Mask: address mask as a 4 byte long bytes instance\n  Type: type "
                      "or state of address\n  Interface #: index of the interface the IP belongs to\n",
    "GetEnvironmentVariable": "Calls GetEnvironmentVariable api; returns 2nd arg (defaults to None) if variable is "
                              "not set",
    "DebugBreak": "Break into the system C debugger",
    "CallPutenvInMsvcrt": "Call _putenv in the msvcrt.dll runtime library",
    "MoveToTrash": "Move the given file to the recycling bin.  Pass in full path but without trailing back slash.",
}
FUNCTIONS = ["ShellExecute", "GetUserName", "GetFGLockTimeout", "SetFGLockTimeout", "IsNT", "GetSystemDirectory",
             "GetWindowsDirectory", "SHGetFolderPath", "GetLogicalDriveStrings", "GetDriveType",
             "GetVolumeInformation", "GetMemorySize", "GetIfTable", "GetIpAddrTable", "GetEnvironmentVariable",
             "GetEnvironmentStrings", "DebugBreak", "CallPutenvInMsvcrt", "MoveToTrash", "InWin32TryExcept",
             "GetBytesAllocated"]
CONSTANTS = {"CSIDL_APPDATA": 26, "CSIDL_LOCAL_APPDATA": 28, "MIB_IF_TYPE_OTHER": 1, "MIB_IF_TYPE_ETHERNET": 6,
             "MIB_IF_TYPE_TOKENRING": 9, "MIB_IF_TYPE_FDDI": 15, "MIB_IF_TYPE_PPP": 23, "MIB_IF_TYPE_LOOPBACK": 24,
             "MIB_IF_TYPE_SLIP": 28, "MIB_IPADDR_PRIMARY": 1, "MIB_IPADDR_DYNAMIC": 4, "MIB_IPADDR_DISCONNECTED": 8,
             "MIB_IPADDR_DELETED": 64, "MIB_IPADDR_TRANSIENT": 128}


def test_functions_docstrings_and_constants():
    assert ossundry.__doc__ is None
    public = [n for n in vars(ossundry) if not n.startswith("__")]
    assert public == FUNCTIONS + list(CONSTANTS)  # the method table's order, then the constants'
    for name, doc in DOCSTRINGS.items():
        assert getattr(ossundry, name).__doc__ == doc, name
    assert ossundry.GetBytesAllocated.__doc__ is None
    for name in ("GetWindowsDirectory", "GetMemorySize", "GetEnvironmentStrings", "InWin32TryExcept"):
        assert getattr(ossundry, name).__doc__
    assert {n: getattr(ossundry, n) for n in CONSTANTS} == CONSTANTS


@pytest.mark.parametrize("call, text", [
    (lambda: ossundry.GetIfTable(1), r"GetIfTable\(\) takes no arguments \(1 given\)"),
    (lambda: ossundry.GetIpAddrTable(1), r"GetIpAddrTable\(\) takes no arguments \(1 given\)"),
    (lambda: ossundry.GetBytesAllocated(1), r"GetBytesAllocated\(\) takes no arguments \(1 given\)"),
    (lambda: ossundry.IsNT(1), r"IsNT\(\) takes exactly 0 arguments \(1 given\)"),
    (lambda: ossundry.GetSystemDirectory(1), r"GetSystemDirectory\(\) takes exactly 0 arguments \(1 given\)"),
    (lambda: ossundry.GetWindowsDirectory(1), r"GetWindowsDirectory\(\) takes exactly 0 arguments \(1 given\)"),
    (lambda: ossundry.GetEnvironmentStrings(1), r"GetEnvironmentStrings\(\) takes exactly 0 arguments \(1 given\)"),
    (lambda: ossundry.DebugBreak(1), r"DebugBreak\(\) takes exactly 0 arguments \(1 given\)"),
    (lambda: ossundry.GetDriveType(1), r"GetDriveType\(\) argument 1 must be str, not int"),
    (lambda: ossundry.SHGetFolderPath(26), r"SHGetFolderPath\(\) takes exactly 2 arguments \(1 given\)"),
    (lambda: ossundry.SetFGLockTimeout(), r"ossundry_SetFGLockTimeout\(\) takes exactly 1 argument \(0 given\)"),
    (lambda: ossundry.MoveToTrash(1), r"WrapMoveToTrash\(\) argument 1 must be str, not int"),
    (lambda: ossundry.InWin32TryExcept(print, 1), r"WrapInWin32TryExcept\(\) argument 2 must be str, not int"),
    (lambda: ossundry.CallPutenvInMsvcrt(b"A=1"), r"CallPutenvInMsvcrt\(\) argument 1 must be str, not bytes"),
    (lambda: ossundry.MoveToTrash(b"/tmp/x"), r"WrapMoveToTrash\(\) argument 1 must be str, not bytes"),
    (lambda: ossundry.GetDriveType(b"/"), r"GetDriveType\(\) argument 1 must be str, not bytes"),
    (lambda: ossundry.InWin32TryExcept(int, b"x"), r"WrapInWin32TryExcept\(\) argument 2 must be str, not bytes"),
    (lambda: ossundry.GetEnvironmentVariable(), r"GetEnvironmentVariable\(\) takes at least 1 argument"),
    (lambda: ossundry.GetEnvironmentVariable("A", 1, 2), r"GetEnvironmentVariable\(\) takes at most 2 arguments"),
    (lambda: ossundry.ShellExecute(5), "arg must be an unicode object or a utf8 encoded str object"),
    (lambda: ossundry.GetVolumeInformation(None), "arg must be an unicode object or a utf8 encoded str object"),
    (lambda: ossundry.GetEnvironmentVariable(3.0), "arg must be an unicode object or a utf8 encoded str object"),
])
def test_argument_errors(call, text):
    with pytest.raises(TypeError, match=text):
        call()


def test_functions_that_take_any_arguments():
    for name in ("GetUserName", "GetFGLockTimeout", "GetLogicalDriveStrings", "GetMemorySize"):
        assert getattr(ossundry, name)(1, "two", None) == getattr(ossundry, name)()


# ---- the host's facts


def test_user_memory_version_directories():
    assert ossundry.GetUserName() == pwd.getpwuid(os.geteuid()).pw_name
    assert ossundry.GetMemorySize() == os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE")
    assert ossundry.IsNT() is True
    system = host(ossundry.GetSystemDirectory())
    assert os.path.isdir(system) and glob.glob(os.path.join(system, "libc.so*"))
    assert ossundry.GetWindowsDirectory() == "\\etc"
    first = ossundry.GetBytesAllocated()
    bytearray(10**7)
    assert isinstance(first, int) and first != -1 and ossundry.GetBytesAllocated() == first


def test_drives_and_volumes():
    drives = ossundry.GetLogicalDriveStrings()
    mounts = mountinfo()
    assert "\\" in drives
    for drive in drives:
        point = host(drive)
        assert drive.endswith("\\") and os.path.ismount(point), drive
        fstype, source = mounts[point.rstrip("/") or "/"]
        vfs = os.statvfs(point)
        label, serial, max_component, flags, fs_name = ossundry.GetVolumeInformation(drive)
        assert (label, fs_name, max_component) == (source, fstype, vfs.f_namemax)
        assert serial == signed32(vfs.f_fsid)
        assert bool(flags & 0x80000) == bool(vfs.f_flag & os.ST_RDONLY)
        assert flags & 0x1 and flags & 0x2  # case-sensitive, case-preserving
        assert ossundry.GetVolumeInformation(point) == ossundry.GetVolumeInformation(drive)
    assert ossundry.GetDriveType("/") == 3 and ossundry.GetDriveType("\\") == 3
    for shm in ("/dev/shm", "/dev/shm/", "\\dev\\shm\\"):
        assert ossundry.GetDriveType(shm) == 6
    assert ossundry.GetDriveType("/usr/share") == 1  # not a mount point
    assert ossundry.GetDriveType("/no/such/dir") == 1
    with pytest.raises(OSError, match="GetVolumeInformation win32 api failed"):
        ossundry.GetVolumeInformation("/usr/share")


def test_interface_table_against_sysfs():
    rows = ossundry.GetIfTable()
    names = socket.if_nameindex()
    assert len(rows) == len(names)
    types = {1: 6, 772: 24, 512: 23, 256: 28, 257: 28}
    for row, (_, name) in zip(rows, sorted(names)):
        assert list(row) == ["Type", "Address"]
        with open("/sys/class/net/%s/type" % name) as f:
            assert row["Type"] == types.get(int(f.read()), 1)
        with open("/sys/class/net/%s/address" % name) as f:
            text = f.read().strip()
        raw = bytes.fromhex(text.replace(":", ""))[:8] if text else b""
        assert row["Address"] == raw + bytes(8 - len(raw))


def test_address_table_against_ip():
    rows = ossundry.GetIpAddrTable()
    assert all(list(r) == ["IP Number", "Mask", "Type", "Interface #"] for r in rows)
    if not shutil.which("ip"):
        pytest.skip("no ip command")
    expected = set()
    for link in json.loads(subprocess.run(["ip", "-j", "-4", "addr"], capture_output=True, check=True).stdout):
        for info in link.get("addr_info", []):
            mask = (0xFFFFFFFF << (32 - info["prefixlen"])) & 0xFFFFFFFF
            expected.add((socket.inet_aton(info["local"]), mask.to_bytes(4, "big"), link["ifindex"]))
    assert {(r["IP Number"], r["Mask"], r["Interface #"]) for r in rows} == expected
    assert all(r["Type"] & ossundry.MIB_IPADDR_PRIMARY for r in rows)


# ---- the environment


def test_environment_block_is_os_environ():
    block = ossundry.GetEnvironmentStrings()
    assert block.endswith("\0") and not block.endswith("\0\0")
    entries = dict(e.split("=", 1) for e in block[:-1].split("\0"))
    assert entries == dict(os.environ)


def test_environment_variable(monkeypatch, capsys):
    monkeypatch.setenv("ZELVO_LONG", "v" * 300)
    monkeypatch.setenv("ZELVO_EMPTY", "")
    monkeypatch.delenv("ZELVO_UNSET", raising=False)
    assert ossundry.GetEnvironmentVariable("ZELVO_LONG") == "v" * 300
    assert ossundry.GetEnvironmentVariable(b"ZELVO_LONG") == "v" * 300
    marker = object()
    assert ossundry.GetEnvironmentVariable("ZELVO_UNSET") is None
    assert ossundry.GetEnvironmentVariable("ZELVO_UNSET", marker) is marker
    assert ossundry.GetEnvironmentVariable("ZELVO_EMPTY", marker) is marker
    # Bytes that are not UTF-8: reported, then the name with U+FFFD is looked up.
    monkeypatch.setenv("ZELVO_A\ufffdB", "found")
    capsys.readouterr()
    assert ossundry.GetEnvironmentVariable(b"ZELVO_A\xffB") == "found"
    err = capsys.readouterr().err
    assert "UnicodeDecodeError" in err and "Input string is: b'ZELVO_A\\xffB'\n" in err


def test_putenv_in_the_runtime_is_seen_by_a_child():
    child = "import os; print(os.environ.get('ZELVO_PUTENV'))"

    def seen():
        # env=None: the child inherits the process environment itself.
        return subprocess.run([sys.executable, "-c", child], capture_output=True, text=True).stdout.strip()

    try:
        assert ossundry.CallPutenvInMsvcrt("ZELVO_PUTENV=a b=c") == 0
        assert seen() == "a b=c"
        assert ossundry.GetEnvironmentVariable("ZELVO_PUTENV") == "a b=c"
        assert ossundry.CallPutenvInMsvcrt("ZELVO_PUTENV=") == 0
        assert seen() == "None"
        assert ossundry.CallPutenvInMsvcrt("NO_EQUALS") == -1
        assert ossundry.CallPutenvInMsvcrt("=value") == -1
    finally:
        os.unsetenv("ZELVO_PUTENV")


def test_foreground_lock_timeout_in_the_registry(tmp_path, monkeypatch):
    monkeypatch.setenv("ZELVO_WIN32_REGISTRY_DIR", str(tmp_path))
    assert ossundry.GetFGLockTimeout() == 200000
    assert ossundry.SetFGLockTimeout(1234) == 1
    assert ossundry.GetFGLockTimeout() == 1234
    text = (tmp_path / "registry.reg").read_text()
    assert "[HKEY_CURRENT_USER\\Control Panel\\Desktop]" in text and '"ForegroundLockTimeout"=dword:000004d2' in text
    assert ossundry.SetFGLockTimeout(-1) == 1 and ossundry.GetFGLockTimeout() == -1  # 0xffffffff read as signed


def test_folder_paths(tmp_path, monkeypatch):
    config, data = tmp_path / "config", tmp_path / "data"
    monkeypatch.setenv("XDG_CONFIG_HOME", str(config))
    monkeypatch.setenv("XDG_DATA_HOME", str(data))
    for csidl, folder in ((ossundry.CSIDL_APPDATA, config), (ossundry.CSIDL_LOCAL_APPDATA, data)):
        with pytest.raises(OSError, match="SHGetFolderPath win32 api failed"):
            ossundry.SHGetFolderPath(csidl, 0)
        assert not folder.exists()
        assert ossundry.SHGetFolderPath(csidl, 1) == str(folder).replace("/", "\\")
        assert folder.is_dir() and ossundry.SHGetFolderPath(csidl, 0) == str(folder).replace("/", "\\")
    with pytest.raises(OSError, match="SHGetFolderPath win32 api failed"):
        ossundry.SHGetFolderPath(5, 1)
    monkeypatch.delenv("XDG_CONFIG_HOME")
    assert host(ossundry.SHGetFolderPath(ossundry.CSIDL_APPDATA, 1)) == os.path.expanduser("~/.config")


# ---- the trash


def trash_layout(data_home, base):
    """What a trash holds: file names, and each record's path (relative to
    `base`) with whether its date has the right form."""
    trash = os.path.join(data_home, "Trash")
    files = sorted(os.listdir(os.path.join(trash, "files")))
    records = {}
    for name in sorted(os.listdir(os.path.join(trash, "info"))):
        with open(os.path.join(trash, "info", name)) as f:
            lines = f.read().splitlines()
        assert lines[0] == "[Trash Info]" and re.fullmatch(r"DeletionDate=\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d", lines[2])
        records[name] = lines[1].replace(base.replace(" ", "%20"), "<base>")
    return files, records


@pytest.mark.skipif(not shutil.which("gio"), reason="no gio")
def test_trash_has_the_layout_gio_leaves(tmp_path, monkeypatch):
    def make(base):
        paths = []
        for sub in ("one", "two dir", "three"):
            os.makedirs(os.path.join(base, sub))
            for name in ("twin.tar.gz", "Makefile", "q%r é!.txt"):
                with open(os.path.join(base, sub, name), "w") as f:
                    f.write(sub)
                paths.append(os.path.join(base, sub, name))
        return paths

    gio_base, our_base = str(tmp_path / "g"), str(tmp_path / "o")
    gio_home, our_home = str(tmp_path / "gio-data"), str(tmp_path / "our-data")
    for path in make(gio_base):
        subprocess.run(["gio", "trash", path], env=dict(os.environ, XDG_DATA_HOME=gio_home), check=True)
    monkeypatch.setenv("XDG_DATA_HOME", our_home)
    for path in make(our_base):
        assert ossundry.MoveToTrash(path) == 0
        assert not os.path.exists(path)
    assert trash_layout(our_home, our_base) == trash_layout(gio_home, gio_base)
    assert stat.S_IMODE(os.stat(os.path.join(our_home, "Trash")).st_mode) == 0o700
    with open(os.path.join(our_home, "Trash", "files", "twin.2.tar.gz")) as f:
        assert f.read() == "two dir"


def test_trash_refusals_keep_the_file(tmp_path, monkeypatch):
    monkeypatch.setenv("XDG_DATA_HOME", str(tmp_path / "data"))
    assert ossundry.MoveToTrash(str(tmp_path / "missing")) != 0
    # What gio refuses to trash (a system mount) stays where it is.
    shm = "/dev/shm/zelvo-trash-test-%d" % os.getpid()
    with open(shm, "w") as f:
        f.write("keep")
    try:
        if shutil.which("gio"):
            assert subprocess.run(["gio", "trash", shm], capture_output=True).returncode != 0 and os.path.exists(shm)
        assert ossundry.MoveToTrash(shm) != 0
        assert os.path.exists(shm)
    finally:
        os.unlink(shm)
    keep = tmp_path / "keep*.txt"
    keep.write_text("x")
    assert ossundry.MoveToTrash(str(keep)) != 0 and keep.exists()  # no wildcards
    long_dir = tmp_path / ("d" * 200)
    long_dir.mkdir()
    long_file = long_dir / ("f" * 100)
    long_file.write_text("x")
    assert ossundry.MoveToTrash(str(long_file)) != 0 and long_file.exists()  # past 259 bytes
    assert ossundry.MoveToTrash("/") != 0


# ---- the shell


@pytest.fixture
def opener(tmp_path, monkeypatch):
    """A recording opener: writes the argv it got, as JSON, to a file."""
    record = tmp_path / "opened.json"
    script = tmp_path / "opener"
    script.write_text("#!%s\nimport json, sys\nopen(%r, 'w').write(json.dumps(sys.argv[1:]))\n"
                      % (sys.executable, str(record)))
    script.chmod(0o755)
    monkeypatch.setenv("ZELVO_WIN32_OPENER", str(script))

    def opened(tries=60000):  # (10 minutes at most: a guard against a hang, not a limit a loaded machine meets)
        for _ in range(tries):
            if record.exists() and record.read_text():
                text = record.read_text()
                record.unlink()
                return json.loads(text)
            time.sleep(0.01)
        return None

    return opened


def test_shell_execute_hands_the_path_to_the_opener(tmp_path, opener, capsys):
    target = tmp_path / "doc é.txt"
    target.write_text("x")
    assert ossundry.ShellExecute(str(target)) is None
    assert opener() == [str(target)]
    assert ossundry.ShellExecute(str(target).replace("/", "\\").encode("utf-8")) is None
    assert opener() == [str(target)]
    with pytest.raises(FileNotFoundError) as info:
        ossundry.ShellExecute(str(tmp_path / "missing"))
    assert info.value.winerror == 2
    # Bytes that are not UTF-8 are reported and refused: U+FFFD would name another file.
    (tmp_path / b"bad\xff".decode("utf-8", "replace")).write_text("x")
    capsys.readouterr()
    with pytest.raises(UnicodeDecodeError):
        ossundry.ShellExecute(os.fsencode(tmp_path) + b"/bad\xff")
    assert "Input string is: " in capsys.readouterr().err
    assert opener(tries=50) is None


def test_shell_execute_without_an_opener(tmp_path, monkeypatch):
    target = tmp_path / "doc.txt"
    target.write_text("x")
    monkeypatch.setenv("ZELVO_WIN32_OPENER", str(tmp_path / "no-such-opener"))
    with pytest.raises(OSError) as info:
        ossundry.ShellExecute(str(target))
    assert info.value.winerror == 31
    assert "no application associated" in str(info.value)
    monkeypatch.delenv("ZELVO_WIN32_OPENER")
    monkeypatch.setenv("PATH", str(tmp_path))
    with pytest.raises(OSError) as info:
        ossundry.ShellExecute(str(target))
    assert info.value.winerror == 31


# ---- breakpoints and the fault frame


def test_debug_break_kills_without_a_debugger():
    proc = run_python(PRELUDE + "ossundry.DebugBreak()")
    assert proc.returncode == -signal.SIGTRAP


@pytest.mark.skipif(not shutil.which("gdb"), reason="no gdb")
def test_debug_break_returns_under_a_debugger():
    code = PRELUDE + "ossundry.DebugBreak(); print('returned')"
    # A preloaded runtime (the sanitizer build's) is for the program, not for gdb.
    env = dict(os.environ)
    preload = ["-ex", "set environment LD_PRELOAD=" + env.pop("LD_PRELOAD")] if "LD_PRELOAD" in env else []
    proc = subprocess.run(["gdb", "-batch", "-nx", *preload, "-ex", "run", "-ex", "continue", "--args",
                           sys.executable, "-c", code], capture_output=True, text=True, timeout=900, env=env)
    assert "SIGTRAP" in proc.stdout and "returned" in proc.stdout, proc.stdout + proc.stderr


def test_try_except_returns_and_passes_exceptions():
    assert ossundry.InWin32TryExcept(lambda: [1, 2], "script.py") == [1, 2]

    def fails():
        raise LookupError("inner")

    with pytest.raises(LookupError, match="inner"):
        ossundry.InWin32TryExcept(fails, "script.py")
    with pytest.raises(TypeError):
        ossundry.InWin32TryExcept(5, "script.py")


@pytest.mark.parametrize("fault", ["import ctypes; ctypes.string_at(0)", "import os, signal; os.kill(os.getpid(), signal.SIGTRAP)"])
def test_a_fault_in_the_frame_ends_the_process_with_code_1(fault):
    code = PRELUDE + "import faulthandler; faulthandler.enable()\n" \
                     "ossundry.InWin32TryExcept(lambda: exec(%r), 'app/script.py')\nprint('not here')" % fault
    proc = run_python(code)
    assert proc.returncode == 1 and proc.stdout == b""
    assert re.fullmatch(rb"Fatal exception while running app/script\.py: SIG(SEGV|TRAP)\n", proc.stderr), proc.stderr


def test_a_fault_after_the_frame_goes_to_faulthandler():
    code = PRELUDE + "import ctypes, faulthandler; faulthandler.enable()\n" \
                     "ossundry.InWin32TryExcept(lambda: 1, 'x')\nctypes.string_at(0)"
    proc = run_python(code)
    # (Under the sanitizer, faulthandler hands the signal on to its report.)
    assert proc.returncode != 0 and b"Fatal Python error: Segmentation fault" in proc.stderr
    assert b"Fatal exception while running" not in proc.stderr


# ---- names that are not UTF-8

NOT_UTF8 = b"caf\xe9"  # Latin-1: each such byte is one U+DC80..U+DCFF in os.fsdecode's str


def test_trash_takes_a_name_that_is_not_utf8(tmp_path, monkeypatch):
    def make(base):
        os.makedirs(base)
        raw = os.fsencode(base) + b"/" + NOT_UTF8 + b".txt"
        with open(raw, "wb") as f:
            f.write(b"x")
        return os.fsdecode(raw)

    our_home = str(tmp_path / "our-data")
    monkeypatch.setenv("XDG_DATA_HOME", our_home)
    path = make(str(tmp_path / "o"))
    assert ossundry.MoveToTrash(path) == 0
    assert not os.path.lexists(path)
    assert os.listdir(os.path.join(our_home, "Trash", "files")) == [os.fsdecode(NOT_UTF8 + b".txt")]
    if shutil.which("gio"):  # the record as gio writes it
        gio_home = str(tmp_path / "gio-data")
        gio_path = make(str(tmp_path / "g"))
        subprocess.run(["gio", "trash", os.fsencode(gio_path)], env=dict(os.environ, XDG_DATA_HOME=gio_home),
                       check=True)
        assert trash_layout(our_home, str(tmp_path / "o")) == trash_layout(gio_home, str(tmp_path / "g"))


def test_drive_type_of_a_name_that_is_not_utf8(tmp_path):
    name = os.fsdecode(os.fsencode(tmp_path) + b"/" + NOT_UTF8)
    os.mkdir(name)
    assert ossundry.GetDriveType(name) == 1  # a directory, not a mount point
    assert ossundry.GetDriveType(name + "\\") == 1


def test_putenv_of_a_value_and_name_that_are_not_utf8():
    name, value = os.fsdecode(b"ZELVO_" + NOT_UTF8), os.fsdecode(b"v" + NOT_UTF8)
    child = "import os; print(os.environb.get(%r))" % (b"ZELVO_" + NOT_UTF8)
    try:
        assert ossundry.CallPutenvInMsvcrt(name + "=" + value) == 0
        assert ossundry.GetEnvironmentVariable(name) == value
        out = subprocess.run([sys.executable, "-c", child], capture_output=True, text=True).stdout.strip()
        assert out == repr(b"v" + NOT_UTF8)
    finally:
        os.unsetenv(os.fsencode(name))


def test_fault_frame_names_a_file_that_is_not_utf8():
    filename = os.fsdecode(b"app/" + NOT_UTF8 + b".py")
    assert ossundry.InWin32TryExcept(lambda: "ran", filename) == "ran"
    code = PRELUDE + "ossundry.InWin32TryExcept(lambda: __import__('ctypes').string_at(0), %r)" % filename
    proc = run_python(code)
    assert proc.returncode == 1
    assert proc.stderr == b"Fatal exception while running app/" + NOT_UTF8 + b".py: SIGSEGV\n"


@pytest.mark.parametrize("call", [
    lambda text: ossundry.MoveToTrash(text),
    lambda text: ossundry.GetDriveType(text),
    lambda text: ossundry.CallPutenvInMsvcrt("ZELVO_X=" + text),
    lambda text: ossundry.InWin32TryExcept(int, text),
], ids=["MoveToTrash", "GetDriveType", "CallPutenvInMsvcrt", "InWin32TryExcept"])
def test_text_no_host_name_holds(call):
    # A lone surrogate outside U+DC80..U+DCFF stands for no byte; no name holds a NUL.
    with pytest.raises(UnicodeEncodeError):
        call("/tmp/\ud800")
    with pytest.raises(UnicodeEncodeError):
        call("/tmp/\udc7f")
    with pytest.raises(ValueError, match="embedded null character"):
        call("/tmp/a\0b")
