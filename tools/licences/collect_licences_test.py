#!/usr/bin/env python3
"""The licence collector over real ELF files built here: each needed library
ends up under its Debian source package with its copyright text and the
common licences it names; a library no package owns, or one missing from a
document, fails."""

import json
import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import collect_licences  # noqa: E402


def build(folder, name, source, *flags):
    c_file = os.path.join(folder, name + ".c")
    with open(c_file, "w") as text:
        text.write(source)
    output = os.path.join(folder, name)
    subprocess.run(["cc", "-o", output, c_file, *flags], check=True, capture_output=True)
    return output


class CollectLicences(unittest.TestCase):
    def setUp(self):
        self.folder_holder = tempfile.TemporaryDirectory()
        self.folder = self.folder_holder.name
        # Needs PCRE2 and the C library, both from Debian packages.
        self.program = build(self.folder, "uses_pcre2",
                             "#define PCRE2_CODE_UNIT_WIDTH 8\n#include <pcre2.h>\n"
                             "int main(void) { return pcre2_config(0, 0) < 0; }\n",
                             "-lpcre2-8", "-Wl,--no-as-needed")

    def tearDown(self):
        self.folder_holder.cleanup()

    def run_tool(self, *arguments):
        return subprocess.run([sys.executable, os.path.join(HERE, "collect_licences.py"), *arguments],
                              capture_output=True, text=True)

    def test_each_needed_library_is_listed_with_its_licence_texts(self):
        declared = os.path.join(self.folder, "declared.txt")
        with open(declared, "w") as text:
            text.write("# header-only\nnlohmann-json3-dev  # JSON\n\n")
        output = os.path.join(self.folder, "components.json")
        run = self.run_tool("generate", "--binary", self.program, "--declared", declared, "--output", output)
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(output, encoding="utf-8") as text:
            document = json.load(text)
        by_name = {component["name"]: component for component in document["components"]}
        self.assertEqual(sorted(by_name), ["glibc", "nlohmann-json3", "pcre2"])
        self.assertEqual(by_name["pcre2"]["libraries"], ["libpcre2-8.so.0"])
        self.assertEqual(by_name["pcre2"]["packages"], ["libpcre2-8-0"])
        self.assertIn("libc.so.6", by_name["glibc"]["libraries"])
        self.assertEqual(by_name["nlohmann-json3"]["libraries"], [])
        for component in document["components"]:
            self.assertRegex(component["version"], r"^\d")
            self.assertIn("Copyright", component["copyright"], component["name"])
        # glibc's copyright file points to the common LGPL text: it comes along, once.
        self.assertIn("LGPL-2.1", by_name["glibc"]["licences"])
        self.assertIn("GNU LESSER GENERAL PUBLIC LICENSE", document["licences"]["LGPL-2.1"])
        self.assertTrue(set(component_licence for component in document["components"]
                            for component_licence in component["licences"]) <= set(document["licences"]))

        self.assertEqual(self.run_tool("check", "--binary", self.program, "--components", output).returncode, 0)
        # The same document does not cover a program that also needs zlib.
        with_zlib = build(self.folder, "uses_zlib", "#include <zlib.h>\nint main(void) { return !zlibVersion(); }\n",
                          "-lz", "-Wl,--no-as-needed")
        refused = self.run_tool("check", "--binary", with_zlib, "--components", output)
        self.assertEqual(refused.returncode, 1)
        self.assertIn("libz.so.1", refused.stderr)

    def test_a_library_no_package_owns_fails_the_generation(self):
        library_source = os.path.join(self.folder, "own.c")
        with open(library_source, "w") as text:
            text.write("int own_value(void) { return 7; }\n")
        subprocess.run(["cc", "-shared", "-fPIC", "-o", os.path.join(self.folder, "libown.so.1"),
                        "-Wl,-soname,libown.so.1", library_source], check=True)
        os.symlink("libown.so.1", os.path.join(self.folder, "libown.so"))
        program = build(self.folder, "uses_own", "int own_value(void);\nint main(void) { return own_value() != 7; }\n",
                        "-L" + self.folder, "-lown")
        output = os.path.join(self.folder, "components.json")
        run = self.run_tool("generate", "--binary", program, "--library-folder", self.folder, "--output", output)
        self.assertEqual(run.returncode, 1)
        self.assertIn("libown.so.1", run.stderr)
        self.assertIn("no installed package owns it", run.stderr)
        self.assertFalse(os.path.exists(output))

    def test_a_declared_package_that_is_not_installed_fails(self):
        declared = os.path.join(self.folder, "declared.txt")
        with open(declared, "w") as text:
            text.write("orbiq-no-such-package\n")
        run = self.run_tool("generate", "--declared", declared, "--output", os.path.join(self.folder, "out.json"))
        self.assertEqual(run.returncode, 1)
        self.assertIn("orbiq-no-such-package", run.stderr)

    def test_referenced_licence_names_keep_only_real_files(self):
        text = ("On Debian systems see /usr/share/common-licenses/GPL-2.\n"
                "and /usr/share/common-licenses/LGPL-2.1 and /usr/share/common-licenses/NoSuchLicence")
        self.assertEqual(collect_licences.referenced_licences(text), ["GPL-2", "LGPL-2.1"])


if __name__ == "__main__":
    unittest.main()
