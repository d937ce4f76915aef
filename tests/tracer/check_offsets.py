"""Compares every interpreter field offset the tracer uses with offsetof taken
from each installed interpreter's own headers.

For each interpreter it compiles offsets_probe.c against that interpreter's
include directory (internal headers too), runs it, and compares its output with
what the tracer's layout tables give (tracer_layout_dump). A field the probe
does not print must be absent (-1) in the tracer's table.

    check_offsets.py LAYOUT_DUMP INTERPRETER...
"""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
PROBE = os.path.join(HERE, "offsets_probe.c")
DUMP = None
INTERPRETERS = []


def table(text):
    result = {}
    for line in text.splitlines():
        name, value = line.split()
        result[name] = int(value)
    return result


class Offsets(unittest.TestCase):
    maxDiff = None

    def test_every_interpreter(self):
        self.assertTrue(INTERPRETERS)
        tmp = tempfile.mkdtemp()
        for python in INTERPRETERS:
            info = subprocess.check_output([python, "-c", "import sys, sysconfig; "
                                            "print(sysconfig.get_paths()['include']); print('%d %d' % sys.version_info[:2])"])
            include, version = info.decode().split("\n")[:2]
            major, minor = version.split()
            exe = os.path.join(tmp, "probe_%s_%s" % (major, minor))
            subprocess.check_call(["cc", "-DPY_PROBE_CORE=1", "-I" + include, PROBE, "-o", exe])
            probe = table(subprocess.check_output([exe]).decode())
            ours = table(subprocess.check_output([DUMP, major, minor, "posix"]).decode())
            for name, value in ours.items():
                if name == "tstate_thread_id_size":
                    continue
                expected = probe.get(name, -1)
                self.assertEqual(value, expected, "%s: %s is %d in the tables, %d in the headers"
                                 % (python, name, value, expected))
            self.assertEqual(ours["tstate_thread_id_size"], probe["tstate_thread_id_size"], python)
            self.assertFalse(set(probe) - set(ours), python)

    def test_windows_rows(self):
        # The 64-bit Windows builds: C long is 4 bytes and the POSIX-only rows are absent.
        expected = {(3, 6): 104, (3, 7): 440, (3, 8): 552}
        for (major, minor), offset in expected.items():
            ours = table(subprocess.check_output([DUMP, str(major), str(minor), "windows"]).decode())
            self.assertEqual(ours["interp_eval_frame_offset"], offset)
            self.assertEqual(ours["tstate_thread_id_size"], 4)
        ours = table(subprocess.check_output([DUMP, "3", "10", "windows"]).decode())
        self.assertEqual(ours["cframe_current_frame_offset"], -1)  # 3.10's record has no frame pointer
        ours = table(subprocess.check_output([DUMP, "2", "7", "windows", "trace-refs"]).decode())
        self.assertEqual((ours["ob_refcnt_offset"], ours["ob_type_offset"], ours["frame_f_back_offset"]), (16, 24, 40))


if __name__ == "__main__":
    DUMP = sys.argv[1]
    INTERPRETERS = sys.argv[2:]
    unittest.main(argv=sys.argv[:1])
