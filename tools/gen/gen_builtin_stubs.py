"""Writes a .pyi stub for each compiled module of the running interpreter
(its built-in modules, `builtins` among them, and the extension modules of
its standard library), from what the imported module shows: its classes with
their bases and members, its functions with the signatures `inspect` reads,
and its other names with the type of their value. The inference engine reads
these where it finds a compiled module; they are names and shapes only.

    gen_builtin_stubs.py OUTDIR

It also writes the small stub of the classes named-tuple calls make
(_typingclasses.pyi), and one of the classes of modules and functions that
the types module names as the types of objects (_typesclasses.pyi: it
defines them as `type(sys)` and `type(_f)`, which the engine does not
run), with the attributes an instance shows. The build runs it into the installation image
(image/stubs/). A file is rewritten only when its text changed.
"""

import ast
import importlib
import inspect
import keyword
import os
import sys
import sysconfig

from genfiles import write_if_changed

# Extension modules not imported for their names: they start threads or
# terminals, need a display, or exist for the interpreter's own tests.
SKIP_PREFIXES = ("_test", "xx", "_xx", "_ctypes_test", "_tkinter", "readline", "_curses", "_dbm", "_gdbm",
                 "_multiprocessing", "_posixsubprocess", "_lsprof", "_crypt", "nis", "ossaudiodev", "spwd")


def compiled_module_names():
    names = set(sys.builtin_module_names)
    dynload = os.path.join(sysconfig.get_path("platstdlib"), "lib-dynload")
    for entry in sorted(os.listdir(dynload)) if os.path.isdir(dynload) else ():
        name = entry.split(".", 1)[0]
        if entry.endswith(".so") and name.isidentifier():
            names.add(name)
    return sorted(n for n in names if not n.startswith(SKIP_PREFIXES) and n != "__main__")


def literal_text(value):
    """The repr of a default when it reads back as a literal, else '...'."""
    try:
        text = repr(value)
        ast.literal_eval(text)
        return text if len(text) < 200 else "..."
    except Exception:
        return "..."


def params_text(obj, method):
    try:
        sig = inspect.signature(obj)
    except Exception:  # no signature it can read (each version fails its own way)
        return "(self, *args, **kwargs)" if method else "(*args, **kwargs)"
    out, slash, star = [], False, False
    params = list(sig.parameters.values())
    if method and (not params or params[0].kind not in (params[0].POSITIONAL_ONLY, params[0].POSITIONAL_OR_KEYWORD)):
        out.append("self")
    for p in params:
        if p.kind == p.POSITIONAL_ONLY:
            slash = True
        elif slash:
            out.append("/")
            slash = False
        if p.kind == p.KEYWORD_ONLY and not star:
            out.append("*")
            star = True
        name = p.name if p.name.isidentifier() and not keyword.iskeyword(p.name) else "_" + str(len(out))
        if p.kind == p.VAR_POSITIONAL:
            out.append("*" + name)
            star = True
        elif p.kind == p.VAR_KEYWORD:
            out.append("**" + name)
        else:
            out.append(name if p.default is p.empty else "%s=%s" % (name, literal_text(p.default)))
    if slash:
        out.append("/")
    return "(%s)" % ", ".join(out)


def type_text(value, module_name):
    cls = type(value)
    if getattr(__import__("builtins"), cls.__name__, None) is cls:
        return cls.__name__ if module_name != "builtins" or cls.__name__ != "NoneType" else "None"
    return "object"


