"""Fixtures for the OS helper suites: the modules from the package directory,
pyenv 3.12's standard library as real data, and a small tree of the awkward
cases."""

import os
import subprocess
import sys
import sysconfig
import tempfile

import pytest

STDLIB = sysconfig.get_paths()["stdlib"]


def win(path):
    """A host path as the modules return it."""
    return path.replace("/", "\\")


def host(path):
    return path.replace("\\", "/")


def run_python(code, env=None, **kwargs):
    """Runs `code` in a child interpreter that imports the modules from here."""
    full_env = dict(os.environ)
    full_env.update(env or {})
    return subprocess.run([sys.executable, "-c", code], env=full_env, capture_output=True, timeout=900, **kwargs)


@pytest.fixture(scope="session")
def stdlib_walk():
    """os.walk(followlinks=True) over the standard library: (files, dirs)."""
    files, dirs = [], []
    for dirpath, dirnames, filenames in os.walk(STDLIB, followlinks=True):
        files += [os.path.join(dirpath, n) for n in filenames]
        dirs += [os.path.join(dirpath, n) for n in dirnames]
    return files, dirs


@pytest.fixture
def open_dir():
    """A fresh directory under /tmp that any user may enter (for the tests
    that drop to nobody); removed afterwards."""
    path = tempfile.mkdtemp(prefix="zelvo-oshelpers-", dir="/tmp")
    os.chmod(path, 0o755)
    yield path
    remove_tree(path)


def remove_tree(path):
    """shutil.rmtree for trees past the path limit, the recursion limit and
    the open-file limit: one descriptor at a time, down into each directory
    (made writable) and back up through "..", links never followed."""
    flags = os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW
    fd = os.open(path, flags)
    below = []  # the names from `path` down to where fd is
    try:
        while True:
            with os.scandir(fd) as it:
                entries = list(it)
            sub = next((e.name for e in entries if e.is_dir(follow_symlinks=False)), None)
            if sub is not None:
                os.chmod(sub, 0o755, dir_fd=fd)
                inner = os.open(sub, flags, dir_fd=fd)
                os.close(fd)
                fd = inner
                below.append(sub)
                continue
            for entry in entries:
                os.unlink(entry.name, dir_fd=fd)
            if not below:
                break
            parent = os.open("..", flags, dir_fd=fd)
            os.close(fd)
            fd = parent
            os.rmdir(below.pop(), dir_fd=fd)
    finally:
        os.close(fd)
    os.rmdir(path)


@pytest.fixture
def tree(open_dir):
    """Names without a dot, hidden entries, links that dangle or loop, a name
    that is not UTF-8, a read-only directory and a file dated 2040."""
    root = open_dir

    def write(rel, data=b"x"):
        with open(os.path.join(root, rel), "wb") as f:
            f.write(data)

    os.mkdir(os.path.join(root, "sub"))
    os.mkdir(os.path.join(root, "sub", "deeper"))
    os.mkdir(os.path.join(root, ".hdir"))
    os.mkdir(os.path.join(root, "ro"))
    os.mkdir(os.path.join(root, "empty"))
    write("Makefile", b"all:\n")
    write("README", b"0123456789")
    write("a.txt")
    write("sub/inner")
    write("sub/deeper/leaf.py")
    write(".hidden")
    write(".hdir/visible.txt")
    write("ro/kept")
    write("future.txt")
    with open(os.path.join(os.fsencode(root), b"bad\xff.txt"), "wb") as f:
        f.write(b"12345")
    os.symlink("nowhere", os.path.join(root, "dangle"))
    os.symlink(".", os.path.join(root, "loop"))
    os.chmod(os.path.join(root, "ro"), 0o555)
    t2040 = 2208988800  # 2040-01-01 UTC
    os.utime(os.path.join(root, "future.txt"), ns=(t2040 * 10**9, t2040 * 10**9 + 123456700))
    return root
