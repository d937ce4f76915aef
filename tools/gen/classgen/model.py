"""The model of a declaration: a module, its classes, operations, fields,
functions, published entries and binds(...) lines, as the reader makes them
(checked and resolved) and the emitters read them."""

BUILTIN_EXACT = {  # declared name: (type object, message name)
    "str": ("PyUnicode_Type", "str"),
    "bytes": ("PyBytes_Type", "bytes"),
    "list": ("PyList_Type", "list"),
    "tuple": ("PyTuple_Type", "tuple"),
    "dict": ("PyDict_Type", "dict"),
    "set": ("PySet_Type", "set"),
    "frozenset": ("PyFrozenSet_Type", "frozenset"),
}
# The builtin types every generated unit names (kBuiltin_<name>); another is
# named only by the units whose fields use it.
ALWAYS_NAMED = ("str", "bytes", "list", "tuple", "dict", "set")


SCALARS = {  # declared name: C type
    "flag": "int",
    "int": "int",
    "size": "Py_ssize_t",
    "double": "double",
    "char": "char",
    "ucs4": "Py_UCS4",
    "int64": "int64_t",
}


FIELD_KINDS = {"object": "kObject", "text": "kText", "flag": "kFlag", "int": "kInt", "size": "kSize",
               "double": "kDouble", "char": "kChar", "int64": "kInt64"}


FIELD_CTYPES = {"object": "PyObject*", "text": "PyObject*", "flag": "int", "int": "int32_t",
                "size": "Py_ssize_t", "double": "double", "char": "char", "int64": "int64_t"}


SLOTS = {  # declaration name: (slot id, prototype with {} for the name)
    "call": ("Py_tp_call", "PyObject* {}(PyObject* self, PyObject* args, PyObject* kwds)"),
    "repr": ("Py_tp_repr", "PyObject* {}(PyObject* self)"),
    "str": ("Py_tp_str", "PyObject* {}(PyObject* self)"),
    "hash": ("Py_tp_hash", "Py_hash_t {}(PyObject* self)"),
    "iter": ("Py_tp_iter", "PyObject* {}(PyObject* self)"),
    "iternext": ("Py_tp_iternext", "PyObject* {}(PyObject* self)"),
    "richcompare": ("Py_tp_richcompare", "PyObject* {}(PyObject* self, PyObject* other, int op)"),
    "len": ("Py_mp_length", "Py_ssize_t {}(PyObject* self)"),
    "getitem": ("Py_mp_subscript", "PyObject* {}(PyObject* self, PyObject* key)"),
    # d[key] = value, and del d[key] with value null; 0, or -1 with an exception set
    "setitem": ("Py_mp_ass_subscript", "int {}(PyObject* self, PyObject* key, PyObject* value)"),
    "contains": ("Py_sq_contains", "int {}(PyObject* self, PyObject* value)"),
    "bool": ("Py_nb_bool", "int {}(PyObject* self)"),
    "finalize": ("Py_tp_finalize", "void {}(PyObject* self)"),
    # an initializer that takes any arguments (in place of init=); 0, or -1 with an exception set
    "init": ("Py_tp_init", "int {}(PyObject* self, PyObject* args, PyObject* kwds)"),
}


class DeclError(Exception):
    pass


