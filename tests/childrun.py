"""Running a piece of code in a new interpreter of the one running the
tests, with the same flags given again and the same environment (the
build's package first on the path): what the import tests of every module
share."""

import os
import subprocess
import sys
import textwrap


def run_child(code, *flags, timeout=900):
    """(exit status, stdout, stderr) of `code` run by a fresh interpreter."""
    result = subprocess.run([sys.executable, *flags, "-c", textwrap.dedent(code)], env=dict(os.environ),
                            capture_output=True, text=True, timeout=timeout)
    return result.returncode, result.stdout, result.stderr
