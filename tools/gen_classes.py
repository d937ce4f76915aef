#!/usr/bin/env python3
"""Generates the code of an analysis module's classes from its declaration.

    gen_classes.py SOURCE_ROOT DECL OUT_DIR [DEPFILE]

DECL is the module's one declaration (Python syntax; pysource/common/README.md
describes it). Writes into OUT_DIR:

  <base>_classes.h     the contract, for the module and every importer:
                       instance and operation-table structs (base slots
                       first), the record of bound classes and its binders
  <base>_classes_impl.h  the module's own: prototypes of the functions the
                       declaration names (the module defines them)
  <base>_classes.cpp   the rest: table instances, slot entry points (error
                       checks, traceback entries, Python-override dispatch),
                       Python wrappers, properties, construction, release and
                       collector hooks, and Create<Api>Classes()

Files are rewritten only when their text changes.
"""

import os
import re
import sys

BUILTIN_EXACT = {  # declared name: (type object, message name)
    "str": ("PyUnicode_Type", "str"),
    "bytes": ("PyBytes_Type", "bytes"),
    "list": ("PyList_Type", "list"),
    "tuple": ("PyTuple_Type", "tuple"),
    "dict": ("PyDict_Type", "dict"),
    "set": ("PySet_Type", "set"),
}
SCALARS = {  # declared name: C type
    "flag": "int",
    "int": "int",
    "size": "Py_ssize_t",
    "double": "double",
    "char": "char",
    "ucs4": "Py_UCS4",
}
FIELD_KINDS = {"object": "kObject", "text": "kText", "flag": "kFlag", "int": "kInt", "size": "kSize",
               "double": "kDouble"}
FIELD_CTYPES = {"object": "PyObject*", "text": "PyObject*", "flag": "int", "int": "int32_t",
                "size": "Py_ssize_t", "double": "double"}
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
    "contains": ("Py_sq_contains", "int {}(PyObject* self, PyObject* value)"),
    "bool": ("Py_nb_bool", "int {}(PyObject* self)"),
}


class DeclError(Exception):
    pass


# --- the declaration ------------------------------------------------------------------------


class Module:
    def __init__(self, name, namespace, api, includes=(), impl_include=None, traceback_prefix=None,
                 signatures=False):
        self.name = name                  # "pysource._quickbits"
        self.namespace = namespace        # "pysource::quickbits"
        self.api = api                    # "Quickbits": QuickbitsClasses, gQuickbitsClasses
        self.includes = list(includes)    # headers the structs need
        self.impl_include = impl_include  # header the generated unit includes first
        self.classes = []
        self.functions = []               # module functions (Python forms)
        self.used = []                    # other modules' declarations
        self.base = None
        self.published = []               # Published entries, in publication order
        self.binds = []                   # Binding lines, in set-up order
        self.bound = []                   # modules bound and not used otherwise
        self.signatures = signatures      # the Python forms carry __text_signature__

    @property
    def record(self):
        return "g%sClasses" % self.api


class Param:
    def __init__(self, kind, name, default, raw):
        self.kind, self.name, self.default, self.raw = kind, name, default, raw