class Module:
    def __init__(self, name, namespace, api, includes=(), impl_include=None, traceback_prefix=None,
                 primitive_forms=False, entry=False, doc=None, state=(), imports=(),
                 publish_step=False, create_step=False, body_step=True, python_body=None, after_python_step=False,
                 binds_own_classes=False):
        self.name = name                  # "pysource._quickbits"
        self.namespace = namespace        # "pysource::quickbits"
        self.api = api                    # "Quickbits": QuickbitsClasses, gQuickbitsClasses
        self.includes = list(includes)    # headers the structs need
        self.impl_include = impl_include  # header the generated unit includes first
        self.classes = []
        self.functions = []               # module functions (Python forms)
        self.body_calls = []              # native functions that only call the Python body (no form, unpublished)
        self.used = []                    # other modules' declarations
        self.base = None
        self.published = []               # Published entries, in publication order
        self.binds = []                   # Binding lines, in set-up order
        self.bound = []                   # modules bound and not used otherwise
        # its forms header has Install<Api>PrimitiveForms: the forms of every
        # inline primitive the module compiles in, for its body to install
        self.primitive_forms = primitive_forms
        # The module's set-up and entry point (module.h), generated when
        # `entry`: its docstring; the native objects it keeps (None from the
        # start of the set-up until the body sets them); the modules its body
        # imports (Import<Api>Modules); the module's own steps it calls:
        # <Api>PublishStep before publishing, <Api>CreateStep after its classes
        # are made, <Api>Body; a body written in Python (`python_body`, the
        # file compiled in as <short>_body.inc) run after <Api>Body and before
        # <Api>AfterPythonBody.
        self.entry, self.doc = entry, doc
        self.state, self.imports = list(state), list(imports)
        self.publish_step, self.create_step, self.body_step = publish_step, create_step, body_step
        self.python_body, self.after_python_step = python_body, after_python_step
        # Its bind phase also binds its own classes through the binding path, as
        # an importer does, and fails unless it finds the classes it made.
        self.binds_own_classes = binds_own_classes

    @property
    def short_name(self):
        return self.name.rsplit(".", 1)[-1]

    @property
    def record(self):
        return "g%sClasses" % self.api


# Names a parameter can have in Python that C++ reserves: the generated C++
# calls such a parameter <name>_ (its Python name stays as declared).
CPP_RESERVED = set("""
    alignas alignof and and_eq asm auto bitand bitor bool break case catch char char8_t char16_t char32_t class
    compl concept const consteval constexpr constinit const_cast continue co_await co_return co_yield decltype
    default delete do double dynamic_cast else enum explicit export extern false float for friend goto if inline
    int long mutable namespace new noexcept not not_eq nullptr operator or or_eq private protected public
    register reinterpret_cast requires return short signed sizeof static static_assert static_cast struct switch
    template this thread_local throw true try typedef typeid typename union unsigned using virtual void volatile
    wchar_t while xor xor_eq""".split())


class Param:
    def __init__(self, kind, name, default, raw):
        self.kind, self.name, self.default, self.raw = kind, name, default, raw
        self.cname = name + "_" if name in CPP_RESERVED else name  # its name in the generated C++


class Op:
    def __init__(self, cls, sig, override=False, py=True, error=None, doc=None, impl=None, form=False, forwards=False,
                 traceback_file=None, annotations=None, python=None, native_step=False, python_self=True,
                 reads=None):
        self.cls = cls
        # Its body is the function `python` of the module's Python body (True:
        # the operation's name with one leading "_"), called with the object
        # (unless python_self=False) and the arguments; the generated unit writes the operation. With
        # native_step the module writes it and calls <impl>_Python for the body.
        self.python, self.native_step = python, native_step
        self.python_self = python_self  # False: the function is not given the object (an operation object's)
        # parameter (a declared class): the attribute the body reads of it
        # first, so that None there fails as that read does, before the body runs
        self.reads = dict(reads or {})
        # A new operation named like a slot of a base: the base's slot forwards
        # to it (its own slot, after the base's, has a member name of its own).
        self.forwards = forwards
        self.traceback_file = traceback_file  # the file name its traceback entries show (else the module's)
        self.annotations = dict(annotations or {})  # parameter (or "return"): annotation text
        self.form = form  # a method: importers also set its Python form onto the class
        self.inherits = "(" not in sig
        self.name = sig.strip() if self.inherits else sig[:sig.index("(")].strip()
        self.sig = sig
        self.override = override
        self.py = py
        self.error_decl = error
        self.doc = doc
        self.impl = impl or "%s_%s" % (cls.name, self.name)
        self.params, self.result = [], None  # the reader reads them from sig (none when it inherits)

    @property
    def member(self):
        """Its member in the table struct (and the name of its slot entry)."""
        return "%s_%s" % (self.name, self.cls.name.lstrip("_")) if self.forwards else self.name

    def entry_file(self):
        return self.traceback_file or getattr(self.cls, "traceback_file", None)

    @property
    def python_name(self):
        """The name of its function in the module's Python body (None when its body is native)."""
        if self.python is True:  # (a function of the body's own, not given the object: its own name)
            return self.name if self.name.startswith("_") or not self.python_self else "_" + self.name
        return self.python or None

    @property
    def python_impl(self):
        """The generated function that calls its Python body."""
        return self.impl + "_Python" if self.native_step else self.impl


