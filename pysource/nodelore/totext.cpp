// CNodeToTextConverter: a node of one logical line's tree back to source text,
// as UTF-8 bytes (None: no text). Three construction flags decide how much of
// an expression is reproduced; the options of each call travel between the
// methods as the class's table of options says, and every nested TextForNode
// call counts against the depth guard.
//
// A power with an exponent and an expression after `await` are compound
// expressions here: their text holds the `**` and its exponent, or the
// `await`, so it never stands for a different value (`a ** 2` is not `a`);
// where compound texts are not built (brackets off, dotted names only) they
// have none.
#include <cstring>

#include "accessors.h"
#include "leafhelpers.h"

namespace pysource::nodelore {
namespace {

using zelvo::Ref;
using access::AsNode;
using access::Obj;
using access::TextIs;

PyObject* Utf8(PyObject* s) { return su::gStrutils.AsUtf8(s, 0, nullptr); }

PyObject* BytesOf(const char* s) { return PyBytes_FromString(s); }

bool IsA(PyObject* o, PyTypeObject* type) { return o && o != Py_None && PyObject_TypeCheck(o, type); }

// Whether an argument is None: the generated entries pass None as it is,
// native callers may pass null.
bool IsNone(const void* p) { return !p || p == Py_None; }

// The node argument of a nested call: null stands for None.
CNode* NodeArg(PyObject* o) { return o == Py_None ? nullptr : reinterpret_cast<CNode*>(o); }

// The outside JoinTokens, looked up at each use (it is a Python function of
// the symbol-information module).
PyObject* JoinTokens(PyObject* parts) {
  static PyObject* module = nullptr;  // the module is never initialised again
  if (!module && !(module = PyImport_ImportModule("pysource.symbolinfo"))) return nullptr;
  static PyObject* name = nullptr;
  if (!name && !(name = PyUnicode_InternFromString("JoinTokens"))) return nullptr;
  // The module's own dictionary answers first (what the attribute look-up
  // finds there, without the look-up's detour through the module's type).
  Ref join = Ref::borrow(PyModule_Check(module) ? PyDict_GetItemWithError(PyModule_GetDict(module), name) : nullptr);
  if (!join && PyErr_Occurred()) return nullptr;
  if (!join && !(join = Ref::steal(PyObject_GetAttr(module, name)))) return nullptr;
  Ref r = Ref::steal(PyObject_CallOneArg(join.get(), parts));
  if (!r) return nullptr;
  if (r.get() != Py_None && !PyBytes_Check(r.get())) {
    zelvo::Expected("bytes", r.get());
    return nullptr;
  }
  return r.release();
}

// Parts joined by the outside spacing rule, in parentheses when asked and
// there is more than one part.
PyObject* JoinParts(PyObject* parts, int add_parens) {
  // A None or null from the joiner passes through unchanged. With add_parens, three parts such as
  // "a", "**" and "2" come out in parentheses, while a single part stays bare.
  Ref joined = Ref::steal(JoinTokens(parts));
  if (!joined || joined.get() == Py_None || !add_parens || PyList_GET_SIZE(parts) == 1) return joined.release();
  Ref open = Ref::steal(BytesOf("(")), close = Ref::steal(BytesOf(")"));
  if (!open || !close) return nullptr;
  return su::gStrutils.Utf8Concat5(open.get(), joined.get(), close.get(), Py_None, Py_None, 0);
}

// Appends a part; a None part makes the whole text None (1: stop).
int AppendPart(PyObject* parts, PyObject* part) {
  // Takes over the reference to part in each case, so a call that makes one can be written
  // straight into the argument list. A null part means that call failed and gives -1; callers test
  // for a negative answer first, then for 1.
  if (!part) return -1;
  Ref hold = Ref::steal(part);
  if (part == Py_None) return 1;
  return PyList_Append(parts, part) < 0 ? -1 : 0;
}

// Concatenates a list of bytes.
PyObject* Concat(PyObject* parts) {
  // The parts must be bytes, as the macros do not check. The total is added up first so that the
  // buffer is allocated once and then filled; an empty list gives empty bytes.
  Py_ssize_t total = 0, n = PyList_GET_SIZE(parts);
  for (Py_ssize_t i = 0; i < n; ++i) total += PyBytes_GET_SIZE(PyList_GET_ITEM(parts, i));
  PyObject* out = PyBytes_FromStringAndSize(nullptr, total);
  if (!out) return nullptr;
  char* p = PyBytes_AS_STRING(out);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* b = PyList_GET_ITEM(parts, i);
    std::memcpy(p, PyBytes_AS_STRING(b), PyBytes_GET_SIZE(b));
    p += PyBytes_GET_SIZE(b);
  }
  return out;
}

// Prints the depth guard's line.
int PrintTooDeep() { return zelvo::PrintLine("Exceeded max depth in TextForNode()"); }

// The safe characters of a literal that is reproduced with its contents: the
// interpreter's alphanumerics (str.isalnum) and six others.
bool IsSafeLiteralChar(Py_UCS4 c) {
  // Here "a b" passes while "a/b" does not, and neither does a backslash, so literals with escapes
  // lose their contents. The interpreter's test also accepts letters and digits outside ASCII.
  switch (c) {
    case ' ': case '"': case '\'': case ',': case '.': case '_':
      return true;
    default:
      return Py_UNICODE_ISALNUM(c);
  }
}

// The texts of the children of a compound node, each converted as a child
// (1: a child has no text).
int ChildTexts(CNodeToTextConverter* self, CNode* node, int hint_unstringify, PyObject* parts) {
  // Of the parent's options the hint one alone is passed on, so a child keeps its parentheses and
  // may be more than a dotted name.
  return access::EachChild(node, [&](PyObject* child) {
    return AppendPart(parts, self->vtab->TextForNode(self, NodeArg(child), 0, 0, 0, 0, hint_unstringify));
  });
}

// The atom and trailers of an atom with trailers, checked.
int AtomAndTrailers(CAtomWithTrailers* node, Ref* atom, Ref* trailers) {
  *atom = Ref::steal(node->vtab->GetAtom(node, 0));
  *trailers = Ref::steal(*atom ? node->vtab->GetTrailers(node, 0) : nullptr);
  if (!*trailers) return -1;
  return zelvo::CheckArgType(atom->get(), gNodeloreClasses.CNodeType, "atom", true, false) &&
                 zelvo::CheckArgType(trailers->get(), &PyList_Type, "trailers", true, true)
             ? 0
             : -1;
}

// `await`, then the atom and its trailers.
PyObject* AwaitText(CNodeToTextConverter* self, CAtomExpr* node, PyObject* prefix, int hint_unstringify,
                    int add_parens) {
  Ref atom, trailers;
  if (AtomAndTrailers(reinterpret_cast<CAtomWithTrailers*>(node), &atom, &trailers) < 0) return nullptr;
  Ref parts = Ref::steal(PyList_New(0));
  if (!parts) return nullptr;
  // The prefix may arrive as a node or as a plain string; either way its text becomes the first
  // part. From here r is 0 to go on, 1 for no text and negative for an error.
  int r = AppendPart(parts.get(), Utf8(IsNode(prefix) ? AsNode(prefix)->fText : prefix));
  if (!r)
    r = AppendPart(parts.get(), self->vtab->BytesForAtomPlusTrailers(self, NodeArg(atom.get()), trailers.get(), 0, 0,
                                                                     0, hint_unstringify));
  if (r < 0) return nullptr;
  if (r) Py_RETURN_NONE;
  return JoinParts(parts.get(), add_parens);
}

// A power with an exponent: its base (an atom with trailers), "**" and the
// exponent.
PyObject* PowerText(CNodeToTextConverter* self, CPower* node, PyObject* exponent, int hint_unstringify,
                    int add_parens) {
  // The base is the power's first child when that is an atom expression, and otherwise the atom
  // and trailers held by the power itself. For "a.b ** 2" the parts are "a.b", "**" and "2".
  Ref first = Ref::steal(AsNode(node)->vtab->GetChild(AsNode(node), 0, 0));
  if (!first) return nullptr;
  Ref base;
  if (IsA(first.get(), gNodeloreClasses.CAtomExprType)) {
    // An atom expression converts itself, `await` included.
    base = Ref::steal(self->vtab->TextForNode(self, NodeArg(first.get()), 0, 0, 0, 0, hint_unstringify));
  } else {
    Ref atom, trailers;
    if (AtomAndTrailers(reinterpret_cast<CAtomWithTrailers*>(node), &atom, &trailers) < 0) return nullptr;
    base = Ref::steal(self->vtab->BytesForAtomPlusTrailers(self, NodeArg(atom.get()), trailers.get(), 0, 0, 0,
                                                           hint_unstringify));
  }
  if (!zelvo::CheckArgType(exponent, gNodeloreClasses.CNodeType, "node", true, false)) return nullptr;
  Ref parts = Ref::steal(PyList_New(0));
  if (!base || !parts) return nullptr;
  int r = AppendPart(parts.get(), base.release());
  if (!r) r = AppendPart(parts.get(), BytesOf("**"));
  if (!r) r = AppendPart(parts.get(), self->vtab->TextForNode(self, NodeArg(exponent), 0, 0, 0, 0, hint_unstringify));
  if (r < 0) return nullptr;
  if (r) Py_RETURN_NONE;
  return JoinParts(parts.get(), add_parens);
}

// An atom: displays with brackets off, implicitly concatenated strings, the
// empty tuple (0: the general case applies). Sets *out.
int AtomText(CNodeToTextConverter* self, CAtom* atom, int hint_unstringify, Ref* out) {
  Ref bracket = Ref::steal(atom->vtab->GetInitialBracket(atom));
  if (!bracket) return -1;
  // With brackets off, "[1, 2]" shrinks to "[]" and "{1: 2}" to "{}", so the kind of display
  // survives without its contents. A parenthesis is not shortened here.
  if (!self->_fIncludeBracketText) {
    if (TextIs(bracket.get(), "{")) return *out = Ref::steal(BytesOf("{}")), *out ? 1 : -1;
    if (TextIs(bracket.get(), "[")) return *out = Ref::steal(BytesOf("[]")), *out ? 1 : -1;
  }
  Ref children = Ref::borrow(AsNode(atom)->fChildren);
  if (!PyList_Check(children.get())) {
    PyErr_SetString(PyExc_TypeError, "fChildren is not a list");
    return -1;
  }
  Py_ssize_t n = PyList_GET_SIZE(children.get());
  // An atom without children must not count as a run of strings, as there would be no first part
  // to return.
  bool all_strings = n > 0;
  for (Py_ssize_t i = 0; i < n && all_strings; ++i)
    all_strings = IsA(PyList_GET_ITEM(children.get(), i), gNodeloreClasses.CStringLiteralType);
  if (all_strings) {
    Ref parts = Ref::steal(PyList_New(0));
    if (!parts) return -1;
    // Converting a literal calls out through method tables, so the size is read and the type
    // tested again on each pass, and lit holds the entry meanwhile.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(children.get()); ++i) {
      Ref lit = Ref::borrow(PyList_GET_ITEM(children.get(), i));
      if (!IsA(lit.get(), gNodeloreClasses.CStringLiteralType))
        return zelvo::CannotConvert(lit.get(), gNodeloreClasses.CStringLiteralType), -1;
      auto* s = reinterpret_cast<CStringLiteral*>(lit.get());
      Ref text;
      // In a type hint the quotes stand around a type, so the contents are decoded and run
      // together: "Li" followed by "st" gives List.
      if (hint_unstringify) {
        Ref contents = Ref::steal(s->vtab->GetStringContents(s, 0));
        text = Ref::steal(contents ? Utf8(contents.get()) : nullptr);
      } else {
        text = Ref::steal(self->vtab->_BytesForStringLiteral(self, s));
      }
      if (!text || PyList_Append(parts.get(), text.get()) < 0) return -1;
    }
    *out = hint_unstringify ? Ref::steal(Concat(parts.get())) : Ref::borrow(PyList_GET_ITEM(parts.get(), 0));
    return *out ? 1 : -1;
  }
  // The brackets are children too, so "()" has exactly two, and the second must be the closing
  // one. Something like "(x)" has three and goes on to the general path.
  if (self->_fIncludeBracketText && TextIs(bracket.get(), "(") && n == 2) {
    int closed = access::EntryTextIs(PyList_GET_ITEM(children.get(), 1), ")");
    if (closed == -2) return -1;
    if (closed) return *out = Ref::steal(BytesOf("( )")), *out ? 1 : -1;
  }
  return 0;
}