class Op:
    def __init__(self, cls, sig, override=False, py=True, error=None, doc=None, impl=None, form=False):
        self.cls = cls
        self.form = form  # a method: importers also set its Python form onto the class
        self.inherits = "(" not in sig
        self.name = sig.strip() if self.inherits else sig[:sig.index("(")].strip()
        self.sig = sig
        self.override = override
        self.py = py
        self.error_decl = error
        self.doc = doc
        self.impl = impl or "%s_%s" % (cls.name, self.name)
        self.params, self.result = ([], None) if self.inherits else parse_sig(sig)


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
    adds its own traceback entry when it fails."""

    def __init__(self, module, sig, impl=None, error=None, doc=None, inline=False, dispatch=False, optional=None,
                 own_traceback=False, publish=False, shared=False, form=True):
        class _Owner:
            name = ""
        owner = _Owner()
        owner.module = module
        Op.__init__(self, owner, sig, error=error, doc=doc, impl=impl)
        self.impl = impl or self.name
        self.module = module
        self.inline = inline
        self.dispatch = dispatch
        self.optional = optional
        self.own_traceback = own_traceback
        self.form = form          # False: published only, no Python form
        if shared and not publish:
            raise DeclError("%s: only a published function can be shared" % self.name)
        if publish:
            module.published.append(Published(module, "func", self.name, func=self, shared=shared))


class Class:
    def __init__(self, module, name, base=None, doc=None, final=False, gc=False, pool=0, fields="", ops=(),
                 methods=(), props=(), new=None, init=None, init_doc=None, slots=None, release=None, publish=True,
                 py_order=None, forms=()):
        self.module = module
        self.name = name
        self.base_name = base
        self.doc = doc
        self.final = final
        self.gc = gc
        self.pool = pool
        self.fields = parse_fields(fields)
        self.op_specs = list(ops)
        self.method_specs = list(methods)
        self.props = list(props)
        self.new = parse_params(new) if new else None
        self.init = parse_params(init) if init else None
        self.init_doc = init_doc  # __init__'s own docstring (it becomes a method of the class)
        self.slots = dict(slots or {})
        self.release = release  # frees what native fields own, before the object fields go
        self.publish = publish  # False: readied but not a module attribute (an internal class)
        # The Python-visible methods in the order of the class's dictionary, when
        # it is not table order: every own Python operation and method, and the
        # base operations this class implements that get a method of its own.
        self.py_order = list(py_order) if py_order is not None else None
        self.form_specs = list(forms)  # method forms only (no method of the class itself)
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
                for i, (decl, _) in enumerate(table):
                    if decl.name == op.name:
                        if not op.inherits:
                            raise DeclError("%s.%s: an override names the base's operation without a signature"
                                            % (c.name, op.name))
                        table[i] = (decl, op)
                        break
                else:
                    if op.inherits:
                        raise DeclError("%s.%s overrides no operation of its bases" % (c.name, op.name))
                    table.append((op, op))
        return table

    def has_table(self):
        return any(c.ops for c in self.chain())

    def local(self):
        return self.module is CURRENT[0]


class Field:
    def __init__(self, kind, name, access, raw, box_of=None):
        self.kind, self.name, self.access, self.raw = kind, name, access, raw
        self.box_of = box_of  # a box: the object Python reads for that native field


VAR_TYPES = {"object": "PyObject*", "char": "char", "int": "int", "size": "Py_ssize_t"}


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
        if not re.match(r"^[A-Za-z]\w*$", self.member):
            raise DeclError("cannot publish %r" % name)

    @property
    def fn_type(self):
        return "%sFn" % self.member


class Binding:
    """One binds(...) line: what this module takes from `name`."""

    def __init__(self, name, decl, classes, variables, functions, shared):
        self.name, self.decl = name, decl  # decl: the Module, or None for builtins and the like
        self.classes, self.vars, self.funcs = classes, variables, functions
        self.shared = shared  # False: the module does not compile the exporter's primitives in


def op(sig, **kw):
    return ("op", sig, kw)


def method(sig, **kw):
    return ("method", sig, kw)


def prop(name, get, set=None, doc=None):
    return {"name": name, "get": get, "set": set, "doc": doc}


def parse_type(text):
    text = text.strip()
    if text.startswith("["):
        return None, text[1:-1].strip()
    return text, None


def parse_params(text):
    text = text.strip()
    if not (text.startswith("(") and text.endswith(")")):
        raise DeclError("parameter list %r is not in parentheses" % text)
    body = text[1:-1].strip()
    params = []
    if not body:
        return params
    for part in split_top(body):
        default = None
        if "=" in part:
            part, default = part.split("=", 1)
            default = default.strip()
        part = part.strip()
        m = re.match(r"^(\[[^\]]+\]|\w+(?:\(\w+\))?)\s+(\w+)$", part)
        if not m:
            raise DeclError("cannot read parameter %r" % part)
        kind, raw = parse_type(m.group(1))
        params.append(Param(kind, m.group(2), default, raw))
    return params


def split_top(text):
    parts, depth, cur = [], 0, ""
    for ch in text:
        if ch == "[":
            depth += 1
        elif ch == "]":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    parts.append(cur)
    return parts


def parse_sig(sig):
    m = re.match(r"^\s*\w+\s*(\(.*\))\s*->\s*(.+?)\s*$", sig, re.S)
    if not m:
        raise DeclError("cannot read signature %r (want 'Name(type name, ...) -> result')" % sig)
    kind, raw = parse_type(m.group(2))
    return parse_params(m.group(1)), Param(kind, "result", None, raw)


def parse_fields(text):
    fields = []
    for line in text.strip().splitlines():
        line = line.split("#", 1)[0].strip()
        if not line:
            continue
        m = re.match(r"^(\[[^\]]+\]|\w+)\s+(\w+)(?:\s+(ro|rw|hidden))?(?:\s+(boxed))?$", line)
        if not m:
            raise DeclError("cannot read field %r (want 'kind name [ro|rw|hidden] [boxed]')" % line)
        kind, raw = parse_type(m.group(1))
        access = m.group(3) or "hidden"
        if raw and access != "hidden":
            raise DeclError("native field %s cannot be seen from Python" % m.group(2))
        if m.group(4):
            # "ro boxed": the native field, and beside it an object field
            # <name>Obj that the module keeps equal to it; Python reads the
            # object through a plain member, which the interpreter can
            # specialise (it does not specialise computed reads).
            if access != "ro" or kind not in ("flag", "int", "size"):
                raise DeclError("only a read-only flag, int or size field can be boxed (%s)" % m.group(2))
            fields.append(Field(kind, m.group(2), "hidden", raw))
            fields.append(Field("object", m.group(2) + "Obj", "hidden", False, box_of=m.group(2)))
            continue
        fields.append(Field(kind, m.group(2), access, raw))
    return fields


CURRENT = [None]
PARAMS_IN_SCOPE = [[]]  # the parameters of the wrapper being written (for end(buffer))
LOADED = {}


def load(root, path):
    path = os.path.normpath(os.path.join(root, path))
    if path in LOADED:
        return LOADED[path]
    state = {"module": None}

    def module_(*a, **kw):
        state["module"] = Module(*a, **kw)
        return state["module"]

    def uses(other):
        state["module"].used.append(load(root, other))

    def cls(name, **kw):
        m = state["module"]
        c = Class(m, name, **kw)
        m.classes.append(c)
        return c

    def func(sig, **kw):
        m = state["module"]
        f = Func(m, sig, **kw)
        if f.form:
            m.functions.append(f)
        return f

    def publish_func(sig, **kw):
        return func(sig, publish=True, form=False, **kw)

    def publish_var(name, vtype, impl=None, shared=False):
        m = state["module"]
        m.published.append(Published(m, "var", name, vtype=vtype, impl=impl, shared=shared))

    def publish(*names, shared=False):
        # Entries whose Python forms are declared elsewhere in this file, published here.
        m = state["module"]
        for n in names:
            m.published.append(Published(m, "ref", n, shared=shared))

    def binds(name, classes=(), funcs=(), vars=(), shared=True):
        m = state["module"]
        decl = None
        if name not in FOREIGN_MODULES:
            decl = load(root, declaration_of(root, name))
            if decl not in m.used and decl not in m.bound:
                m.bound.append(decl)
        m.binds.append(Binding(name, decl, classes if isinstance(classes, str) else list(classes), vars, funcs,
                               shared))

    def rows(file, *macros):
        # The rows of a table of macro calls (a .def file beside this one): (macro, [args]).
        p = os.path.join(os.path.dirname(path), file)
        READ.add(p)
        out = []
        with open(p) as f:
            for line in f:
                mm = re.match(r"^(%s)\((.*)\)\s*$" % "|".join(macros), line.strip())
                if mm:
                    out.append((mm.group(1), [a.strip() for a in split_args(mm.group(2))]))
        return out

    namespace = {"module": module_, "uses": uses, "cls": cls, "op": op, "method": method, "prop": prop, "func": func,
                 "publish_func": publish_func, "publish_var": publish_var, "publish": publish, "binds": binds,
                 "rows": rows}
    READ.add(path)
    with open(path) as f:
        code = compile(f.read(), path, "exec")
    exec(code, namespace)
    m = state["module"]
    if not m:
        raise DeclError("%s declares no module" % path)
    m.path = path
    m.base = os.path.splitext(os.path.basename(path))[0]
    resolve(m)
    resolve_published(m)
    LOADED[path] = m
    return m


READ = set()  # every file a declaration was read from (the depfile)


def split_args(text):
    parts, cur, quote = [], "", None
    for ch in text:
        if quote:
            cur += ch
            if ch == quote:
                quote = None
        elif ch in "'\"":
            quote = ch
            cur += ch
        elif ch == ",":
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    parts.append(cur)
    return parts


# Modules bound by type only, whose classes' layouts the interpreter gives.
FOREIGN_MODULES = {"builtins": {"type": "PyHeapTypeObject", "bool": "PyLongObject", "complex": "PyComplexObject"},
                   "array": {}}
DECL_DIRS = ("pysource", "platform", "tests/native")
DECLS = {}


def declaration_of(root, name):
    """The declaration file (root-relative) of module `name`."""
    if not DECLS:
        for d in DECL_DIRS:
            for dirpath, _, files in os.walk(os.path.join(root, d)):
                for fn in sorted(files):
                    if fn.endswith(".decl"):
                        p = os.path.join(dirpath, fn)
                        with open(p) as f:
                            mm = re.search(r"^module\(\s*\"([\w.]+)\"", f.read(), re.M)
                        if mm:
                            DECLS.setdefault(mm.group(1), os.path.relpath(p, root))
    if name not in DECLS:
        raise DeclError("binds %s: no declaration of that module (and it is not one of %s)"
                        % (name, ", ".join(sorted(FOREIGN_MODULES))))
    return DECLS[name]


def resolve_published(m):
    seen = set()
    for e in m.published:
        if e.kind == "ref":
            f = [x for x in m.functions if x.name == e.name and not x.inline]
            if not f:
                raise DeclError("publish(%r): no module function of that name is declared" % e.name)
            e.kind, e.func = "func", f[0]
            e.impl = f[0].impl
        if e.kind == "var":
            if e.vtype not in VAR_TYPES and not find_class(m, e.vtype):
                raise DeclError("published variable %s: unknown type %s (known: %s, or a declared class)"
                                % (e.name, e.vtype, ", ".join(sorted(VAR_TYPES))))
        if e.name in seen or e.member in [x.member for x in m.published if x is not e and x.name != e.name]:
            raise DeclError("%s is published twice (or under a name another entry shares)" % e.name)
        seen.add(e.name)
    for c in m.classes:
        c.forms = [make_op(c, sp) for sp in c.form_specs] + [o for o in c.methods if o.form]
        for o in c.forms:
            if o.inherits:
                raise DeclError("%s.%s: a method form needs a signature" % (c.name, o.name))


def find_class(m, name):
    for c in m.classes:
        if c.name == name:
            return c
    for u in m.used:
        for c in u.classes:
            if c.name == name or c.qualname == name:
                return c
    return None


def resolve(m):
    for c in m.classes:
        if c.base_name:
            c.base = find_class(m, c.base_name)
            if not c.base:
                raise DeclError("%s: base %s is not declared here nor in a used module" % (c.name, c.base_name))
            if c.base.final:
                raise DeclError("%s: base %s is final" % (c.name, c.base.name))
        c.ops = [make_op(c, s) for s in c.op_specs if s[0] == "op"]
        c.methods = [make_op(c, s) for s in c.method_specs]
        for s in c.op_specs:
            if s[0] != "op":
                raise DeclError("%s: ops= holds only op(...)" % c.name)
    for c in m.classes:
        if c.has_table() and not c.chain()[0].ops:
            raise DeclError("%s: the root of a class with operations must declare operations" % c.name)
        for slot_decl, impl in c.slots_list():
            if impl.inherits:
                impl.params, impl.result, impl.override = slot_decl.params, slot_decl.result, slot_decl.override
                # an override may keep its method off the class (py=False)
                impl.py, impl.error_decl = slot_decl.py and impl.py, slot_decl.error_decl
        for f in c.fields:
            if f.kind and f.kind not in FIELD_KINDS and f.kind not in BUILTIN_EXACT and not find_class(m, f.kind):
                raise DeclError("%s.%s: unknown field kind %s" % (c.name, f.name, f.kind))
        for name in c.slots:
            if name not in SLOTS:
                raise DeclError("%s: unknown slot %s (known: %s)" % (c.name, name, ", ".join(sorted(SLOTS))))


def make_op(c, spec):
    kind, sig, kw = spec
    o = (Method if kind == "method" else Op)(c, sig, **kw)
    if kind == "method" and o.inherits:
        raise DeclError("%s.%s: a method needs a signature" % (c.name, o.name))
    if not o.inherits:
        if o.py:
            for p in o.params:
                if p.raw:
                    raise DeclError("%s.%s: parameter %s of a native type needs py=False" % (c.name, o.name, p.name))
    return o


# --- types ------------------------------------------------------------------------------------


def ctype(p, m):
    if p.raw:
        return p.raw
    k = p.kind
    if k in ("object", "text") or k in BUILTIN_EXACT:
        return "PyObject*"
    if k in SCALARS:
        return SCALARS[k]
    if k == "void":
        return "void"
    if k == "buffer" or k == "cstr":
        return "const char*"
    if k in ("pos", "optsize") or k.startswith("end("):
        return "Py_ssize_t"
    if k == "uchar":
        return "unsigned char"
    if k == "uint64":
        return "uint64_t"
    c = find_class(m, k)
    if c:
        if p.name == "result":
            return "PyObject*"
        return qualified_struct(c, m) + "*"  # an instance or None, passed by pointer
    raise DeclError("unknown type %s" % k)


def qualified_struct(c, m):
    return c.name if c.module is m else "::%s::%s" % (c.module.namespace, c.name)


def type_ref(c, m):
    """An expression of type PyTypeObject* const* for class c."""
    rec = c.module.record if c.module is m else "::%s::%s" % (c.module.namespace, c.module.record)
    return "&%s.%sType" % (rec, c.name)


NON_OBJECT = {"void", "buffer", "cstr", "pos", "optsize", "uchar", "uint64"}


def is_object(p):
    return not p.raw and p.kind not in SCALARS and p.kind not in NON_OBJECT and not p.kind.startswith("end(")


def error_test(o, var):
    """(C condition that r is the error value, strict) or None."""
    r = o.result
    if r.kind == "void" and not r.raw:
        return None
    if o.error_decl == "none":
        return None
    if is_object(r) or r.kind == "cstr":
        return ("!%s" % var, True)
    err = o.error_decl
    if err is None:
        if r.raw:
            return None
        err = {"double": "-1.0?", "ucs4": "static_cast<Py_UCS4>(-1)?", "char": None,
               "uint64": "static_cast<uint64_t>(-1)?"}.get(r.kind, "-2")
        if err is None:
            return None
    err = str(err)
    ambiguous = err.endswith("?")
    err = err.rstrip("?")
    if ambiguous:
        return ("%s == (%s) && PyErr_Occurred()" % (var, err), False)
    return ("%s == (%s)" % (var, err), True)


def error_value(o):
    r = o.result
    if is_object(r):
        return "nullptr"
    err = o.error_decl
    if err is None:
        err = {"double": "-1.0", "ucs4": "static_cast<Py_UCS4>(-1)"}.get(r.kind, "-2")
    return str(err).rstrip("?")


def c_default(p, m):
    d = p.default
    if d is None:
        return None
    if d == "NULL":
        return "nullptr"
    if d == "None":
        return "Py_None" if is_object(p) and not find_class(m, p.kind) else "reinterpret_cast<%s>(Py_None)" % ctype(p, m)
    if d in ("True", "False"):
        return "1" if d == "True" else "0"
    return d


# --- emit -------------------------------------------------------------------------------------


def slot_type(decl, m, with_names=True):
    params = ["%s* self" % qualified_struct(decl.cls, m)]
    params += ["%s %s" % (ctype(p, m), p.name) for p in decl.params]
    if decl.override:
        params.append("int skip_dispatch")
    return ctype(decl.result, m), params


def emit_header(m, base):
    out = []
    w = out.append
    w("// Generated by tools/gen_classes.py from %s. Do not edit." % os.path.basename(m.path))
    w("// The classes of %s as every module sees them." % m.name)
    w("#pragma once")
    w("")
    w("#include <Python.h>")
    w("")
    w("#include <cstddef>")
    w("#include <cstdint>")
    w("")
    w('#include "capi.h"')
    w('#include "classes.h"')
    w('#include "signature.h"')
    for u in m.used:
        w('#include "%s_classes.h"' % u.base)
    for inc in m.includes:
        w('#include "%s"' % inc)
    w("")
    w("namespace %s {" % m.namespace)
    w("")
    w('inline constexpr const char k%sClassesModule[] = "%s";' % (m.api, m.name))
    w("")
    for c in m.classes:
        w("struct %s;" % c.name)
        if c.has_table():
            w("struct %sVTable;" % c.name)
    w("")
    w("}  // namespace %s" % m.namespace)
    w("")
    for c in m.classes:
        w("ZELVO_SIGNATURE_NAME(%s::%s)" % (m.namespace, c.name))
    w("")
    w("namespace %s {" % m.namespace)
    for c in m.classes:
        w("")
        if c.has_table():
            w("struct %sVTable {" % c.name)
            for decl, impl in c.slots_list():
                res, params = slot_type(decl, m)
                w("  %s (*%s)(%s);" % (res, decl.name, ", ".join(params)))
            w("};")
        w("struct %s {" % c.name)
        w("  PyObject_HEAD")
        if c.has_table():
            w("  %sVTable* vtab;" % c.name)
        for f in c.all_fields():
            t = f.raw if f.raw else FIELD_CTYPES.get(f.kind, "PyObject*")
            w("  %s %s;" % (t, f.name))
        w("};")
    w("")
    w("// The classes as bound (by an importer) or created (by %s itself)." % m.name)
    w("struct %sClasses {" % m.api)
    for c in m.classes:
        w("  PyTypeObject* %sType = nullptr;" % c.name)
        if c.has_table():
            w("  %sVTable* %sVtab = nullptr;" % (c.name, c.name))
    w("};")
    w("inline %sClasses %s;" % (m.api, m.record))
    w("")
    for c in m.classes:
        if not c.publish:
            continue
        vt = "&%s.%sVtab" % (m.record, c.name) if c.has_table() else "static_cast<void**>(nullptr)"
        w("inline int Bind%sClass() {" % c.name)
        w('  return zelvo::BindDeclaredClass(k%sClassesModule, "%s", sizeof(%s), &%s.%sType, %s);'
          % (m.api, c.name, c.name, m.record, c.name, vt))
        w("}")
    emit_published_contract(w, m)
    w("// Binds every class of %s, in declaration order." % m.name)
    w("inline int Bind%sClasses() {" % m.api)
    binders = ["Bind%sClass()" % c.name for c in m.classes if c.publish]
    w("  return " + (" < 0 || ".join(binders) + " < 0 ? -1 : 0;" if binders else "0;"))
    w("}")
    w("")
    w("}  // namespace %s" % m.namespace)
    return "\n".join(out) + "\n"


def native_ctype(p, m):
    """The C type of a published function's parameter or result (a declared
    class is its instance struct, passed by pointer, either way)."""
    c = None if p.raw else find_class(m, p.kind)
    if c:
        return qualified_struct(c, m) + "*"
    return ctype(p, m)


def native_params(f, m):
    """(result type, [(type, name)]) of a published function's native form:
    its required parameters (all of them without an optional record), then
    the dispatch flag, then the record."""
    required, _ = argspec(f.name, f.params)
    params = [(native_ctype(p, m), p.name) for p in (f.params[:required] if f.optional else f.params)]
    if f.dispatch:
        params.append(("int", "skip_dispatch"))
    if f.optional:
        params.append(("%s*" % f.optional, "opt"))
    return native_ctype(f.result, m), params


def entry_type(e, m):
    """The C++ type of what entry e's pointer points to (a function pointer
    type is the pointer itself)."""
    if e.kind == "func":
        return e.fn_type
    c = find_class(m, e.vtype)
    return qualified_struct(c, m) + "*" if c else VAR_TYPES[e.vtype]


def emit_published_contract(w, m):
    if not m.published:
        return
    w("// --- published functions and variables ------------------------------------------------------")
    w("")
    for e in m.published:
        if e.kind == "func":
            res, params = native_params(e.func, m)
            w("using %s = %s (*)(%s);" % (e.fn_type, res, ", ".join("%s %s" % p for p in params)))
    w("")
    w("// What %s publishes (a variable is its address): its own addresses in" % m.name)
    w("// the module itself, what was bound in an importer.")
    w("struct %sPublished {" % m.api)
    for e in m.published:
        t = entry_type(e, m)
        w("  %s %s = nullptr;" % (t if e.kind == "func" else t + "*", e.member))
    w("};")
    w("inline %sPublished g%s;" % (m.api, m.api))
    w("")
    w("// The entries in publication order.")
    w("inline const zelvo::EntryDesc k%sEntries[] = {" % m.api)
    for e in m.published:
        t = entry_type(e, m)
        kind = "kFunction" if e.kind == "func" else "kVariable"
        w('    {"%s", zelvo::EntryKind::%s, offsetof(%sPublished, %s), &zelvo::SignatureText<%s>},'
          % (e.name, kind, m.api, e.member, t))
    w("};")
    w("")
    w("// Binds the entries numbered `which` (indices into k%sEntries) into g%s." % (m.api, m.api))
    w("inline int Bind%sEntries(const unsigned short* which, int n) {" % m.api)
    w("  return zelvo::BindEntries(k%sClassesModule, k%sEntries, &g%s, which, n);" % (m.api, m.api, m.api))
    w("}")
    w("")


def entries_named(b, names, kind):
    """The exporter's entries of `kind` that a binds(...) line names, in its order."""
    what = "variable" if kind == "var" else "function"
    if b.decl is None:
        if names:
            raise DeclError("binds %s: a module without a declaration publishes no %s" % (b.name, what))
        return []
    mine = [e for e in b.decl.published if e.kind == kind]
    if names == "all":
        return mine
    if isinstance(names, str):
        raise DeclError("binds %s: %ss= is a list of names (or \"all\")" % (b.name, what))
    out = []
    for n in names:
        n, want = (n, None) if isinstance(n, str) else n
        found = [e for e in mine if e.name == n]
        if not found:
            raise DeclError("binds %s: %s publishes no %s %s" % (b.name, b.decl.name, what, n))
        e = found[0]
        if want is not None and kind == "var" and want != e.vtype:
            raise DeclError("binds %s: variable %s is %s, not %s" % (b.name, n, e.vtype, want))
        if want is not None and kind == "func" and want.replace(" ", "") != e.func.sig.replace(" ", ""):
            raise DeclError("binds %s: function %s is declared %r, not %r" % (b.name, n, e.func.sig, want))
        if e in out:
            raise DeclError("binds %s: %s %s is named twice" % (b.name, what, n))
        out.append(e)
    return out


