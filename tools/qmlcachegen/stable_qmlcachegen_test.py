#!/usr/bin/env python3
"""The fixed order of qmlcachegen's local declarations."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from stable_qmlcachegen import in_fixed_order  # noqa: E402

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "stable_qmlcachegen.py")


class FixedOrderTest(unittest.TestCase):
    def test_runs_of_declarations(self):
        cases = [
            ("two orders of one run agree",
             ["{", "double r2_2;", "QObject *r2_1;", "bool r2_3;", "}"],
             ["{", "QObject *r2_1;", "bool r2_3;", "double r2_2;", "}"]),
            ("two orders of one run agree (the other order)",
             ["{", "bool r2_3;", "double r2_2;", "QObject *r2_1;", "}"],
             ["{", "QObject *r2_1;", "bool r2_3;", "double r2_2;", "}"]),
            ("each run keeps its place between the other lines",
             ["int a;", "QVariant r2_2;", "bool r2_1;", "f();", "double r7_1;", "QString r3_1;", "return;"],
             ["int a;", "QVariant r2_2;", "bool r2_1;", "f();", "QString r3_1;", "double r7_1;", "return;"]),
            ("declarations with a value, other names and indented lines stay where they are",
             ["QObject *r2_1 = nullptr;", "bool r1_1;", "  bool r0_1;", "double value;", "bool r1_0;"],
             ["QObject *r2_1 = nullptr;", "bool r1_1;", "  bool r0_1;", "double value;", "bool r1_0;"]),
            ("a run at the end is ordered too",
             ["x();", "bool r9_2;", "bool r9_1;"],
             ["x();", "bool r9_1;", "bool r9_2;"]),
        ]
        for name, written, expected in cases:
            with self.subTest(name):
                self.assertEqual(in_fixed_order(written), expected)

    def test_wraps_a_program_and_rewrites_its_output(self):
        with tempfile.TemporaryDirectory() as folder:
            output = os.path.join(folder, "Page_qml.cpp")
            writer = os.path.join(folder, "writer.py")
            with open(writer, "w", encoding="utf-8") as program:
                program.write("import sys\n"
                              "out = sys.argv[sys.argv.index('-o') + 1]\n"
                              "open(out, 'w').write('{\\r\\nbool r2_2;\\nbool r2_1;\\n}\\n')\n"
                              "sys.exit(int(sys.argv[1]))\n")
            finished = subprocess.run([sys.executable, SCRIPT, sys.executable, writer, "0", "-o", output])
            self.assertEqual(finished.returncode, 0)
            with open(output, encoding="utf-8", newline="") as written:
                self.assertEqual(written.read(), "{\r\nbool r2_1;\nbool r2_2;\n}\n")
            # A failing run keeps its exit status and its output as written.
            finished = subprocess.run([sys.executable, SCRIPT, sys.executable, writer, "3", "-o", output])
            self.assertEqual(finished.returncode, 3)
            with open(output, encoding="utf-8", newline="") as written:
                self.assertEqual(written.read(), "{\r\nbool r2_2;\nbool r2_1;\n}\n")


if __name__ == "__main__":
    unittest.main()
