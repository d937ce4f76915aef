"""The reader of the declaration language (pysource/common/README.md): runs a
module's .decl with the language's names, reads its little texts (signatures,
parameter lists, field lists), resolves what it names in other declarations
and refuses, with a DeclError and its text, whatever it cannot generate."""

import os
import re

from .model import (BUILTIN_EXACT, FIELD_KINDS, FOREIGN_MODULES, SCALARS, SLOTS, VAR_TYPES, Binding, Class,
                    DeclError, Field, Forwarder, Func, Method, Module, Op, Param, Published, argspec, find_class)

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


LOADED = {}
LOADING = []  # the declarations being run, innermost last
PENDING = []  # modules read whose binds(...) lines are not resolved yet
RESOLVING = []  # not empty while the outermost load resolves them


def load(root, path):
    """The module a declaration declares, read with every declaration it
    names. Its binds(...) lines are resolved once the outermost load has read
    its own declaration: by then every module of a cycle of binds lines is
    read, so that two modules that bind each other are read either way."""
    path = os.path.normpath(os.path.join(root, path))
    if path in LOADED:
        return LOADED[path]
    if path in LOADING:
        cycle = LOADING[LOADING.index(path):] + [path]
        raise DeclError("a cycle of uses: %s (a module can bind the other instead)"
                        % " -> ".join(os.path.relpath(p, root) for p in cycle))
    LOADING.append(path)
    try:
        m = run_declaration(root, path)
    finally:
        LOADING.pop()
    LOADED[path] = m
    PENDING.append(m)
    if not LOADING and not RESOLVING:
        # the outermost load: resolve the lines of every module read, those
        # read while resolving them included
        RESOLVING.append(m)
        try:
            while PENDING:
                resolve_bind_lines(root, PENDING.pop(0))
        finally:
            PENDING.clear()
            RESOLVING.clear()
    return m