def classes_named(b):
    """[(name, struct, Class or None)] of a binds(...) line, in its order."""
    out = []
    names = b.classes
    if names == "all":
        if b.decl is None:
            raise DeclError("binds %s: classes=\"all\" needs a declared module" % b.name)
        names = [k.name for k in b.decl.classes if k.publish]
    elif isinstance(names, str):
        raise DeclError("binds %s: classes= is a list of names (or \"all\")" % b.name)
    for c in names:
        if b.decl is None:
            name, struct = (c, FOREIGN_MODULES[b.name].get(c)) if isinstance(c, str) else c
            if not struct:
                raise DeclError("binds %s: the layout of %s is not known (give (name, struct))" % (b.name, name))
            out.append((name, struct, None))
            continue
        if not isinstance(c, str):
            raise DeclError("binds %s: a declared class is named by its name alone (%r)" % (b.name, c))
        found = [k for k in b.decl.classes if k.name == c]
        if not found:
            raise DeclError("binds %s: %s declares no class %s" % (b.name, b.decl.name, c))
        if not found[0].publish:
            raise DeclError("binds %s: %s is an internal class of %s" % (b.name, c, b.decl.name))
        out.append((c, None, found[0]))
    return out


def binding_counts(m):
    return (sum(len(classes_named(b)) for b in m.binds), sum(len(entries_named(b, b.vars, "var")) for b in m.binds),
            sum(len(entries_named(b, b.funcs, "func")) for b in m.binds))


