"""The analyzer built for a version takes what that version's interpreter
takes: each form of later syntax (and each token or target a 3.x interpreter
refuses) against each analysed version, expected as that version's own
ast.parse answers, run in a child of each interpreter."""

import json
import os
import subprocess

import pytest

from pysource import nodelore as nl

from conftest import line, make

VERSIONS = {"2.7": "2.7.18", "3.8": "3.8.18", "3.9": "3.9.18", "3.10": "3.10.13", "3.11": "3.11.7",
            "3.12": "3.12.1"}
KWLIST_27 = ["and", "as", "assert", "break", "class", "continue", "def", "del", "elif", "else", "except", "exec",
             "finally", "for", "from", "global", "if", "import", "in", "is", "lambda", "not", "or", "pass",
             "print", "raise", "return", "try", "while", "with", "yield"]

# (the line the analyzer gets, the text the reference judges: the line with
# the statements it needs around it; None: the line alone).
NEW_SYNTAX = [
    ("match x:", "match x:\n    case 1: pass\n"),
    ("case [a, *b] if a: pass", "match x:\n    case [a, *b] if a: pass\n"),
    ("match = 1", None),
    ("type X = int", None),
    ("type X[T] = list[T]", None),
    ("def f[T](x: T): pass", None),
    ("class C[T: int, *Ts, **P]: pass", None),
    ("def f[](x): pass", None),
    ("except* E: pass", "try:\n    pass\nexcept* E: pass\n"),
    ("except E: pass", "try:\n    pass\nexcept E: pass\n"),
    ("with (a as b, c as d): pass", None),
    ("with (a as b): pass", None),
    ("with (a, b): pass", None),
    ("x = f'{f'{1}'}'", None),
    ("x = f'{a['b']}'", None),
    ("x = f'{\"\\n\"}'", None),
    ("x = f'{a # c\n}'", None),
    ("x = f'{1:{2:{3}}}'", None),
    ("x = f'{a!r:>{w}}'", None),
    ("x = f'{a}'", None),
    ("x = a[*b]", None),
    ("x: tuple[int, *Ts]", None),
    ("def f(*a: *T): pass", None),
    ("x = [*a, *b]", None),
    ("@a[0].b", "@a[0].b\ndef f(): pass\n"),
    ("for x in *a, *b: pass", None),
    ("x[y := 1]", None),
    ("print 1", None),
]

TOKENS = [
    "x = 0777", "x = 10L", "x = ur''", "a <> b", "x = 1e", "x = 0b2", "x = 09", "x = 'abc", 'x = "abc',
    "x = '''abc", "x = f'{}'", "x = f'{ }'", "x = f'{a!x}'", "x = f'{!r}'", "x = f'{a!}'", "x = f'{a'",
    "x = f'}'", "x = f'{{}}'", "x = f'{a=}'", "x = f'{a:{b}}'", "x = b'\u00e9'", "x = '\u00e9'", "x = 1_000",
    "x = 1__0", "x = 0_7", "x = 00", "x = 0e1", "x = 1.e5", "x = 1e+", "x = 0x", "x = 0o17", "x = 0xff",
    "x = 1j", "x = 0b_1", "x = .5", "x = 1.", "x = bu''", "x = rb''", "x = Rb''", "x = br''", "x = u''",
    "x = fr'{a}'", "x = 'a\\'", "x = '\\''",
    "x = f'{a:{b}{c}}'", "x = f'{a!s:>10}'", "x = f'{a=!r}'", "x = f'{(lambda: 1)()}'", "x = f'{a[1:2]}'",
    "x = f'{ {1: 2}[1] }'", "x = f'{a != b}'", "x = f'{=}'", "x = f'\\N{EM DASH}{a}'", "x = rf'\\{a}'",
    "x = f'''{a\n}'''", "x = f'{\"a\"}'", "x = f\"{'a'}\"", "x = f'{f\"{a}\"}'", "x = f'{a!r }'",
    "x = f'{a:x}}'", "x = f'{a}}'", "x = t'x'", "x = b'a' rb'\\\\'", "x = 0xFFl", "x = 0o7L", "x = 1.5L",
    "x = f'{a:{b:{c:{d}}}}'", "x = 07.5", "x = 09j", "x = 0_0", "x = 1e1_0", "x = 1._5",
    "x = f'{a!r\n}'", "x = f'{a!r \n}'", "x = f'{a:\n{b}}'", "x = f'{a:\n}'", "x = f'{a:x\ny}'",
    "x = f'{a:{b}\n}'", "x = f'{a\n}'", "x = f'{a # c\r}'", "x = f'{a# \r>10}'",
    "x = f'''{a # c\r}'''", "x = f'{(a # c\r)}'", "x = f'{x:{{}}>10}'", "x = f'{a:{{}}cb}:'",
    "x = f'{a:x{{y}}'", "x = f'a\nb'", "x = f'{a:'}'", "x = f'{a:\"}'", "x = f'''{a:'}'''",
    "x = f'''{a:'''}'''", "x = f'{a:{c}''{r}}'",
]

