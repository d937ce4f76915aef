"""What the generators share: an output written only when its text changes,
so that the build sees no change where there is none."""

import os


def write_if_changed(path, text):
    """Writes `text` (UTF-8) to `path` unless the file holds it already,
    through a file beside it that replaces the old one in one step."""
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except (OSError, UnicodeDecodeError):
        pass
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(path + ".tmp", path)