def emit_bind_imports(w, m):
    w("int Bind%sImports(PyObject*) {" % m.api)
    for b in m.binds:
        for name, struct, c in classes_named(b):
            if c:
                w("  if (::%s::Bind%sClass() < 0) return -1;" % (c.module.namespace, c.name))
            else:
                # bound by type only: checked, then let go (the module outlives this one)
                w("  {")
                w('    PyTypeObject* t = zelvo::BindClass("%s", "%s", sizeof(%s));' % (b.name, name, struct))
                w("    if (!t) return -1;")
                w("    Py_DECREF(t);")
                w("  }")

    def bind_list(b, entries, comment):
        if not entries:
            return
        d = b.decl
        idx = [d.published.index(e) for e in entries]
        w("  {  // %s" % (comment % d.name))
        w("    static const unsigned short which[] = {%s};" % ", ".join(str(i) for i in idx))
        w("    if (::%s::Bind%sEntries(which, %d) < 0) return -1;" % (d.namespace, d.api, len(idx)))
        w("  }")

    for b in m.binds:
        bind_list(b, entries_named(b, b.vars, "var"), "variables of %s")
    for b in m.binds:
        bind_list(b, entries_named(b, b.funcs, "func"), "functions of %s")
    for b in m.binds:
        if b.decl is None or not b.shared:
            continue
        named = entries_named(b, b.vars, "var") + entries_named(b, b.funcs, "func")
        bind_list(b, [e for e in b.decl.published if e.shared and e not in named], "what the inline primitives of %s read")
    w("  return 0;")
    w("}")
    w("")


def emit_publish(w, m):
    w("int Publish%s(PyObject* module) {" % m.api)
    w("  %sPublished& r = g%s;  // this module's own copies of the primitives read it too" % (m.api, m.api))
    for e in m.published:
        w("  r.%s = %s%s;" % (e.member, "" if e.kind == "func" else "&", e.impl))
    w("  return zelvo::PublishEntries(module, k%sEntries, %d, &r);" % (m.api, len(m.published)))
    w("}")
    w("")


def emit_impl_header(m, base):
    out = []
    w = out.append
    w("// Generated by tools/gen_classes.py from %s. Do not edit." % os.path.basename(m.path))
    w("// What %s defines for its declared classes." % m.name)
    w("#pragma once")
    w("")
    w('#include "%s_classes.h"' % base)
    w("")
    w("namespace %s {" % m.namespace)
    w("")
    w("// Creates the classes in declaration order (the module's class phase).")
    w("int Create%sClasses(PyObject* module);" % m.api)
    if m.published:
        w("")
        w("// Fills g%s with the module's own addresses and publishes them, in" % m.api)
        w("// declaration order (the module's publish phase).")
        w("int Publish%s(PyObject* module);" % m.api)
        w("// The published variables (the module defines them) and native-only functions.")
        for e in m.published:
            if e.kind == "var":
                w("extern %s %s;" % (entry_type(e, m), e.impl))
            elif not e.func.form:
                res, params = native_params(e.func, m)
                w("%s %s(%s);" % (res, e.impl, ", ".join("%s %s" % p for p in params)))
    if m.binds:
        counts = binding_counts(m)
        w("")
        w("// Binds what the module's binds(...) lines name: the classes of every")
        w("// line, then the variables, then the functions, then what the bound")
        w("// modules' inline primitives read (the module's bind phase).")
        w("int Bind%sImports(PyObject* module);" % m.api)
        w("// How many classes, variables and functions those lines name.")
        w("inline constexpr int k%sBoundCounts[3] = {%d, %d, %d};" % ((m.api,) + counts))
    if any(not f.inline for f in m.functions):
        w("// Places the Python forms of the module functions in `module`, in declaration order.")
        w("int Add%sFunctions(PyObject* module);" % m.api)
        w("")
        w("// The native functions behind them.")
        for f in m.functions:
            if f.inline:
                continue
            required, _ = argspec(f.name, f.params)
            params = ["%s %s" % (ctype(p, m), p.name) for p in (f.params[:required] if f.optional else f.params)]
            if f.dispatch:
                params.append("int skip_dispatch")
            if f.optional:
                params.append("%s* opt" % f.optional)
            w("%s %s(%s);" % (ctype(f.result, m), f.impl, ", ".join(params)))
    for c in m.classes:
        w("")
        w("// %s" % c.name)
        for o in c.ops:
            res = ctype(o.result, m)
            params = ["%s* self" % c.name] + ["%s %s" % (ctype(p, m), p.name) for p in o.params]
            w("%s %s(%s);" % (res, o.impl, ", ".join(params)))
        for o in c.methods:
            res = ctype(o.result, m)
            params = ["%s* self" % c.name] + ["%s %s" % (ctype(p, m), p.name) for p in o.params]
            w("%s %s(%s);" % (res, o.impl, ", ".join(params)))
        if c.new is not None:
            params = ["%s* self" % c.name] + ["%s %s" % (ctype(p, m), p.name) for p in c.new]
            w("int %s_New(%s);  // after construction; -1 with an exception set" % (c.name, ", ".join(params)))
        if c.init is not None:
            params = ["%s* self" % c.name] + ["%s %s" % (ctype(p, m), p.name) for p in c.init]
            w("int %s_Init(%s);  // __init__; -1 with an exception set" % (c.name, ", ".join(params)))
        for p in c.props:
            w("PyObject* %s(%s* self);" % (p["get"], c.name))
            if p["set"]:
                w("int %s(%s* self, PyObject* value);" % (p["set"], c.name))
        for name, fn in c.slots.items():
            w(SLOTS[name][1].format(fn) + ";")
        if c.release:
            w("void %s(%s* self);  // at release, before the object fields go" % (c.release, c.name))
    w("")
    w("}  // namespace %s" % m.namespace)
    return "\n".join(out) + "\n"


def to_python(p, var, m):
    """(expression giving a new or borrowed reference, owned?)"""
    k = p.kind
    if p.raw:
        raise DeclError("a native type cannot reach Python")
    if k in ("object", "text") or k in BUILTIN_EXACT:
        return "%s ? %s : Py_None" % (var, var), False
    if find_class(m, k):
        return "%s ? reinterpret_cast<PyObject*>(%s) : Py_None" % (var, var), False
    return {
        "flag": "PyBool_FromLong(%s)",
        "int": "PyLong_FromLong(%s)",
        "size": "PyLong_FromSsize_t(%s)",
        "double": "PyFloat_FromDouble(%s)",
        "char": "PyLong_FromLong(%s)",
        "ucs4": "PyUnicode_FromOrdinal(static_cast<int>(%s))",
    }[k] % var, True


def result_to_python(o, var, m):
    r = o.result
    if r.kind == "void" and not r.raw:
        return "Py_NewRef(Py_None)"
    if is_object(r):
        return var
    if r.kind == "uint64":
        return "PyLong_FromUnsignedLongLong(%s)" % var
    if r.kind == "cstr":
        return "PyBytes_FromString(%s)" % var
    expr, owned = to_python(r, var, m)
    return expr


def from_python(p, src, dst, m, fail):
    """Statements converting PyObject* src into the declared C variable dst."""
    k = p.kind
    if k == "object" or k == "text":
        return ["%s = %s;" % (dst, src)]
    if k in BUILTIN_EXACT:
        t, name = BUILTIN_EXACT[k]
        return ["if (!zelvo::OverrideResultExact(%s, &%s, \"%s\")) %s" % (src, t, name, fail),
                "%s = %s;" % (dst, src)]
    c = find_class(m, k)
    if c:
        return ["if (!zelvo::OverrideResultOfType(%s, *%s)) %s" % (src, type_ref(c, m), fail),
                "%s = %s;" % (dst, src)]
    conv = {"flag": "ToFlag", "int": "ToInt", "size": "ToSsize", "double": "ToDouble", "char": "ToChar",
            "ucs4": "ToUcs4"}[k]
    return ["if (!zelvo::%s(%s, &%s)) %s" % (conv, src, dst, fail)]


