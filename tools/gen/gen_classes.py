#!/usr/bin/env python3
"""Generates the code of an analysis module's classes from its declaration.

    gen_classes.py SOURCE_ROOT DECL OUT_DIR [DEPFILE]
    gen_classes.py --probes SOURCE_ROOT LIST OUT_FILE DEPFILE
    gen_classes.py --needs SOURCE_ROOT DECL...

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

With --probes, LIST names declarations (root-relative, one a line) and
OUT_FILE becomes the list of every one's slot probes (every_probe.h).

With --needs, prints what the build of each DECL's module takes from its
declaration: a line "link DECL <other>" per declaration it uses or binds
(whose generated headers its units include; root-relative, as DECL), then a
line "read <file>" per file the declarations were read from. CMake links the
classes targets of the others (so a module that binds another links its
contract with no list of its own) and configures again when a file changes.

Files are rewritten only when their text changes. The generator itself is the
package classgen beside this file: reader (the declaration language and its
refusals), model, and emit/ (one emitter per generated file).
"""

import os
import sys

from classgen import model, reader
from genfiles import write_if_changed
from classgen.emit import contract, forms, impl_header, probe, registry, unit


def write_depfile(path, target):
    """Every file the declarations were read from, so that the build runs the
    generator again when any of them changes."""
    deps = " ".join(sorted(p.replace(" ", "\\ ") for p in reader.READ))
    write_if_changed(path, "%s: %s\n" % (target.replace(" ", "\\ "), deps))


def main_probes(argv):
    if len(argv) != 6:
        sys.stderr.write(__doc__)
        return 2
    root, listing, out_file, depfile = argv[2:6]
    with open(listing) as f:
        decls = [line.strip() for line in f if line.strip()]
    try:
        modules = [reader.load(root, d) for d in decls]
        text = registry.emit_probe_registry(modules)
    except model.DeclError as e:
        sys.stderr.write("%s: %s\n" % (listing, e))
        return 1
    os.makedirs(os.path.dirname(out_file) or ".", exist_ok=True)
    write_if_changed(out_file, text)
    write_depfile(depfile, out_file)
    return 0


def main_needs(argv):
    if len(argv) < 4:
        sys.stderr.write(__doc__)
        return 2
    root, decls = argv[2], argv[3:]
    lines = []
    for decl in decls:
        try:
            m = reader.load(root, decl)
        except model.DeclError as e:
            sys.stderr.write("%s: %s\n" % (decl, e))
            return 1
        for other in m.used + m.bound:
            lines.append("link %s %s\n" % (decl, os.path.relpath(other.path, root)))
    lines += ["read %s\n" % path for path in sorted(reader.READ)]
    sys.stdout.write("".join(lines))
    return 0


def main(argv):
    if len(argv) > 1 and argv[1] == "--probes":
        return main_probes(argv)
    if len(argv) > 1 and argv[1] == "--needs":
        return main_needs(argv)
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
        write_depfile(argv[4], os.path.join(out_dir, "%s_classes.h" % m.base))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