def run_declaration(root, path):
    state = {"module": None, "op_defaults": {}}

    def module_(*a, op_defaults=None, **kw):
        state["module"] = Module(*a, **kw)
        state["op_defaults"] = dict(op_defaults or {})
        return state["module"]

    def uses(other):
        state["module"].used.append(load(root, other))

    def uses_of(other):
        # Every declaration another one uses, in its order (those not named
        # already): a module built on that one's interface needs them too.
        m = state["module"]
        for u in load(root, other).used:
            if u not in m.used:
                m.used.append(u)

    def cls(name, fields="", new=None, init=None, op_defaults=None, **kw):
        m = state["module"]
        # what every op(...) of the class says unless it says otherwise: the
        # class's defaults over the module's
        defaults = dict(state["op_defaults"], **(op_defaults or {}))
        if defaults:
            kw["ops"] = [(s[0], s[1], dict(defaults, **s[2])) if isinstance(s, tuple) and s[:1] == ("op",) else s
                         for s in kw.get("ops", ())]
        c = Class(m, name, fields=parse_fields(fields), new=parse_params(new) if new else None,
                  init=parse_params(init) if init else None, **kw)
        m.classes.append(c)
        return c

    def func(sig, publish=False, shared=False, **kw):
        m = state["module"]
        f = Func(m, sig, **kw)
        f.inherits = False  # (a function names no base: its text is a signature or refused)
        f.params, f.result = parse_sig(sig)
        if shared and not publish:
            raise DeclError("%s: only a published function can be shared" % f.name)
        if publish:
            m.published.append(published(m, "func", f.name, func=f, shared=shared))
        if f.form:
            m.functions.append(f)
        elif not publish and f.python:
            m.body_calls.append(f)  # the module's own call of its Python body
        return f

    def publish_func(sig, **kw):
        return func(sig, publish=True, form=False, **kw)

    def publish_var(name, vtype, impl=None, shared=False):
        m = state["module"]
        m.published.append(published(m, "var", name, vtype=vtype, impl=impl, shared=shared))

    def publish(*names, shared=False):
        # Entries whose Python forms are declared elsewhere in this file, published here.
        m = state["module"]
        for n in names:
            m.published.append(published(m, "ref", n, shared=shared))

    def binds(name, classes=(), funcs=(), vars=(), shared=True, first_call=False):
        # (the exporter's declaration is read, and the line resolved, after this one: resolve_bind_lines)
        m = state["module"]
        m.binds.append(Binding(name, None, classes if isinstance(classes, str) else list(classes), vars, funcs,
                               shared, first_call=first_call))

    def binds_family(table, funcs=(), order=None):
        # The lines of a family of modules that bind each other from one table
        # (a .def beside this declaration): per module of the table but this
        # one, its classes and variables, in the table's order or in `order`;
        # then one line per (module, [function names]) of `funcs`, in order.
        m = state["module"]
        for line in family_lines(rows(table, *FAMILY_ROWS), m.name, funcs, order):
            m.binds.append(line)

    def bindings_of(other):
        # Another declaration's binds(...) lines as written: (module, classes, vars, funcs, shared).
        return [(b.name, b.classes, b.vars, b.funcs, b.shared) for b in load(root, other).binds]

    def rows(file, *macros):
        # The rows of a table of macro calls (a .def file beside this one): (macro, [args]).
        p = os.path.normpath(os.path.join(os.path.dirname(path), file))
        READ.add(p)
        out = []
        with open(p) as f:
            for line in f:
                mm = re.match(r"^(%s)\((.*)\)\s*$" % "|".join(macros), line.strip())
                if mm:
                    out.append((mm.group(1), [a.strip() for a in split_args(mm.group(2))]))
        return out

    namespace = {"module": module_, "uses": uses, "uses_of": uses_of, "cls": cls, "op": op, "method": method, "prop": prop, "func": func,
                 "publish_func": publish_func, "publish_var": publish_var, "publish": publish, "binds": binds,
                 "binds_family": binds_family, "rows": rows, "bindings_of": bindings_of}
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
    check(m)
    return m


FAMILY_ROWS = ("CLASSES", "VARS", "NAMED_ONLY")


def family_lines(table, me, funcs, order):
    """The binds(...) lines of binds_family: `table` its rows, `me` the module
    declaring them. CLASSES(module, class, ...) and VARS(module, name, ... |
    all) give each module's line (the module's own row left out); a class that
    is a base of the declaring module's classes is bound while those are made,
    so the line leaves it out. NAMED_ONLY(module, ...): modules whose lines
    bind only the functions named, not what their inline primitives read."""
    classes, variables, named_only = {}, {}, set()
    for macro, args in table:
        if macro == "CLASSES":
            if args[0] in classes:
                raise DeclError("binds_family: the table holds two rows of classes of %s" % args[0])
            classes[args[0]] = args[1:]
        elif macro == "VARS":
            if args[0] not in classes:
                raise DeclError("binds_family: variables of %s, which has no row of classes before them" % args[0])
            variables[args[0]] = "all" if args[1:] == ["all"] else args[1:]
        else:
            named_only.update(args)
    modules = [name for name in classes if name != me]
    if order is not None:
        order = list(order)
        twice = sorted({n for n in order if order.count(n) > 1})
        unknown = [n for n in order if n not in modules]
        missing = [n for n in modules if n not in order]
        if twice or unknown or missing:
            raise DeclError("binds_family: the order %s" % "; ".join(
                x for x in ("names %s twice" % ", ".join(twice) if twice else "",
                            "names %s, not in the table" % ", ".join(unknown) if unknown else "",
                            "leaves out %s" % ", ".join(missing) if missing else "") if x))
        modules = order
    lines = [Binding(name, None, list(classes[name]), variables.get(name, ()), (), False, bases_bound=True)
             for name in modules]
    for name, names in funcs:
        lines.append(Binding(name, None, [], (), list(names), name not in named_only))
    return lines


