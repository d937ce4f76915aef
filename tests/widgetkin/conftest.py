"""Shared fixtures of the widgetkin suites: one application for the process,
made the way the IDE makes it, and helpers to run the event loop."""

import os
import subprocess
import sys
import time

import pytest

from PyQt6.QtCore import QAbstractEventDispatcher, QCoreApplication, QEventLoop

import widgetkin


@pytest.fixture(scope="session")
def app():
    return widgetkin.ZGuiApplication.CreateInstance(["widgetkin-tests"])


@pytest.fixture
def excepthook(monkeypatch):
    """Exceptions that PyQt6 reports from Python reimplementations, collected.

    Without a hook PyQt6 aborts the process on such an exception; the IDE
    installs one, and so do the tests that check the caller's default result.
    """
    seen = []
    monkeypatch.setattr(sys, "excepthook", lambda *exc: seen.append(exc[1]))
    return seen


def spin(until=None, timeout=900.0):
    """Runs the event loop until `until()` is true (or, without it, for one
    round of pending events); fails the test when it never comes (the bound
    is only a guard against a hang, far past what a loaded machine takes)."""
    deadline = time.monotonic() + timeout
    while True:
        QCoreApplication.processEvents(QEventLoop.ProcessEventsFlag.AllEvents)
        if until is None or until():
            return
        if time.monotonic() > deadline:
            pytest.fail("event loop did not reach the expected state in %.1fs" % timeout)


def timers_of(obj):
    return QAbstractEventDispatcher.instance().registeredTimers(obj)


def run_python(code, env_extra=None):
    """Runs `code` in a fresh interpreter (for what only a new process shows:
    import failures, the first CreateInstance); returns the finished process."""
    env = dict(os.environ)
    env.update(env_extra or {})
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=env, timeout=900)