def arg_conversion(p, i, m, params=None):
    """Statements converting argument a[i] of a Python wrapper into variable v<i>."""
    if params is not None:
        PARAMS_IN_SCOPE[0] = params
    ct = ctype(p, m)
    default = c_default(p, m)
    k = p.kind
    lines = []
    if k in ("object", "text"):
        init = default if default is not None else "nullptr"
        lines.append("%s v%d = a[%d] ? a[%d] : %s;" % (ct, i, i, i, init))
        if k == "text":
            lines.append("if (v%d && !zelvo::CheckArgType(v%d, &PyUnicode_Type, \"%s\", true, true)) goto arg_error;"
                         % (i, i, p.name))
        return lines
    if k in BUILTIN_EXACT:
        t, _ = BUILTIN_EXACT[k]
        init = default if default is not None else "nullptr"
        lines.append("PyObject* v%d = a[%d] ? a[%d] : %s;" % (i, i, i, init))
        lines.append("if (v%d && !zelvo::CheckArgType(v%d, &%s, \"%s\", true, true)) goto arg_error;"
                     % (i, i, t, p.name))
        return lines
    c = find_class(m, k)
    if c:
        init = default if default is not None else "nullptr"
        lines.append("PyObject* o%d = a[%d];" % (i, i))
        lines.append("if (o%d && !zelvo::CheckArgType(o%d, *%s, \"%s\", true, false)) goto arg_error;"
                     % (i, i, type_ref(c, m), p.name))
        lines.append("%s v%d = o%d ? reinterpret_cast<%s>(o%d) : %s;" % (ct, i, i, ct, i, init))
        return lines
    if k == "buffer":
        lines.append("const char* v%d = nullptr;" % i)
        lines.append("Py_ssize_t v%d_len = 0;" % i)
        lines.append("if (!zelvo::ToByteBuffer(a[%d], &v%d, &v%d_len)) goto arg_error;" % (i, i, i))
        return lines
    if k.startswith("end("):
        buf = k[4:-1]
        j = [q.name for q in PARAMS_IN_SCOPE[0]].index(buf)
        lines.append("Py_ssize_t v%d = 0;" % i)
        lines.append("if (!zelvo::ToSsize(a[%d], &v%d)) goto arg_error;" % (i, i))
        lines.append("if (v%d < 0 || v%d > v%d_len) {" % (i, i, j))
        lines.append('  PyErr_Format(PyExc_ValueError, "%s %%zd is outside the buffer (length %%zd)", v%d, v%d_len);'
                     % (p.name, i, j))
        lines.append("  goto arg_error;")
        lines.append("}")
        return lines
    if k == "pos":
        lines.append("Py_ssize_t v%d = 0;" % i)
        lines.append("if (!zelvo::ToSsize(a[%d], &v%d)) goto arg_error;" % (i, i))
        lines.append("if (v%d < 0) {" % i)
        lines.append('  PyErr_Format(PyExc_ValueError, "%s %%zd is negative", v%d);' % (p.name, i))
        lines.append("  goto arg_error;")
        lines.append("}")
        return lines
    if k == "optsize":  # None, or not given: no limit
        lines.append("Py_ssize_t v%d = PY_SSIZE_T_MAX;" % i)
        lines.append("if (a[%d] && a[%d] != Py_None && !zelvo::ToSsize(a[%d], &v%d)) goto arg_error;" % (i, i, i, i))
        return lines
    if k == "uchar":
        lines.append("unsigned char v%d = 0;" % i)
        lines.append("{")
        lines.append("  Py_ssize_t b = 0;")
        lines.append("  if (!zelvo::ToSsize(a[%d], &b)) goto arg_error;" % i)
        lines.append("  if (b < 0 || b > 255) {")
        lines.append('    PyErr_SetString(PyExc_OverflowError, "value too large to convert to unsigned char");')
        lines.append("    goto arg_error;")
        lines.append("  }")
        lines.append("  v%d = static_cast<unsigned char>(b);" % i)
        lines.append("}")
        return lines
    if k == "uint64":
        lines.append("uint64_t v%d = 0;" % i)
        lines.append("if (!zelvo::ToUint64(a[%d], &v%d)) goto arg_error;" % (i, i))
        return lines
    conv = {"flag": "ToFlag", "int": "ToInt", "size": "ToSsize", "double": "ToDouble", "char": "ToChar",
            "ucs4": "ToUcs4"}[k]
    init = default if default is not None else "0"
    lines.append("%s v%d = %s;" % (ct, i, init))
    lines.append("if (a[%d] && !zelvo::%s(a[%d], &v%d)) goto arg_error;" % (i, conv, i, i))
    return lines


def argspec(func, params):
    required = 0
    for p in params:
        if p.default is None:
            required += 1
        else:
            break
    for p in params[required:]:
        if p.default is None:
            raise DeclError("%s: parameter %s without a default follows one with a default" % (func, p.name))
    names = ", ".join('"%s"' % p.name for p in params)
    return required, names


def emit_parse(w, func, params, m, tuple_form=False):
    if not params:
        if tuple_form:
            # a constructor without parameters refuses any argument
            w('  static const zelvo::ArgSpec spec{"%s", nullptr, 0, 0};' % func)
            w("  if (!zelvo::ParseArgsTuple(spec, args, kwds, nullptr)) goto arg_error;")
            return
        # the common call (no arguments at all) is told apart inline
        w('  if ((nargs || kw) && !zelvo::NoArgs("%s", nargs, kw)) goto arg_error;' % func)
        return
    required, names = argspec(func, params)
    w("  static const char* const names[] = {%s};" % names)
    w('  static const zelvo::ArgSpec spec{"%s", names, %d, %d};' % (func, len(params), required))
    w("  PyObject* a[%d];" % len(params))
    if tuple_form:
        w("  if (!zelvo::ParseArgsTuple(spec, args, kwds, a)) goto arg_error;")
    else:
        w("  if (!zelvo::ParseArgs(spec, args, nargs, kw, a)) goto arg_error;")


def emit_cpp(m, base):
    out = []
    w = out.append
    w("// Generated by tools/gen_classes.py from %s. Do not edit." % os.path.basename(m.path))
    if m.impl_include:
        w('#include "%s"' % m.impl_include)
    w('#include "%s_classes_impl.h"' % base)
    for u in m.bound:
        w('#include "%s_classes.h"' % u.base)
    w("")
    w("#include <cstddef>")
    w("#include <cstring>")
    w("")
    w('#include "args.h"')
    w('#include "dispatch.h"')
    w('#include "ref.h"')
    w('#include "traceback.h"')
    w("")
    w('#pragma GCC diagnostic ignored "-Wunused-label"')
    w("")
    w("namespace %s {" % m.namespace)
    w("namespace {")
    w("")
    for k, (t, _) in sorted(BUILTIN_EXACT.items()):
        w("[[maybe_unused]] PyTypeObject* const kBuiltin_%s = &%s;" % (k, t))
    for c in m.classes:
        emit_class(w, c, m)
    w("")
    w("}  // namespace")
    w("")
    own = [f for f in m.functions if not f.inline]
    if own:
        w("namespace {")
        w("")
        for f in own:
            emit_function(w, f, m, inline=False)
        emit_function_table(w, m, own, "k%sFunctions" % m.api, inline=False)
        w("")
        w("}  // namespace")
        w("")
        w("int Add%sFunctions(PyObject* module) {" % m.api)
        w('  return zelvo::AddFunctions(module, k%sFunctions, "%s");' % (m.api, m.name))
        w("}")
        w("")
    if m.published:
        emit_publish(w, m)
    if m.binds:
        emit_bind_imports(w, m)
    w("int Create%sClasses([[maybe_unused]] PyObject* module) {" % m.api)
    for c in m.classes:
        w("  if (Create_%s(module) < 0) return -1;" % c.name)
    w("  return 0;")
    w("}")
    w("")
    w("}  // namespace %s" % m.namespace)
    return "\n".join(out) + "\n"


def field_type_ref(f, m):
    if f.kind in BUILTIN_EXACT:
        return "&kBuiltin_%s" % f.kind, "true", '"%s"' % BUILTIN_EXACT[f.kind][1]
    c = find_class(m, f.kind)
    if c:
        return type_ref(c, m), "false", "nullptr"
    return "nullptr", "false", "nullptr"