def resolve_bind_lines(root, m):
    """Reads the exporter of each of m's binds(...) lines (a module of a cycle
    of them is read already, its own lines perhaps not yet resolved: only its
    classes and published entries are needed here) and resolves what it names."""
    for b in m.binds:
        if b.name not in FOREIGN_MODULES:
            b.decl = load(root, declaration_of(root, b.name))
            if b.decl is m:
                raise DeclError("binds %s: a module binds nothing of its own" % b.name)
            if b.decl not in m.used and b.decl not in m.bound:
                m.bound.append(b.decl)
    resolve_binds(m)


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


def collected(c):
    """Whether c's instances are collected: as declared, else as its base's.
    A collected base's subclass is collected too: the collector would never
    visit the subclass's own object fields otherwise."""
    if c.gc is None:
        c.gc = bool(c.base and collected(c.base))
    elif not c.gc and c.base and collected(c.base):
        raise DeclError("%s: gc=False under the collected base %s (its own object fields would never be"
                        " visited)" % (c.name, c.base.name))
    return c.gc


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
        collected(c)
    for c in m.classes:
        check_slot_table(c)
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
        if "init" in c.slots and c.init is not None:
            raise DeclError("%s: the init slot and init= both make the initializer; give one" % c.name)
        if (c.traverse or c.clear) and not (c.gc and c.traverse and c.clear):
            raise DeclError("%s: traverse= and clear= go together, on a collected class (gc=True)" % c.name)
        if c.base_init and (c.init is None or not [k for k in c.chain() if k.module is m][0].base):
            raise DeclError("%s: base_init= runs the initializer of a base of another module first; it needs "
                            "init= and such a base" % c.name)
        check_stores(c)
        if c.next_doc is not None and "iternext" not in c.slots:
            raise DeclError("%s: next_doc= documents the iternext slot, which it does not name" % c.name)


def check_stores(c):
    """stores= names, per parameter of new=, a field of the class's chain of
    the parameter's own kind, or an object field for any object."""
    if c.stores is None:
        return
    if c.new is None or len(c.stores) != len(c.new):
        raise DeclError("%s: stores= names one field per parameter of new= (%d, not %d)"
                        % (c.name, len(c.new or ()), len(c.stores)))
    fields = {f.name: f for f in c.all_fields()}
    for p, name in zip(c.new, c.stores):
        f = fields.get(name)
        if f is None:
            raise DeclError("%s: stores= names %s, no field of the class" % (c.name, name))
        same = p.kind == f.kind or (f.kind == "object" and p.kind not in SCALARS)
        if p.raw or f.raw or not same or f.box_of or any(g.box_of == name for g in fields.values()):
            raise DeclError("%s: parameter %s (%s) cannot be stored in field %s (%s)"
                            % (c.name, p.name, p.raw or p.kind, name, f.raw or f.kind))


def make_op(c, spec):
    kind, sig, kw = spec
    o = (Method if kind == "method" else Op)(c, sig, **kw)
    read_sig(o)
    if kind == "method" and o.inherits:
        raise DeclError("%s.%s: a method needs a signature" % (c.name, o.name))
    if not o.inherits:
        if o.py:
            for p in o.params:
                if p.raw:
                    raise DeclError("%s.%s: parameter %s of a native type needs py=False" % (c.name, o.name, p.name))
    return o


def reset():
    """Forgets every declaration read (a new run reads them again)."""
    LOADED.clear()
    LOADING.clear()
    PENDING.clear()
    RESOLVING.clear()
    READ.clear()
    DECLS.clear()


def read_sig(o):
    """The parameters and result of an operation, method or function, from
    its signature text."""
    if not o.inherits:
        o.params, o.result = parse_sig(o.sig)


