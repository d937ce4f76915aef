"""What the emitters share: C types of the declared types, conversions between
Python objects and native values, argument parsing and the Python forms of
functions (a module's own and the inline primitives' alike)."""

from ..model import BUILTIN_EXACT, SCALARS, VAR_TYPES, argspec, find_class

PARAMS_IN_SCOPE = [[]]  # the parameters of the wrapper being written (for end(buffer))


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
    raise ValueError("unknown type %s (the reader lets none through)" % k)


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
               "uint64": "static_cast<uint64_t>(-1)?", "uchar": "static_cast<unsigned char>(-1)?"}.get(r.kind, "-2")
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
        err = {"double": "-1.0", "ucs4": "static_cast<Py_UCS4>(-1)", "uchar": "static_cast<unsigned char>(-1)"}.get(
            r.kind, "-2")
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
        if is_object(p) and not find_class(m, p.kind):
            return "Py_True" if d == "True" else "Py_False"  # an object parameter's default is the object
        return "1" if d == "True" else "0"
    return d


def slot_type(decl, m, with_names=True):
    params = ["%s* self" % qualified_struct(decl.cls, m)]
    params += ["%s %s" % (ctype(p, m), p.cname) for p in decl.params]
    if decl.override:
        params.append("int skip_dispatch")
    return ctype(decl.result, m), params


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
    params = [(native_ctype(p, m), p.cname) for p in (f.params[:required] if f.optional else f.params)]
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


def to_python(p, var, m):
    """(expression giving a new or borrowed reference, owned?)"""
    k = p.kind
    if p.raw:
        raise ValueError("a native type cannot reach Python (the reader lets none through)")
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
        "int64": "PyLong_FromLongLong(%s)",
        "uchar": "PyLong_FromLong(%s)",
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
    if k == "uchar":
        return uchar_conversion(src, dst, fail, tmp="u")
    conv = {"flag": "ToFlag", "int": "ToInt", "size": "ToSsize", "double": "ToDouble", "char": "ToChar",
            "ucs4": "ToUcs4", "int64": "ToInt64"}[k]
    return ["if (!zelvo::%s(%s, &%s)) %s" % (conv, src, dst, fail)]


def uchar_conversion(src, dst, fail, tmp="b"):
    """Statements converting PyObject* src into the unsigned char dst (an int 0 to 255)."""
    return ["{",
            "  Py_ssize_t %s = 0;" % tmp,
            "  if (!zelvo::ToSsize(%s, &%s)) %s" % (src, tmp, fail),
            "  if (%s < 0 || %s > 255) {" % (tmp, tmp),
            '    PyErr_SetString(PyExc_OverflowError, "value too large to convert to unsigned char");',
            "    %s" % fail,
            "  }",
            "  %s = static_cast<unsigned char>(%s);" % (dst, tmp),
            "}"]


def when_given(lines, i, default):
    """A conversion of a[i] guarded, for a parameter with a default, by a[i]
    being given (the variable keeps the default otherwise)."""
    if default is None:
        return lines
    return ["if (a[%d]) {" % i] + ["  " + line for line in lines] + ["}"]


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
        lines.append("Py_ssize_t v%d = %s;" % (i, default if default is not None else "0"))
        return lines + when_given([
            "if (!zelvo::ToSsize(a[%d], &v%d)) goto arg_error;" % (i, i),
            "if (v%d < 0) {" % i,
            '  PyErr_Format(PyExc_ValueError, "%s %%zd is negative", v%d);' % (p.name, i),
            "  goto arg_error;",
            "}"], i, default)
    if k == "optsize":  # None, or not given: no limit
        lines.append("Py_ssize_t v%d = PY_SSIZE_T_MAX;" % i)
        lines.append("if (a[%d] && a[%d] != Py_None && !zelvo::ToSsize(a[%d], &v%d)) goto arg_error;" % (i, i, i, i))
        return lines
    if k == "uchar":
        lines.append("unsigned char v%d = %s;" % (i, default if default is not None else "0"))
        return lines + when_given(uchar_conversion("a[%d]" % i, "v%d" % i, "goto arg_error;"), i, default)
    if k == "uint64":
        lines.append("uint64_t v%d = %s;" % (i, default if default is not None else "0"))
        return lines + when_given(["if (!zelvo::ToUint64(a[%d], &v%d)) goto arg_error;" % (i, i)], i, default)
    conv = {"flag": "ToFlag", "int": "ToInt", "size": "ToSsize", "double": "ToDouble", "char": "ToChar",
            "ucs4": "ToUcs4", "int64": "ToInt64"}[k]
    init = default if default is not None else "0"
    lines.append("%s v%d = %s;" % (ct, i, init))
    lines.append("if (a[%d] && !zelvo::%s(a[%d], &v%d)) goto arg_error;" % (i, conv, i, i))
    return lines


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
        # a void operation fails by leaving an exception set (through a
        # table, its slot entry has added the traceback entry)
        w("    %s;" % call)
        w("    if (PyErr_Occurred()) %s;" % ("return nullptr" if table_call else "goto op_error"))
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


