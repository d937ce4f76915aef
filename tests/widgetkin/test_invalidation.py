"""Wrapper invalidation: objects made natively, wrapped without ownership,
deleted from the native side."""

import gc

import pytest

from PyQt6 import sip
from PyQt6.QtCore import QEvent, QObject
from PyQt6.QtWidgets import QWidget

import _widgetkin_testhelp as helper
from widgetkin import EnsureInvalidateOnDelete, GetWrappedDescendents

PROPERTY = b"ZELVO_ENSURE_WRAPPER_INVALIDATION"
MESSAGE = "Calling InvalidatSipWrapper on %s\n"


def native_tree(widgets=False):
    """root -> (a -> a1), (b -> b1 -> b11), made natively; only root is wrapped."""
    return sip.wrapinstance(helper.new_object_tree(widgets), QWidget if widgets else QObject)


def find(root, name):
    return root.findChild(QObject, name)


def delete_natively(obj):
    helper.delete_object(sip.unwrapinstance(obj))


def armed(obj):
    return PROPERTY in [bytes(name) for name in obj.dynamicPropertyNames()]


def release_record(obj):
    """Drops the record while the object lives, which runs its deleter now.

    When Qt destroys an object, PyQt6 6.4 has already detached the object's
    wrapper by the time the record goes (its own guard sees the destruction
    first), so the deleter finds no wrapper there; releasing the record of a
    living object shows what the deleter does with one.
    """
    address = sip.unwrapinstance(obj)
    obj.setProperty(PROPERTY.decode(), None)
    return address


def test_deleter_marks_the_wrapper_deleted_and_says_so(app, capsys):
    root = native_tree()
    EnsureInvalidateOnDelete(root, False)
    EnsureInvalidateOnDelete(root, False)  # one record only
    address = release_record(root)
    assert capsys.readouterr().out == MESSAGE % "QObject"
    assert sip.isdeleted(root)
    with pytest.raises(RuntimeError, match="has been deleted"):
        root.objectName()
    helper.delete_object(address)
    assert capsys.readouterr().out == ""


def test_deleter_reports_the_python_type_of_the_wrapper(app, capsys):
    class Watched(QObject):
        pass

    obj = Watched()
    EnsureInvalidateOnDelete(obj, False)
    address = release_record(obj)
    assert capsys.readouterr().out == MESSAGE % "Watched"
    assert sip.isdeleted(obj)
    helper.delete_object(address)  # marked deleted, so Python no longer deletes it


@pytest.mark.parametrize("widgets", [False, True])
def test_deleting_an_armed_tree_natively_invalidates_its_wrappers(app, widgets):
    root = native_tree(widgets)
    a, b11 = find(root, "a"), find(root, "b11")
    EnsureInvalidateOnDelete(root, True)
    assert all(armed(find(root, name)) for name in ("a", "a1", "b", "b1", "b11"))
    delete_natively(root)
    for wrapper in (root, a, b11):
        assert sip.isdeleted(wrapper)
        with pytest.raises(RuntimeError, match="has been deleted"):
            wrapper.objectName()


def test_without_descendants_only_the_object_is_armed(app):
    root = native_tree()
    EnsureInvalidateOnDelete(root, False)
    assert armed(root) and not armed(find(root, "a"))
    delete_natively(root)


def test_wrapped_descendants_in_depth_first_order(app):
    root = native_tree()
    b11, a1, b = find(root, "b11"), find(root, "a1"), find(root, "b")
    assert GetWrappedDescendents(root) == [a1, b, b11]
    assert not armed(root)  # the object itself is neither listed nor armed
    late = find(root, "b1")  # wrapped after the call, armed by it
    assert armed(late)
    added = QObject(find(root, "a"))  # a child added afterwards
    assert not armed(added)
    delete_natively(root)
    assert sip.isdeleted(late) and sip.isdeleted(a1) and sip.isdeleted(added)


def test_grandchild_is_found_below_an_unwrapped_child(app):
    root = native_tree()
    a1 = find(root, "a1")
    gc.collect()
    assert GetWrappedDescendents(root) == [a1]
    delete_natively(root)


@pytest.mark.parametrize("call, result", [
    (lambda: EnsureInvalidateOnDelete(None, True), None),
    (lambda: GetWrappedDescendents(None), []),
])
def test_none_is_harmless(app, call, result):
    assert call() == result


def test_dead_wrappers_are_refused(app):
    obj = QObject()
    sip.delete(obj)
    for call in (lambda: EnsureInvalidateOnDelete(obj, True), lambda: GetWrappedDescendents(obj)):
        with pytest.raises(RuntimeError, match="has been deleted"):
            call()


def test_a_property_change_handler_deleting_objects_mid_walk(app):
    class Deleter(QObject):
        def eventFilter(self, watched, event):
            if event.type() == QEvent.Type.DynamicPropertyChange:
                victim = find(root, "b")
                if victim is not None:
                    sip.delete(victim)
            return False

    root = native_tree()
    deleter = Deleter()
    a = find(root, "a")
    a.installEventFilter(deleter)
    found = GetWrappedDescendents(root)
    assert find(root, "b") is None and a in found
    delete_natively(root)
    assert sip.isdeleted(a)