def emit_class(w, c, m):
    n = c.name
    q = c.qualname
    w("")
    w("// --- %s %s" % (n, "-" * max(4, 90 - len(n))))
    w("")
    # fields
    if c.fields:
        w("const zelvo::FieldDesc k%sFields[] = {" % n)
        for f in c.fields:
            kind = "kNative" if f.raw else FIELD_KINDS.get(f.kind, "kTyped")
            tref, exact, ttext = field_type_ref(f, m) if kind == "kTyped" else ("nullptr", "false", "nullptr")
            w('    {"%s", zelvo::FieldKind::%s, offsetof(%s, %s), %s, %s, %s, "%s.%s.__get__", "%s.%s.__set__"},'
              % (f.name, kind, n, f.name, tref, exact, ttext, q, f.name, q, f.name))
        w("};")
    if c.has_table():
        w("%sVTable g%sVTable;" % (n, n))
    if c.pool:
        w("PyObject* g%sPoolItems[%d];" % (n, c.pool))
        w("zelvo::ObjectPool g%sPool(g%sPoolItems, %d);" % (n, n, c.pool))
    base_desc = "&k%sDesc" % c.base.name if c.base and c.base.module is m else "nullptr"
    foreign = type_ref(c.base, m) if c.base and c.base.module is not m else "nullptr"
    if c.release:
        w("void %s_release(PyObject* o) { %s(reinterpret_cast<%s*>(o)); }" % (n, c.release, n))
    w("const zelvo::ClassDesc k%sDesc = {" % n)
    w('    "%s", %s, %s, %s, %d, %s, %s, &%s.%sType, %s};'
      % (q, base_desc, foreign, "k%sFields" % n if c.fields else "nullptr", len(c.fields),
         "&g%sVTable" % n if c.has_table() else "nullptr", "&g%sPool" % n if c.pool else "nullptr",
         m.record, n, "%s_release" % n if c.release else "nullptr"))
    w("[[maybe_unused]] %s* Self_%s(PyObject* o) { return reinterpret_cast<%s*>(o); }" % (n, n, n))
    # slot entry points
    for decl, impl in c.slots_list():
        if impl.cls is not c:
            continue
        emit_slot(w, c, decl, impl, m)
    # Python wrappers
    defs = []
    # A class's own operations and its overrides are methods of its own (whose
    # qualified name is the class's); both call through the table. py_order
    # gives them the dictionary's order where that is not table order; an
    # override then carries its own docstring (none unless declared).
    if c.py_order is None:
        for decl, impl in c.slots_list():
            if impl.cls is c and impl.py:
                emit_wrapper(w, c, decl, m, through_table=True)
                defs.append(decl)
        for o in c.methods:
            emit_wrapper(w, c, o, m, through_table=False)
            defs.append(o)
    else:
        own = {}
        for decl, impl in c.slots_list():
            if impl.cls is c and impl.py:
                own[decl.name] = (decl, impl, True)
        for o in c.methods:
            own[o.name] = (o, o, False)
        unknown = [x for x in c.py_order if x not in own]
        if unknown:
            raise DeclError("%s: py_order names %s, no Python operation of its own" % (n, ", ".join(unknown)))
        missing = [x for x in own if x not in c.py_order]
        if missing:
            raise DeclError("%s: py_order leaves out %s" % (n, ", ".join(missing)))
        for name in c.py_order:
            decl, impl, through_table = own[name]
            emit_wrapper(w, c, impl, m, through_table=through_table, decl=decl)
            defs.append(impl)
    if c.init is not None and c.init_doc:
        # __init__ as a method of the class, so that it carries its own
        # docstring; tp_init below runs the same initializer.
        w("PyObject* %s___init___py(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {" % n)
        if not c.init:
            w("  (void)args;")
        emit_parse(w, "__init__", c.init, m)
        w("  {")
        for i, p in enumerate(c.init):
            for line in arg_conversion(p, i, m, c.init):
                w("    " + line)
        call_args = ", ".join(["Self_%s(self)" % n] + ["v%d" % i for i in range(len(c.init))])
        w("    if (%s_Init(%s) == 0) Py_RETURN_NONE;" % (n, call_args))
        w("  }")
        w("arg_error:")
        w('  zelvo::AddTraceback("%s.__init__");' % q)
        w("  return nullptr;")
        w("}")
    w("PyMethodDef k%sMethods[] = {" % n)
    if c.init is not None and c.init_doc:
        w('    {"__init__", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(%s___init___py)), '
          "METH_FASTCALL | METH_KEYWORDS | METH_COEXIST, %s}," % (n, c_string(c.init_doc)))
    for o in defs:
        doc = method_doc(m, o, "$self")
        w('    {"%s", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(%s_%s_py)), '
          "METH_FASTCALL | METH_KEYWORDS, %s}," % (o.name, n, o.name, doc))
    w("    {nullptr, nullptr, 0, nullptr}};")
    # members and properties
    w("PyMemberDef k%sMembers[] = {" % n)
    member_types = {"object": "Py_T_OBJECT_EX", "text": "Py_T_OBJECT_EX", "int": "Py_T_INT",
                    "size": "Py_T_PYSSIZET", "double": "Py_T_DOUBLE"}
    getsets = []
    for i, f in enumerate(c.fields):
        if f.box_of:
            w('    {"%s", Py_T_OBJECT_EX, offsetof(%s, %s), Py_READONLY, nullptr},' % (f.box_of, n, f.name))
        elif f.access == "ro" and (f.kind in member_types or f.kind in BUILTIN_EXACT or find_class(m, f.kind)):
            mt = member_types.get(f.kind, "Py_T_OBJECT_EX")
            w('    {"%s", %s, offsetof(%s, %s), Py_READONLY, nullptr},' % (f.name, mt, n, f.name))
        elif f.access in ("ro", "rw"):
            getsets.append((f, i))
    w("    {nullptr, 0, 0, 0, nullptr}};")
    for p in c.props:
        w("PyObject* %s_%s_get(PyObject* o, void*) {" % (n, p["name"]))
        w("  PyObject* r = %s(Self_%s(o));" % (p["get"], n))
        w('  if (!r) zelvo::AddTraceback("%s.%s.__get__");' % (q, p["name"]))
        w("  return r;")
        w("}")
        if p["set"]:
            w("int %s_%s_set(PyObject* o, PyObject* value, void*) {" % (n, p["name"]))
            w("  int r = %s(Self_%s(o), value);" % (p["set"], n))
            w('  if (r < 0) zelvo::AddTraceback("%s.%s.__set__");' % (q, p["name"]))
            w("  return r;")
            w("}")
    w("PyGetSetDef k%sGetSet[] = {" % n)
    for f, i in getsets:
        setter = "zelvo::SetField" if f.access == "rw" else "nullptr"
        w('    {"%s", zelvo::GetField, %s, nullptr, const_cast<zelvo::FieldDesc*>(&k%sFields[%d])},'
          % (f.name, setter, n, i))
    for p in c.props:
        setter = "%s_%s_set" % (n, p["name"]) if p["set"] else "nullptr"
        doc = c_string(p["doc"]) if p["doc"] else "nullptr"
        w('    {"%s", %s_%s_get, %s, %s, nullptr},' % (p["name"], n, p["name"], setter, doc))
    w("    {nullptr, nullptr, nullptr, nullptr, nullptr}};")
    # construction, release, collection
    w("PyObject* %s_tp_new(PyTypeObject* type, PyObject* args, PyObject* kwds) {" % n)
    if c.new is not None:
        emit_parse(w, n, c.new, m, tuple_form=True)
        w("  {")
        for i, p in enumerate(c.new):
            for line in arg_conversion(p, i, m, c.new):
                w("    " + line)
        w("    PyObject* o = zelvo::NewInstance(type, &k%sDesc, args, kwds);" % n)
        w("    if (!o) return nullptr;")
        call_args = ", ".join(["Self_%s(o)" % n] + ["v%d" % i for i in range(len(c.new))])
        w("    if (%s_New(%s) < 0) {" % (n, call_args))
        w("      Py_DECREF(o);")
        w("      return nullptr;")
        w("    }")
        w("    return o;")
        w("  }")
        w("arg_error:")
        w("  return nullptr;")
    else:
        w("  return zelvo::NewInstance(type, &k%sDesc, args, kwds);" % n)
    w("}")
    if c.init is not None:
        w("int %s_tp_init(PyObject* self, PyObject* args, PyObject* kwds) {" % n)
        emit_parse(w, "__init__", c.init, m, tuple_form=True)
        w("  {")
        for i, p in enumerate(c.init):
            for line in arg_conversion(p, i, m, c.init):
                w("    " + line)
        call_args = ", ".join(["Self_%s(self)" % n] + ["v%d" % i for i in range(len(c.init))])
        w("    if (%s_Init(%s) == 0) return 0;" % (n, call_args))
        w("  }")
        w("arg_error:")
        w('  zelvo::AddTraceback("%s.__init__");' % q)
        w("  return -1;")
        w("}")
    w("void %s_tp_dealloc(PyObject* o) { zelvo::DeallocInstance(o, &k%sDesc); }" % (n, n))
    if c.gc:
        w("int %s_tp_traverse(PyObject* o, visitproc visit, void* arg) {" % n)
        w("  return zelvo::TraverseInstance(o, visit, arg, &k%sDesc);" % n)
        w("}")
        w("int %s_tp_clear(PyObject* o) { return zelvo::ClearInstance(o, &k%sDesc); }" % (n, n))
    w("PyType_Slot k%sSlots[] = {" % n)
    w("    {Py_tp_new, reinterpret_cast<void*>(%s_tp_new)}," % n)
    w("    {Py_tp_dealloc, reinterpret_cast<void*>(%s_tp_dealloc)}," % n)
    if c.init is not None:
        w("    {Py_tp_init, reinterpret_cast<void*>(%s_tp_init)}," % n)
    if c.gc:
        w("    {Py_tp_traverse, reinterpret_cast<void*>(%s_tp_traverse)}," % n)
        w("    {Py_tp_clear, reinterpret_cast<void*>(%s_tp_clear)}," % n)
    w("    {Py_tp_methods, k%sMethods}," % n)
    w("    {Py_tp_members, k%sMembers}," % n)
    w("    {Py_tp_getset, k%sGetSet}," % n)
    if c.doc:
        w("    {Py_tp_doc, const_cast<char*>(%s)}," % c_string(c.doc))
    for name, fn in c.slots.items():
        w("    {%s, reinterpret_cast<void*>(%s)}," % (SLOTS[name][0], fn))
    w("    {0, nullptr}};")
    flags = ["Py_TPFLAGS_DEFAULT", "Py_TPFLAGS_IMMUTABLETYPE"]
    if not c.final:
        flags.append("Py_TPFLAGS_BASETYPE")
    if c.gc:
        flags.append("Py_TPFLAGS_HAVE_GC")
    w('PyType_Spec k%sSpec = {"%s", sizeof(%s), 0, %s, k%sSlots};' % (n, q, n, " | ".join(flags), n))
    # creation
    w("int Create_%s(PyObject* module) {" % n)
    if c.has_table():
        w("  %sVTable& vt = g%sVTable;" % (n, n))
        if c.base and c.base.has_table():
            if c.base.module is m:
                w("  std::memcpy(static_cast<void*>(&vt), &g%sVTable, sizeof(%sVTable));  // inherited slots"
                  % (c.base.name, c.base.name))
            else:
                b = c.base
                bref = "::%s::%s" % (b.module.namespace, b.module.record)
                w("  if (!%s.%sType && ::%s::Bind%sClass() < 0) return -1;" % (bref, b.name, b.module.namespace, b.name))
                w("  std::memcpy(static_cast<void*>(&vt), %s.%sVtab, sizeof(::%s::%sVTable));  // inherited slots"
                  % (bref, b.name, b.module.namespace, b.name))
        for decl, impl in c.slots_list():
            if impl.cls is c:
                w("  vt.%s = %s_%s_slot;" % (decl.name, n, decl.name))
    base_expr = "nullptr"
    if c.base:
        if c.base.module is not m and not c.base.has_table():
            b = c.base
            bref = "::%s::%s" % (b.module.namespace, b.module.record)
            w("  if (!%s.%sType && ::%s::Bind%sClass() < 0) return -1;" % (bref, b.name, b.module.namespace, b.name))
        base_expr = "*" + type_ref(c.base, m)
    w("  if (zelvo::CreateDeclaredClass(module, &k%sSpec, %s, &k%sDesc, &%s.%sType%s) < 0) return -1;"
      % (n, base_expr, n, m.record, n, "" if c.publish else ", false"))
    if c.has_table():
        w("  %s.%sVtab = &vt;" % (m.record, n))
    w("  return 0;")
    w("}")


