"""Attribute completions of the kinds of value typed code of today is full
of, against the runtime: Enum members and their values, named tuples'
methods, what a class has from its metaclass and a module or function from
its type, type variables bound by the value a method is called on, and what
the standard library's stubs give. Each small program runs here; the public
names of dir() of the completed expression must all be offered, and where
the entry says so, no public name the runtime lacks."""

import textwrap

import pytest

from test_typed_values import offered, runtime_names

ENUMS = """\
import enum
class Tone(enum.Enum):
    RED = 1
    BLUE = enum.auto()
    def hue(self) -> str: return self.name
class Proto(enum.Enum):
    TCP = (6, "stream")
    UDP = (17, "datagram")
    def __init__(self, number: int, style: str) -> None:
        self.number = number
        self.style = style
    @property
    def loud(self) -> bytes: return b""
class Port(enum.IntEnum):
    HTTP = 80
class Label(enum.StrEnum):
    BUG = enum.auto()
class Option(enum.Flag):
    KEEP = enum.auto()
    FAST = enum.auto()
class Word(enum.Enum):
    A = "a"
    B = "b"
"""

NAMED = """\
import collections
from typing import NamedTuple
import enum
class State(enum.Enum):
    OPEN = "open"
class Ticket(NamedTuple):
    number: int
    state: State = State.OPEN
first = Ticket(1)
Pair = collections.namedtuple("Pair", ["left", "right"])
pair = Pair(1, "x")
"""

