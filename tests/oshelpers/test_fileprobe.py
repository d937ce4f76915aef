"""fileprobe against the interpreter's own os.stat, os.walk and os.scandir
over the standard library, and over a fixture tree of the awkward cases."""

import datetime
import errno
import math
import os
import resource
import stat
import threading
import time

import pytest

import fileprobe

from conftest import STDLIB, host, run_python, win


def expected_mode(st):
    read_only = not (st.st_mode & stat.S_IWUSR)
    if stat.S_ISDIR(st.st_mode):
        return 0o40555 if read_only else 0o40777
    return 0o100444 if read_only else 0o100666


def expected_mtime(st):
    """The module's formula over the 100-ns file time that st_mtime_ns gives."""
    ticks = st.st_mtime_ns // 100 + 116444736000000000
    seconds, rest = divmod(ticks, 10**7)
    return float(rest * 100) * 1e-9 + float(seconds - 11644473600)


class Marker:
    """A default whose identity shows it came back as the very object."""


class Name(bytes):
    """A bytes subclass: still one name."""


# ---- the module itself


def test_module_attributes_and_docstring():
    assert fileprobe.HIDDEN == -2
    assert fileprobe.stat is os.stat and fileprobe.lstat is os.lstat
    assert fileprobe.__doc__ is None
    assert fileprobe.StatFileSeq.__doc__ == (
        "Calls stat for each file in sequence and return list of values for each where value is the "
        "index_to_return'd element of the stat value for the file or default_value if the stat failed.  "
        "Signature is: statFileSeq(file_seq, index_to_return, default_value) -> [] ")
    assert fileprobe.StatAndCompareFileSeq.__doc__ and fileprobe.ListFilesAndDirs.__doc__


# ---- over the standard library


def test_stat_values_match_os_stat(stdlib_walk):
    files, dirs = stdlib_walk
    paths = files + dirs
    stats = [os.stat(p) for p in paths]
    assert fileprobe.StatFileSeq(paths, 6, None) == [0 if stat.S_ISDIR(s.st_mode) else s.st_size for s in stats]
    assert fileprobe.StatFileSeq(paths, 0, None) == [expected_mode(s) for s in stats]
    mtimes = fileprobe.StatFileSeq(paths, 8, None)
    assert mtimes == [expected_mtime(s) for s in stats]
    # Within the 100 ns the file time keeps, and the last bit of the double.
    assert all(abs(m - s.st_mtime) <= 1e-7 + math.ulp(s.st_mtime) for m, s in zip(mtimes, stats))
    combined = fileprobe.StatFileSeq(files[:500], (0, 6, 8, fileprobe.HIDDEN), None)
    singles = zip(*(fileprobe.StatFileSeq(files[:500], i, None) for i in (0, 6, 8, fileprobe.HIDDEN)))
    assert combined == list(singles)
    assert fileprobe.StatFileSeq(files[:3], (), None) == [(), (), ()]
    # A tuple (not a list) is copied; the elements come back in order.
    assert fileprobe.StatFileSeq(tuple(files[:50]), 6, None) == [os.stat(p).st_size for p in files[:50]]


def test_missing_path_gives_the_default_itself(stdlib_walk):
    marker = Marker()
    out = fileprobe.StatFileSeq([stdlib_walk[0][0], os.path.join(STDLIB, "no-such-file"), "a\0b"], 6, marker)
    assert out[1] is marker and out[2] is marker and isinstance(out[0], int)
    # An unsupported index is noticed only when a value is built.
    assert fileprobe.StatFileSeq(["/no/such/file"] * 3, 7, None) == [None] * 3


