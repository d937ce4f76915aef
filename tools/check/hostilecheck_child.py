# The child of tools/check/hostilecheck.py: imports one module and calls every
# Python-visible entry point it has with a table of hostile argument sets,
# writing each call's key to the log before making it and its outcome after.
# The parent reads the last unanswered key when the child dies or hangs and
# restarts it with that key skipped. Source compatible with 2.7 and 3.x (the
# tracer is swept under both).
#
#   hostilecheck_child.py MODULE LOG [--skip FILE] [--sample N] [--quick]
from __future__ import print_function

import gc
import os
import re
import sys

PY2 = sys.version_info[0] == 2
if PY2:
    text_type, bytes_type, int_types = unicode, str, (int, long)  # noqa: F821
else:
    text_type, bytes_type, int_types = str, bytes, (int,)


# -- the hostile values ----------------------------------------------------

class Probe(object):
    """Where a hostile object is converted (index, length, hash, compare...)
    it calls the current call's `mutate` hook: which tears the receiver down,
    empties the list arguments, and calls the entry point again."""
    hook = None

    @classmethod
    def fire(cls):
        hook = cls.hook
        if hook is not None:
            cls.hook = None  # once per call: no endless re-entry
            try:
                hook()
            except Exception:
                pass


def _raising(name):
    def method(self, *args, **kwargs):
        raise ValueError(name + " raised")
    method.__name__ = name
    return method


# Every conversion and protocol a native entry point may try on an argument
# raises, Python 2's spellings beside Python 3's.
RaisingIndex = type("RaisingIndex", (object,), dict((name, _raising(name)) for name in (
    "__index__", "__int__", "__len__", "__hash__", "__eq__", "__ne__", "__lt__", "__gt__", "__le__", "__ge__",
    "__str__", "__repr__", "__iter__", "__bool__", "__nonzero__", "__float__", "__getitem__", "__call__",
    "__fspath__")))


class MutatingIndex(object):
    """Converts as 1 (index, length, hash, bool) after mutating the world."""
    def __index__(self):
        Probe.fire()
        return 1
    __int__ = __index__

    def __len__(self):
        Probe.fire()
        return 1

    def __hash__(self):
        Probe.fire()
        return 1

    def __eq__(self, other):
        Probe.fire()
        return True

    def __ne__(self, other):
        Probe.fire()
        return False

    def __bool__(self):
        Probe.fire()
        return True
    __nonzero__ = __bool__

    def __iter__(self):
        Probe.fire()
        return iter([1, "a"])

    def __getitem__(self, i):
        Probe.fire()
        if isinstance(i, int_types) and i > 2:
            raise IndexError(i)
        return 1

    def __float__(self):
        Probe.fire()
        return 1.0

    def __call__(self, *args, **kwargs):
        Probe.fire()
        return None


class HugeLen(object):
    def __len__(self):
        return sys.maxsize

    def __getitem__(self, i):
        if i > 3:
            raise IndexError(i)
        return 0

    def __iter__(self):
        return iter([0, 1])


class StrSub(text_type):
    def __eq__(self, other):
        Probe.fire()
        return text_type.__eq__(self, other)

    def __hash__(self):
        return text_type.__hash__(self)


class IntSub(int):
    def __index__(self):
        Probe.fire()
        return 3


class BytesSub(bytes_type):
    pass


class ListMutatingLen(list):
    def __len__(self):
        del self[:]
        Probe.fire()
        return 1000


class Shrinking(object):
    """A sequence whose items vanish as it is read."""
    def __init__(self):
        self.items = [0, "a", b"b", None]

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        if self.items:
            self.items.pop()
        return self.items[i]


def _raiser(*args, **kwargs):
    raise RuntimeError("callback raised")


def _returns_nonsense(*args, **kwargs):
    return RaisingIndex()


def static_values():
    """(name, value) of every argument the table tries at a position."""
    huge_text = u"x" * (1 << 20) + u"\u00e9"
    values = [
        ("None", None), ("0", 0), ("1", 1), ("-1", -1), ("2", 2), ("7", 7), ("255", 255), ("256", 256),
        ("2**31-1", 2 ** 31 - 1), ("2**31", 2 ** 31), ("-2**31-1", -2 ** 31 - 1), ("2**32", 2 ** 32),
        ("2**63-1", 2 ** 63 - 1), ("2**63", 2 ** 63), ("-2**63", -2 ** 63), ("-2**63-1", -2 ** 63 - 1),
        ("2**64", 2 ** 64), ("-2**64", -2 ** 64), ("2**200", 2 ** 200), ("True", True), ("False", False),
        ("1.5", 1.5), ("-0.0", -0.0), ("nan", float("nan")), ("inf", float("inf")), ("1e300", 1e300),
        ("1j", 1j),
        ("''", u""), ("'a'", u"a"), ("'ab\\ncd'", u"ab\ncd"), ("'nul'", u"a\0b"), ("'nonascii'", u"\u00e9\u20ac\U0001F600"),
        ("'lone_hi'", u"\ud800"), ("'lone_lo'", u"a\udcffb"), ("'surr_pair'", u"\ud83d\ude00"),
        ("'huge'", huge_text), ("'code'", u"def f(a, b=1):\n    return (a +\n  b)\n"),
        ("'unterminated'", u"x = '''\n(\n[{"), ("'deep'", u"(" * 5000),
        ("b''", b""), ("b'a'", b"a"), ("b'\\xff'", b"\xff\xfe\x80"), ("b'nul'", b"a\0b"),
        ("b'huge'", b"\xc3" * (1 << 20)), ("b'utf8'", u"\u00e9\U0001F600".encode("utf-8")),
        ("bytearray", bytearray(b"abc")), ("memoryview", memoryview(b"abcd")[1:]),
        ("[]", []), ("()", ()), ("{}", {}), ("set", set()), ("[None]", [None]), ("(0,)", (0,)),
        ("('a',0)", (u"a", 0)), ("[1,2,3]", [1, 2, 3]), ("['a','b']", [u"a", u"b"]), ("[[]]", [[]]),
        ("{'a':1}", {u"a": 1}), ("{1:'a'}", {1: u"a"}), ("[Raising]", [RaisingIndex()]),
        ("object()", object()), ("int", int), ("type", type), ("Exception", Exception),
        ("Raising", RaisingIndex()), ("Mutating", MutatingIndex()), ("HugeLen", HugeLen()),
        ("StrSub", StrSub(u"abc")), ("IntSub", IntSub(2)), ("BytesSub", BytesSub(b"abc")),
        ("ListMutatingLen", ListMutatingLen([1, 2, 3])), ("Shrinking", Shrinking()),
        ("raiser", _raiser), ("nonsense_cb", _returns_nonsense), ("lambda", lambda *a, **k: None),
        ("frame", sys._getframe()), ("code", compile("x = 1\n", "<hostile>", "exec")),
        ("gen", (i for i in range(3))), ("iter", iter([1, 2])), ("slice", slice(0, 2 ** 63, -1)),
        ("Ellipsis", Ellipsis), ("NotImplemented", NotImplemented), ("sys", sys),
    ]
    return values


