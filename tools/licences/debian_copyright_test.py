#!/usr/bin/env python3
"""The Debian copyright file written from a components document: the
product's own paragraph first, one paragraph per component naming the files it
comes as, its holders and licences as its packages' copyright files give them."""

import os
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import collect_licences  # noqa: E402
import debian_copyright  # noqa: E402
from collect_licences_test import build  # noqa: E402

MACHINE_READABLE = """Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: sample

Files: *
Copyright: 2001-2020 First Holder
           2019 Second Holder
License: LGPL-3 or GPL-2

Files: debian/*
Copyright: 2021 Packager
License: MIT

License: MIT
 Permission is hereby granted...
"""

FREE_FORM = """This package was debianized by someone.

Copyright (C) 1999-2004 Some Author <author@example.org>
Copyright: see below, nothing dated

On Debian systems the full text is in /usr/share/common-licenses/LGPL-2.1.
"""


class DebianCopyright(unittest.TestCase):
    def test_the_written_file_has_the_product_then_every_component(self):
        with tempfile.TemporaryDirectory() as folder:
            program = build(folder, "uses_pcre2",
                            "#define PCRE2_CODE_UNIT_WIDTH 8\n#include <pcre2.h>\n"
                            "int main(void) { return pcre2_config(0, 0) < 0; }\n",
                            "-lpcre2-8", "-Wl,--no-as-needed")
            declared = os.path.join(folder, "declared.txt")
            with open(declared, "w") as text:
                text.write("nlohmann-json3-dev\n")
            components = os.path.join(folder, "components.json")
            copyright_file = os.path.join(folder, "copyright")
            tools = [sys.executable, os.path.join(HERE, "collect_licences.py")]
            subprocess.run([*tools, "generate", "--binary", program, "--declared", declared, "--output", components],
                           check=True)
            run = subprocess.run([sys.executable, os.path.join(HERE, "debian_copyright.py"),
                                  "--components", components, "--output", copyright_file],
                                 capture_output=True, text=True)
            self.assertEqual(run.returncode, 0, run.stderr)
            with open(copyright_file, encoding="utf-8") as text:
                written = debian_copyright.paragraphs(text.read())

        header, own, *listed = [dict(paragraph) for paragraph in written]
        self.assertEqual(header["format"], debian_copyright.FORMAT)
        self.assertEqual(header["upstream-name"], "Orbiq")
        self.assertEqual((own["files"], own["license"].split("\n")[0]), ("*", "proprietary"))
        by_source = {paragraph["comment"].split(",")[0].split()[-1]: paragraph for paragraph in listed}
        self.assertEqual(sorted(by_source), ["glibc", "nlohmann-json3", "pcre2"])
        for source, paragraph in by_source.items():
            self.assertTrue(paragraph["copyright"].strip(), source)
            self.assertIn("/usr/share/doc/", paragraph["license"], source)
        # A library is named by where it is; a header-only package by the folders of its files.
        self.assertTrue(any(path.endswith("/libpcre2-8.so.0") for path in by_source["pcre2"]["files"].split("\n")))
        self.assertIn("usr/include/nlohmann/*", by_source["nlohmann-json3"]["files"].split("\n"))
        self.assertIn("LGPL-2.1", by_source["glibc"]["license"].split("\n")[0])

    def test_holders_and_licences_of_both_kinds_of_copyright_file(self):
        holders, licences = debian_copyright.holders_and_licences(MACHINE_READABLE)
        self.assertEqual(holders, ["2001-2020 First Holder", "2019 Second Holder", "2021 Packager"])
        # The stand-alone licence paragraph names no files and adds nothing.
        self.assertEqual(licences, ["LGPL-3 or GPL-2", "MIT"])

        holders, licences = debian_copyright.holders_and_licences(FREE_FORM)
        self.assertEqual(holders, ["Copyright (C) 1999-2004 Some Author <author@example.org>"])
        self.assertEqual(licences, ["LGPL-2.1"])

    def test_licence_expressions(self):
        cases = [([], "other"), (["MIT"], "MIT"), (["LGPL-3 or GPL-2"], "LGPL-3 or GPL-2"),
                 (["LGPL-3 or GPL-2", "MIT"], "(LGPL-3 or GPL-2) and MIT"),
                 (["GPL-3 with Qt-1.0 exception", "BSD-3-clause"], "GPL-3 with Qt-1.0 exception and BSD-3-clause")]
        for names, expected in cases:
            self.assertEqual(debian_copyright.licence_expression(names), expected, names)

    def test_empty_lines_inside_a_field_survive_the_format(self):
        written = debian_copyright.field("License", "MIT\nfirst paragraph\n\nsecond paragraph")
        self.assertEqual(written, "License: MIT\n first paragraph\n .\n second paragraph")
        self.assertEqual(debian_copyright.paragraphs(written), [[("license", "MIT\nfirst paragraph\n.\nsecond paragraph")]])

    def test_a_component_without_files_on_this_machine_fails(self):
        document = {"components": [{"name": "ghost", "version": "1", "packages": ["orbiq-no-such-package"],
                                    "libraries": [], "copyright": "Copyright 2020 Ghost", "licences": []}],
                    "licences": {}}
        with self.assertRaises(collect_licences.Missing):
            debian_copyright.write_copyright(document, "Orbiq", "us", "proprietary")


if __name__ == "__main__":
    unittest.main()
