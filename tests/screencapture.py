"""What the screenshot suites share: the screen of the X server captured with
ImageMagick's import, and the face of a widget on it."""

import os
import subprocess

from PyQt6.QtGui import QImage


def captured_face(widget, name):
    """Saves the screen as `name`.png in $ZELVO_SCREENSHOT_DIR (the working
    directory without one) and returns the part of it where `widget` stands,
    checked to be the widget's own rendering: of every fourth pixel of every
    fourth row, fewer than 2% differ."""
    out_dir = os.environ.get("ZELVO_SCREENSHOT_DIR", os.getcwd())
    os.makedirs(out_dir, exist_ok=True)
    png = os.path.join(out_dir, name + ".png")
    subprocess.run(["import", "-window", "root", png], check=True, capture_output=True, timeout=900)
    screen = QImage(png)
    assert not screen.isNull()
    top_left = widget.mapToGlobal(widget.rect().topLeft())
    on_screen = screen.copy(top_left.x(), top_left.y(), widget.width(), widget.height())
    rendered = widget.grab().toImage().convertToFormat(on_screen.format())
    assert on_screen.size() == rendered.size()
    differing = sum(on_screen.pixel(x, y) != rendered.pixel(x, y)
                    for y in range(0, rendered.height(), 4) for x in range(0, rendered.width(), 4))
    assert differing < 0.02 * (rendered.width() // 4) * (rendered.height() // 4)
    return on_screen
