# The reference side of enumcheck.py, run under the interpreter whose library
# is checked. Each line of stdin is "<library root>\t<file>"; for each it
# writes one JSON record: the members (__members__, in order) of every class
# statement of the file, at module level or nested in classes, whose class
# is an enum class at run time; or "skip" with the reason when the module is
# not imported. The module is imported as tools/check/enginecheck_child.py
# imports it.
import enum
import sys
import warnings

import enginecheck_child as evr
from enumcheck import class_paths


def members(module, path, tree, source):
    out = {}
    for cls_path, _ in class_paths(tree):
        obj = module
        try:
            with warnings.catch_warnings():  # a deprecated name warns as it is read
                warnings.simplefilter("ignore")
                for part in cls_path.split("."):
                    obj = getattr(obj, part)
        except AttributeError:
            continue
        if isinstance(obj, type) and issubclass(obj, enum.Enum):
            out[cls_path] = list(obj.__members__)
    return out


def record(root, path):
    if root not in sys.path:
        sys.path.insert(0, root)  # a library other than the interpreter's own
    return evr.one(root, path, {"members": members})


if __name__ == "__main__":
    evr.serve("enumcheck.", record)