// A bare yield is a keyword leaf, while a yield with a value is a node of its own, so both forms
// are tested.
bool IsYield(PyObject* node) {
  return IsA(node, gNodeloreClasses.CYieldExprType) ||
         (IsNode(node) && IsA(node, gNodeloreClasses.CKeywordLiteralType) && TextIs(AsNode(node)->fText, "yield"));
}

// Whether a text is a decimal integer literal, which a "." would turn into
// a float ("6.real"): the attribute is then written after a blank.
bool IsDecimalInteger(PyObject* part) {
  // "6" and "10_000" qualify. "1.5", "1e5" and "0x1F" do not, since each holds a character other
  // than a digit or an underscore, and a dot after them cannot be read as a decimal point.
  const char* p = PyBytes_AS_STRING(part);
  Py_ssize_t n = PyBytes_GET_SIZE(part);
  if (n == 0 || p[0] < '0' || p[0] > '9') return false;
  for (Py_ssize_t i = 0; i < n; ++i)
    if ((p[i] < '0' || p[i] > '9') && p[i] != '_') return false;
  return true;
}

// Tries the forms in turn: leaves, then atom expressions and powers, then atoms, then other
// compound nodes through their children. None is a valid answer meaning no text under these
// options, and null is an error.
PyObject* TextForNodeBody(CNodeToTextConverter* self, CNode* node_arg, int dotted_name_only,
                          int discard_simple_parens, int add_parens_if_operator, int hint_unstringify) {
  Ref node = Ref::borrow(IsNone(node_arg) ? Py_None : Obj(node_arg));
  if (discard_simple_parens && node.get() != Py_None) {
    Ref dropped = Ref::steal(DropSimpleParensObject(node.get()));
    if (!dropped) return nullptr;
    // The parentheses of a yield are never redundant inside an expression.
    if (!IsYield(dropped.get())) node = std::move(dropped);
  }
  if (node.get() == Py_None) return access::NoAttribute(Py_None, "fText");
  CNode* n = AsNode(node.get());
  const auto& k = gNodeloreClasses;

  if (n->fText != Py_None) {
    // A leaf can be a dotted name if it is a name itself: "a" passes, while "1" or a string gives
    // None.
    if (dotted_name_only && !IsA(node.get(), k.CNameLiteralType)) Py_RETURN_NONE;
    if (IsA(node.get(), k.CStringLiteralType)) {
      auto* s = reinterpret_cast<CStringLiteral*>(n);
      // A quoted hint such as "int" comes out as int, through the decoded contents; elsewhere the
      // literal stays a literal.
      if (!hint_unstringify) return self->vtab->_BytesForStringLiteral(self, s);
      Ref contents = Ref::steal(s->vtab->GetStringContents(s, 0));
      return contents ? Utf8(contents.get()) : nullptr;
    }
    return Utf8(n->fText);
  }

  bool atom_expr = IsA(node.get(), k.CAtomExprType), power = !atom_expr && IsA(node.get(), k.CPowerType);
  if (atom_expr || power) {
    // `await x` and `x ** y` are compound expressions: no text as a dotted
    // name or with brackets off.
    Ref extra = Ref::steal(atom_expr ? reinterpret_cast<CAtomExpr*>(n)->vtab->GetPrefix(reinterpret_cast<CAtomExpr*>(n), 0)
                                     : reinterpret_cast<CPower*>(n)->vtab->GetExponentNode(reinterpret_cast<CPower*>(n)));
    if (!extra) return nullptr;
    if (extra.get() != Py_None) {
      if (dotted_name_only || !self->_fIncludeBracketText) Py_RETURN_NONE;
      return atom_expr ? AwaitText(self, reinterpret_cast<CAtomExpr*>(n), extra.get(), hint_unstringify,
                                   add_parens_if_operator)
                       : PowerText(self, reinterpret_cast<CPower*>(n), extra.get(), hint_unstringify,
                                   add_parens_if_operator);
    }
    Ref atom, trailers;
    if (AtomAndTrailers(reinterpret_cast<CAtomWithTrailers*>(n), &atom, &trailers) < 0) return nullptr;
    // discard_simple_parens is passed on although the parentheses around this node are already
    // gone: it now concerns those around the atom, and the callee applies it when there are no
    // trailers.
    return self->vtab->BytesForAtomPlusTrailers(self, NodeArg(atom.get()), trailers.get(), dotted_name_only,
                                                discard_simple_parens, 0, hint_unstringify);
  }

  if (dotted_name_only) Py_RETURN_NONE;

  if (IsA(node.get(), k.CAtomType)) {
    Ref text;
    int r = AtomText(self, reinterpret_cast<CAtom*>(n), hint_unstringify, &text);
    if (r < 0) return nullptr;
    if (r) return text.release();
  }

  if (!self->_fIncludeBracketText) Py_RETURN_NONE;
  Ref parts = Ref::steal(PyList_New(0));
  if (!parts) return nullptr;
  // For "a + b" this collects three parts, which the joiner spaces and, if asked, puts in
  // parentheses. One child without a text makes the whole node None.
  int r = ChildTexts(self, n, hint_unstringify, parts.get());
  if (r < 0) return nullptr;
  if (r) Py_RETURN_NONE;
  return JoinParts(parts.get(), add_parens_if_operator);
}

}  // namespace