# The values a valid call is searched with, in order.
PLAUSIBLE = [("0", 0), ("'ab'", u"ab"), ("b'ab'", b"ab"), ("None", None), ("1", 1), ("[]", []),
             ("cb", lambda *a, **k: None), ("{}", {}), ("True", True), ("0.5", 0.5), ("('a',)", (u"a",)),
             ("'a.b'", u"a.b")]

ARITY_RE = re.compile(r"takes|given\)|got \d+|expected (at most |at least |exactly )?\d+ argument|"
                      r"missing (\d+ )?required|positional argument|no arguments|keyword argument|"
                      r"arguments? \(\d+ given|expected \d+ arguments?|requires? (at least |exactly )?\d+|"
                      r"needs an argument|unexpected keyword")


# -- the run ----------------------------------------------------------------

def safe_str(exc):
    try:
        return str(exc)
    except BaseException:
        return "<%s whose str() fails>" % type(exc).__name__


try:
    import ctypes
    _PyErr_Occurred = ctypes.pythonapi.PyErr_Occurred
    _PyErr_Occurred.restype = ctypes.c_void_p
    _PyErr_Occurred.argtypes = []

    def leaked_error():
        _PyErr_Occurred()  # ctypes raises what is pending after a Python API call
except Exception:
    def leaked_error():
        pass


class Runner(object):
    def __init__(self, log_path, skip, sample, quick, done=()):
        self.log = open(log_path, "a")
        self.skip = skip
        self.done = done  # answered before a restart: only the probes run again
        self.sample = sample
        self.quick = quick
        self.calls = 0
        self.last_key = None
        self.current_receiver = None

    def note(self, line):
        self.log.write(line + "\n")
        self.log.flush()

    def call(self, key, fn, args=(), kwargs=None, mutate=None):
        """Calls fn(*args, **kwargs); the outcome: 'ok', 'exc', 'skip' or 'bad'."""
        if key in self.skip or (key in self.done and " probe" not in key):
            return "skip", None
        self.calls += 1
        self.last_key = key
        self.note("C " + key)
        Probe.hook = mutate
        try:
            fn(*args, **(kwargs or {}))
            outcome, detail = "ok", ""
        except SystemError as exc:
            outcome, detail = "bad", "SystemError: %s" % safe_str(exc)
        except (KeyboardInterrupt, SystemExit) as exc:
            outcome, detail = "bad", "%s escaped: %s" % (type(exc).__name__, safe_str(exc))
        except BaseException as exc:
            outcome, detail = "exc", exc
            text = safe_str(exc)
            if "without setting an error" in text or "without exception set" in text:
                outcome, detail = "bad", "%s: %s" % (type(exc).__name__, text)
        else:
            # a result returned with an exception left set (which some call
            # paths of the interpreter do not check)
            try:
                leaked_error()
            except BaseException as exc:
                outcome, detail = "bad", "returned a result with %s set: %s" % (type(exc).__name__, safe_str(exc))
        finally:
            Probe.hook = None
        self.note("R %s %s%s" % (outcome, key, (" :: " + detail) if outcome == "bad" else ""))
        return outcome, detail


def is_arity_error(exc):
    return isinstance(exc, TypeError) and ARITY_RE.search(str(exc)) is not None


TYPE_VALUES = {"tuple": (u"a", u"b"), "bytes": b"ab", "str": u"ab", "unicode": u"ab", "int": 0, "integer": 0,
               "list": [], "dict": {}, "float": 0.5, "bool": False, "callable": (lambda *a, **k: None),
               "byte": b"a", "a byte string of length 1": b"a", "char": u"a", "None": None, "set": set(),
               "sequence": (), "bytes-like": b"ab", "string": u"ab", "frame": sys._getframe(0),
               "code": compile("x = 1\n", "<hostile>", "exec"), "module": sys.modules[__name__],
               "read-write bytes-like object": bytearray(b"abcd"), "writable buffer": bytearray(b"abcd")}
ARITY_NUMBER_RE = re.compile(r"takes (?:exactly |at least |at most )?(\d+) (?:positional )?arguments?|"
                             r"expected (?:exactly |at least |at most )?(\d+) arguments?")


def wanted_value(message, classes):
    """The value of the type a TypeError's message asks for, if it names one."""
    for phrase in ("read-write bytes-like object", "writable buffer", "a byte string of length 1"):
        if phrase in message:
            return TYPE_VALUES[phrase]
    if "bytes-like object is required" in message:
        return b"ab"
    if "interpreted as an integer" in message:
        return 0
    if "not a module" in message:
        return TYPE_VALUES["module"]
    m = re.search(r"(?:expected|must be|requires) (?:an? |a valid )?([A-Za-z_][\w.]*(?: string of length 1)?)",
                  message)
    if not m:
        return None
    want = m.group(1)
    if want in TYPE_VALUES:
        return TYPE_VALUES[want]
    leaf = want.rsplit(".", 1)[-1]
    if leaf in classes:
        return classes[leaf]
    if want in ("str", "unicode") or "str" in want:
        return u"ab"
    return None


