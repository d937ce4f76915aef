import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "check"))

import astcheck  # noqa: E402

GRAMMARS = os.path.join(ROOT, "resources", "pgen-grammars")


def have(full):
    root = astcheck.nodecheck.subprocess.run(["pyenv", "root"], capture_output=True, text=True).stdout.strip()
    return os.path.exists(os.path.join(root, "versions", full, "bin", "python" + full.rsplit(".", 1)[0]))
