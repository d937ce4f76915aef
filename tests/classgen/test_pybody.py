"""What the generator writes for an operation whose body is a function of the
module's Python body (op(..., python=...)), for the op defaults of a module
and a class, for a construction that stores its arguments (stores=) and for a
set-up that binds the module's own classes."""

from classgen import model, reader
from classgen.emit import impl_header, unit

from conftest import ROOT

DECL = '''\
module("pyb", namespace="pyb", api="Pyb", entry=True, python_body="pyb.py", body_step=False,
       op_defaults=dict(override=True, python=True))
cls("CThing", gc=True, fields="object fX ro", new="()",
    ops=[
        op("Describe(object x, flag deep=False) -> object"),
        op("IsReady(int level) -> flag", error=-1),
        op("Kids() -> set"),
        op("Twin() -> CThing", python="_MakeTwin"),
        op("_Size() -> size", native_step=True),
        op("Forget() -> void"),
        op("Native() -> object", python=False),
    ])
cls("CPlain", op_defaults=dict(override=False, python=False), ops=[op("Get() -> object")])
'''


def generate(tmp_path, text):
    decl = tmp_path / "pyb.decl"
    decl.write_text(text)
    reader.reset()
    m = reader.load(ROOT, str(decl))
    model.CURRENT[0] = m
    return m, unit.emit_cpp(m, m.base), impl_header.emit_impl_header(m, m.base)


def function(text, head):
    """The generated function that starts with `head`, to its closing brace."""
    start = text.index(head)
    return text[start:text.index("\n}\n", start) + 3]


def test_each_result_is_converted_as_an_override_result_is(tmp_path):
    m, cpp, impl = generate(tmp_path, DECL)
    assert function(cpp, "PyObject* CThing_Describe(") == (
        "PyObject* CThing_Describe(CThing* self, PyObject* x, int deep) {\n"
        '  static zelvo::CachedName fn_{"_Describe"};\n'
        "  zelvo::Ref a1_ = zelvo::Ref::steal(PyBool_FromLong(deep));\n"
        "  if (!a1_) return nullptr;\n"
        "  return zelvo::CallSourceFunction(gPythonBody, fn_, {reinterpret_cast<PyObject*>(self), x ? x : Py_None, "
        "a1_.get()});\n"
        "}\n")
    assert function(cpp, "int CThing_IsReady(") == (
        "int CThing_IsReady(CThing* self, int level) {\n"
        '  static zelvo::CachedName fn_{"_IsReady"};\n'
        "  zelvo::Ref a0_ = zelvo::Ref::steal(PyLong_FromLong(level));\n"
        "  if (!a0_) return -1;\n"
        "  zelvo::Ref r_ = zelvo::Ref::steal(zelvo::CallSourceFunction(gPythonBody, fn_, "
        "{reinterpret_cast<PyObject*>(self), a0_.get()}));\n"
        "  if (!r_) return -1;\n"
        "  int v_;\n"
        "  if (!zelvo::ToFlag(r_.get(), &v_)) return -1;\n"
        "  return v_;\n"
        "}\n")
    assert 'zelvo::OverrideResultExact(r_, &PySet_Type, "set")' in function(cpp, "PyObject* CThing_Kids(")
    twin = function(cpp, "PyObject* CThing_Twin(")
    assert '{"_MakeTwin"}' in twin and "zelvo::OverrideResultOfType(r_, *&gPybClasses.CThingType)" in twin
    assert "Py_XDECREF(zelvo::CallSourceFunction(" in function(cpp, "void CThing_Forget(")


def test_a_native_step_keeps_the_operation_the_modules(tmp_path):
    m, cpp, impl = generate(tmp_path, DECL)
    # the module writes CThing__Size and calls the generated part for the body
    assert "Py_ssize_t CThing__Size(CThing* self);" in impl
    assert "Py_ssize_t CThing__Size_Python(CThing* self);" in impl
    assert 'Py_ssize_t CThing__Size_Python(CThing* self) {\n  static zelvo::CachedName fn_{"_Size"};' in cpp
    assert "CThing__Size(CThing* self) {" not in cpp
    # python=False, and a class's defaults over the module's
    assert "CThing_Native(CThing* self) {" not in cpp and "CPlain_Get(CPlain* self) {" not in cpp
    ops = {o.name: o for c in m.classes for o in c.ops}
    assert (ops["Describe"].override, ops["Get"].override, ops["Get"].python_name) == (True, False, None)