DOC_SIG_RE = re.compile(r"^\s*\w+\(([^()]*(?:\([^()]*\)[^()]*)*)\)", re.M)


def doc_templates(fn, classes, hint_values):
    """Argument lists written from the signatures in fn's docstring (sip
    writes one per overload: 'name(self, text: Optional[str], n: int = 0)')."""
    doc = getattr(fn, "__doc__", None)
    if not isinstance(doc, str):
        return []
    found = []
    for m in DOC_SIG_RE.finditer(doc):
        params = [p.strip() for p in split_params(m.group(1)) if p.strip()]
        args, ok = [], True
        for p in params:
            name, _, hint = p.partition(":")
            name = name.strip()
            if name in ("self", "/", "*") or name.startswith("*"):
                continue
            hint, _, default = hint.partition("=")
            if default.strip() or ("=" in name):
                break  # the rest have defaults
            value = value_for_hint(hint.strip(), classes, hint_values)
            if value is NO_VALUE:
                ok = False
                break
            args.append(("hint:" + (hint.strip() or name), value))
        if ok:
            found.append(args)
    return found


NO_VALUE = object()


def split_params(text):
    depth, cur, out = 0, "", []
    for ch in text:
        if ch in "[(":
            depth += 1
        elif ch in "])":
            depth -= 1
        if ch == "," and depth == 0:
            out.append(cur)
            cur = ""
        else:
            cur += ch
    out.append(cur)
    return out


def value_for_hint(hint, classes, hint_values):
    if not hint:
        return 0
    m = re.match(r"Optional\[(.*)\]$", hint)
    if m:
        value = value_for_hint(m.group(1), classes, hint_values)
        return None if value is NO_VALUE else value
    m = re.match(r"Union\[(.*)\]$", hint)
    if m:
        for part in split_params(m.group(1)):
            value = value_for_hint(part.strip(), classes, hint_values)
            if value is not NO_VALUE:
                return value
        return NO_VALUE
    m = re.match(r"(?:List|Iterable|Sequence)\[(.*)\]$", hint)
    if m:
        value = value_for_hint(m.group(1), classes, hint_values)
        return [] if value is NO_VALUE else [value]
    simple = {"int": 0, "bool": False, "float": 0.5, "str": u"ab", "bytes": b"ab", "Any": None, "None": None,
              "QByteArray": b"ab", "PyQt6.sip.voidptr": None, "Callable[..., None]": (lambda *a: None)}
    if hint in simple:
        return simple[hint]
    leaf = hint.rsplit(".", 1)[-1]
    if leaf in classes:
        return classes[leaf]
    if leaf in hint_values:
        return hint_values[leaf]()
    return NO_VALUE


def find_template(runner, key, fn, classes=None, max_arity=4, budget=300, hint_values=None):
    """A list of (name, value) that fn accepts (returns or raises something
    other than TypeError), or None when none is found."""
    classes = classes or {}
    for i, template in enumerate(doc_templates(fn, classes, hint_values or {})):
        outcome, exc = runner.call("%s probe-doc %d" % (key, i), fn, [v for _, v in template])
        if outcome == "ok" or (outcome == "exc" and not isinstance(exc, TypeError)):
            return template
    arities = []
    for n in range(max_arity + 1):
        outcome, exc = runner.call("%s probe-arity %d" % (key, n), fn, (None,) * n)
        if outcome == "ok" or (outcome == "exc" and not isinstance(exc, TypeError)):
            return [("None", None)] * n
        if outcome == "skip" or not (outcome == "exc" and is_arity_error(exc)):
            arities.append(n)
        elif outcome == "exc":
            m = ARITY_NUMBER_RE.search(str(exc))
            if m:
                wanted = int(m.group(1) or m.group(2))
                if wanted <= 12 and wanted not in arities:
                    arities.insert(0, wanted)
    seen = set()
    for n in arities:
        if n == 0:
            return []
        # Guided search: the parsers check left to right, so the message is
        # about the leftmost bad argument; it often names the type wanted.
        chosen = [("0", 0)] * n
        pos, last_message, tried, plausible_at = 0, None, 0, [0] * n
        while tried < budget:
            names = "".join(c[0] + "," for c in chosen)
            if names in seen:
                # stuck: step the odometer of plausible values at the position
                plausible_at[pos] += 1
                if plausible_at[pos] >= len(PLAUSIBLE):
                    plausible_at[pos] = 0
                    pos = (pos + 1) % n
                    if pos == 0:
                        break
                chosen[pos] = PLAUSIBLE[plausible_at[pos]]
                continue
            seen.add(names)
            args = [c[1] for c in chosen]
            outcome, exc = runner.call("%s probe (%s)" % (key, names), fn, args)
            tried += 1
            if outcome == "ok" or (outcome == "exc" and not isinstance(exc, TypeError)):
                return list(chosen)
            if outcome != "exc" or is_arity_error(exc):
                break
            message = str(exc)
            m = re.search(r"argument (\d+)", message)
            if m and 0 < int(m.group(1)) <= n:
                pos = int(m.group(1)) - 1
            else:
                m = re.search(r"[Aa]rgument '(\w+)'", message)
                bad = re.search(r"not '?(\w+)'?$|got '?(\w+)'?\)?$|, (\w+) found|'(\w+)' object cannot", message)
                bad_type = bad and [g for g in bad.groups() if g][0]
                at = [i for i in range(n) if type(chosen[i][1]).__name__ == bad_type] if bad_type else []
                if not m and at:
                    # the leftmost argument of the type the message names
                    want = wanted_value(message, classes)
                    fresh = [i for i in at if want is None or
                             "want:%d:%s" % (i, type(want).__name__) not in seen]
                    pos = (fresh or at)[0]
                elif m and last_message is not None and m.group(1) not in last_message and pos + 1 < n:
                    pos += 1
                elif not m and last_message is not None and message != last_message and pos + 1 < n:
                    pos += 1
            last_message = message
            value = wanted_value(message, classes)
            if value is not None and "want:%d:%s" % (pos, type(value).__name__) not in seen:
                seen.add("want:%d:%s" % (pos, type(value).__name__))
                chosen[pos] = ("want:" + type(value).__name__, value)
            else:
                plausible_at[pos] += 1
                if plausible_at[pos] >= len(PLAUSIBLE):
                    plausible_at[pos] = 0
                    pos = (pos + 1) % n
                chosen[pos] = PLAUSIBLE[plausible_at[pos]]
    return None


