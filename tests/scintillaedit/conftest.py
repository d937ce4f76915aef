"""Shared fixtures of the scintillaedit suites: one application for the
process, the case table written from the member table, fresh editors."""

import os
import sys

import pytest

from PyQt6.QtCore import QCoreApplication, QEventLoop
from PyQt6.QtWidgets import QApplication

sys.path.insert(0, os.environ["ZELVO_SCINTILLAEDIT_CASES"])
import scintillaedit_cases as cases  # noqa: E402  (written by the build)

from scintillaedit import ScintillaEdit  # noqa: E402

SAMPLE = b"hello world\nsecond line\n"


@pytest.fixture(scope="session")
def app():
    return QApplication.instance() or QApplication(["scintillaedit-tests"])


@pytest.fixture
def editor(app):
    e = ScintillaEdit()
    e.resize(400, 300)
    e.set_text(SAMPLE)
    return e


@pytest.fixture
def excepthook(monkeypatch):
    """Exceptions that PyQt6 reports from Python reimplementations, collected
    (without a hook PyQt6 aborts the process on one)."""
    seen = []
    monkeypatch.setattr(sys, "excepthook", lambda *exc: seen.append(exc[1]))
    return seen


def spin(rounds=3):
    for _ in range(rounds):
        QCoreApplication.processEvents(QEventLoop.ProcessEventsFlag.AllEvents)


def run_python(code, timeout=900):
    """Runs `code` in a fresh interpreter (for what only a new process shows)."""
    import subprocess
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=timeout,
                          env=dict(os.environ))