class Forwarder:
    """The entry of a base's slot in a class whose new operation of that name
    takes it over: it passes the arguments on to `target`, through the table."""

    forwards, inherits, py, override = False, False, False, False

    def __init__(self, target):
        self.target = target
        self.cls = target.cls
        self.name = target.name
        self.impl = None


class Method(Op):
    pass


class Func(Op):
    """A module function's Python form: parses, converts, calls `impl` (a
    native function of the declared C types), checks and converts the result.
    inline: an inline primitive of the interface header, whose form every
    including module compiles (<base>_forms.h) under the declaring module's
    name; dispatch: the native function takes the trailing flag (passed 1);
    optional: the native function takes its optional arguments in a record of
    that type ({count given, values...}); own_traceback: the native function
    adds its own traceback entry when it fails; annotations: as an operation's,
    which make its form an annotated function (methods.h); python: its native
    function calls that function of the module's Python body (True: the
    function of its own name), native_step as an operation's."""

    def __init__(self, module, sig, impl=None, error=None, doc=None, inline=False, dispatch=False, optional=None,
                 own_traceback=False, form=True, traceback_file=None, annotations=None, python=None,
                 native_step=False):
        class _Owner:
            name = ""
        owner = _Owner()
        owner.module = module
        Op.__init__(self, owner, sig, error=error, doc=doc, impl=impl, traceback_file=traceback_file,
                    annotations=annotations, python=python, native_step=native_step)
        self.impl = impl or self.name
        self.module = module
        self.inline = inline
        self.dispatch = dispatch
        self.optional = optional
        self.own_traceback = own_traceback
        self.form = form          # False: published only, no Python form

    @property
    def python_name(self):
        """The function of the module's Python body it calls (True: its own name), or None."""
        return self.name if self.python is True else self.python or None


class Class:
    def __init__(self, module, name, base=None, doc=None, final=False, gc=None, pool=0, fields=(), ops=(),
                 methods=(), props=(), new=None, init=None, init_doc=None, slots=None, release=None, publish=True,
                 py_order=None, forms=(), next_doc=None, traceback_file=None, traverse=None, clear=None,
                 pickle=False, constants=None, base_init=False, stores=None):
        self.module = module
        # The fields new='s parameters are stored in, one per parameter in
        # order: the generated unit writes <Class>_New.
        self.stores = list(stores) if stores is not None else None
        # The initializer first runs the __init__ of the base of another module
        # above the class's chain, with the object alone.
        self.base_init = base_init
        # Class-level constants, in declaration order: {name: value} of plain
        # Python values (None, bool, int, float, str, bytes, tuples of them),
        # set in the class's dictionary when it is created.
        self.constants = constants if constants is not None else {}
        # Pickled from its fields: __reduce__, __setstate__ and an unpickling
        # function of the module (True: "_unpickle_<name>"; or its name).
        self.pickle = pickle
        self.name = name
        self.base_name = base
        self.doc = doc
        self.final = final
        self.gc = gc
        self.pool = pool
        self.fields = list(fields)  # Field, as the reader read them
        self.op_specs = list(ops)
        self.method_specs = list(methods)
        self.props = list(props)
        self.new = new    # [Param] or None, as the reader read them
        self.init = init
        self.init_doc = init_doc  # __init__'s own docstring (it becomes a method of the class)
        self.slots = dict(slots or {})
        self.release = release  # frees what native fields own, before the object fields go
        self.publish = publish  # False: readied but not a module attribute (an internal class)
        # The Python-visible methods in the order of the class's dictionary, when
        # it is not table order: every own Python operation and method, and the
        # base operations this class implements that get a method of its own.
        self.py_order = list(py_order) if py_order is not None else None
        self.form_specs = list(forms)  # method forms only (no method of the class itself)
        self.next_doc = next_doc  # __next__'s own docstring (with the iternext slot)
        self.traceback_file = traceback_file  # the file name its entries' traceback entries show
        # What the native fields hold that the collector must see: visits them
        # (int (CName*, visitproc, void*)) and drops them (void (CName*)).
        self.traverse, self.clear = traverse, clear
        self.base = None
        self.ops = []
        self.methods = []
        self.forms = []                 # the Python forms importers set onto this class

    @property
    def qualname(self):
        return "%s.%s" % (self.module.name, self.name)

    def chain(self):  # root first
        c, out = self, []
        while c:
            out.append(c)
            c = c.base
        return out[::-1]

    def all_fields(self):
        return [f for c in self.chain() for f in c.fields]

    def slots_list(self):
        """(op declaring the slot, op implementing it here) in table order."""
        table = []
        for c in self.chain():
            for op in c.ops:
                for i in reversed(range(len(table))):  # the latest slot of that name
                    decl = table[i][0]
                    if decl.name == op.name:
                        if op.forwards:
                            table[i] = (decl, Forwarder(op))
                            table.append((op, op))
                        else:
                            table[i] = (decl, op)
                        break
                else:
                    table.append((op, op))
        return table

    def has_table(self):
        return any(c.ops for c in self.chain())

    @property
    def unpickler(self):
        """The name of the class's unpickling function, or None when it is not
        pickled (every class derived from a pickled class is pickled too)."""
        if isinstance(self.pickle, str):
            return self.pickle
        if any(c.pickle for c in self.chain()):
            return "_unpickle_" + self.name
        return None

    def python_methods(self):
        """The methods of the class's own method table, in table order: its
        own Python operations (and the base operations it implements), then
        its Python-only methods."""
        return [impl for _, impl in self.slots_list() if impl.cls is self and impl.py] + list(self.methods)

    def local(self):
        return self.module is CURRENT[0]


