#!/usr/bin/env python3
"""Runs qmlcachegen and puts each run of local declarations it wrote into one
fixed order.

qmlcachegen writes the uninitialised locals of a compiled function ("QObject
*r2_1;", one a line) in the order of a hash or of addresses, which changes
with address randomisation and with the paths of the build. Their order means
nothing to the compiler; once fixed, the same QML gives the same C++ in every
build, and ccache serves its object.

usage: stable_qmlcachegen.py QMLCACHEGEN ARGUMENT...
"""
import re
import subprocess
import sys

LOCAL_DECLARATION = re.compile(r"^[A-Za-z_][\w:<>, *&]*[ *&]r\d+_\d+;$")


def in_fixed_order(lines):
    ordered, run = [], []
    for line in lines:
        if LOCAL_DECLARATION.match(line):
            run.append(line)
            continue
        ordered += sorted(run)
        run = []
        ordered.append(line)
    return ordered + sorted(run)


def output_of(arguments):
    for i, argument in enumerate(arguments[:-1]):
        if argument == "-o":
            return arguments[i + 1]
    return None


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    finished = subprocess.run(sys.argv[1:])
    output = output_of(sys.argv[2:])
    if finished.returncode != 0 or output is None:
        sys.exit(finished.returncode)
    with open(output, encoding="utf-8", newline="") as written:
        text = written.read()
    fixed = "\n".join(in_fixed_order(text.split("\n")))
    if fixed != text:
        with open(output, "w", encoding="utf-8", newline="") as rewritten:
            rewritten.write(fixed)


if __name__ == "__main__":
    main()
