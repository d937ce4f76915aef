#!/usr/bin/env python3
"""Writes the Python part of a stand-in module as the C++ include its module
compiles in: the source as a raw string and, compiled by this interpreter (the
one the module is built for) at each optimisation level, its marshalled code,
so that an import runs the code instead of compiling the source.

    gen_pybody.py SOURCE.py OUT.inc NAME

The code is compiled under the file name "pysource/NAME.py", as the module
names it when it runs the source; the include is rewritten only when its text
changes."""

import importlib.util
import marshal
import sys

from genfiles import write_if_changed


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    src_path, out_path, name = argv[1:]
    with open(src_path, encoding="utf-8") as f:
        source = f.read()
    if ')zelvopy"' in source:
        sys.stderr.write("%s: the text )zelvopy\" ends the raw string\n" % src_path)
        return 1
    filename = "pysource/%s.py" % name
    out = ["// Generated from %s/%s.py by tools/gen/gen_pybody.py. Do not edit." % (name, name),
           '#include "embeddedbody.h"', ""]
    for level in range(3):
        data = marshal.dumps(compile(source, filename, "exec", dont_inherit=True, optimize=level))
        out.append("static const unsigned char k%sBodyCode%d[] = {" % (name, level))
        for i in range(0, len(data), 24):
            out.append("  " + ", ".join(str(b) for b in data[i:i + 24]) + ",")
        out.append("};")
    out.append("static const zelvo::CompiledBody k%sBody = {" % name)
    out.append('    R"zelvopy(%s)zelvopy",' % source)
    out.append('    "%s", %dL,' % (filename, int.from_bytes(importlib.util.MAGIC_NUMBER, "little")))
    out.append("    {%s}};" % ", ".join("{k%sBodyCode%d, sizeof k%sBodyCode%d}" % (name, i, name, i) for i in range(3)))
    text = "\n".join(out) + "\n"
    write_if_changed(out_path, text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
