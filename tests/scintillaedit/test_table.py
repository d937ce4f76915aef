"""The member table against the binding: names, counts, signature texts,
signals and the module's shape."""

import pytest

from PyQt6.QtCore import QObject
from PyQt6.QtWidgets import QAbstractScrollArea

import scintillaedit
from scintillaedit import ScintillaDocument, ScintillaEdit, ScintillaEditBase

from conftest import cases

TOPIC_COUNTS = {"autoc": 48, "search": 24, "selection": 150, "folding": 44, "margin": 92, "annotation": 39,
                "command": 139, "view": 65, "text": 88, "styling": 95}


def methods(cls):
    return {n for n, v in vars(cls).items() if not n.startswith("__") and type(v).__name__ != "pyqtSignal"}


def signals(cls):
    return {n for n, v in vars(cls).items() if type(v).__name__ == "pyqtSignal"}


def test_module_has_the_four_names_and_no_functions():
    own = {n for n in vars(scintillaedit) if not n.startswith("__")}
    assert own == {"ScintillaEdit", "ScintillaEditBase", "ScintillaDocument", "Scintilla"}
    assert not [n for n in vars(scintillaedit.Scintilla) if not n.startswith("__")]


def test_class_hierarchy():
    names = [c.__name__ for c in ScintillaEdit.__mro__]
    assert names[:4] == ["ScintillaEdit", "ScintillaEditBase", "QAbstractScrollArea", "QFrame"]
    assert ScintillaEditBase.__bases__ == (QAbstractScrollArea,)
    assert ScintillaDocument.__bases__ == (QObject,)


def test_table_counts_match_the_topics():
    from collections import Counter
    assert Counter(row[0] for row in cases.EDIT) == TOPIC_COUNTS
    names = [row[1] for row in cases.EDIT]
    assert len(names) == len(set(names)) == 784
    params = Counter(t for row in cases.EDIT for t in row[3])
    assert sum(params.values()) == 632
    assert params == {"int": 506, "bool": 61, "Optional[str]": 60, "Optional[QPaintDevice]": 2, "QRect": 2,
                      "Optional[ScintillaDocument]": 1}
    results = Counter(row[4] for row in cases.EDIT)
    assert results == {None: 452, "int": 237, "bool": 60, "QByteArray": 33, "tuple[int, int]": 1,
                       "Optional[ScintillaDocument]": 1}
    # 700 members go to a core message of their name, 84 are the library's own.
    assert sum(row[2] == "own" for row in cases.EDIT) == 84
    assert len(cases.DOCUMENT) == 48
    assert [len(cases.SIGNALS[c]) for c in ("ScintillaEditBase", "ScintillaDocument")] == [35, 6]


def test_api_names_are_the_table():
    assert set(vars(ScintillaEdit)) - set(vars(ScintillaEditBase)) == {row[1] for row in cases.EDIT}


def test_method_and_signal_counts():
    assert len(methods(ScintillaEdit)) == 839
    assert len(methods(ScintillaEditBase)) == 60
    assert len(methods(ScintillaDocument)) == 57
    assert len(signals(ScintillaEditBase)) == 35 and not signals(ScintillaEdit)
    assert len(signals(ScintillaDocument)) == 6


def test_every_api_signature_text():
    wrong = [(row[1], getattr(ScintillaEdit, row[1]).__doc__, row[5]) for row in cases.EDIT
             if getattr(ScintillaEdit, row[1]).__doc__ != row[5]]
    assert wrong == []


def test_every_document_signature_text():
    wrong = [(row[0], getattr(ScintillaDocument, row[0]).__doc__) for row in cases.DOCUMENT
             if getattr(ScintillaDocument, row[0]).__doc__ != row[3]]
    assert wrong == []


def test_signal_texts_and_names(app):
    edit, doc = ScintillaEdit(), ScintillaDocument()
    for obj, cls in ((edit, "ScintillaEditBase"), (doc, "ScintillaDocument")):
        for name, native, text in cases.SIGNALS[cls]:
            assert getattr(obj, name).__doc__ == text, name
            assert obj.metaObject().indexOfSignal(native) >= 0, native


@pytest.mark.parametrize("obj, text", [
    (ScintillaEdit, "ScintillaEdit(parent: Optional[QWidget] = None)"),
    (ScintillaEditBase, "ScintillaEditBase(parent: Optional[QWidget] = None)"),
    (ScintillaDocument,
     "ScintillaDocument(parent: Optional[QObject] = None, pdoc_: Optional[PyQt6.sip.voidptr] = None)"),
    (ScintillaEditBase.send, "send(self, iMessage: int, wParam: int = 0, lParam: int = 0) -> int"),
    (ScintillaEditBase.sends, "sends(self, iMessage: int, wParam: int = 0, s: Optional[str] = None) -> int"),
    (ScintillaEditBase.scrollHorizontal, "scrollHorizontal(self, value: int)"),
    (ScintillaEditBase.event_command, "event_command(self, wParam: int, lParam: int)"),
    (ScintillaEditBase.event, "event(self, event: QEvent) -> bool"),
    (ScintillaEditBase.keyPressEvent, "keyPressEvent(self, event: QKeyEvent)"),
    (ScintillaEditBase.inputMethodQuery, "inputMethodQuery(self, query: Qt.InputMethodQuery) -> Any"),
    (ScintillaEditBase.scrollContentsBy, "scrollContentsBy(self, a0: int, a1: int)"),
])
def test_base_signature_texts(obj, text):
    assert obj.__doc__ == text