def test_compare_against_a_list_comprehension(stdlib_walk):
    files = stdlib_walk[0][:2000]
    sizes = fileprobe.StatFileSeq(files, 6, None)
    old = list(sizes[:1500])  # shorter: the rest compare against the default
    for i in range(0, 1500, 7):
        old[i] = old[i] + 1
    marker = Marker()
    padded = old + [marker] * (len(files) - len(old))
    expected = [(p, v, o) for p, v, o in zip(files, sizes, padded) if v != o]
    got = fileprobe.StatAndCompareFileSeq(files, 6, marker, old)
    assert got == expected
    assert all(entry[0] is p for entry, p in zip(got, [e[0] for e in expected]))
    assert fileprobe.StatAndCompareFileSeq(files, 6, None, sizes) == []
    # bytes elements come back as the objects given.
    as_bytes = [os.fsencode(p) for p in files[:5]]
    got = fileprobe.StatAndCompareFileSeq(as_bytes, 6, None, [])
    assert [e[0] for e in got] == as_bytes and all(a is b for a, (b, _, _) in zip(as_bytes, got))


def test_listing_matches_os_walk(stdlib_walk):
    walk_files, walk_dirs = stdlib_walk
    d = {}
    files, dirs = fileprobe.ListFilesAndDirs(STDLIB, 1, 1, d, 8)
    assert len(files) == len(walk_files) and len(dirs) == len(walk_dirs)
    assert {host(p) for p in files} == set(walk_files)
    assert {host(p) for p in dirs} == set(walk_dirs)
    assert set(d) == {p.lower() for p in files + dirs}
    for p in files + dirs:
        assert d[p.lower()] == expected_mtime(os.stat(host(p)))
    # Depth first: what lies under a directory is one run in each list.
    for listing in (files, dirs):
        for top in dirs[::10]:
            inside = [i for i, p in enumerate(listing) if p.startswith(top + "\\")]
            assert inside == list(range(inside[0], inside[0] + len(inside))) if inside else True


def test_listing_without_recursion_matches_scandir():
    files, dirs = fileprobe.ListFilesAndDirs(STDLIB, 0, 1)
    with os.scandir(STDLIB) as it:
        entries = list(it)
    assert {host(p) for p in files} == {e.path for e in entries if not e.is_dir()}
    assert {host(p) for p in dirs} == {e.path for e in entries if e.is_dir()}


# ---- the fixture tree


def test_tree_listing(tree):
    files, dirs = fileprobe.ListFilesAndDirs(tree, 1, 0)
    rel = lambda paths: [p[len(tree) + 1:] for p in paths]
    bad = os.fsdecode(b"bad\xff.txt")
    assert sorted(rel(files)) == sorted(["Makefile", "README", "a.txt", "future.txt", "dangle", bad, "sub\\inner",
                                         "sub\\deeper\\leaf.py", "ro\\kept"])
    # The loop is listed once as a directory and never entered.
    assert sorted(rel(dirs)) == sorted(["sub", "sub\\deeper", "ro", "empty", "loop"])
    # A sub-directory's own entries follow it directly.
    assert rel(dirs)[rel(dirs).index("sub") + 1] == "sub\\deeper"
    files_h, dirs_h = fileprobe.ListFilesAndDirs(tree, 1, 1)
    assert set(rel(files_h)) - set(rel(files)) == {".hidden", ".hdir\\visible.txt"}
    assert set(rel(dirs_h)) - set(rel(dirs)) == {".hdir"}
    # Without recursion only the immediate sub-directories.
    assert sorted(rel(fileprobe.ListFilesAndDirs(tree, 0, 0)[1])) == ["empty", "loop", "ro", "sub"]
    assert fileprobe.ListFilesAndDirs(os.path.join(tree, "empty"), 1, 1) == ([], [])
    # A name that is not UTF-8 comes back as os.fsdecode gives it, and can be asked about again.
    bad_path = tree + "\\" + bad
    assert bad_path in files and win(bad_path) == win(os.fsdecode(os.path.join(os.fsencode(tree), b"bad\xff.txt")))
    assert fileprobe.StatFileSeq([bad_path, host(bad_path)], 6, None) == [5, 5]


