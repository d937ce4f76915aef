"""The text normaliser run on sip's output (qtbinding/sipnormalise.py), on
fragments shaped like sip 6.7's generated code; overloads and unusual codes do
not occur in widgetkin itself."""

import os
import sys

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "qtbinding"))
import sipnormalise  # noqa: E402


@pytest.mark.parametrize("raw, fixed", [
    ("bool sipX::event( ::QEvent*) (this=0x%08x)\\n", "bool sipX::event(::QEvent*) (this=0x%08x)\\n"),
    ("void sipX::connectNotify(const  ::QMetaMethod&) (this=0x%08x)\\n",
     "void sipX::connectNotify(const ::QMetaMethod&) (this=0x%08x)\\n"),
    (" ::QSize sipX::sizeHint() const (this=0x%08x)\\n", "::QSize sipX::sizeHint() const (this=0x%08x)\\n"),
    ("sipX::sipX(PyObject *) (this=0x%08x)\\n", "sipX::sipX(PyObject *) (this=0x%08x)\\n"),
])
def test_trace_texts(raw, fixed):
    code = 'sipTrace(SIP_TRACE_CATCHERS,"%s",this);' % raw
    assert sipnormalise.normalise(code) == 'sipTrace(SIP_TRACE_CATCHERS,"%s",this);' % fixed


METHOD = '''PyDoc_STRVAR(doc_C_m, "%s");

static PyObject *meth_C_m(PyObject *sipSelf, PyObject *sipArgs)
{
    {
        if (sipParseArgs(&sipParseErr, sipArgs, "%s", &sipSelf, sipType_C, &sipCpp))
        {
            return %s;
        }
    }
    {
        if (sipParseArgs(&sipParseErr, sipArgs, "%s", &sipSelf, sipType_C, &sipCpp))
        {
            return %s;
        }
    }

    sipNoMethod(sipParseErr, sipName_C, sipName_m, doc_C_m);
}
'''


def test_overloads_are_fixed_one_signature_each():
    code = METHOD % ("m(self, a: QWidget, b: int = 0) -> QObject\\nm(self, t: QRect, u: typing.Optional[QWidget] = None)",
                     "BJ8|i", "sipConvertFromType(sipRes,sipType_QObject,SIP_NULLPTR)",
                     "BJ9|J8", "PyLong_FromLong(sipRes)")
    fixed = sipnormalise.normalise(code)
    assert ('"m(self, a: Optional[QWidget], b: int = 0) -> Optional[QObject]'
            '\\nm(self, t: QRect, u: Optional[QWidget] = None)"') in fixed


@pytest.mark.parametrize("doc, fmt", [
    ("m(self, a: int)", "Bii"),        # one code too many
    ("m(a: int)", "Bi"),               # a method format without self
    ("m(self, a: int)", "B~"),         # a code this script does not know
])
def test_what_cannot_be_paired_stops_the_build(doc, fmt):
    code = METHOD % (doc, fmt, "0", fmt, "0")
    with pytest.raises(ValueError):
        sipnormalise.normalise(code.replace(doc, doc + "\\n" + doc))


def test_constructor_keyword_list_is_never_null():
    code = ('#include "sipAPIm.h"\n'
            'x = sipParseKwdArgs(sipParseErr, sipArgs, sipKwds, SIP_NULLPTR, sipUnused, "J8|J8", a, b);\n'
            'y = sipParseKwdArgs(sipParseErr, sipArgs, sipKwds, SIP_NULLPTR, sipUnused, "", a);\n')
    fixed = sipnormalise.normalise(code)
    assert "static const char *sipNoKeywordNames[2] = {};" in fixed
    assert "SIP_NULLPTR" not in fixed and fixed.count("sipNoKeywordNames, sipUnused") == 2