def test_a_module_without_python_bodied_operations_gets_none_of_it(tmp_path):
    m, cpp, impl = generate(tmp_path, 'module("pyb", namespace="pyb", api="Pyb", entry=True, python_body="pyb.py", '
                                      'body_step=False)\ncls("CThing", ops=[op("F() -> object", override=True)])\n')
    assert "CallSourceFunction" not in cpp and "functions of the Python body" not in cpp
    assert "_Python(" not in impl


def test_a_module_binds_its_own_classes_and_checks_them(tmp_path):
    m, cpp, impl = generate(tmp_path, 'module("own", namespace="own", api="Own", entry=True, binds_own_classes=True)\n'
                                      'binds("builtins", classes=["type"])\n'
                                      'cls("CA", ops=[op("F() -> object")])\ncls("CB")\n'
                                      'cls("_CHidden", publish=False)\n')
    assert function(cpp, "int SetUpBind(") == (
        "int SetUpBind([[maybe_unused]] PyObject* module) {\n"
        "  if (BindOwnImports(module) < 0) return -1;\n"
        "  const OwnClasses made = gOwnClasses;\n"
        "  if (BindOwnClasses() < 0) return -1;\n"
        "  if (made.CAType == gOwnClasses.CAType &&\n"
        "      made.CAVtab == gOwnClasses.CAVtab &&\n"
        "      made.CBType == gOwnClasses.CBType) return 0;\n"
        '  PyErr_SetString(PyExc_ImportError, "own bound other classes than it made");\n'
        "  return -1;\n"
        "}\n")
    assert "OwnBody, nullptr, CreateOwnClasses, SetUpBind};" in cpp


def test_a_construction_stores_each_argument_in_its_field(tmp_path):
    m, cpp, impl = generate(tmp_path, 'module("st", namespace="st", api="St")\n'
                                      'cls("CBase", fields="object _fEngine ro")\n'
                                      'cls("CRec", base="CBase", fields="dict fD ro\\nflag fOn ro\\nsize fN ro", '
                                      'new="(object engine, dict d, flag on, size n=0)", '
                                      'stores=["_fEngine", "fD", "fOn", "fN"])\n')
    assert function(cpp, "int CRec_New(") == (
        "int CRec_New(CRec* self, PyObject* engine, PyObject* d, int on, Py_ssize_t n) {\n"
        "  zelvo::SetRef(self->_fEngine, engine ? engine : Py_None);\n"
        "  zelvo::SetRef(self->fD, d ? d : Py_None);\n"
        "  self->fOn = on ? 1 : 0;\n"
        "  self->fN = n;\n"
        "  return 0;\n"
        "}\n")


def test_functions_call_the_body_by_their_own_name(tmp_path):
    m, cpp, impl = generate(tmp_path, 'module("fb", namespace="fb", api="Fb", entry=True, python_body="fb.py")\n'
                                      'cls("CRec")\n'
                                      'func("_Split(object text, flag strip) -> tuple", python=True, form=False, '
                                      'impl="Split")\n'
                                      'publish_func("Make(object x) -> CRec", dispatch=True, python="_MakeRec")\n'
                                      'func("Count(object x) -> size", dispatch=True, python=True, native_step=True)\n')
    assert "PyObject* Split(PyObject* text, int strip);" in impl  # a call of the module's own, declared
    split = function(cpp, "PyObject* Split(")
    assert '{"_Split"}' in split and "PyBool_FromLong(strip)" in split and '&PyTuple_Type, "tuple")' in split
    make = function(cpp, "CRec* Make(")
    assert make.startswith("CRec* Make(PyObject* x, int skip_dispatch) {\n  (void)skip_dispatch;\n")
    assert "return reinterpret_cast<CRec*>(r_);" in make
    assert "Py_ssize_t Count_Python(PyObject* x, int skip_dispatch);" in impl
    assert "zelvo::ToSsize(r_.get(), &v_)" in function(cpp, "Py_ssize_t Count_Python(")


def test_an_operation_objects_operation_calls_a_function_of_its_name(tmp_path):
    m, cpp, impl = generate(tmp_path, 'module("ob", namespace="ob", api="Ob", entry=True, python_body="ob.py")\n'
                                      'cls("COps", final=True, ops=[op("Unpack(bytes b) -> object", python=True, '
                                      'python_self=False)])\n')
    assert function(cpp, "PyObject* COps_Unpack(") == (
        "PyObject* COps_Unpack([[maybe_unused]] COps* self, PyObject* b) {\n"
        '  static zelvo::CachedName fn_{"Unpack"};\n'
        "  return zelvo::CallSourceFunction(gPythonBody, fn_, {b ? b : Py_None});\n"
        "}\n")