# The reference child: a JSON list of sources on stdin, a JSON list of
# [accepted, message] on stdout (2.7 and 3.x alike).
CHILD = r'''
import ast, json, sys
out = []
for src in json.loads(sys.stdin.read()):
    try:
        ast.parse(src.encode('utf-8'))
        out.append([True, None])
    except SyntaxError as e:
        out.append([False, e.msg])
    except Exception as e:
        out.append([False, repr(e)])
sys.stdout.write(json.dumps(out))
'''


def reference_exe(version):
    prefix = subprocess.run(["pyenv", "prefix", VERSIONS[version]], capture_output=True, text=True).stdout.strip()
    exe = os.path.join(prefix, "bin", "python" + version)
    if not prefix or not os.path.exists(exe):
        pytest.fail("no interpreter %s (pyenv prefix %s)" % (version, VERSIONS[version]))
    return exe


_ANSWERS = {}


def reference(version, src):
    """Whether `version`'s ast.parse takes `src` (every source of the tables
    judged in one child per version, once)."""
    if version not in _ANSWERS:
        sources = [ref or text for text, ref in NEW_SYNTAX] + TOKENS
        r = subprocess.run([reference_exe(version), "-c", CHILD], input=json.dumps(sources), capture_output=True,
                           text=True, encoding="utf-8", timeout=900)
        assert r.returncode == 0, r.stderr
        _ANSWERS[version] = dict(zip(sources, json.loads(r.stdout)))
    return _ANSWERS[version][src]


_ANALYZERS = {}


def analyzer(version):
    if version not in _ANALYZERS:
        triple = tuple(int(p) for p in version.split(".")) + (0,)
        if version == "2.7":
            _ANALYZERS[version] = make(triple, nl.kPy2DefaultGrammar, KWLIST_27, False)
        else:
            _ANALYZERS[version] = make(triple)
    return _ANALYZERS[version]


def ours(version, text):
    """True when the analyzer for `version` takes the line, else the
    SyntaxError it returns."""
    result = analyzer(version).AnalyzeSingleLogical(line(text), False)
    if result is None:
        return True
    assert isinstance(result, SyntaxError), result
    return result


@pytest.mark.parametrize("version", sorted(VERSIONS))
@pytest.mark.parametrize("text, ref", NEW_SYNTAX)
def test_new_syntax_by_version(version, text, ref):
    accepted, message = reference(version, ref or text)
    got = ours(version, text)
    assert (got is True) == accepted, (version, text, message, got)


@pytest.mark.parametrize("version", sorted(VERSIONS))
@pytest.mark.parametrize("text", TOKENS)
def test_tokens_by_version(version, text):
    accepted, message = reference(version, text)
    got = ours(version, text)
    assert (got is True) == accepted, (version, text, message, got)