class Field:
    def __init__(self, kind, name, access, raw, box_of=None):
        self.kind, self.name, self.access, self.raw = kind, name, access, raw
        self.box_of = box_of  # a box: the object Python reads for that native field


VAR_TYPES = {"object": "PyObject*", "char": "char", "int": "int", "size": "Py_ssize_t", "double": "double"}


class Published:
    """One entry of a module's table of published native functions and
    variables. kind "func": `func` is its Func (the native function's declared
    parameters); kind "var": `vtype` is its declared type and `impl` the C++
    variable that holds it. shared: read by the inline primitives of the
    interface header, so every importer binds it."""

    def __init__(self, module, kind, name, func=None, vtype=None, impl=None, shared=False):
        self.module, self.kind, self.name = module, kind, name
        self.func, self.vtype, self.shared = func, vtype, shared
        self.impl = impl or (func.impl if func else name)
        self.member = name.lstrip("_")  # its pointer in the record

    @property
    def fn_type(self):
        return "%sFn" % self.member


class Binding:
    """One binds(...) line: what this module takes from `name`."""

    def __init__(self, name, decl, classes, variables, functions, shared, first_call=False, bases_bound=False):
        self.name, self.decl = name, decl  # decl: the Module, or None for builtins and the like
        self.classes, self.vars, self.funcs = classes, variables, functions
        self.shared = shared  # False: the module does not compile the exporter's primitives in
        # True: bound at the module's first call of Bind<Api><Exporter>OnFirstCall(),
        # not in its bind phase (an exporter that imports this module itself).
        self.first_call = first_call
        # True: a class of the line that is a base of the module's own classes
        # is left out (it is bound while those classes are made).
        self.bases_bound = bases_bound
        # What the line names, resolved by the reader: [(name, struct, Class or
        # None)] in its order, and the exporter's Published entries.
        self.class_list, self.var_entries, self.func_entries = [], [], []


# Modules bound by type only, whose classes' layouts the interpreter gives.
FOREIGN_MODULES = {"builtins": {"type": "PyHeapTypeObject", "bool": "PyLongObject", "complex": "PyComplexObject"},
                   "array": {"array": "zelvo::tArrayObject"}}  # (helpers.h)


CURRENT = [None]  # the module being generated


def find_class(m, name):
    for c in m.classes:
        if c.name == name:
            return c
    for u in m.used:
        for c in u.classes:
            if c.name == name or c.qualname == name:
                return c
    return None


def argspec(func, params):
    required = 0
    for p in params:
        if p.default is None:
            required += 1
        else:
            break
    names = ", ".join('"%s"' % p.name for p in params)
    return required, names


def binding_counts(m):
    """How many classes, variables and functions the module's binds(...) lines name."""
    return (sum(len(b.class_list) for b in m.binds), sum(len(b.var_entries) for b in m.binds),
            sum(len(b.func_entries) for b in m.binds))