int CNodeToTextConverter_Init(CNodeToTextConverter* self, PyObject* include_bracket_text,
                              PyObject* include_string_contents, PyObject* include_arg_text) {
  int flags[3] = {0, 0, 0};
  PyObject* given[3] = {include_bracket_text, include_string_contents, include_arg_text};
  // The flags are gathered before self is changed, so a truth test that raises leaves the object
  // as it was. A null argument counts as false.
  for (int i = 0; i < 3; ++i)
    if (given[i] && (flags[i] = PyObject_IsTrue(given[i])) < 0) return -1;
  self->_fIncludeBracketText = flags[0];
  self->_fIncludeStringContents = flags[1];
  self->_fIncludeArgText = flags[2];
  self->_fRecursionDepth = 0;
  self->_fMaxDepth = kMaxDepth;
  return 0;
}

// Hints drop simple outer parentheses and unquote strings, the 1 in second place and the last one;
// the options for dotted names, literals and added parentheses stay off.
PyObject* CNodeToTextConverter_TextForHintNode(CNodeToTextConverter* self, CNode* node) {
  return self->vtab->TextForNode(self, node, 0, 1, 0, 0, 1);
}

// The unnamed parameter is the literal-only option, which has no effect at this level;
// BytesForTrailerList acts on it when it meets a dot.
PyObject* CNodeToTextConverter_TextForNode(CNodeToTextConverter* self, CNode* node, int dotted_name_only,
                                           int discard_simple_parens, int, int add_parens_if_operator,
                                           int hint_unstringify) {
  // The count starts at 0 and the test is for greater, so with a limit of 2 the depths 0, 1 and 2
  // run and a fourth nested call gets None. One converter shares the count across its nested
  // calls.
  if (self->_fRecursionDepth > self->_fMaxDepth) {
    if (PrintTooDeep() < 0) return nullptr;
    Py_RETURN_NONE;
  }
  Py_ssize_t depth = self->_fRecursionDepth++;
  PyObject* r = TextForNodeBody(self, node, dotted_name_only, discard_simple_parens, add_parens_if_operator,
                                hint_unstringify);
  // The old depth is put back on success and on failure alike, so an exception deep inside does
  // not leave the count raised for the next call.
  self->_fRecursionDepth = depth;
  return r;
}