def emit_slot(w, c, decl, impl, m):
    n = c.name
    res, params = slot_type(decl, m)
    w("%s %s_%s_slot(%s) {" % (res, n, decl.name, ", ".join(params)))
    q = "%s.%s" % (c.qualname, decl.name)
    test = error_test(decl, "r")
    args = ", ".join(["reinterpret_cast<%s*>(self)" % n] + [p.name for p in decl.params])
    is_void = decl.result.kind == "void" and not decl.result.raw
    # Nothing can subclass a final class: its own entries never look for an
    # override (the flag is taken and ignored).
    dispatch = decl.override and not c.final
    if decl.override and not dispatch:
        w("  (void)skip_dispatch;")
    if dispatch:
        w("  {")
        w("    static zelvo::OverrideSite site(\"%s\");" % decl.name)
        w("    PyObject* found;")
        w("    if (zelvo::FindOverride(reinterpret_cast<PyObject*>(self), %s.%sType, site, skip_dispatch, &found) < 0)"
          % (m.record, n))
        w("      goto error;")
        w("    if (found) {")
        w("      zelvo::Ref method = zelvo::Ref::steal(found);")
        owned = []
        argv = []
        for i, p in enumerate(decl.params):
            expr, own = to_python(p, p.name, m)
            if own:
                w("      zelvo::Ref arg%d = zelvo::Ref::steal(%s);" % (i, expr))
                w("      if (!arg%d) goto error;" % i)
                argv.append("arg%d.get()" % i)
            else:
                argv.append(expr)
        if argv:
            w("      PyObject* argv[] = {nullptr, %s};" % ", ".join(argv))
            w("      zelvo::Ref result = zelvo::Ref::steal(PyObject_Vectorcall(method.get(), argv + 1, "
              "%d | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));" % len(argv))
        else:
            w("      zelvo::Ref result = zelvo::Ref::steal(PyObject_CallNoArgs(method.get()));")
        w("      if (!result) goto error;")
        r = decl.result
        if is_void:
            w("      return;")
        elif is_object(r):
            if r.kind in BUILTIN_EXACT:
                t, name = BUILTIN_EXACT[r.kind]
                w('      if (!zelvo::OverrideResultExact(result.get(), &%s, "%s")) goto error;' % (t, name))
            elif find_class(m, r.kind):
                w("      if (!zelvo::OverrideResultOfType(result.get(), *%s)) goto error;"
                  % type_ref(find_class(m, r.kind), m))
            w("      return result.release();")
        else:
            w("      %s v;" % res)
            for line in from_python(r, "result.get()", "v", m, "goto error;"):
                w("      " + line)
            w("      return v;")
        w("    }")
        w("  }")
    if is_void:
        w("  %s(%s);" % (impl.impl, args))
        if dispatch:
            w("  return;")
            w("error:")
            w('  zelvo::AddTraceback("%s");' % q)
        w("}")
        return
    w("  {")
    w("    %s r = %s(%s);" % (res, impl.impl, args))
    if test:
        cond, strict = test
        w("    if (%s) {" % cond)
        if strict:
            w('      zelvo::ErrorWithoutException("%s");' % q)
        w('      zelvo::AddTraceback("%s");' % q)
        w("    }")
    w("    return r;")
    w("  }")
    if dispatch:
        w("error:")
        w('  zelvo::AddTraceback("%s");' % q)
        w("  return %s;" % error_value(decl))
    w("}")


def emit_wrapper(w, c, o, m, through_table, decl=None):
    """o: the operation or method; decl: the slot's declaring operation when o
    implements a base's operation in place."""
    decl = decl or o
    n = c.name
    q = "%s.%s" % (c.qualname, o.name)
    w("PyObject* %s_%s_py(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {" % (n, o.name))
    if not o.params:
        w("  (void)args;")
    emit_arguments(w, o.name, o.params, m)
    vs = ["v%d" % i for i in range(len(o.params))]
    if through_table and c.final and o.cls is c:
        # Nothing can replace a final class's own entry in its table: its slot
        # entry is called directly (and can be inlined here).
        call = "%s_%s_slot(%s)" % (
            n, o.name, ", ".join(["reinterpret_cast<%s*>(self)" % qualified_struct(decl.cls, m)] + vs
                                 + (["1"] if o.override else [])))
    elif through_table:
        decl_struct = qualified_struct(decl.cls, m)
        call = "Self_%s(self)->vtab->%s(%s)" % (
            n, o.name, ", ".join(["reinterpret_cast<%s*>(self)" % decl_struct] + vs + (["1"] if o.override else [])))
    else:
        call = "%s(%s)" % (o.impl, ", ".join(["Self_%s(self)" % n] + vs))
    emit_call_result(w, o, m, q, call, table_call=through_table)
    emit_epilogue(w, q, op_error=not through_table)


def emit_probe_header(m, base):
    """Calls of every slot through the importer's view of the tables, for the
    test that binds every class of every module."""
    out = []
    w = out.append
    w("// Generated by tools/gen_classes.py from %s. Do not edit." % os.path.basename(m.path))
    w("// Test support: calls each operation of %s's classes through the bound" % m.name)
    w("// table (g%sClasses), as an importer compiled from the declaration sees it." % m.api)
    w("#pragma once")
    w("")
    w('#include "%s_classes.h"' % base)
    w('#include "args.h"')
    w('#include "ref.h"')
    w("")
    w('#pragma GCC diagnostic push')
    w('#pragma GCC diagnostic ignored "-Wunused-label"')
    w("")
    w("namespace %s::probe {" % m.namespace)
    w("")
    w("struct SlotProbe {")
    w("  const char* cls;")
    w("  const char* slot;")
    w("  PyObject* (*call)(PyObject* self, PyObject* const* args, Py_ssize_t nargs);  // null: native types only")
    w("};")
    entries = []
    for c in m.classes:
        if not c.has_table() or not c.publish:
            continue
        for decl, impl in c.slots_list():
            if any(p.raw for p in decl.params) or decl.result.raw:
                entries.append((c, decl, None))
                continue
            fn = "Probe_%s_%s" % (c.name, decl.name)
            entries.append((c, decl, fn))
            w("inline PyObject* %s(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {" % fn)
            w("  if (!%s.%sVtab) {" % (m.record, c.name))
            w('    PyErr_SetString(PyExc_RuntimeError, "%s.%s is not bound");' % (m.name, c.name))
            w("    return nullptr;")
            w("  }")
            w("  if (!zelvo::CheckArgType(self, %s.%sType, \"self\", false, false)) return nullptr;" % (m.record, c.name))
            w("  if (nargs > %d) {" % len(decl.params))
            w('    PyErr_SetString(PyExc_TypeError, "too many arguments");')
            w("    return nullptr;")
            w("  }")
            w("  {")
            w("    [[maybe_unused]] PyObject* a[%d] = {};" % max(1, len(decl.params)))
            w("    for (Py_ssize_t i = 0; i < nargs; ++i) a[i] = args[i];")
            for i, p in enumerate(decl.params):
                if p.default is None:
                    w("    if (!a[%d]) {" % i)
                    w('      PyErr_SetString(PyExc_TypeError, "missing argument %s");' % p.name)
                    w("      return nullptr;")
                    w("    }")
                for line in arg_conversion(p, i, m, decl.params):
                    w("    " + line)
            vs = ["v%d" % i for i in range(len(decl.params))]
            call = "%s.%sVtab->%s(%s)" % (m.record, c.name, decl.name, ", ".join(
                ["reinterpret_cast<%s*>(self)" % qualified_struct(decl.cls, m)] + vs + (["0"] if decl.override else [])))
            is_void = decl.result.kind == "void"
            if is_void:
                w("    %s;" % call)
                w("    if (PyErr_Occurred()) return nullptr;")
                w("    Py_RETURN_NONE;")
            else:
                w("    %s r = %s;" % (ctype(decl.result, m), call))
                test = error_test(decl, "r")
                if test:
                    w("    if (%s) return nullptr;" % test[0])
                w("    return %s;" % result_to_python(decl, "r", m))
            w("  }")
            w("arg_error:")
            w("  return nullptr;")
            w("}")
    w("")
    w("inline const SlotProbe kSlotProbes[] = {")
    for c, decl, fn in entries:
        w('    {"%s", "%s", %s},' % (c.name, decl.name, fn or "nullptr"))
    w("    {nullptr, nullptr, nullptr}};")
    w("")
    w("}  // namespace %s::probe" % m.namespace)
    w("")
    w('#pragma GCC diagnostic pop')
    return "\n".join(out) + "\n"