# name: (program, the completed expression, its runtime value, whether no other public name may be
# offered: True; or "only" where none but the runtime's may be, all of them or not)
PROGRAMS = {
    # a member is an instance of its class; its value is what its class statement assigns it
    "member_value": (ENUMS, "Tone.RED.value", "Tone.RED.value", True),
    # a member offers its class's names but the members (the runtime's dir() of it lists none)
    "member_itself": (ENUMS, "Tone.RED", "Tone.RED", True),
    "member_of_a_parameter": (ENUMS + "def f(p: Proto):\n", "    p", "Proto.TCP", True),
    "member_auto_value": (ENUMS, "Tone.BLUE.value", "Tone.BLUE.value", True),
    "member_name": (ENUMS, "Tone.RED.name", "Tone.RED.name", True),
    "member_method": (ENUMS, "Tone.RED.hue()", "Tone.RED.hue()", True),
    "member_tuple_value": (ENUMS, "Proto.TCP.value", "Proto.TCP.value", True),
    "member_attribute_its_init_sets": (ENUMS, "Proto.TCP.style", "Proto.TCP.style", True),
    "member_property": (ENUMS, "Proto.UDP.loud", "Proto.UDP.loud", True),
    "int_enum_value": (ENUMS, "Port.HTTP.value", "Port.HTTP.value", True),
    "int_enum_arithmetic": (ENUMS, "(Port.HTTP + 1)", "Port.HTTP + 1", True),
    "str_enum_auto_value": (ENUMS, "Label.BUG.value", "Label.BUG.value", True),
    "flags_combined": (ENUMS + "both = Option.KEEP | Option.FAST\n", "both.value", "both.value", True),
    "member_through_a_variable": (ENUMS + "p = Proto.UDP\n", "p.number", "p.number", True),
    # the class iterated, subscripted and its members' map, through its metaclass
    "enum_class_iterated": (ENUMS + "for w in Word:\n    pass\n", "w.value", "w.value", True),
    "enum_class_listed": (ENUMS, "list(Proto)[0].style", "list(Proto)[0].style", True),
    "enum_class_sorted": (ENUMS, "sorted(Port)[0]", "sorted(Port)[0]", False),
    "enum_member_by_name": (ENUMS, 'Word["A"].value', 'Word["A"].value', True),
    "enum_members_map": (ENUMS, "Word.__members__", "Word.__members__", True),
    # an instance that is no known member: its value is one of its members' values
    "enum_parameter_value": (ENUMS + "def f(w: Word):\n", "    w.value", "Word.A.value", True),
    # a named tuple's methods give the tuple's own class; its fields' values have their attributes
    "named_tuple_replace": (NAMED, "first._replace(number=2)", "first._replace(number=2)", False),
    "named_tuple_make": (NAMED, "Ticket._make([2, State.OPEN])", "Ticket._make([2, State.OPEN])", False),
    "collections_named_tuple_replace": (NAMED, "pair._replace(left=3)", "pair._replace(left=3)", False),
    "named_tuple_field_value": (NAMED, "first.state.value", "first.state.value", True),
    "named_tuple_field_attribute": (NAMED, "first.number.real", "first.number.real", True),
    # what a class has from its metaclass, a module, a function or a method from its type
    "class_name": ("class K:\n    pass\n", "K.__name__", "K.__name__", True),
    "class_resolution_order": ("class K:\n    pass\n", "K.__mro__", "K.__mro__", True),
    "custom_metaclass_method": ("""\
        class Meta(type):
            def registry(cls) -> list[str]: return []
        class K(metaclass=Meta):
            pass
        """, "K.registry()", "K.registry()", True),
    "metaclass_item": ("""\
        class Meta(type):
            def __getitem__(cls, key: str) -> bytes: return b""
        class K(metaclass=Meta):
            pass
        """, 'K["x"]', 'K["x"]', True),
    "module_name": ("import os\n", "os.path.__name__", "os.path.__name__", True),
    "function_qualified_name": ("def h(): pass\n", "h.__qualname__", "h.__qualname__", True),
    "function_code": ("def h(): pass\n", "h.__code__", "h.__code__", False),
    "bound_method_name": ("class C:\n    def m(self): pass\nc = C()\n", "c.m.__name__", "c.m.__name__", True),
    "instance_class": ("class C:\n    def m(self): pass\nc = C()\n", "c.__class__", "C", False),
    "instance_dict": ("class C:\n    pass\nc = C()\n", "c.__dict__", "c.__dict__", True),
    # the first parameter's annotation binds a type variable to the value the method is called on
    "self_type_variable": ("""\
        from typing import TypeVar
        T = TypeVar("T", bound="Base")
        class Base:
            def clone(self: T) -> T: return self
        class Leaf(Base):
            def leaf(self) -> None: pass
        """, "Leaf().clone()", "Leaf().clone()", True),
    "class_method_type_variable": ("""\
        from typing import TypeVar
        T = TypeVar("T")
        class Base:
            @classmethod
            def make(cls: type[T]) -> T: return cls()
        class Leaf(Base):
            def leaf(self) -> None: pass
        """, "Leaf.make()", "Leaf.make()", True),
    # None passed for an Optional[T] leaves T to the other arguments
    "optional_type_variable_given_none": ("""\
        from typing import Optional, TypeVar
        T = TypeVar("T")
        def pick(value: Optional[T], default: T) -> T:
            return default if value is None else value
        """, "pick(None, 8080)", "pick(None, 8080)", True),
    # a parameter of a bound type variable, and a class of one, are what the bound names
    "bound_type_variable_class_called": ("""\
        from typing import Type, TypeVar
        class Base:
            def hello(self): pass
        B = TypeVar("B", bound=Base)
        def make(kind: Type[B]) -> B:
        """, "    kind()", "Base()", True),
    # a member a real stub's class has only from the generated stub: the stubs' base's
    "dict_setdefault": ("cache: dict[str, list[str]] = {}\n", 'cache.setdefault("k", [])',
                        'cache.setdefault("k", [])', True),
    # a base's subscript written in another module is read where it is written
    "forward_reference_in_a_base": ("""\
        import contextlib
        class Walk(contextlib.AbstractContextManager["Walk"]):
            def __exit__(self, *args) -> None: pass
            def step(self) -> int: return 1
        """, "Walk().__enter__()", "Walk().__enter__()", True),
    # a class whose __new__ gives Self is specialised by what its arguments bind there
    "partial_called": ("import functools\ndef sq(n: int) -> int: return n\nh = functools.partial(sq)\n",
                       "h(2)", "h(2)", True),
    # a starred parameter takes each argument the others leave
    "chain_items": ("import itertools\nfor each in itertools.chain(['a'], ['b']):\n    break\n", "each",
                    "each", True),
    # a Callable's parameter types bind the type variables of what calling it gives
    "lru_cache_applied": ("import functools\ndef sq(n: int) -> int: return n\n"
                          "f = functools.lru_cache(maxsize=None)(sq)\n", "f(3)", "f(3)", True),
    "lru_cache_applied_info": ("import functools\ndef sq(n: int) -> int: return n\n"
                               "f = functools.lru_cache(maxsize=None)(sq)\n", "f.cache_info()", "f.cache_info()",
                               True),
    # a decorator that makes another kind of object of a def: the def is what it makes
    "lru_cache_decorated": ("import functools\n@functools.lru_cache(maxsize=8)\ndef sq(n: int) -> int: return n\n",
                            "sq.cache_info()", "sq.cache_info()", True),
    "lru_cache_decorated_called": ("import functools\n@functools.lru_cache\ndef sq(n: int) -> str: return ''\n",
                                   "sq(2)", "sq(2)", True),
    "wrapping_decorator_keeps_the_call": ("""\
        import functools
        from typing import Callable
        def timed(fn: Callable[[str], str]) -> Callable[[str], str]:
            @functools.wraps(fn)
            def wrapper(text: str) -> str:
                return fn(text)
            return wrapper
        @timed
        def shout(text: str) -> str:
            return text
        """, 'shout("x")', 'shout("x")', True),
    # of overloads that fit by number, those the arguments' types fit: the first where they are known
    "overload_by_argument_type": ("import re\nm = re.match('a', 'a')\n", "m", "m", True),
    "overload_by_literal_keyword": ("import subprocess, sys\n"
                                    "done = subprocess.run([sys.executable, '-c', ''], capture_output=True, "
                                    "text=True)\n", "done.stdout", "done.stdout", True),
    "overload_by_receiver_type_variable": ("import datetime\nnow = datetime.datetime.now()\n",
                                           "(now - datetime.timedelta(days=1))", "now - datetime.timedelta(days=1)",
                                           True),
    "overload_between_values_of_one_class": ("import datetime\nnow = datetime.datetime.now()\n", "(now - now)",
                                             "now - now", True),
    "overload_by_literal_alias": ("import os\nfh = open(os.__file__, 'rb')\n", "fh.read()", "fh.read()", True),
    # a union whose alternatives are read in two places (a bound type variable's value | Any)
    "union_read_in_two_places": ("import itertools\nfor word, size in itertools.zip_longest(['a'], [1]):\n"
                                 "    break\n", "word", "word", True),
    # a builtin value lacking a method a protocol declares does not fit it (str is no PathLike)
    "overload_by_protocol_members": ("import os\n", 'os.path.splitext("notes.txt")[0]',
                                     'os.path.splitext("notes.txt")[0]', True),
    # the overload of __init__ the arguments fit says what its class's call makes (`self: C[str]`)
    "overload_of_init_by_annotated_self": ("import subprocess, sys\n"
                                           "child = subprocess.Popen([sys.executable, '-c', ''], "
                                           "stdout=subprocess.PIPE, text=True)\nout = child.communicate()[0]\n"
                                           "child.wait()\n", "out", "out", True),
    "overload_of_init_by_annotated_self_bytes": ("import subprocess, sys\n"
                                                 "child = subprocess.Popen([sys.executable, '-c', ''], "
                                                 "stdout=subprocess.PIPE)\nout = child.communicate()[0]\n",
                                                 "out", "out", True),
    "overload_of_init_without_arguments": ("import tempfile\nwith tempfile.TemporaryDirectory() as tmp:\n"
                                           "    pass\n", "tmp", "tmp", True),
    "overload_of_init_after_new": ("counts = dict(a=1)\n", 'counts["a"]', 'counts["a"]', True),
    # an operator whose left operand's dunder does not take the right: the right's reflected dunder
    "reflected_operator_float": ("count = 3\n", "(count + 0.5)", "count + 0.5", True),
    "reflected_operator_str": ("", '(2 * "ab")', '2 * "ab"', True),
    "reflected_operator_fraction": ("import fractions\n", "(1 + fractions.Fraction(3, 4))",
                                    "1 + fractions.Fraction(3, 4)", "only"),
    "operator_taken_by_the_left": ("import fractions\n", "(fractions.Fraction(3, 4) + 1)",
                                   "fractions.Fraction(3, 4) + 1", "only"),
    # a call of a def a module's stub defines reads the stub's, not the source's
    "stub_def_called": ("import argparse\nparser = argparse.ArgumentParser()\n", "parser.format_usage()",
                        "parser.format_usage()", True),
    "stub_method_result_item": ("import collections\nkinds = collections.Counter(['a'])\n",
                                "kinds.most_common()[0]", "kinds.most_common()[0]", True),
    # a comprehension of two clauses: what its values are (read through the parentheses the texts
    # made of others wrap, not past the depth bound into a None)
    "dict_comprehension_of_two_clauses": ("""\
        class Item:
            def total(self) -> int: return 1
        shelves = [[Item()]]
        by_total = {i.total(): i for s in shelves for i in s}
        """, "list(by_total.values())[0]", "list(by_total.values())[0]", True),
    # an overload whose parameter a lambda cannot be (None) is not the one called; a lambda passed for
    # a Callable gives what its body gives, its parameters what the other arguments bind
    "overload_a_lambda_rules_out": ("""\
        import itertools
        for name, group in itertools.groupby([("a", 1)], key=lambda pair: pair[0]):
            break
        """, "name", "name", True),
    "lambda_result_before_its_items": ("sizes = map(lambda word: len(word.strip()), ['a'])\n", "next(sizes)",
                                       "next(sizes)", True),
    # a generic alias written as an annotated assignment (GenericPath: TypeAlias = AnyStr | PathLike[AnyStr])
    "scandir_entry_path": ("import os\nfor entry in os.scandir(os.path.dirname(os.__file__)):\n    break\n",
                           "entry.path", "entry.path", True),
    "scandir_entries": ("import os\nfor entry in os.scandir(os.path.dirname(os.__file__)):\n    break\n",
                        "entry.stat()", "entry.stat()", False),
}


@pytest.mark.parametrize("name", sorted(PROGRAMS))
def test_kinds_offer_the_runtime_names(tmp_path, name):
    source, expr, value, exact = PROGRAMS[name]
    source = textwrap.dedent(source)
    want, _ = runtime_names(source, value)
    got = {n for n in offered(tmp_path, source, expr) if not n.startswith("_")}
    if exact != "only":
        assert want <= got, sorted(want - got)
    if exact:
        assert not got - want, sorted(got - want)