class Writer:
    def __init__(self, module):
        self.module = module
        self.name = module.__name__
        self.imports = set()
        self.lines = []

    def base_text(self, base):
        if base.__module__ == self.name or getattr(self.module, base.__name__, None) is base:
            return base.__name__
        if base.__module__ == "builtins":
            return base.__name__
        if not all(p.isidentifier() for p in base.__module__.split(".")):
            return None
        # under a name of its own, so that the import shadows none of the module's names
        alias = "_stub_" + base.__module__.replace(".", "_")
        self.imports.add((base.__module__, alias))
        return "%s.%s" % (alias, base.__name__)

    def write_class(self, name, cls, indent=""):
        bases = [b for b in (self.base_text(b) for b in cls.__bases__ if b is not object) if b]
        self.lines.append("%sclass %s%s:" % (indent, name, "(%s)" % ", ".join(bases) if bases else ""))
        body = indent + "    "
        count = 0
        for attr, value in sorted(vars(cls).items()):
            if not attr.isidentifier() or keyword.iskeyword(attr) or attr in ("__dict__", "__weakref__", "__doc__",
                                                                               "__module__", "__qualname__"):
                continue
            count += 1
            if isinstance(value, classmethod) or type(value).__name__ == "classmethod_descriptor":
                func = getattr(cls, attr, None)
                self.lines.append("%s@classmethod" % body)
                self.lines.append("%sdef %s%s: ..." % (body, attr, params_text(func, True)))
            elif isinstance(value, staticmethod):
                self.lines.append("%s@staticmethod" % body)
                self.lines.append("%sdef %s%s: ..." % (body, attr, params_text(value.__func__, False)))
            elif callable(value) and not isinstance(value, type):
                self.lines.append("%sdef %s%s: ..." % (body, attr, params_text(value, True)))
            elif type(value).__name__ in ("getset_descriptor", "member_descriptor", "property"):
                self.lines.append("%s@property" % body)
                self.lines.append("%sdef %s(self): ..." % (body, attr))
            elif isinstance(value, type):
                count -= 1
            else:
                self.lines.append("%s%s: %s" % (body, attr, type_text(value, self.name)))
        if not count:
            self.lines.append("%s..." % body)

    def write(self):
        for name, value in sorted(vars(self.module).items()):
            if not name.isidentifier() or keyword.iskeyword(name) or (name.startswith("__") and name.endswith("__")):
                continue
            if isinstance(value, type):
                home = sys.modules.get(getattr(value, "__module__", None) or "")
                if value.__name__ == name or value.__module__ == self.name or getattr(
                        home, value.__name__, None) is not value:
                    self.write_class(name, value)  # defined here, whatever module it names
                else:
                    text = self.base_text(value)
                    if text:
                        self.lines.append("%s = %s" % (name, text))
            elif inspect.isbuiltin(value) or inspect.isfunction(value):
                self.lines.append("def %s%s: ..." % (name, params_text(value, False)))
            elif inspect.ismodule(value):
                continue
            else:
                self.lines.append("%s: %s" % (name, type_text(value, self.name)))
        head = ["# A stub of the compiled module %s of Python %s, written by tools/gen/gen_builtin_stubs.py:"
                % (self.name, ".".join(map(str, sys.version_info[:3]))),
                "# its names and shapes, as the imported module shows them."]
        head += ["import %s as %s" % m for m in sorted(self.imports)]
        return "\n".join(head + [""] + self.lines) + "\n"


# The location cache's typing-class location (GetTypingClassLoc): where the
# classes that typing.NamedTuple and collections.namedtuple calls make are
# placed, their common base NamedTuple among them (typing itself defines a
# function of that name).
TYPING_CLASS_STUB_NAME = "_typingclasses"
TYPING_CLASS_STUB = """\
# The classes that named-tuple calls make, placed here by the analysis.
from typing import Any, Dict, Iterable, Tuple, TypeVar

_T = TypeVar("_T")


class NamedTuple(tuple):
    _field_defaults: Dict[str, Any]
    _fields: Tuple[str, ...]
    __orig_bases__: Tuple[Any, ...]
    @classmethod
    def _make(cls: type[_T], iterable: Iterable[Any]) -> _T: ...
    def _asdict(self) -> Dict[str, Any]: ...
    def _replace(self: _T, **kwargs: Any) -> _T: ...
"""


# The types module's classes of modules and functions, as the running
# interpreter's instances show them: the class's members, then what an
# instance holds besides (a module's __name__, __file__ and the like).
TYPES_CLASS_STUB_NAME = "_typesclasses"


def types_class_stub():
    import types

    def function():
        pass

    module = types.ModuleType("module")
    module.__file__ = ""
    writer = Writer(types)
    for name, instance in (("ModuleType", module), ("FunctionType", function)):
        writer.write_class(name, type(instance))
        own = vars(type(instance))
        for attr in sorted(set(dir(instance)) | {"__dict__"}):
            if attr.isidentifier() and (attr not in own or attr in ("__dict__", "__doc__", "__module__",
                                                                   "__qualname__")) and attr not in vars(object):
                writer.lines.append("    %s: %s" % (attr, type_text(getattr(instance, attr), "types")))
    head = ["# The classes of modules and functions that the types module names, written by",
            "# tools/gen_builtin_stubs.py from Python %s: their members and an instance's attributes."
            % ".".join(map(str, sys.version_info[:3]))]
    return "\n".join(head + [""] + writer.lines) + "\n"


def main(argv=None):
    args = argv if argv is not None else sys.argv[1:]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    out = args[0]
    os.makedirs(out, exist_ok=True)
    for name in compiled_module_names():
        try:
            module = importlib.import_module(name)
        except Exception:  # not importable here: no stub
            continue
        text = Writer(module).write()
        compile(text, name + ".pyi", "exec", dont_inherit=True)  # every stub is valid syntax
        write_if_changed(os.path.join(out, name + ".pyi"), text)
    write_if_changed(os.path.join(out, TYPING_CLASS_STUB_NAME + ".pyi"), TYPING_CLASS_STUB)
    types_stub = types_class_stub()
    compile(types_stub, TYPES_CLASS_STUB_NAME + ".pyi", "exec", dont_inherit=True)
    write_if_changed(os.path.join(out, TYPES_CLASS_STUB_NAME + ".pyi"), types_stub)
    return 0


if __name__ == "__main__":
    sys.exit(main())