def published(m, kind, name, **kw):
    e = Published(m, kind, name, **kw)
    if not re.match(r"^[A-Za-z]\w*$", e.member):
        raise DeclError("cannot publish %r" % name)
    return e


def check_slot_table(c):
    """An operation named like a slot of a base overrides it (and names it
    alone); any other names a new slot (with its signature)."""
    table = []
    for k in c.chain():
        for op in k.ops:
            if op.forwards:
                if op.inherits:
                    raise DeclError("%s.%s: a forwarding operation needs a signature" % (k.name, op.name))
                if op.name not in table:
                    raise DeclError("%s.%s forwards from no operation of its bases" % (k.name, op.name))
                if op.member in table:
                    raise DeclError("%s.%s: the slot %s is declared twice" % (k.name, op.name, op.member))
                table.append(op.member)
            elif op.name in table:
                if not op.inherits:
                    raise DeclError("%s.%s: an override names the base's operation without a signature"
                                    % (k.name, op.name))
            else:
                if op.inherits:
                    raise DeclError("%s.%s overrides no operation of its bases" % (k.name, op.name))
                table.append(op.name)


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


def bases_of(m):
    """The classes of other modules that m's own classes stand on (bound while
    those are made)."""
    out = []
    for c in m.classes:
        for k in c.chain():
            if k.module is not m and k not in out:
                out.append(k)
    return out


def resolve_binds(m):
    for b in m.binds:
        b.class_list = classes_named(b)
        if b.bases_bound:
            b.class_list = [x for x in b.class_list if x[2] is None or x[2] not in bases_of(m)]
        b.var_entries = entries_named(b, b.vars, "var")
        b.func_entries = entries_named(b, b.funcs, "func")


KNOWN_KINDS = set(SCALARS) | set(BUILTIN_EXACT) | {"object", "text", "void", "buffer", "cstr", "pos", "optsize",
                                                   "uchar", "uint64"}


def check_type(p, m):
    if p.raw or p.kind in KNOWN_KINDS or p.kind.startswith("end(") or find_class(m, p.kind):
        return
    raise DeclError("unknown type %s" % p.kind)


def check_defaults(name, params):
    required, _ = argspec(name, params)
    for p in params[required:]:
        if p.default is None:
            raise DeclError("%s: parameter %s without a default follows one with a default" % (name, p.name))
        if not p.raw and (p.kind == "buffer" or p.kind.startswith("end(")):
            raise DeclError("%s: parameter %s of type %s takes no default" % (name, p.name, p.kind))


def check(m):
    """What the emitters rely on: known types, defaults last in every Python
    form, an order of the dictionary that names exactly the class's own
    Python operations, and no native type where an override reaches Python."""
    if m.binds_own_classes and not m.entry:
        raise DeclError("%s: binds_own_classes= is a step of the generated set-up (entry=True)" % m.name)
    for f in m.functions + [e.func for e in m.published if e.kind == "func"] + m.body_calls:
        check_python_bodied(f, m)
        for p in f.params + [f.result]:
            check_type(p, m)
        check_defaults(f.name, f.params)
        check_function_annotations(f)
    for c in m.classes:
        for o in c.ops + c.methods + c.forms:
            for p in o.params + ([o.result] if o.result else []):
                check_type(p, m)
        for params in (c.new, c.init):
            for p in params or ():
                check_type(p, m)
        if c.new is not None:
            check_defaults(c.name, c.new)
        if c.init is not None:
            check_defaults("__init__", c.init)
        for o in c.ops:
            if o.py:
                check_defaults(o.name, o.params)
            check_python_bodied(o, m, c)
        for o in c.methods + c.forms:
            check_defaults(o.name, o.params)
        for o in c.methods:
            check_python_bodied(o, m, c)
        for decl, impl in c.slots_list():
            if impl.cls is c and decl.override and not c.final:
                # the override dispatch passes the arguments to Python and reads its result back
                if any(p.raw for p in decl.params) or decl.result.raw:
                    raise DeclError("a native type cannot reach Python")
        for decl, impl in c.slots_list():
            if impl.cls is c and isinstance(impl, Forwarder):
                check_forwarder(c, decl, impl.target, m)
        check_annotations(c)
        check_reads(c, m)
        check_pickling(c)
        check_constants(c)
        if c.py_order is not None:
            own = [decl.name for decl, impl in c.slots_list() if impl.cls is c and impl.py]
            own += [o.name for o in c.methods]
            unknown = [x for x in c.py_order if x not in own]
            if unknown:
                raise DeclError("%s: py_order names %s, no Python operation of its own" % (c.name, ", ".join(unknown)))
            missing = [x for x in own if x not in c.py_order]
            if missing:
                raise DeclError("%s: py_order leaves out %s" % (c.name, ", ".join(missing)))


