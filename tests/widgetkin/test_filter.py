"""ZGuiByTypeEventFilter with real input events (QTest)."""

import gc

import pytest

from PyQt6 import sip
from PyQt6.QtCore import QObject, Qt
from PyQt6.QtTest import QTest
from PyQt6.QtWidgets import QLineEdit

from widgetkin import ZGuiByTypeEventFilter

PRESS, RELEASE, KEY_PRESS = 2, 3, 6


class Upstream(QObject):
    def __init__(self, result=False):
        super().__init__()
        self.result = result
        self.seen = []

    def eventFilter(self, watched, event):
        self.seen.append((watched, int(event.type().value)))
        return self.result


@pytest.fixture
def edit(app):
    widget = QLineEdit()
    widget.resize(200, 30)
    yield widget
    if not sip.isdeleted(widget):
        widget.deleteLater()


def click_and_type(widget):
    QTest.mouseClick(widget, Qt.MouseButton.LeftButton)
    QTest.keyClick(widget, Qt.Key.Key_A)


def forwarded_types(upstream):
    return [kind for _, kind in upstream.seen]


@pytest.mark.parametrize("make", [
    lambda up, parent: ZGuiByTypeEventFilter(up, parent),
    lambda up, parent: ZGuiByTypeEventFilter.CreateInstance(up, parent),
])
def test_only_listed_types_reach_the_upstream_filter(edit, make):
    upstream = Upstream()
    f = make(upstream, edit)
    edit.installEventFilter(f)
    click_and_type(edit)
    assert upstream.seen == []  # nothing is forwarded before the types are set

    f.SetValidEventTypes([PRESS, PRESS, RELEASE])
    click_and_type(edit)
    assert upstream.seen == [(edit, PRESS), (edit, RELEASE)]
    assert edit.text() == "aa"  # the filter's False lets every event through

    upstream.seen.clear()
    f.SetValidEventTypes([KEY_PRESS])  # replaces, does not add
    click_and_type(edit)
    assert forwarded_types(upstream) == [KEY_PRESS]

    upstream.seen.clear()
    f.SetValidEventTypes([])
    click_and_type(edit)
    assert upstream.seen == []


@pytest.mark.parametrize("result, text", [(True, ""), (False, "abc")])
def test_upstream_result_decides_whether_the_event_stops(edit, result, text):
    upstream = Upstream(result)
    f = ZGuiByTypeEventFilter(upstream)
    f.SetValidEventTypes([KEY_PRESS])
    edit.installEventFilter(f)
    QTest.keyClicks(edit, "abc")
    assert edit.text() == text and forwarded_types(upstream) == [KEY_PRESS] * 3


def test_bad_type_list_raises_and_keeps_the_set(edit):
    upstream = Upstream()
    f = ZGuiByTypeEventFilter(upstream)
    f.SetValidEventTypes([PRESS])
    for bad in (["x"], None, 7, [2 ** 40]):
        with pytest.raises((TypeError, OverflowError)):
            f.SetValidEventTypes(bad)
    edit.installEventFilter(f)
    click_and_type(edit)
    assert forwarded_types(upstream) == [PRESS]


def test_filter_without_upstream_passes_events_on(edit):
    f = ZGuiByTypeEventFilter(None)
    f.SetValidEventTypes([PRESS, RELEASE, KEY_PRESS])
    edit.installEventFilter(f)
    click_and_type(edit)
    assert edit.text() == "a"


def test_filter_whose_upstream_died_passes_events_on(edit):
    upstream = Upstream(True)
    f = ZGuiByTypeEventFilter(upstream)
    f.SetValidEventTypes([KEY_PRESS])
    edit.installEventFilter(f)
    sip.delete(upstream)
    click_and_type(edit)
    assert edit.text() == "a"


def test_dead_upstream_wrapper_is_refused(app):
    upstream = QObject()
    sip.delete(upstream)
    with pytest.raises(RuntimeError, match="deleted"):
        ZGuiByTypeEventFilter(upstream)


def test_factory_filter_survives_its_python_references_and_goes_with_its_parent(edit):
    upstream = Upstream()
    before = {sip.unwrapinstance(c) for c in edit.children()}
    ZGuiByTypeEventFilter.CreateInstance(upstream, edit).SetValidEventTypes([KEY_PRESS])
    gc.collect()
    # The class declares no meta-object of its own, so a new wrapper of the
    # native object is a QObject one (findChildren by our type finds nothing).
    (f,) = [c for c in edit.children() if sip.unwrapinstance(c) not in before]
    edit.installEventFilter(f)
    click_and_type(edit)
    assert forwarded_types(upstream) == [KEY_PRESS]
    gone = []
    f.destroyed.connect(lambda: gone.append(True))
    del f
    sip.delete(edit)
    assert gone == [True]
