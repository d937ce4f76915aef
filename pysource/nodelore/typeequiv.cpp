// Type equivalents of expressions: the short byte string the name walker
// records for a value (a typed literal, plain source text, an expression
// info, or none), and the operations that record one under a name.
#include <string>

#include "walkvisits.h"

namespace pysource::nodelore {

namespace walk {

// Puts the parts together with nothing between them and returns new bytes. A str part goes in as
// UTF-8; any other type, None included, is an error. The parts must not be null, since their type
// is tested at once.
PyObject* JoinBytes(std::initializer_list<PyObject*> parts) {
  std::string out;
  for (PyObject* p : parts) {
    if (PyBytes_Check(p)) {
      out.append(PyBytes_AS_STRING(p), static_cast<size_t>(PyBytes_GET_SIZE(p)));
    } else if (PyUnicode_Check(p)) {
      Py_ssize_t n;
      // The buffer belongs to the str object, so it is copied and not freed. A str that cannot be
      // encoded, such as one with a lone surrogate, fails here.
      const char* s = PyUnicode_AsUTF8AndSize(p, &n);
      if (!s) return nullptr;
      out.append(s, static_cast<size_t>(n));
    } else {
      zelvo::Expected("bytes", p);
      return nullptr;
    }
  }
  return PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
}

}  // namespace walk

namespace {

using namespace walk;
using access::TextIs;

// The longest operator-expression text that still gives an expression info.
constexpr Py_ssize_t kMaxOperatorExpressionText = 120;

#define NLC gNodeloreClasses

// A function rather than the macro, so that a new reference to None can be one arm of a
// conditional expression.
PyObject* None() { Py_RETURN_NONE; }

// BuildLiteralInfo of a type name and a literal text (or None).
PyObject* Literal(PyObject* type_name, PyObject* text) { return si::gSymbolinfo.BuildLiteralInfo(type_name, text, 0); }

// BuildLiteralInfo of the type-name field `field` of builtintypenames.
PyObject* LiteralOf(PyObject* si::_CBuiltinTypeNames::*field, const char* field_name, PyObject* text) {
  // `field` and `field_name` must name the same member: the pointer selects the value, and the
  // string is what TypeNames is given.
  si::_CBuiltinTypeNames* names = TypeNames(field_name);
  if (!names) return nullptr;
  PyObject* type_name = names->*field;
  // An unset field is null, and is passed on as None.
  return Literal(type_name ? type_name : Py_None, text);
}

PyObject* TupleTypeName() {
  // Made on the first call and kept for the life of the process, so callers borrow it and must not
  // release it.
  static PyObject* name = PyBytes_FromString("tuple");
  return name;
}

// The type of a number literal: float or int by its IsFloat.
int NumberIsFloat(PyObject* number) {
  auto* lit = As<CNumberLiteral>(number);
  return lit->vtab->IsFloat(lit, 0);
}

// A number literal (or a signed one) as a typed literal; `text` the literal's
// text or null when the walker leaves texts out.
PyObject* NumberLiteral(CNodeWalker* self, PyObject* number, PyObject* text) {
  int is_float = NumberIsFloat(number);
  if (is_float < 0) return nullptr;
  // The text is used only when the walker includes texts and the caller has one. So `1.5` is a
  // float either way, but its digits may be left out.
  PyObject* use = self->_fIncludeExprText && text ? text : Py_None;
  if (is_float) return LiteralOf(&si::_CBuiltinTypeNames::kFloatInstance, "kFloatInstance", use);
  return LiteralOf(&si::_CBuiltinTypeNames::kIntInstance, "kIntInstance", use);
}

// The text of `node` (bytes or None) with the trailer appended when both are there.
PyObject* TextWithTrailer(PyObject* text, PyObject* trailer) {
  // A null text is a failure already reported by the caller's helper. Accepting it here lets
  // callers pass a fresh result straight in without a check of their own.
  if (!text) return nullptr;
  int is_bytes = BytesOrNone(text);
  if (is_bytes < 0) return nullptr;
  if (!is_bytes || !trailer) return Py_NewRef(text);
  return WithTrailer(text, trailer);
}

// Step 1: an atom. Sets *inner to the middle child of a parenthesized
// expression (the caller goes on with it) and returns null without an error.
PyObject* AtomEquiv(CNodeWalker* self, CAtom* atom, PyObject* trailer, Ref* inner) {
  // The opening bracket decides the case. The returned null has two meanings, failure or "go on
  // with *inner", and the caller tells them apart by whether inner is set.
  CNode* node = access::AsNode(atom);
  Ref bracket = Ref::steal(atom->vtab->GetInitialBracket(atom));
  if (!bracket) return nullptr;
  if (TextIs(bracket.get(), "[")) {
    // With a trailer the value is no longer the list itself: `[1, 2]` followed by `[0]` must not
    // be recorded as a list, so the answer is None. The other literals follow the same rule.
    if (trailer) return None();
    Ref text = Ref::steal(TextFor(self, atom, 0, 1, 1));
    if (!text) return nullptr;
    return LiteralOf(&si::_CBuiltinTypeNames::kListInstance, "kListInstance", text.get());
  }
  if (TextIs(bracket.get(), "{")) {
    if (trailer) return None();
    // Sets and dicts share the opening brace, so the contents have to be looked at.
    int is_set = IsSetLiteral(atom);
    if (is_set < 0) return nullptr;
    Ref text = Ref::steal(TextFor(self, atom, 0, 1, 1));
    if (!text) return nullptr;
    if (is_set) return LiteralOf(&si::_CBuiltinTypeNames::kSetInstance, "kSetInstance", text.get());
    return LiteralOf(&si::_CBuiltinTypeNames::kDictInstance, "kDictInstance", text.get());
  }
  if (TextIs(bracket.get(), "(")) {
    // Asked before the children are counted, so that a tuple is typed as one and only a plain
    // parenthesized expression reaches the count below.
    int is_tuple = IsTupleLiteralNode(node, 0);
    if (is_tuple < 0) return nullptr;
    if (is_tuple) {
      if (trailer) return None();
      Ref text = Ref::steal(TextFor(self, atom, 0, 1, 0));
      if (!text) return nullptr;
      return Literal(TupleTypeName(), text.get());
    }
    Py_ssize_t n = node->vtab->GetChildCount(node, 0);
    if (n < 0) return nullptr;
    // Three children are the two brackets and what they enclose, as in `(x)`. The trailer is not
    // used up here; it stays with the caller and applies to the inner node.
    if (n == 3) {
      *inner = Ref::steal(node->vtab->GetChild(node, 1, 0));
      return nullptr;
    }
    // A parenthesized atom that is neither a tuple nor three children long raises when assertions
    // are enabled, and otherwise has no equivalent.
    if (zelvo::AssertionsEnabled()) {
      PyErr_SetNone(PyExc_AssertionError);
      return nullptr;
    }
    return None();
  }
  int strings = atom->vtab->IsTwoPlusStringLiterals(atom);
  if (strings < 0) return nullptr;
  if (strings) {
    if (trailer) return None();
    // Adjacent strings form one value, and the first literal stands for the whole run: its prefix
    // decides the type.
    Ref first = Ref::steal(node->vtab->GetChild(node, 0, 0));
    if (!first) return nullptr;
    if (!Is(first.get(), NLC.CStringLiteralType)) return None();
    return self->vtab->_InfoBytesForStringLiteral(self, As<CStringLiteral>(first.get()));
  }
  // The temporary Ref lives until the end of the full statement, so the borrowed pointer stays
  // valid throughout the call.
  return TextWithTrailer(Ref::steal(TextFor(self, atom)).get(), trailer);
}

// A symbol node's text, or a leaf's: a new reference (None for symbol nodes).
PyObject* TokenText(PyObject* node) {
  PyObject* t = As<CNode>(node)->fText;
  return Py_NewRef(t ? t : Py_None);
}

// The operator text of an operator expression's operator as bytes (None passes).
PyObject* OperatorBytes(PyObject* op) {
  if (op == Py_None || PyBytes_Check(op)) return Py_NewRef(op);
  if (PyUnicode_Check(op)) return PyUnicode_AsUTF8String(op);
  zelvo::Expected("bytes", op);
  return nullptr;
}

}  // namespace

// Returns new bytes, or None when the node has no equivalent; null means an exception is set. The
// tests run from specific to general and their order matters: literals and signed numbers must be
// settled before the operator and plain text cases. extra_trailer is text to put after the node's
// own, such as a subscript.
PyObject* CNodeWalker__TypeEquivForNode(CNodeWalker* self, CNode* node_arg, PyObject* extra_trailer) {
  PyObject* trailer = nullptr;
  if (!IsNone(extra_trailer)) {
    if (!PyBytes_Check(extra_trailer)) {
      zelvo::Expected("bytes", extra_trailer);
      return nullptr;
    }
    // An empty trailer counts as no trailer. Otherwise it would turn each literal's answer into
    // None.
    if (PyBytes_GET_SIZE(extra_trailer) > 0) trailer = extra_trailer;
  }
  // Parenthesized expressions are followed in a loop, not by recursion: a
  // hand-made tree may hold itself.
  Ref current = Ref::borrow(Obj(node_arg ? node_arg : reinterpret_cast<CNode*>(Py_None)));
  for (;;) {
    PyObject* node = current.get();
    if (node == Py_None) return NoneHasNo("fText");
    if (!IsNode(node)) return zelvo::CannotConvert(node, NLC.CNodeType);
    if (PyObject_TypeCheck(node, NLC.CAtomType)) {
      Ref inner;
      PyObject* r = AtomEquiv(self, As<CAtom>(node), trailer, &inner);
      if (r || !inner) {
        // Null without inner must come with an exception, so one is supplied if the helper left
        // none.
        if (!r && !PyErr_Occurred()) PyErr_SetString(PyExc_SystemError, "no type equivalent for an atom");
        return r;
      }
      // Taking over the reference keeps the inner node alive for the next round. `((x))` with a
      // trailer goes round twice and then adds the trailer to the text of x.
      current = inner;
      continue;
    }
    if (PyObject_TypeCheck(node, NLC.CTestListStarExprType)) {
      auto* list = As<CTestListStarExpr>(node);
      // A list that is not a tuple falls through to the later cases, where its text is used.
      int is_tuple = list->vtab->IsTuple(list, 0);
      if (is_tuple < 0) return nullptr;
      if (is_tuple) {
        if (trailer) return None();
        Ref text = Ref::steal(TextFor(self, node, 0, 1, 0));
        if (!text) return nullptr;
        int is_bytes = BytesOrNone(text.get());
        if (is_bytes < 0) return nullptr;
        if (is_bytes) {
          static PyObject* open = PyBytes_FromString("(");
          static PyObject* close = PyBytes_FromString(")");
          static PyObject* empty = PyBytes_FromString("( )");
          // A bare tuple has no brackets in its source, so they are added: `a, b` becomes `(a,
          // b)`, and an empty text becomes `( )`. A text of None is left as it is.
          text = PyBytes_GET_SIZE(text.get()) == 0 ? Ref::borrow(empty)
                                                   : Ref::steal(JoinBytes({open, text.get(), close}));
          if (!text) return nullptr;
        }
        return Literal(TupleTypeName(), text.get());
      }
    }
    Ref token = Ref::steal(TokenText(node));
    if (PyObject_TypeCheck(node, NLC.CFactorExprType)) {
      auto* factor = As<CFactorExpr>(node);
      Ref op = Ref::steal(factor->vtab->GetUnaryOperator(factor, 0));
      if (!op) return nullptr;
      // Only a sign directly before a number literal makes a typed literal: `-5` joins "-" and "5"
      // into the int text "-5". Both `-x` and `~5` go on to the operator case below.
      if (TextIs(op.get(), "+") || TextIs(op.get(), "-")) {
        CNode* n = As<CNode>(node);
        Ref operand = Ref::steal(n->vtab->GetChild(n, 1, 0));
        if (!operand) return nullptr;
        if (Is(operand.get(), NLC.CNumberLiteralType)) {
          if (trailer) return None();
          PyObject* digits = As<CNode>(operand.get())->fText;
          Ref text;
          if (self->_fIncludeExprText && digits && digits != Py_None) {
            text = Ref::steal(PyUnicode_Concat(op.get(), digits));
            if (!text) return nullptr;
          }
          // The operand decides between int and float, while the text passed with it includes the
          // sign. The text is null when texts are left out.
          return NumberLiteral(self, operand.get(), text.get());
        }
      }
      // Cleared so that a factor cannot match the constant names tested next.
      token = Ref::none();
    }
    // These constants are recognized by their text, not by node type, so this has to come before
    // the plain text case at the end.
    if (TextIs(token.get(), "None")) {
      if (trailer) return None();
      return LiteralOf(&si::_CBuiltinTypeNames::kNoneInstance, "kNoneInstance", token.get());
    }
    if (TextIs(token.get(), "True") || TextIs(token.get(), "False")) {
      if (trailer) return None();
      return LiteralOf(&si::_CBuiltinTypeNames::kBoolInstance, "kBoolInstance", token.get());
    }
    if (PyObject_TypeCheck(node, NLC.CNumberLiteralType)) {
      if (trailer) return None();
      return NumberLiteral(self, node, token.get() == Py_None ? nullptr : token.get());
    }
    if (PyObject_TypeCheck(node, NLC.CStringLiteralType)) {
      if (trailer) return None();
      return self->vtab->_InfoBytesForStringLiteral(self, As<CStringLiteral>(node));
    }
    if (PyObject_TypeCheck(node, NLC.CPowerType) || PyObject_TypeCheck(node, NLC.CAtomExprType)) {
      auto* with = As<CAtomWithTrailers>(node);
      if (PyObject_TypeCheck(node, NLC.CPowerType)) {
        auto* power = As<CPower>(node);
        Ref exponent = Ref::steal(power->vtab->GetExponentNode(power));
        if (!exponent) return nullptr;
        // A real exponent makes the value a computed number, so `a ** 2` has no equivalent, while
        // a power node without one is treated just like an atom expression.
        if (exponent.get() != Py_None) return None();
      }
      // The table gives the right answer for either class, so the two share the rest of this
      // branch.
      Ref atom = Ref::steal(with->vtab->GetAtom(with, 0));
      if (!atom) return nullptr;
      Ref trailers = Ref::steal(with->vtab->GetTrailers(with, 0));
      if (!trailers) return nullptr;
      return TextWithTrailer(Ref::steal(AtomPlusTrailersText(self, atom.get(), trailers.get())).get(), trailer);
    }
    if (PyObject_TypeCheck(node, NLC.COperatorExpressionType) || PyObject_TypeCheck(node, NLC.CFactorExprType)) {
      Ref text = Ref::steal(TextFor(self, node, 0, 1, 0, trailer ? 1 : 0));
      if (!text) return nullptr;
      int is_bytes = BytesOrNone(text.get());
      if (is_bytes <= 0) return is_bytes < 0 ? nullptr : None();
      // The limit counts the bytes of the expression text alone, without prefix or trailer: 120
      // bytes still pass, and 121 give None.
      if (PyBytes_GET_SIZE(text.get()) > kMaxOperatorExpressionText) return None();
      PyObject* prefix = SiBytes(si::gSymbolinfo.kExpressionEquivPrefix, "kExpressionEquivPrefix");
      if (!prefix) return nullptr;
      // The prefix marks the bytes as an expression, which _AppendSubscriptedEquivNode later looks
      // for before it adds a subscript.
      if (trailer) return JoinBytes({prefix, text.get(), trailer});
      return JoinBytes({prefix, text.get()});
    }
    // Names and whatever else is left are recorded as their source text, with the trailer after
    // it.
    return TextWithTrailer(Ref::steal(TextFor(self, node, 1)).get(), trailer);
  }
}

PyObject* CNodeWalker__InfoBytesForStringLiteral(CNodeWalker* self, CStringLiteral* string_literal) {
  if (IsNone(string_literal)) return NoneHasNo("GetNonRawPrefixChar");
  Py_UCS4 c = string_literal->vtab->GetNonRawPrefixChar(string_literal, 0);
  // The character type is unsigned, so -1 could only be told from a real value by also asking
  // whether an exception is set.
  if (c == static_cast<Py_UCS4>(-1) && PyErr_Occurred()) return nullptr;
  // The prefix letters may be written in either case (B'x' is bytes).
  c = Py_UNICODE_TOLOWER(c);
  // Str is the default and stays in force for prefixes not listed below. The field and its name
  // are always changed as a pair, as LiteralOf needs.
  PyObject* si::_CBuiltinTypeNames::*field = &si::_CBuiltinTypeNames::kStrInstance;
  const char* field_name = "kStrInstance";
  if (c == 'b') {
    field = &si::_CBuiltinTypeNames::kBytesInstance;
    field_name = "kBytesInstance";
  } else if (c == 'u' && !self->_fPy3) {
    field = &si::_CBuiltinTypeNames::kUnicodeInstance;
    field_name = "kUnicodeInstance";
  } else if (c == 't') {
    field = &si::_CBuiltinTypeNames::kTemplateInstance;
    field_name = "kTemplateInstance";
  }
  PyObject* source = access::AsNode(string_literal)->fText;
  Ref text = Ref::none();
  if (self->_fIncludeExprText && source && source != Py_None) {
    // The source text is encoded before it goes into the info. With texts left out it stays None
    // and only the type is recorded.
    text = Ref::steal(si::gSymbolinfo.EncodeStringLiteral(source, 0));
    if (!text) return nullptr;
  }
  return LiteralOf(field, field_name, text.get());
}

// Builds the text from the equivalents of the terms, with the operators between them. One term or
// operator without an equivalent makes the whole answer None. The result carries no expression
// prefix, unlike the operator case of _TypeEquivForNode.
PyObject* CNodeWalker__TypeEquivForOperatorExpression(CNodeWalker* self, COperatorExpression* op_expr) {
  if (!self->_fIncludeOperatorExpressions) return None();
  if (IsNone(op_expr)) return NoneHasNo("GetTermCount");
  Py_ssize_t n = op_expr->vtab->GetTermCount(op_expr, 0);
  if (n < 0) return nullptr;
  if (n == 0) return None();
  PyObject* literal_prefix = SiBytes(si::gSymbolinfo.kTypedLiteralPrefix, "kTypedLiteralPrefix");
  if (!literal_prefix) return nullptr;
  Py_ssize_t prefix_len = si::gSymbolinfo.kPrefixLen ? *si::gSymbolinfo.kPrefixLen : 0;
  Ref parts = Ref::steal(PyList_New(0));
  if (!parts) return nullptr;
  // A single term has its operator in front, so the index starts at 0 and `-x` reads "-" then x.
  // With more terms it starts at -1: `a + b` takes a with no operator, then operator 0 and b.
  Py_ssize_t op_i = n == 1 ? 0 : -1;
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (op_i != -1) {
      Ref op = Ref::steal(op_expr->vtab->GetOperatorStr(op_expr, op_i, 0));
      if (!op) return nullptr;
      op = Ref::steal(OperatorBytes(op.get()));
      if (!op) return nullptr;
      if (op.get() == Py_None) return None();
      if (PyList_Append(parts.get(), op.get()) < 0) return nullptr;
    }
    Ref term = Ref::steal(op_expr->vtab->GetTerm(op_expr, i, 0));
    if (!term) return nullptr;
    // Each term is asked without a trailer, so literals keep their typed form and can be unpacked
    // below.
    Ref equiv = Ref::steal(self->vtab->_TypeEquivForNode(self, As<CNode>(term.get()), Py_None));
    if (!equiv) return nullptr;
    int is_bytes = BytesOrNone(equiv.get());
    if (is_bytes <= 0) return is_bytes < 0 ? nullptr : None();
    if (StartsWith(equiv.get(), literal_prefix)) {
      // A typed literal stands for its literal text, after the ": " separator.
      const char* p = PyBytes_AS_STRING(equiv.get());
      Py_ssize_t len = PyBytes_GET_SIZE(equiv.get());
      Py_ssize_t found = -1;
      // The search starts after the prefix, so a separator inside the prefix is not taken by
      // mistake. If the bytes from there on are `int: 5`, the colon is found and the copy starts
      // two bytes later, at 5.
      for (Py_ssize_t k = prefix_len < 0 ? 0 : prefix_len; k + 1 < len; ++k) {
        if (p[k] == ':' && p[k + 1] == ' ') {
          found = k;
          break;
        }
      }
      // Without a separator, or with nothing after it, there is no literal text to put into the
      // expression.
      if (found < 0 || found + 2 >= len) return None();
      // `p` points into the old bytes, so the copy has to be made before the assignment lets them
      // go.
      equiv = Ref::steal(PyBytes_FromStringAndSize(p + found + 2, len - found - 2));
      if (!equiv) return nullptr;
    }
    if (PyList_Append(parts.get(), equiv.get()) < 0) return nullptr;
    ++op_i;
  }
  if (n == 1) {
    PyObject* op = PyList_GET_ITEM(parts.get(), 0);
    // A single term leaves exactly two parts, operator and operand. A sign before a number literal
    // is joined without a space, giving `-5`; other cases go to the loop below and give `- x` or
    // `not x`.
    bool sign = PyBytes_GET_SIZE(op) == 1 && (PyBytes_AS_STRING(op)[0] == '+' || PyBytes_AS_STRING(op)[0] == '-');
    if (sign) {
      Ref term = Ref::steal(op_expr->vtab->GetTerm(op_expr, 0, 0));
      if (!term) return nullptr;
      if (Is(term.get(), NLC.CNumberLiteralType)) return JoinBytes({op, PyList_GET_ITEM(parts.get(), 1)});
    }
  }
  std::string out;
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(parts.get()); ++k) {
    PyObject* part = PyList_GET_ITEM(parts.get(), k);
    // A space goes before every part but the first, so the parts a, + and b give `a + b`.
    if (k) out += ' ';
    out.append(PyBytes_AS_STRING(part), static_cast<size_t>(PyBytes_GET_SIZE(part)));
  }
  return PyBytes_FromStringAndSize(out.data(), static_cast<Py_ssize_t>(out.size()));
}