def argument_sets(template, values, extra_values):
    """(label, args, kwargs) of every hostile call around a template."""
    yield "noargs", (), None
    n = len(template)
    base = [v for _, v in template]
    yield "valid", tuple(base), None
    yield "extra1", tuple(base) + (0,), None
    yield "extra8", tuple(base) + (None,) * 8, None
    yield "kw-bogus", tuple(base), {"zz_bogus": 1}
    for pos in range(n):
        for name, value in values + extra_values:
            args = list(base)
            args[pos] = value
            yield "arg%d=%s" % (pos, name), tuple(args), None
    if n >= 2:
        # two edges at once: a start and an end, a position and a length
        edges = [(name, value) for name, value in values
                 if name in ("-1", "0", "2", "2**31", "2**63-1", "-2**63", "None", "'huge'", "b'huge'", "HugeLen")]
        for first in range(n):
            for second in range(first + 1, n):
                for name1, value1 in edges:
                    for name2, value2 in edges:
                        args = list(base)
                        args[first], args[second] = value1, value2
                        yield "arg%d=%s,arg%d=%s" % (first, name1, second, name2), tuple(args), None
        for name, value in extra_values + [("list", [1, 2]), ("'ab'", u"ab"), ("b'ab'", b"ab")]:
            yield "all=%s" % name, (value,) * n, None
    if n == 0:
        for name, value in values[:12] + extra_values[:4]:
            yield "only=%s" % name, (value,), None