PyObject* CNodeToTextConverter_BytesForAtomPlusTrailers(CNodeToTextConverter* self, CNode* atom, PyObject* trailers,
                                                        int dotted_name_only, int discard_simple_parens,
                                                        int literal_only, int hint_unstringify) {
  if (IsNone(trailers)) {
    PyErr_SetString(PyExc_TypeError, "object of type 'NoneType' has no len()");
    return nullptr;
  }
  Ref hold = Ref::borrow(trailers);
  // Parentheses around the atom are redundant when nothing follows: "(a)" may become "a", but in
  // "(a + b).c" they decide what the dot applies to and must stay.
  bool none = PyList_GET_SIZE(trailers) == 0;
  Ref text = Ref::steal(self->vtab->TextForNode(self, atom, dotted_name_only, none ? discard_simple_parens : 0,
                                                literal_only, 0, hint_unstringify));
  if (!text || text.get() == Py_None) return text.release();
  if (PyList_GET_SIZE(trailers) == 0) return text.release();
  return self->vtab->BytesForTrailerList(self, trailers, dotted_name_only, literal_only, text.get(), hint_unstringify);
}

PyObject* CNodeToTextConverter_BytesForTrailerList(CNodeToTextConverter* self, PyObject* trailer_list,
                                                   int dotted_name_only, int literal_only, PyObject* prepend,
                                                   int hint_unstringify) {
  if (IsNone(trailer_list)) {
    PyErr_SetString(PyExc_TypeError, "'NoneType' object is not iterable");
    return nullptr;
  }
  Ref list = Ref::borrow(trailer_list);
  Ref parts = Ref::steal(PyList_New(0));
  if (!parts) return nullptr;
  // The atom's text becomes the first part, so the steps below can look at the last part to see
  // what stands before a dot or a bracket.
  if (!IsNone(prepend) && PyList_Append(parts.get(), prepend) < 0) return nullptr;
  const auto& k = gNodeloreClasses;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
    Ref item = Ref::borrow(PyList_GET_ITEM(list.get(), i));
    if (!IsA(item.get(), k.CTrailerType)) return zelvo::CannotConvert(item.get(), k.CTrailerType);
    auto* trailer = reinterpret_cast<CTrailer*>(item.get());
    Ref token = Ref::steal(trailer->vtab->GetInitialToken(trailer));
    if (!token) return nullptr;
    bool dot = TextIs(token.get(), "."), call = TextIs(token.get(), "("), sub = TextIs(token.get(), "[");
    // A call or a subscript means the expression is more than a dotted name: "a.b" gets a text,
    // "a.b[0]" does not.
    if (dotted_name_only && !dot) Py_RETURN_NONE;
    if (dot) {
      if (literal_only) Py_RETURN_NONE;
      Ref name = Ref::steal(trailer->vtab->GetDotName(trailer));
      if (!name) return nullptr;
      if (name.get() == Py_None) continue;
      // The last part is the one directly before the dot. In "x[0].real" that is "]", so no blank
      // is added.
      Py_ssize_t count = PyList_GET_SIZE(parts.get());
      bool after_int = count > 0 && PyBytes_Check(PyList_GET_ITEM(parts.get(), count - 1)) &&
                       IsDecimalInteger(PyList_GET_ITEM(parts.get(), count - 1));
      int r = AppendPart(parts.get(), BytesOf(after_int ? " ." : "."));
      if (!r) r = AppendPart(parts.get(), Utf8(name.get()));
      if (r < 0) return nullptr;
      continue;
    }
    if (!call && !sub) {
      PyErr_SetString(PyExc_ValueError, "Bad trailer node");
      return nullptr;
    }
    // Names are added as separate parts, so for "typing.Literal[...]" the last part is "Literal",
    // and the qualified form is recognised like the bare one. The size test guards a call that
    // came without a prepended text.
    if (sub && hint_unstringify && self->_fIncludeBracketText && PyList_GET_SIZE(parts.get()) > 0) {
      PyObject* last = PyList_GET_ITEM(parts.get(), PyList_GET_SIZE(parts.get()) - 1);
      if (!PyBytes_Check(last)) {
        zelvo::Expected("bytes", last);
        return nullptr;
      }
      Ref special = Ref::steal(self->vtab->_SpecialCaseUnstringifySubscripts(self, last, trailer, literal_only));
      if (!special) return nullptr;
      if (special.get() != Py_None) {
        if (PyList_Append(parts.get(), special.get()) < 0) return nullptr;
        continue;
      }
    }
    // The brackets are written even when their contents are left out: with argument text off
    // "f(x)" gives "f()", and with bracket text off "a[1]" gives "a[]".
    int r = AppendPart(parts.get(), BytesOf(call ? "(" : "["));
    if (r < 0) return nullptr;
    if (call ? self->_fIncludeArgText : self->_fIncludeBracketText) {
      Ref nested = Ref::steal(trailer->vtab->GetNestedNode(trailer));
      if (!nested) return nullptr;
      if (nested.get() != Py_None) {
        if (!zelvo::CheckArgType(nested.get(), k.CNodeType, "node", true, false)) return nullptr;
        // The surrounding brackets already group the contents, so simple parentheses inside are
        // dropped: "f((x))" gives "f(x)". A nested node without a text makes the whole result
        // None, not an empty pair of brackets.
        r = AppendPart(parts.get(), self->vtab->TextForNode(self, NodeArg(nested.get()), 0, 1, literal_only, 0,
                                                             hint_unstringify));
        if (r < 0) return nullptr;
        if (r) Py_RETURN_NONE;
      }
    }
    if (AppendPart(parts.get(), BytesOf(call ? ")" : "]")) < 0) return nullptr;
  }
  // Plain concatenation, as the parts hold their own spacing; the outside joiner might put blanks
  // between them.
  return Concat(parts.get());
}