def check_python_bodied(o, m, c=None):
    """An operation (of class c) or function whose body is a function of the
    module's Python body: a module with such a body, a function's name, and
    only what Python can be given and give back."""
    what = "%s.%s" % (c.name, o.name) if c else o.name
    if c is None and o.python and (o.optional or o.inline):
        raise DeclError("%s: a function that calls the Python body takes no optional record and is no inline "
                        "primitive" % what)
    if (o.native_step or not o.python_self) and not o.python:
        raise DeclError("%s: native_step= and python_self= are of a call of the Python body, which python= names"
                        % what)
    if o.python is None or o.python is False:
        return
    if o.python is not True and not (isinstance(o.python, str) and re.match(r"^[A-Za-z_]\w*$", o.python)):
        raise DeclError("%s: python= is True or the name of a function of the Python body (not %r)" % (what, o.python))
    if not (m.python_body and m.entry):
        raise DeclError("%s: python= calls the module's Python body, and the module declares none "
                        "(entry=True, python_body=)" % what)
    for p in o.params + [o.result]:
        if p.raw or p.kind in ("buffer", "cstr", "pos", "optsize", "uint64") or p.kind.startswith("end("):
            raise DeclError("%s: a native type cannot reach the Python body (%s)" % (what, p.name))


def is_pointer(p, m):
    """An object or a declared class's instance (what a forwarder can pass on as it is)."""
    return not p.raw and (p.kind in ("object", "text") or p.kind in BUILTIN_EXACT or find_class(m, p.kind) is not None)


def check_forwarder(c, decl, target, m):
    """The base's entry passes its arguments and result on unchanged: as many
    parameters, each an object where the other is one (a declared class is
    checked when the forwarder narrows to it), or else of the same type."""
    what = "%s.%s: the base's %s forwards to it" % (c.name, target.name, decl.name)
    if len(decl.params) != len(target.params):
        raise DeclError("%s, with %d parameters, not %d" % (what, len(decl.params), len(target.params)))
    for a, b in zip(decl.params, target.params):
        if not (is_pointer(a, m) and is_pointer(b, m)) and (a.kind, a.raw) != (b.kind, b.raw):
            raise DeclError("%s: parameter %s is %s there, %s here" % (what, b.name, a.raw or a.kind, b.raw or b.kind))
    a, b = decl.result, target.result
    if is_pointer(a, m) and is_pointer(b, m):
        return
    if (a.kind, a.raw) != (b.kind, b.raw) or decl.error_decl != target.error_decl:
        raise DeclError("%s: its result is %s (error %s) there, %s (error %s) here"
                        % (what, a.raw or a.kind, decl.error_decl, b.raw or b.kind, target.error_decl))


def check_annotation_names(what, o):
    names = [p.name for p in o.params] + ["return"]
    for name, text in o.annotations.items():
        if name not in names:
            raise DeclError("%s: annotation of %s, which is not a parameter" % (what, name))
        if not isinstance(text, str):
            raise DeclError("%s: the annotation of %s is not a text" % (what, name))