class Module(object):
    def __init__(self, name, runner, profile):
        self.name = name
        self.runner = runner
        self.profile = profile
        self.mod = profile.import_module(name)
        self.values = static_values()
        if runner.quick:
            keep = {"None", "0", "-1", "2**63", "-2**63-1", "2**31", "''", "'lone_hi'", "'huge'", "b''",
                    "b'\\xff'", "[]", "object()", "Raising", "Mutating", "HugeLen", "raiser", "StrSub", "IntSub",
                    "ListMutatingLen", "1.5", "memoryview"}
            self.values = [v for v in self.values if v[0] in keep]
        self.classes = []
        self.functions = []
        for attr in sorted(dir(self.mod)):
            if attr.startswith("__") or attr in profile.skip:
                continue
            obj = getattr(self.mod, attr)
            if isinstance(obj, type):
                if getattr(obj, "__module__", None) in (name, name.rsplit(".", 1)[-1]) or profile.own_class(obj):
                    self.classes.append((attr, obj))
            elif callable(obj) and not isinstance(obj, type(sys)):
                self.functions.append((attr, obj))
        self.ctor_templates = {}
        self.samples = {}        # class name -> a valid instance (for the other classes' arguments)
        self.half = {}           # class name -> an instance made by __new__ alone
        self.cache = {}

    # instances
    def make(self, cname, cls):
        factory = self.profile.factories.get(cname)
        if factory is not None:
            return factory(self.mod, cls)
        template = self.ctor_templates.get(cname)
        if template is None:
            return None
        return cls(*[v for _, v in template])

    def safe_make(self, cname, cls):
        try:
            return self.make(cname, cls)
        except Exception:
            return None

    def reused(self, cname, cls):
        """A valid instance for the next call: a fresh one, or where the
        profile says making one is costly, the last one while it lives."""
        if not self.profile.reuse_instances:
            return self.safe_make(cname, cls)
        obj = self.cache.get(cname)
        if obj is None or self.profile.is_dead(obj):
            obj = self.cache[cname] = self.safe_make(cname, cls)
        elif self.profile.worn(obj):
            # a call of its own: what the calls before left may make it fail
            self.runner.call("%s.%s refurnished after %s" % (self.name, cname, self.runner.last_key),
                             self.profile.refurnish, (obj,))
        return obj

    def half_made(self, cls):
        try:
            return cls.__new__(cls)
        except Exception:
            return None

    def extra_values(self, receiver=None):
        extra = [("module", self.mod)] + self.profile.extra_values()
        for cname, obj in sorted(self.samples.items()):
            extra.append(("inst:" + cname, obj))
        for cname, obj in sorted(self.half.items()):
            extra.append(("half:" + cname, obj))
        if receiver is not None:
            extra.append(("self", receiver))
        return extra

    def mutator(self, receiver, args, again):
        def mutate():
            for a in args:
                if isinstance(a, list):
                    del a[:]
            if receiver is not None:
                for teardown in self.profile.teardowns:
                    method = getattr(receiver, teardown, None)
                    if callable(method):
                        try:
                            method()
                        except Exception:
                            pass
                for _, teardown_fn in self.profile.teardown_calls(type(receiver).__name__):
                    try:
                        teardown_fn(receiver)
                    except Exception:
                        pass
            if again is not None:
                try:
                    again()
                except Exception:
                    pass
        return mutate

    def sweep_callable(self, key, get, receiver=None, template=None):
        """Every argument set around the template (found when not given)."""
        runner = self.runner
        fn = get()
        if fn is None:
            return
        if template is None:
            template = self.profile.known_template(key.rsplit(".", 1)[-1])
        if template is None:
            template = find_template(runner, key, fn, self.samples, hint_values=self.profile.hint_values())
        if template is None:
            template = [("0", 0)]
            runner.note("N no-template " + key)
        extra = self.extra_values(receiver)
        for label, args, kwargs in argument_sets(template, self.values, extra):
            fn = get()  # fresh receiver where the getter makes one
            if fn is None:
                continue
            again = (lambda f=fn, a=args: f(*a))
            runner.call("%s %s" % (key, label), fn, args, kwargs,
                        mutate=self.mutator(getattr(fn, "__self__", None), list(args), again))
            self.profile.after_call(self.mod, key)
        gc.collect()
        return template

    def run(self):
        runner, profile = self.runner, self.profile
        targets = []
        for fname, fn in self.functions:
            targets.append(("fn", fname, fn))
        for cname, cls in self.classes:
            targets.append(("cls", cname, cls))
        if runner.sample:
            step = max(1, len(targets) // runner.sample)
            targets = targets[::step]
        # constructors first: the other classes' instances are arguments everywhere
        for kind, cname, cls in targets:
            if kind != "cls":
                continue
            template = profile.ctor_template(cname)
            key = "%s.%s()" % (self.name, cname)
            if template is None and cname not in profile.factories:
                template = find_template(runner, key, cls, self.samples, hint_values=self.profile.hint_values())
            if template is not None:
                self.ctor_templates[cname] = template
            obj = self.safe_make(cname, cls)
            if obj is not None:
                self.samples[cname] = obj
            half = self.half_made(cls)
            if half is not None:
                self.half[cname] = half
        for kind, name, obj in targets:
            if kind == "fn":
                self.sweep_callable("%s.%s" % (self.name, name), lambda o=obj: o)
            else:
                self.sweep_class(name, obj)
        profile.finish(self.mod)

    def members(self, cls):
        """(name, kind) of the class's own members: methods, properties, slots."""
        found = []
        for klass in cls.__mro__:
            if klass is object or klass.__module__ in ("builtins", "__builtin__") or \
                    (klass is not cls and not self.profile.own_class(klass) and klass.__module__ != cls.__module__):
                continue
            for attr, value in sorted(klass.__dict__.items()):
                if attr in ("__new__", "__init__", "__dict__", "__weakref__", "__doc__", "__module__",
                            "__slots__", "__qualname__", "__init_subclass__", "__subclasshook__",
                            "__class_getitem__", "__reduce__", "__reduce_ex__", "__getattribute__",
                            "__setattr__", "__delattr__", "__dir__", "__sizeof__", "__format__",
                            "__getstate__", "__setstate__", "__del__") or attr in self.profile.skip_members:
                    continue
                if any(attr == m for m, _ in found):
                    continue
                tname = type(value).__name__
                if tname in ("getset_descriptor", "member_descriptor", "property", "variabledescriptor"):
                    found.append((attr, "prop"))
                elif tname in ("method_descriptor", "wrapper_descriptor", "function", "builtin_function_or_method",
                               "classmethod_descriptor", "staticmethod", "classmethod", "method",
                               "methoddescriptor") or callable(value):
                    found.append((attr, "meth"))
        return found

    def sweep_class(self, cname, cls):
        runner, profile = self.runner, self.profile
        key = "%s.%s" % (self.name, cname)
        # construction: the class called with the table
        template = self.ctor_templates.get(cname)
        if cname not in profile.no_ctor_sweep:
            self.sweep_callable(key + "()", lambda: cls, template=template)
        members = self.members(cls)
        if self.runner.sample and len(members) > self.runner.sample:
            members = members[::max(1, len(members) // self.runner.sample)]
        templates = {}
        for attr, kind in members:
            mkey = "%s.%s" % (key, attr)
            if kind == "prop":
                self.sweep_property(mkey, cls, cname, attr)
                continue

            def get(attr=attr):
                obj = self.reused(cname, cls)
                if obj is None:
                    return None
                return getattr(obj, attr, None)
            if get() is None:
                # no valid instance: the unbound method with the table (self included)
                self.sweep_callable(mkey + "[unbound]", lambda attr=attr: getattr(cls, attr, None))
                continue
            templates[attr] = self.sweep_callable(mkey, get)
        # half-made instances and torn-down ones: every member with its template
        states = [("half", lambda: self.half_made(cls))]
        for label, teardown_fn in profile.teardown_calls(cname):
            def torn_by(teardown_fn=teardown_fn):
                obj = self.safe_make(cname, cls)
                if obj is None:
                    return None
                try:
                    teardown_fn(obj)
                except Exception:
                    pass
                return obj
            states.append(("after-" + label, torn_by))
        for teardown in profile.teardowns:
            if any(attr == teardown for attr, _ in members):
                def torn(teardown=teardown):
                    obj = self.safe_make(cname, cls)
                    if obj is None:
                        return None
                    try:
                        getattr(obj, teardown)(*[v for _, v in templates.get(teardown) or []])
                    except Exception:
                        pass
                    return obj
                states.append(("after-" + teardown, torn))
        for state, make in states:
            for attr, kind in members + [("__repr__", "meth"), ("__str__", "meth"), ("__hash__", "meth")]:
                skey = "%s.%s[%s]" % (key, attr, state)
                obj = make()
                if obj is None:
                    break
                if kind == "prop":
                    runner.call(skey + " get", getattr, (obj, attr))
                    runner.call(skey + " set0", setattr, (make(), attr, 0))
                    runner.call(skey + " setNone", setattr, (make(), attr, None))
                    runner.call(skey + " del", delattr, (make(), attr))
                    continue
                template = templates.get(attr)
                args = [v for _, v in template] if template else []
                runner.call(skey + " valid", lambda o=obj, a=attr, args=args: getattr(o, a)(*args))
                for label, extra in (("noargs", []), ("0", [0]), ("None,None", [None, None])):
                    runner.call(skey + " " + label, lambda a=attr, x=extra: getattr(make(), a)(*x))
            # generic protocols on the state
            for label, op in (("len", len), ("iter", lambda o: list(iter(o))), ("bool", bool),
                              ("item0", lambda o: o[0]), ("item-huge", lambda o: o[2 ** 63]),
                              ("eq-self", lambda o: o == o), ("lt-other", lambda o: o < 0),
                              ("dir", dir), ("copy", lambda o: __import__("copy").copy(o)),
                              ("pickle", lambda o: __import__("pickle").dumps(o))):
                obj = make()
                if obj is None:
                    break
                runner.call("%s[%s] %s" % (key, state, label), op, (obj,))
            gc.collect()

    def sweep_property(self, mkey, cls, cname, attr):
        runner = self.runner

        def fresh():
            return self.safe_make(cname, cls)
        if fresh() is None:
            return
        runner.call(mkey + " get", lambda: getattr(fresh(), attr))
        runner.call(mkey + " del", lambda: delattr(fresh(), attr))
        for name, value in self.values + self.extra_values():
            obj = fresh()
            runner.call("%s set=%s" % (mkey, name), setattr, (obj, attr, value),
                        mutate=self.mutator(obj, [value], None))
            # what was stored must read back without harm
            runner.call("%s set=%s get" % (mkey, name), lambda o=obj: (getattr(o, attr), repr(o)))


# -- module profiles ----------------------------------------------------------

class Profile(object):
    skip = ()            # module attributes never called
    skip_members = ()    # class members never called
    no_ctor_sweep = ()
    teardowns = ("destroy", "Clear", "close", "reset", "Reset", "Destroy", "deleteLater")
    factories = {}
    reuse_instances = False

    def worn(self, obj):
        """Whether the calls before changed a reused instance's state."""
        return False

    def refurnish(self, obj):
        """Puts that state back."""

    def is_dead(self, obj):
        return False

    def import_module(self, name):
        __import__(name)
        return sys.modules[name]

    def own_class(self, cls):
        return False

    def hint_values(self):
        return {}

    def known_template(self, name):
        """The arguments of a valid call of the named entry, where the search
        cannot find them."""
        return None

    def extra_values(self):
        return []

    def teardown_calls(self, cname):
        """(label, fn(obj)) teardowns besides the teardown methods."""
        return []

    def ctor_template(self, cname):
        return None

    def after_call(self, mod, key):
        pass

    def finish(self, mod):
        pass


class DestroyableProfile(Profile):
    # Objects with handlers connected for the signals the table names: a
    # handler that tears the emitter down and emits again, and one that raises.
    @property
    def factories(self):
        def connected(mod, cls):
            obj = cls()
            for signal in (u"ab", u"a", 0, 1, None, b"ab", u"'ab'"):
                try:
                    obj.connect(signal, MutatingIndex())
                    obj.connect(signal, _raiser)
                except Exception:
                    pass
            return obj
        return {"CDestroyable": connected}


class OsHelperProfile(Profile):
    """ossundry and fileprobe: names only a host holds (bytes that are not
    UTF-8, as os.fsdecode gives them), directory chains past the host's path
    limit and a link that leads down into one. The listings recurse over a
    small tree that holds them; the chain of many levels (as many as the
    parent's rmtree can take) is an argument only. (Python 3 only, as these
    modules are.)"""

    LONG = "d" * 200

    def __init__(self):
        self.top = os.path.abspath("oshelp")  # in the sandbox, the child's working directory
        self.paths = {"top": self.top, "bytes_name": os.fsencode(self.top) + b"/caf\xe9.txt",
                      "past_limit": os.path.join(self.top, "long") + ("/" + self.LONG) * 21,
                      "short_chain": os.path.join(os.path.dirname(self.top), "short")}
        self.paths["name"] = os.fsdecode(self.paths["bytes_name"])

    def fixture(self):
        """The paths, with the tree made again where a call (MoveToTrash) took part of it."""
        top, paths = self.top, self.paths
        jump = os.path.join(top, "long", *[self.LONG] * 10) + "/jump"
        if all(os.path.lexists(p) for p in (paths["bytes_name"], jump, paths["short_chain"] + "/aaaa")):
            return paths
        for sub in ("long", "side", os.fsdecode(b"sub\xff")):
            if not os.path.isdir(os.path.join(top, sub)):
                os.makedirs(os.path.join(top, sub))
        open(paths["bytes_name"], "ab").close()
        self.chain(os.path.join(top, "long"), self.LONG, 21)
        self.chain(os.path.join(top, "side"), self.LONG, 12)
        if not os.path.lexists(jump):  # through it the side chain passes the limit
            os.symlink(os.path.join(top, "side"), jump)
        if not os.path.isdir(paths["short_chain"]):
            os.makedirs(paths["short_chain"])
        self.chain(paths["short_chain"], "aaaa", 830)
        return paths

    @staticmethod
    def chain(base, name, levels):
        """`levels` directories `name` nested below `base`, each with a file,
        made through descriptors: past the path limit no path reaches them."""
        fd = os.open(base, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for _ in range(levels):
                try:
                    os.mkdir(name, dir_fd=fd)
                except OSError:  # there from the last time
                    pass
                inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = inner
                os.close(os.open("f", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd))
        finally:
            os.close(fd)

    def known_template(self, name):
        paths = self.fixture()
        names = [paths["name"], paths["bytes_name"], paths["past_limit"], paths["top"]]
        every_value = (0, 6, 8, -2)
        return {
            "ListFilesAndDirs": [("'oshelp'", paths["top"]), ("1", 1), ("1", 1), ("{}", {}), ("all", every_value)],
            "StatFileSeq": [("names", names), ("all", every_value), ("None", None)],
            "StatAndCompareFileSeq": [("names", names), ("6", 6), ("None", None), ("[0]", [0])],
            "MoveToTrash": [("'not-utf8'", paths["name"])],
            "GetDriveType": [("'not-utf8'", paths["name"])],
            "CallPutenvInMsvcrt": [("'not-utf8=x'", os.fsdecode(b"ZELVO_HOSTILE_\xe9=\xff"))],
            "InWin32TryExcept": [("cb", lambda: None), ("'not-utf8'", paths["name"])],
        }.get(name)

    def extra_values(self):
        paths = self.fixture()
        return [("'not-utf8'", paths["name"]), ("b'not-utf8'", paths["bytes_name"]),
                ("'past-limit'", paths["past_limit"]), ("'short-chain'", paths["short_chain"]),
                ("'oshelp'", paths["top"]), ("['not-utf8',b'not-utf8']", [paths["name"], paths["bytes_name"]]),
                ("['']", [u""])]


class OssundryProfile(OsHelperProfile):
    # DebugBreak raises SIGTRAP: breaking into the debugger is what it is for.
    skip = ("DebugBreak",)


def _grammar_file():
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    return os.path.join(root, "resources", "pgen-grammars", "Python-Grammar-3.8")


class OptpgenProfile(Profile):
    def __init__(self):
        self._grammar = None

    def grammar(self, mod):
        if self._grammar is None:
            from pysource import _quickbits
            names = dict((v, k[len("kTokenId_"):]) for k, v in vars(_quickbits).items()
                         if k.startswith("kTokenId_") and isinstance(v, int))
            self._grammar = mod.ParserGenerator(_grammar_file(), tok_number2name=names,
                                                op_text2number=dict(mod.opmap)).make_grammar()
        return self._grammar

    @property
    def factories(self):
        def converter(mod, cls):
            return cls()

        def parser(mod, cls):
            p = mod.CreateParser(self.grammar(mod), mod.NodeConverter())
            return p

        def generator(mod, cls):
            return cls(_grammar_file(), tok_number2name={}, op_text2number=dict(mod.opmap))
        return {"Grammar": lambda mod, cls: self.grammar(mod), "Parser": parser, "ParserGenerator": generator}


class TracerProfile(Profile):
    # The tracer's module functions act on the interpreter's own state; the
    # sweep starts it with callbacks that stop nowhere and stops tracing after
    # each call that could have started it.
    teardowns = ("destroy", "reset")

    def import_module(self, name):
        mod = Profile.import_module(self, name)
        mod.init(*quiet_init_args())
        return mod

    def names(self):
        """File names only a host holds: a file in the sandbox whose name is
        not UTF-8 (as os.fsdecode gives it, absolute and relative), and a name
        with a lone surrogate that stands for no byte. (2.x names are bytes.)"""
        if PY2:
            return [("b'not-utf8'", b"caf\xe9.py")]
        raw = os.fsencode(os.path.abspath("tracer-names")) + b"/caf\xe9.py"
        if not os.path.exists(raw):
            os.makedirs(os.path.dirname(raw))
            with open(raw, "wb") as f:
                f.write(b"x = 1\n")
        return [("'not-utf8'", os.fsdecode(raw)), ("'not-utf8-rel'", os.fsdecode(b"tracer-names/caf\xe9.py")),
                ("'escaped+lone'", u"\udce9\ud800.py")]

    def known_template(self, name):
        if name == "init":
            return [("quiet%d" % i, v) for i, v in enumerate(quiet_init_args())]
        escaped = self.names()[0]
        return {
            "set_break": [escaped, ("''", u""), ("1", 1), ("1", 1), ("0", 0), ("None", None), ("0", 0)],
            "lookup_canonical_pathname": [escaped],
            "register_canonical_pathname": [escaped],
            "get_file_breaks": [escaped],
            "ignore_exception_loc": [escaped, ("1", 1), ("1", 1)],
        }.get(name)

    def extra_values(self):
        return self.names()

    def after_call(self, mod, key):
        try:
            mod.stop_trace()
        except Exception:
            pass
        sys.settrace(None)

    def finish(self, mod):
        self.after_call(mod, "")


def quiet_init_args():
    builtin = __import__("builtins" if not PY2 else "__builtin__")
    return [0.0, 2, lambda on: None, lambda f: None, lambda: None, lambda f: None, lambda f, v: None,
            lambda f, e: None, lambda: None, None, builtin.__import__, {}]


def declared_in_sip():
    """The members the project's own .sip files declare."""
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    names = set()
    for path in ("widgetkin/widgetkin.sip", "scintillaedit/scintillaedit.sip.in"):
        try:
            with open(os.path.join(root, path)) as f:
                names.update(re.findall(r"(\w+)\(", f.read()))
        except IOError:
            pass
    return names


class QtProfile(Profile):
    teardowns = ("close", "deleteLater")

    @property
    def skip_members(self):
        # The event loop and leaving it; and the stock protected methods sip
        # shows on our classes: PyQt's own binding (QAbstractScrollArea's
        # viewportEvent(None) crashes on a plain PyQt object alike).
        skip = getattr(self, "_skip", None)
        if skip is None:
            from PyQt6 import QtCore, QtWidgets
            declared = declared_in_sip()
            skip = {"exec", "exec_", "quit", "exit"}
            for base in (QtCore.QObject, QtWidgets.QWidget, QtWidgets.QFrame, QtWidgets.QAbstractScrollArea,
                         QtWidgets.QApplication):
                skip.update(name for name in dir(base) if name not in declared)
            self._skip = skip
        return skip

    def import_module(self, name):
        from PyQt6.QtWidgets import QApplication
        if name == "widgetkin":
            import widgetkin
            self.app = widgetkin.ZGuiApplication.CreateInstance(["hostile"])
        else:
            self.app = QApplication.instance() or QApplication(["hostile"])
        return Profile.import_module(self, name)

    @property
    def factories(self):
        from PyQt6.QtCore import QObject
        facts = {"ZGuiApplication": lambda mod, cls: self.app,
                 "ZGuiByTypeEventFilter": lambda mod, cls: cls(QObject()),
                 "ZGuiIdleCallbackSupport": self.ticking}
        return facts

    @staticmethod
    def ticking(mod, cls):
        support = cls(lambda *a: None)  # with a callback its timer runs
        support.AddCallback(lambda: True, 0)
        return support

    def hint_values(self):
        from PyQt6 import QtCore, QtGui, QtWidgets
        return {"QObject": QtCore.QObject, "QWidget": QtWidgets.QWidget, "QEvent": lambda: QtCore.QEvent(
            QtCore.QEvent.Type.User), "QPoint": QtCore.QPoint, "QPointF": QtCore.QPointF, "QColor": QtGui.QColor,
            "QFont": QtGui.QFont, "QImage": lambda: QtGui.QImage(2, 2, QtGui.QImage.Format.Format_ARGB32),
            "QPixmap": lambda: QtGui.QPixmap(2, 2), "QRect": QtCore.QRect, "QSize": QtCore.QSize,
            "QTimerEvent": lambda: QtCore.QTimerEvent(1), "QChildEvent": lambda: QtCore.QChildEvent(
                QtCore.QEvent.Type.ChildAdded, QtCore.QObject()),
            "QMetaMethod": QtCore.QMetaMethod, "QKeyEvent": lambda: QtGui.QKeyEvent(
                QtCore.QEvent.Type.KeyPress, 65, QtCore.Qt.KeyboardModifier.NoModifier, "A"),
            "QMouseEvent": lambda: QtGui.QMouseEvent(
                QtCore.QEvent.Type.MouseButtonPress, QtCore.QPointF(1, 1), QtCore.QPointF(1, 1),
                QtCore.Qt.MouseButton.LeftButton, QtCore.Qt.MouseButton.LeftButton,
                QtCore.Qt.KeyboardModifier.NoModifier)}

    def extra_values(self):
        from PyQt6 import sip
        from PyQt6.QtCore import QObject, QEvent
        from PyQt6.QtWidgets import QWidget
        gone = QObject()
        sip.delete(gone)
        return [("QObject", QObject()), ("QWidget", QWidget()), ("deleted-QObject", gone),
                ("QEvent", QEvent(QEvent.Type.User)), ("app", self.app)]

    def is_dead(self, obj):
        from PyQt6 import sip
        return sip.isdeleted(obj)

    def teardown_calls(self, cname):
        from PyQt6 import sip
        if cname == "ZGuiApplication":
            return []  # without the application no widget may live on
        return [("sip.delete", sip.delete)]

    def after_call(self, mod, key):
        from PyQt6.QtCore import QCoreApplication
        QCoreApplication.processEvents()


class ScintillaProfile(QtProfile):
    """The editor a call gets: a UTF-8 document of five lines with a marker
    and a fold header, no line character index allocated, and searches under
    the C++11 regular-expression engine, so that lines, markers, index kinds
    and patterns reach the core's walks, tables and match slots; put back
    before a call when a call before changed its text or search flags. The
    values add patterns of ten groups."""
    reuse_instances = True  # an editor per call would be most of the run
    TEXT = b"def f(a):\n    b = (a)\n    return b\nx = f(1)\n"
    CXX11 = 0x200000 | 0x800000  # SCFIND_REGEXP | SCFIND_CXX11REGEX
    TEN_GROUPS = b"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)"

    @property
    def factories(self):
        facts = dict(QtProfile.factories.fget(self))
        facts["ScintillaEdit"] = lambda mod, cls: self.furnish(cls())
        return facts

    def furnish(self, editor):
        editor.set_read_only(False)
        editor.set_code_page(65001)
        editor.set_text(self.TEXT)
        editor.marker_delete_all(-1)
        editor.marker_add(1, 2)
        editor.set_fold_level(0, 0x2400)  # a header over the two lines below
        for line in (1, 2):
            editor.set_fold_level(line, 0x401)
        editor.set_search_flags(self.CXX11)
        editor.target_whole_document()
        return editor

    def worn(self, obj):
        try:
            return type(obj).__name__ == "ScintillaEdit" and (
                obj.get_length() != len(self.TEXT) or obj.get_search_flags() != self.CXX11)
        except Exception:
            return False

    def refurnish(self, obj):
        self.furnish(obj)

    def known_template(self, name):
        return {
            "find_text": [("cxx11", self.CXX11), ("b'(a)'", b"(a)"), ("0", 0), ("40", 40)],
            "search_next": [("cxx11", self.CXX11), ("b'(a)'", b"(a)")],
            "search_prev": [("cxx11", self.CXX11), ("b'(a)'", b"(a)")],
            "search_in_target": [("3", 3), ("b'(a)'", b"(a)")],
        }.get(name)

    def extra_values(self):
        return QtProfile.extra_values(self) + [
            ("b'ten-groups'", self.TEN_GROUPS), ("b'nested-ten'", b"(" * 10 + b"a" + b")" * 10),
            ("b'overlong-ten'", self.TEN_GROUPS.replace(b"(", b"\xe0\x80\xa8").replace(b")", b"\xe0\x80\xa9"))]


PROFILES = {"zelvobase.destroyable": DestroyableProfile, "ossundry": OssundryProfile, "pysource.optpgen": OptpgenProfile, "framehook_x64": TracerProfile,
            "widgetkin": QtProfile, "scintillaedit": ScintillaProfile,
            "fileprobe": OsHelperProfile}


def main(argv):
    module, log = argv[0], argv[1]
    skip, sample, quick, done = set(), 0, False, set()
    i = 2
    while i < len(argv):
        if argv[i] == "--skip":
            with open(argv[i + 1]) as f:
                skip = set(line.rstrip("\n") for line in f if line.strip())
            i += 2
        elif argv[i] == "--done":
            with open(argv[i + 1]) as f:
                done = set(line.rstrip("\n") for line in f if line.strip())
            i += 2
        elif argv[i] == "--sample":
            sample = int(argv[i + 1])
            i += 2
        elif argv[i] == "--quick":
            quick = True
            i += 1
        else:
            raise SystemExit("unknown option " + argv[i])
    runner = Runner(log, skip, sample, quick, done)
    profile = PROFILES.get(module, Profile)()
    sys.setrecursionlimit(3000)
    Module(module, runner, profile).run()
    runner.note("DONE %d" % runner.calls)
    sys.stdout.flush()
    os._exit(0)  # what is left at exit is not under test here


if __name__ == "__main__":
    main(sys.argv[1:])
