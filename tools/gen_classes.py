#!/usr/bin/env python3
"""Generates the code of an analysis module's classes from its declaration.

    gen_classes.py SOURCE_ROOT DECL OUT_DIR [DEPFILE]

DECL is the module's one declaration (Python syntax; pysource/common/README.md
describes it). Writes into OUT_DIR:

  <base>_classes.h     the contract, for the module and every importer:
                       instance and operation-table structs (base slots
                       first), the record of bound classes and its binders
  <base>_classes_impl.h  the module's own: prototypes of the functions the
                       declaration names (the module defines them)
  <base>_classes.cpp   the rest: table instances, slot entry points (error
                       checks, traceback entries, Python-override dispatch),
                       Python wrappers, properties, construction, release and
                       collector hooks, and Create<Api>Classes()

  <base>_classes_probe.h  test support: every operation called through the
                       bound tables
  <base>_forms.h       the Python forms of the inline primitives and the
                       method forms, for every module that includes the
                       interface header

Files are rewritten only when their text changes. The generator itself is the
package classgen beside this file: reader (the declaration language and its
refusals), model, and emit/ (one emitter per generated file).
"""

import os
import sys

from classgen import model, reader
from classgen.emit import contract, forms, impl_header, probe, unit


def write_if_changed(path, text):
    try:
        with open(path) as f:
            if f.read() == text:
                return
    except OSError:
        pass
    with open(path, "w") as f:
        f.write(text)


def main(argv):
    if len(argv) not in (4, 5):
        sys.stderr.write(__doc__)
        return 2
    root, decl, out_dir = argv[1:4]
    try:
        m = reader.load(root, decl)
        model.CURRENT[0] = m
        texts = {
            "%s_classes.h" % m.base: contract.emit_header(m, m.base),
            "%s_classes_impl.h" % m.base: impl_header.emit_impl_header(m, m.base),
            "%s_classes.cpp" % m.base: unit.emit_cpp(m, m.base),
            "%s_classes_probe.h" % m.base: probe.emit_probe_header(m, m.base),
            "%s_forms.h" % m.base: forms.emit_forms_header(m, m.base),
        }
    except model.DeclError as e:
        sys.stderr.write("%s: %s\n" % (decl, e))
        return 1
    os.makedirs(out_dir, exist_ok=True)
    for name, text in texts.items():
        write_if_changed(os.path.join(out_dir, name), text)
    if len(argv) == 5:
        # The depfile: every file the declaration was read from, so that the
        # build runs the generator again when any of them changes.
        target = os.path.join(out_dir, "%s_classes.h" % m.base)
        deps = " ".join(sorted(p.replace(" ", "\\ ") for p in reader.READ))
        write_if_changed(argv[4], "%s: %s\n" % (target.replace(" ", "\\ "), deps))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