def test_tree_values(tree):
    j = lambda *parts: os.path.join(tree, *parts)
    assert fileprobe.StatFileSeq([j("ro"), j("sub"), j("a.txt"), j("ro", "kept")], 0, None) == [16749, 16895, 33206,
                                                                                               33206]
    os.chmod(j("a.txt"), 0o444)
    assert fileprobe.StatFileSeq([j("a.txt")], 0, None) == [33060]
    assert fileprobe.StatFileSeq([j(".hidden"), j(".hdir"), j("a.txt"), j("."), j("..")], fileprobe.HIDDEN,
                                 None) == [True, True, False, False, False]
    assert fileprobe.StatFileSeq([j("README")], 6, None) == [10]
    (future,) = fileprobe.StatFileSeq([j("future.txt")], 8, None)
    assert future > 0 and datetime.datetime.fromtimestamp(future, datetime.timezone.utc).year == 2040
    assert future == expected_mtime(os.stat(j("future.txt")))
    # A dangling link is answered from the link itself.
    assert fileprobe.StatFileSeq([j("dangle")], 0, None) == [33206]
    d = {}
    files, dirs = fileprobe.ListFilesAndDirs(tree, 1, 1, d, (0, 6))
    assert d[(tree + "\\ro").lower()] == (16749, 0) and d[(tree + "\\README").lower()] == (33206, 10)
    assert set(d) == {p.lower() for p in files + dirs}


def test_listing_errors(tree):
    with pytest.raises(FileNotFoundError) as info:
        fileprobe.ListFilesAndDirs(os.path.join(tree, "missing"), 1, 1)
    assert info.value.winerror == 3 and info.value.errno == errno.ENOENT
    # A status value that cannot be built, or a failing assignment, ends the listing.
    with pytest.raises(IndexError, match="Unsupported stat index"):
        fileprobe.ListFilesAndDirs(tree, 1, 1, {}, 7)

    class Refuses(dict):
        def __setitem__(self, key, value):
            raise KeyError(key)

    with pytest.raises(KeyError):
        fileprobe.ListFilesAndDirs(tree, 1, 1, Refuses(), 8)
    # Without a stat index the dictionary is left alone.
    d = {}
    fileprobe.ListFilesAndDirs(tree, 1, 1, d)
    assert d == {}


@pytest.mark.parametrize("name", ["", b""])
def test_the_empty_name_is_refused_as_scandir_refuses_it(name):
    with pytest.raises(FileNotFoundError):
        os.scandir(name)
    for recurse in (0, 1):  # else the first lists the root and the second the whole machine
        with pytest.raises(FileNotFoundError) as info:
            fileprobe.ListFilesAndDirs(name, recurse, 1)
        assert info.value.winerror == 3 and info.value.errno == errno.ENOENT


# ---- sub-directories that cannot be searched

PATH_LIMIT = os.pathconf("/", "PC_PATH_MAX")  # with the NUL: the longest path is one less