PyObject* CNodeToTextConverter__BytesForStringLiteral(CNodeToTextConverter* self, CStringLiteral* node) {
  if (IsNone(node)) {
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", "node",
                 gNodeloreClasses.CStringLiteralType->tp_name, "NoneType");
    return nullptr;
  }
  if (self->_fIncludeStringContents) {
    PyObject* text = AsNode(node)->fText;
    if (!PyUnicode_Check(text)) {
      PyErr_Format(PyExc_TypeError, "'%.200s' object is not iterable", Py_TYPE(text)->tp_name);
      return nullptr;
    }
    bool safe = true;
    for (Py_ssize_t i = 0, n = PyUnicode_GET_LENGTH(text); i < n && safe; ++i)
      safe = IsSafeLiteralChar(PyUnicode_READ_CHAR(text, i));
    if (safe) return si::gSymbolinfo.EncodeStringLiteral(text, 0);
  }
  // The contents are left out but the kind of literal stays visible: b"a/b" fails the test on the
  // slash and gives b''.
  Ref prefix = Ref::steal(node->vtab->GetStringPrefix(node, 0));
  Ref quotes = Ref::steal(prefix ? PyUnicode_FromString("''") : nullptr);
  if (!quotes) return nullptr;
  return su::gStrutils.Utf8Concat5(prefix.get(), quotes.get(), Py_None, Py_None, Py_None, 0);
}