PyObject* CNodeWalker__AddNodeInfoStr(CNodeWalker* self, CNode* name_node, PyObject* istr) {
  // Nothing to record is not an error: null, None and an empty str all return None before the name
  // is looked at.
  if (!istr || istr == Py_None) Py_RETURN_NONE;
  if (PyUnicode_Check(istr) && PyUnicode_GET_LENGTH(istr) == 0) Py_RETURN_NONE;
  Ref name = Ref::steal(TextFor(self, name_node));
  if (!name) return nullptr;
  // A target without a text of its own has no name to record under.
  if (name.get() == Py_None) Py_RETURN_NONE;
  return self->vtab->_AddTypeEquiv(self, name.get(), istr);
}

// Records one element of a value under a name. For x unpacked into several names, the first gets
// `x[0]`; a subscript of -1 means the element comes from iterating over the value.
PyObject* CNodeWalker__AppendSubscriptedEquivNode(CNodeWalker* self, CNode* name_node, CNode* equiv_node,
                                                  Py_ssize_t subscript) {
  Ref name = Ref::steal(TextFor(self, name_node));
  if (!name) return nullptr;
  if (name.get() != Py_None) {
    // This comes before any look at the value, so the name counts as defined even when no
    // equivalent can be recorded for it.
    Ref r = Ref::steal(self->vtab->_AddNameDefined(self, name.get()));
    if (!r) return nullptr;
  }
  if (name.get() == Py_None || IsNone(equiv_node)) Py_RETURN_NONE;
  Ref equiv = Ref::steal(self->vtab->_TypeEquivForNode(self, equiv_node, Py_None));
  if (!equiv) return nullptr;
  int is_bytes = BytesOrNone(equiv.get());
  if (is_bytes <= 0) return is_bytes < 0 ? nullptr : None();
  PyObject* literal_prefix = SiBytes(si::gSymbolinfo.kTypedLiteralPrefix, "kTypedLiteralPrefix");
  PyObject* expr_prefix = literal_prefix ? SiBytes(si::gSymbolinfo.kExpressionEquivPrefix, "kExpressionEquivPrefix") : nullptr;
  if (!expr_prefix) return nullptr;
  // A typed literal is a type and a text, not an expression that a subscript could follow, so the
  // name is left without an equivalent.
  if (StartsWith(equiv.get(), literal_prefix)) Py_RETURN_NONE;
  if (StartsWith(equiv.get(), expr_prefix)) {
    // The whole expression is subscripted, not its last term.
    Py_ssize_t len = PyBytes_GET_SIZE(equiv.get());
    Py_ssize_t cut = si::gSymbolinfo.kPrefixLen ? *si::gSymbolinfo.kPrefixLen : 0;
    // Kept within the bytes, so that the copy below can have neither a bad start nor a negative
    // length.
    cut = cut < 0 ? 0 : (cut > len ? len : cut);
    Ref rest = Ref::steal(PyBytes_FromStringAndSize(PyBytes_AS_STRING(equiv.get()) + cut, len - cut));
    static PyObject* open = PyBytes_FromString("(");
    static PyObject* close = PyBytes_FromString(")");
    if (!rest || !open || !close) return nullptr;
    // The prefix has to stay in front, so it is cut off and put back before the bracket. With
    // subscript 0, `a + b` ends as the prefix and `(a + b)[0]`; without the brackets the subscript
    // would apply to b alone.
    equiv = Ref::steal(JoinBytes({expr_prefix, open, rest.get(), close}));
    if (!equiv) return nullptr;
  }
  Ref sub;
  if (subscript == -1) {
    PyObject* iter = SiBytes(si::gSymbolinfo.kIterationSubscript, "kIterationSubscript");
    if (!iter) return nullptr;
    // Borrowed here because the constant is owned elsewhere, while the formatted subscript below
    // is a new object; Ref handles both in the same way.
    sub = Ref::borrow(iter);
  } else {
    sub = Ref::steal(PyBytes_FromFormat("[%zd]", subscript));
    if (!sub) return nullptr;
  }
  equiv = Ref::steal(JoinBytes({equiv.get(), sub.get()}));
  if (!equiv) return nullptr;
  // Goes through the table, as _AddNodeInfoStr does, so an override of _AddTypeEquiv sees the
  // entries from both.
  return self->vtab->_AddTypeEquiv(self, name.get(), equiv.get());
}

}  // namespace pysource::nodelore