def check_function_annotations(f):
    """A module function's annotations name its parameters (or "return"); only
    the module's own Python forms carry them."""
    if not f.annotations:
        return
    if f.inline or not f.form:
        raise DeclError("%s: annotations need a Python form of the module's own (not %s)"
                        % (f.name, "an inline primitive" if f.inline else "a published function alone"))
    check_annotation_names(f.name, f)


def check_annotations(c):
    """Annotations name parameters (or "return") of a method of the class's
    own table, each with a text; method forms carry none."""
    own = c.python_methods()
    for o in c.ops + c.methods + c.forms:
        if not o.annotations:
            continue
        if o not in own:
            what = "a method form carries no annotations" if o in c.forms else \
                "annotations need a Python method of the class"
            raise DeclError("%s.%s: %s" % (c.name, o.name, what))
        check_annotation_names("%s.%s" % (c.name, o.name), o)


def check_reads(c, m):
    """reads= belongs to an operation (its slot entry makes the checks) or a
    method (its wrapper does), not to a method form, and names parameters of
    a declared class, each with the name of the attribute read."""
    for o in c.forms + [o for o in c.methods if o.form]:
        if o.reads:
            raise DeclError("%s.%s: a method form makes no checks of reads=" % (c.name, o.name))
    for o in c.ops + c.methods:
        what = "%s.%s" % (c.name, o.name)
        params = {p.name: p for p in o.params}
        for name, attr in o.reads.items():
            p = params.get(name)
            if p is None:
                raise DeclError("%s: reads= names %s, which is not a parameter" % (what, name))
            if p.raw or not find_class(m, p.kind):
                raise DeclError("%s: reads= names %s, which is not of a declared class" % (what, name))
            if not isinstance(attr, str) or not re.match(r"^[A-Za-z_]\w*$", attr):
                raise DeclError("%s: reads= gives %s no attribute name (%r)" % (what, name, attr))


def check_pickling(c):
    """A pickled class's state is its fields as Python reads them: no native ones."""
    if not c.unpickler:
        return
    if not re.match(r"^[A-Za-z_]\w*$", c.unpickler):
        raise DeclError("%s: %r cannot name an unpickling function" % (c.name, c.unpickler))
    for f in c.all_fields():
        if f.raw:
            raise DeclError("%s: a pickled class holds only fields Python can read (not %s)" % (c.name, f.name))


CONSTANT_TYPES = (type(None), bool, int, float, str, bytes, tuple)


def check_constant_value(c, name, value):
    if not isinstance(value, CONSTANT_TYPES):
        raise DeclError("%s.%s: a constant is None, a bool, int, float, str, bytes or a tuple of them (not %s)"
                        % (c.name, name, type(value).__name__))
    if isinstance(value, tuple):
        for item in value:
            check_constant_value(c, name, item)
    if isinstance(value, str):
        try:
            value.encode("utf-8")
        except UnicodeEncodeError:
            raise DeclError("%s.%s: the text cannot be written in UTF-8" % (c.name, name))


def check_constants(c):
    """A class constant is a plain value under a name of its own: not a dunder
    name and none of the class's own Python-visible attributes."""
    if not isinstance(c.constants, dict):
        raise DeclError("%s: constants= is a dict from name to value" % c.name)
    own = {f.name for f in c.fields if f.access != "hidden"} | {f.box_of for f in c.fields if f.box_of}
    own |= {p["name"] for p in c.props} | {o.name for o in c.python_methods()}
    for name, value in c.constants.items():
        if not isinstance(name, str) or not re.match(r"^[A-Za-z_]\w*$", name) or \
                (name.startswith("__") and name.endswith("__")):
            raise DeclError("%s: %r cannot name a class constant" % (c.name, name))
        if name in own:
            raise DeclError("%s.%s: a constant named like an attribute of the class" % (c.name, name))
        check_constant_value(c, name, value)