PyObject* CNodeToTextConverter__SpecialCaseUnstringifySubscripts(CNodeToTextConverter* self, PyObject* before_lsqb,
                                                                 CTrailer* trailer, int literal_only) {
  // Compares the whole part byte for byte, so a longer name such as "LiteralString" does not
  // match. None as before_lsqb matches neither name.
  auto is = [&](const char* name) {
    return !IsNone(before_lsqb) && PyBytes_GET_SIZE(before_lsqb) == static_cast<Py_ssize_t>(std::strlen(name)) &&
           std::memcmp(PyBytes_AS_STRING(before_lsqb), name, PyBytes_GET_SIZE(before_lsqb)) == 0;
  };
  bool annotated = is("Annotated"), literal = !annotated && is("Literal");
  if (!annotated && !literal) Py_RETURN_NONE;
  if (IsNone(trailer)) return access::NoAttribute(Py_None, "GetNestedNode");
  Ref subscript = Ref::steal(trailer->vtab->GetNestedNode(trailer));
  if (!subscript) return nullptr;
  if (subscript.get() == Py_None) Py_RETURN_NONE;
  if (!IsNode(subscript.get())) return zelvo::CannotConvert(subscript.get(), gNodeloreClasses.CNodeType);
  Ref parts = Ref::steal(PyList_New(0));
  if (!parts || AppendPart(parts.get(), BytesOf("[")) < 0) return nullptr;
  if (literal) {
    // The arguments of Literal are values, so the hint option is turned off for them: a quoted
    // string there is not a type and stays a string literal.
    int r = AppendPart(parts.get(), self->vtab->TextForNode(self, AsNode(subscript.get()), 0, 1, literal_only, 0, 0));
    if (r < 0) return nullptr;
    if (r) Py_RETURN_NONE;
  } else {
    // Exactly two arguments, a trailing comma allowed.
    Ref children = Ref::borrow(AsNode(subscript.get())->fChildren);
    // Commas are children too: "int, m" has 3 and "int, m," has 4, with a comma at index 1 and, in
    // the longer form, at 3. Three arguments make 5, and the answer None leaves them to the
    // general path.
    Py_ssize_t n = PyList_Check(children.get()) ? PyList_GET_SIZE(children.get()) : 0;
    if (n != 3 && n != 4) Py_RETURN_NONE;
    for (Py_ssize_t i = 1; i < n; i += 2) {
      int comma = access::EntryTextIs(PyList_GET_ITEM(children.get(), i), ",");
      if (comma == -2) return nullptr;
      if (!comma) Py_RETURN_NONE;
    }
    // Indexes 0 and 2 are the two arguments. The first is a type and is unquoted, the second is
    // metadata and is not: Annotated["int", m] gives "[int,m]", with no blank after the comma and
    // no trailing one.
    for (Py_ssize_t i = 0; i < 3; i += 2) {
      Ref child = Ref::borrow(PyList_GET_ITEM(children.get(), i));
      if (!zelvo::CheckArgType(child.get(), gNodeloreClasses.CNodeType, "node", true, false)) return nullptr;
      int r = AppendPart(parts.get(), self->vtab->TextForNode(self, NodeArg(child.get()), 0, 1, literal_only, 0,
                                                               i == 0 ? 1 : 0));
      if (!r && i == 0) r = AppendPart(parts.get(), BytesOf(","));
      if (r < 0) return nullptr;
      if (r) Py_RETURN_NONE;
    }
  }
  if (AppendPart(parts.get(), BytesOf("]")) < 0) return nullptr;
  return Concat(parts.get());
}

}  // namespace pysource::nodelore