def emit_arguments(w, name, params, m):
    """A Python form's argument parsing, then the block that converts each
    argument to its native value (v0, v1, ...)."""
    emit_parse(w, name, params, m)
    w("  {")
    for i, p in enumerate(params):
        for line in arg_conversion(p, i, m, params):
            w("    " + line)


def emit_call_result(w, o, m, q, call, error_exit="goto op_error", table_call=False):
    """The native call of a Python form and its result, closing the block
    emit_arguments opened. A call through a table has added its traceback
    entry already: its failure returns at once. error_exit is what any other
    failing result does."""
    if o.result.kind == "void" and not o.result.raw:
        w("    %s;" % call)
        if not table_call:
            w("    if (PyErr_Occurred()) goto op_error;")
        w("    Py_RETURN_NONE;")
    else:
        w("    %s r = %s;" % (ctype(o.result, m), call))
        test = error_test(o, "r")
        if test:
            cond, strict = test
            if table_call:
                w("    if (%s) return nullptr;" % cond)
            else:
                w("    if (%s) {" % cond)
                if strict:
                    w('      zelvo::ErrorWithoutException("%s");' % q)
                w("      %s;" % error_exit)
                w("    }")
        w("    return %s;" % result_to_python(o, "r", m))
    w("  }")


def emit_epilogue(w, q, op_error=True):
    """The error exits of a Python form: each adds its traceback entry."""
    w("arg_error:")
    if op_error:
        w("op_error:")
    w('  zelvo::AddTraceback("%s");' % q)
    w("  return nullptr;")
    w("}")


def emit_function(w, f, m, inline):
    """The Python form of module function f: <impl>_py."""
    q = "%s.%s" % (m.name, f.name)
    spec_inline = "inline " if inline else ""
    w("%sPyObject* %s_py(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {" % (spec_inline, f.name))
    if not f.params:
        w("  (void)args;")
    emit_arguments(w, f.name, f.params, m)
    required, _ = argspec(f.name, f.params)
    vs = ["v%d" % i for i in range(len(f.params))]
    call_args = vs
    if f.optional:
        opt = f.params[required:]
        call_args = vs[:required]
        w("    int given = 0;")
        for i in range(required, len(f.params)):
            w("    if (a[%d]) given = %d;" % (i, i - required + 1))
        w("    %s opt{given, %s};" % (f.optional, ", ".join(vs[required:])))
    if f.dispatch:
        call_args = call_args + ["1"]
    if f.optional:
        call_args = call_args + ["&opt"]
    call = "%s(%s)" % (f.impl, ", ".join(call_args))
    emit_call_result(w, f, m, q, call, error_exit="return nullptr" if f.own_traceback else "goto op_error")
    emit_epilogue(w, q)


def text_signature(o, first):
    """The interpreter's text signature of a Python form: "Name($self, a, b=0)"
    (a parameter whose default is "not given" shows the default ...)."""
    parts = [first] if first else []
    for p in o.params:
        d = p.default
        if d is None:
            parts.append(p.name)
        elif d == "NULL":
            parts.append("%s=..." % p.name)
        else:
            parts.append("%s=%s" % (p.name, d))
    return "%s(%s)" % (o.name, ", ".join(parts))


def method_doc(m, o, first):
    """The C string of a form's docstring, with its text signature first when
    the module's forms carry them (module(..., signatures=True))."""
    if not m.signatures:
        return c_string(o.doc) if o.doc else "nullptr"
    return c_string(text_signature(o, first) + "\n--\n\n" + (o.doc or ""))


def emit_function_table(w, m, funcs, name, inline):
    w("%sPyMethodDef %s[] = {" % ("inline " if inline else "", name))
    for f in funcs:
        doc = method_doc(m, f, None)  # (the function object has no self)
        w('    {"%s", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(%s_py)), '
          "METH_FASTCALL | METH_KEYWORDS, %s}," % (f.name, f.name, doc))
    w("    {nullptr, nullptr, 0, nullptr}};")


def emit_method_form(w, c, o, m):
    """The Python form of method o of class c, for the importers that set it
    onto the class: the instance comes first among the arguments."""
    q = "%s.%s" % (c.qualname, o.name)
    w("inline PyObject* %s_%s_form(PyObject*, PyObject* const* form_args, Py_ssize_t form_nargs, PyObject* kw) {"
      % (c.name, o.name))
    w("  PyObject* self = zelvo::FormSelf(form_args, form_nargs, *%s, \"%s\");" % (type_ref(c, m), q))
    w("  if (!self) {")
    w('    zelvo::AddTraceback("%s");' % q)
    w("    return nullptr;")
    w("  }")
    w("  PyObject* const* args = form_args + 1;")
    w("  Py_ssize_t nargs = form_nargs - 1;")
    if not o.params:
        w("  (void)args;")
    emit_arguments(w, o.name, o.params, m)
    call = "%s(%s)" % (o.impl, ", ".join(["reinterpret_cast<%s*>(self)" % c.name]
                                         + ["v%d" % i for i in range(len(o.params))]))
    emit_call_result(w, o, m, q, call)
    emit_epilogue(w, q)


def emit_forms_header(m, base):
    """The Python forms of the inline primitives, for every including module."""
    out = []
    w = out.append
    w("// Generated by tools/gen_classes.py from %s. Do not edit." % os.path.basename(m.path))
    w("// Python forms of the inline primitives of %s: a module that includes its" % m.name)
    w("// interface header includes this in one unit and calls Add%sForms(module)." % m.api)
    w("#pragma once")
    w("")
    for u in m.used:
        if any(f.inline for f in u.functions):
            w('#include "%s_forms.h"' % u.base)
    w('#include "args.h"')
    w('#include "traceback.h"')
    w("")
    w('#pragma GCC diagnostic push')
    w('#pragma GCC diagnostic ignored "-Wunused-label"')
    w("")
    w("namespace %s::forms {" % m.namespace)
    w("")
    funcs = [f for f in m.functions if f.inline]
    for f in funcs:
        emit_function(w, f, m, inline=True)
    emit_function_table(w, m, funcs, "kForms", inline=True)
    with_forms = [c for c in m.classes if c.forms]
    for c in with_forms:
        for o in c.forms:
            emit_method_form(w, c, o, m)
        w("inline PyMethodDef k%sForms[] = {" % c.name)
        for o in c.forms:
            doc = method_doc(m, o, "self")
            w('    {"%s", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(%s_%s_form)), '
              "METH_FASTCALL | METH_KEYWORDS, %s}," % (o.name, c.name, o.name, doc))
        w("    {nullptr, nullptr, 0, nullptr}};")
    w("")
    w("}  // namespace %s::forms" % m.namespace)
    w("")
    w("namespace %s {" % m.namespace)
    w("")
    w("// Places the forms in `module` (those of the modules whose primitives these")
    w("// build on first), with %s as their module name." % m.name)
    w("inline int Add%sForms(PyObject* module) {" % m.api)
    for u in m.used:
        if any(f.inline for f in u.functions):
            w("  if (::%s::Add%sForms(module) < 0) return -1;" % (u.namespace, u.api))
    w('  return zelvo::AddFunctions(module, forms::kForms, "%s");' % m.name)
    w("}")
    w("")
    w("// What an importer that compiles the primitives in does: the forms of the")
    w("// functions go into `module`, those of the methods into %s's classes," % m.name)
    w("// each bound like a Python function, with %s as its module name." % m.name)
    w("inline int Install%sForms([[maybe_unused]] PyObject* module) {" % m.api)
    if funcs:
        w('  if (zelvo::InstallFunctionForms(module, forms::kForms, "%s") < 0) return -1;' % m.name)
    for c in with_forms:
        w('  if (zelvo::InstallMethodForms(%s.%sType, forms::k%sForms, "%s") < 0) return -1;'
          % (m.record, c.name, c.name, m.name))
    w("  return 0;")
    w("}")
    w("")
    w("}  // namespace %s" % m.namespace)
    w("")
    w('#pragma GCC diagnostic pop')
    return "\n".join(out) + "\n"


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def write_if_changed(path, text):
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w") as f:
        f.write(text)


def main(argv):
    if len(argv) not in (4, 5):
        sys.stderr.write(__doc__)
        return 2
    root, decl, out_dir = argv[1:4]
    try:
        m = load(root, decl)
        CURRENT[0] = m
        texts = {
            "%s_classes.h" % m.base: emit_header(m, m.base),
            "%s_classes_impl.h" % m.base: emit_impl_header(m, m.base),
            "%s_classes.cpp" % m.base: emit_cpp(m, m.base),
            "%s_classes_probe.h" % m.base: emit_probe_header(m, m.base),
            "%s_forms.h" % m.base: emit_forms_header(m, m.base),
        }
    except DeclError as e:
        sys.stderr.write("%s: %s\n" % (decl, e))
        return 1
    os.makedirs(out_dir, exist_ok=True)
    for name, text in texts.items():
        write_if_changed(os.path.join(out_dir, name), text)
    if len(argv) == 5:
        # The depfile: every file the declaration was read from, so that the
        # build runs the generator again when any of them changes.
        target = os.path.join(out_dir, "%s_classes.h" % m.base)
        deps = " ".join(sorted(p.replace(" ", "\\ ") for p in READ))
        write_if_changed(argv[4], "%s: %s\n" % (target.replace(" ", "\\ "), deps))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