def add_traceback(q, file=None):
    """The call adding traceback entry q (showing `file` when the entry names one)."""
    return 'zelvo::AddTraceback("%s")' % q if not file else 'zelvo::AddTraceback("%s", %s)' % (q, c_string(file))


def emit_epilogue(w, q, op_error=True, file=None):
    """The error exits of a Python form: each adds its traceback entry."""
    w("arg_error:")
    if op_error:
        w("op_error:")
    w("  %s;" % add_traceback(q, file))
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
    emit_epilogue(w, q, file=f.traceback_file)


def text_signature(o, first):
    """The interpreter's text signature of a Python form: "Name($self, a, b=0)"
    (a parameter whose default is "not given" shows the default ...)."""
    return signature_text(o.name, o.params, first)


def signature_text(name, params, first=None, positional_only=False):
    """"name(first, a, b=0)" over declared parameters (a trailing "/" when
    they are taken by position alone)."""
    parts = [first] if first else []
    for p in params:
        d = p.default
        if d is None:
            parts.append(p.name)
        elif d == "NULL":
            parts.append("%s=..." % p.name)
        else:
            parts.append("%s=%s" % (p.name, d))
    if positional_only:
        parts.append("/")
    return "%s(%s)" % (name, ", ".join(parts))


def signature_doc(signature, doc=None):
    """The C string of a docstring that begins with a text signature, which
    the interpreter splits off as __text_signature__ (an empty rest reads as
    no docstring)."""
    return c_string(signature + "\n--\n\n" + (doc or ""))


def method_doc(o, first, doc=None):
    """The C string of a form's docstring (o's own, unless `doc` is given),
    its text signature first."""
    return signature_doc(text_signature(o, first), o.doc if doc is None else doc)


def emit_function_table(w, m, funcs, name, inline):
    w("%sPyMethodDef %s[] = {" % ("inline " if inline else "", name))
    for f in funcs:
        doc = method_doc(f, None)  # (the function object has no self)
        w('    {"%s", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(%s_py)), '
          "METH_FASTCALL | METH_KEYWORDS, %s}," % (f.name, f.name, doc))
    w("    {nullptr, nullptr, 0, nullptr}};")


def c_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n") + '"'


def first_call_binder(m, b):
    """The name of the function that binds line b of m at its first call."""
    return "Bind%s%sOnFirstCall" % (m.api, b.decl.api if b.decl else b.name.title().replace(".", ""))


def python_bodied_functions(m):
    """The module's functions whose native functions call its Python body, each once."""
    out = []
    for f in m.functions + [e.func for e in m.published if e.kind == "func"] + m.body_calls:
        if f.python_name and not f.inline and f not in out:
            out.append(f)
    return out


def function_params(f, m):
    """(result type, ["type name"]) of a module function's native function as
    the impl header declares it: a Python form's in the form's C types, a
    function published (or called) alone in its native types."""
    if f.form:
        params = ["%s %s" % (ctype(p, m), p.cname) for p in f.params]
        if f.dispatch:
            params.append("int skip_dispatch")
        return ctype(f.result, m), params
    res, params = native_params(f, m)
    return res, ["%s %s" % p for p in params]