def levels_to_limit(base, name):
    """How many directories `name` below `base` make the first path that
    cannot be opened."""
    step = len(name) + 1
    return -(-(PATH_LIMIT - len(base)) // step)


def make_chain(top, name, levels, leaf=None):
    """`levels` directories named `name`, each inside the last, below `top`;
    made through descriptors, so the chain may pass the path limit. Each
    holds a file `leaf` when given. Returns the chain's path."""
    fd = os.open(top, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for _ in range(levels):
            os.mkdir(name, dir_fd=fd)
            inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = inner
            if leaf:
                os.close(os.open(leaf, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd))
    finally:
        os.close(fd)
    return top + ("/" + name) * levels


def scandir_listing(top):
    """The listing by os.scandir: depth first in each directory's own order,
    links followed, a directory that cannot be opened listed without contents."""
    def entries(path):
        try:
            fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY)
        except OSError:
            return iter(())
        try:
            with os.scandir(fd) as it:  # the entries' types from the directory itself, as the search takes them
                return iter([(path + "/" + e.name, e.is_dir()) for e in it])
        finally:
            os.close(fd)

    files, dirs = [], []
    pending = [entries(top)]
    while pending:
        for path, is_dir in pending[-1]:
            (dirs if is_dir else files).append(path)
            if is_dir:
                pending.append(entries(path))
                break
        else:
            pending.pop()
    return files, dirs


def past_limit_tree(top):
    """Each way a sub-directory's search fails at the path limit, beside
    files that come before and after them."""
    for name in ("before.txt", "after.txt"):
        open(os.path.join(top, name), "w").close()
    long_name = "d" * 200
    base = os.path.join(top, "chain")
    os.mkdir(base)
    chain = make_chain(base, long_name, levels_to_limit(base, long_name), leaf="f")
    # A link from deep down to a shallow directory: through the link, the
    # target's own chain passes the limit.
    os.mkdir(os.path.join(top, "target"))
    make_chain(os.path.join(top, "target"), long_name, 8, leaf="t")
    base = os.path.join(top, "prefix")
    os.mkdir(base)
    prefix = make_chain(base, long_name, levels_to_limit(base, long_name) - 5)
    os.symlink(os.path.join(top, "target"), prefix + "/jump")
    # Directory links in a row: the path through them passes the host's link limit.
    os.mkdir(os.path.join(top, "links"))
    for i in range(45):
        os.mkdir(os.path.join(top, "links", "D%d" % i))
        open(os.path.join(top, "links", "D%d" % i, "x"), "w").close()
        os.symlink("../D%d" % (i + 1), os.path.join(top, "links", "D%d" % i, "n"))
    return chain, prefix


def test_a_sub_directory_past_the_limits_is_listed_without_contents(open_dir):
    chain, prefix = past_limit_tree(open_dir)
    listing = fileprobe.ListFilesAndDirs(open_dir, 1, 1)
    files, dirs = [list(map(host, paths)) for paths in listing]
    assert (files, dirs) == scandir_listing(open_dir)
    # Nothing is lost beside them: the chain, the link's target seen through
    # the link as far as the limit lets, and what the top holds.
    assert chain in dirs and chain + "/f" not in files and chain[:-201] + "/f" in files
    assert prefix + "/jump/" + "d" * 200 + "/t" in files
    assert [p for p in dirs if "/jump/" in p and len(p) >= PATH_LIMIT]
    assert {open_dir + "/before.txt", open_dir + "/after.txt"} <= set(files)
    assert open_dir + "/links/D0" + "/n" * 39 + "/x" in files
    # The status dictionary holds every entry listed.
    d = {}
    assert fileprobe.ListFilesAndDirs(open_dir, 1, 1, d, 6) == listing
    assert set(d) == {p.lower() for p in listing[0] + listing[1]}
    # The top directory's own failure raises, as os.scandir's does.
    with pytest.raises(OSError) as info:
        os.scandir(chain)
    assert info.value.errno == errno.ENAMETOOLONG
    with pytest.raises(FileNotFoundError) as info:
        fileprobe.ListFilesAndDirs(chain, 1, 1)
    assert info.value.winerror == 206


@pytest.fixture
def descriptors():
    """Room for a search open at every level of the deepest chain (each holds
    a descriptor, as each holds a handle on Windows)."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    wanted = PATH_LIMIT + 256
    enough = lambda limit: limit == resource.RLIM_INFINITY or limit >= wanted
    if not enough(hard):
        pytest.skip("the open-file limit is below %d" % wanted)
    if not enough(soft):
        resource.setrlimit(resource.RLIMIT_NOFILE, (wanted, hard))
    yield
    resource.setrlimit(resource.RLIMIT_NOFILE, (soft, hard))


def test_a_chain_of_short_names_down_to_the_path_limit(open_dir, descriptors):
    # The most directories a path can pass through: the listing recurses
    # once for each.
    chain = make_chain(open_dir, "a", levels_to_limit(open_dir, "a"), leaf="f")
    files, dirs = [list(map(host, paths)) for paths in fileprobe.ListFilesAndDirs(open_dir, 1, 1)]
    assert (files, dirs) == scandir_listing(open_dir)
    assert dirs[-1] == chain and len(dirs) == chain.count("/a") and len(files) == len(dirs) - 1


UNREADABLE = r"""
import json, os, sys
sys.path[:0] = [%(pkg)r]
import fileprobe
os.setgid(65534); os.setuid(65534)
root = %(root)r
out = {"files": None}
out["files"], out["dirs"] = fileprobe.ListFilesAndDirs(root, 1, 1)
try:
    fileprobe.ListFilesAndDirs(os.path.join(root, "locked"), 1, 1)
except OSError as e:
    out["error"] = [type(e).__name__, e.winerror]
out["stat"] = fileprobe.StatFileSeq([os.path.join(root, "locked", "secret"), os.path.join(root, "open.txt")], 6, -1)
print(json.dumps(out))
"""


def test_unreadable_entries_as_another_user(open_dir):
    import json
    os.mkdir(os.path.join(open_dir, "locked"), 0o700)
    with open(os.path.join(open_dir, "locked", "secret"), "w") as f:
        f.write("s")
    with open(os.path.join(open_dir, "open.txt"), "w") as f:
        f.write("abc")
    pkg = os.path.dirname(fileprobe.__file__)
    proc = run_python(UNREADABLE % {"pkg": pkg, "root": open_dir})
    assert proc.returncode == 0, proc.stderr.decode()
    out = json.loads(proc.stdout)
    # The locked sub-directory is listed without its contents; listing it
    # directly raises the access error.
    assert out["dirs"] == [open_dir + "\\locked"]
    assert out["files"] == [open_dir + "\\open.txt"]
    assert out["error"] == ["PermissionError", 5]
    assert out["stat"] == [-1, 3]


def test_bytes_arguments(tree, capsys):
    j = lambda *parts: os.path.join(tree, *parts)
    assert fileprobe.StatFileSeq([os.fsencode(j("README"))], 6, None) == [10]
    files, _ = fileprobe.ListFilesAndDirs(os.fsencode(j("sub")), 0, 0)
    assert files == [j("sub") + "\\inner"]
    capsys.readouterr()
    # Bytes that are not UTF-8 are reported and then taken with U+FFFD in
    # place of each bad byte: the file of that name is the one asked about.
    replaced = b"odd\xfe.txt".decode("utf8", "replace")
    with open(j(replaced), "wb") as f:
        f.write(b"1234567")
    assert fileprobe.StatFileSeq([os.fsencode(tree) + b"/odd\xfe.txt"], 6, None) == [7]
    err = capsys.readouterr().err
    assert "UnicodeDecodeError" in err and "invalid start byte" in err
    assert "Input string is: " + repr(os.fsencode(tree) + b"/odd\xfe.txt") + "\n" in err


@pytest.mark.parametrize("call, error, text", [
    (lambda: fileprobe.StatFileSeq({"a"}, 6, None), TypeError, "file_seq must be a sequence"),
    (lambda: fileprobe.StatFileSeq(5, 6, None), TypeError, "file_seq must be a sequence"),
    (lambda: fileprobe.StatAndCompareFileSeq(["/"], 6, None, {1}), TypeError, "old_val_seq must be a sequence"),
    (lambda: fileprobe.StatFileSeq(["/", 1], 6, None), TypeError, "every element of seq must be a string"),
    # A name is not a sequence of names, nor a text a sequence of old values.
    (lambda: fileprobe.StatFileSeq("/etc/passwd", 6, None), TypeError, "file_seq must be a sequence"),
    (lambda: fileprobe.StatFileSeq(b"/etc/passwd", 6, None), TypeError, "file_seq must be a sequence"),
    (lambda: fileprobe.StatFileSeq(Name(b"/etc"), 6, None), TypeError, "file_seq must be a sequence"),
    (lambda: fileprobe.StatAndCompareFileSeq("/etc/passwd", 6, None, []), TypeError, "file_seq must be a sequence"),
    (lambda: fileprobe.StatAndCompareFileSeq(b"/etc", 6, None, []), TypeError, "file_seq must be a sequence"),
    (lambda: fileprobe.StatAndCompareFileSeq(["/"], 6, None, "ab"), TypeError, "old_val_seq must be a sequence"),
    (lambda: fileprobe.StatAndCompareFileSeq(["/"], 6, None, b"ab"), TypeError, "old_val_seq must be a sequence"),
    (lambda: fileprobe.StatFileSeq(["/"], 7, None), IndexError, "Unsupported stat index"),
    (lambda: fileprobe.StatFileSeq(["/"], (0, 5), None), IndexError, "Unsupported stat index"),
    (lambda: fileprobe.StatFileSeq(["/"], "8", None), TypeError, "'str' object cannot be interpreted as an integer"),
    (lambda: fileprobe.StatFileSeq(["/"], (0, 1.5), None), TypeError, "'float' object cannot be interpreted"),
    (lambda: fileprobe.StatFileSeq(["/"], 6), TypeError, r"StatFileSeq\(\) takes exactly 3 arguments \(2 given\)"),
    (lambda: fileprobe.StatAndCompareFileSeq([], 6, None), TypeError, r"StatAndCompareFileSeq\(\) takes exactly 4"),
    (lambda: fileprobe.ListFilesAndDirs(5, 1, 1), TypeError,
     "arg must be an unicode object or a utf8 encoded str object"),
    (lambda: fileprobe.ListFilesAndDirs("/", "1", 1), TypeError, "'str' object cannot be interpreted as an integer"),
    (lambda: fileprobe.ListFilesAndDirs("/"), TypeError, r"ListFilesAndDirs\(\) takes at least 3 arguments"),
    (lambda: fileprobe.ListFilesAndDirs("a\0b", 1, 1), ValueError, "embedded null character"),
    (lambda: fileprobe.StatFileSeq(["/"], 6, None, x=1), TypeError, "takes no keyword arguments"),
])
def test_argument_errors(call, error, text):
    with pytest.raises(error, match=text):
        call()


# ---- the interpreter lock


def test_other_threads_run_during_a_long_sequence(stdlib_walk):
    paths = (stdlib_walk[0] * 6)[:50000]
    progress = [0]
    started = threading.Event()
    stop = False

    def spin():
        started.set()
        while not stop:
            progress[0] += 1

    worker = threading.Thread(target=spin)
    worker.start()
    started.wait()
    before = progress[0]
    out = fileprobe.StatFileSeq(paths, 6, None)
    during = progress[0] - before
    stop = True
    worker.join()
    assert len(out) == 50000 and during > 0


@pytest.mark.parametrize("which", ["files", "old"])
def test_a_list_cleared_meanwhile_does_not_crash(stdlib_walk, which):
    base = (stdlib_walk[0] * 6)[:50000]
    for _ in range(5):
        files = [p + "" for p in base]  # elements owned only by the list
        old = [0] * len(files)
        target = files if which == "files" else old
        started = threading.Event()

        def clear():
            started.set()
            time.sleep(0.002)
            target.clear()

        worker = threading.Thread(target=clear)
        worker.start()
        started.wait()
        if which == "files":
            out = fileprobe.StatFileSeq(files, 6, None)
            assert len(out) <= len(base)
        else:
            out = fileprobe.StatAndCompareFileSeq(files, 6, None, old)
            assert len(out) <= len(base)
        worker.join()
