#!/usr/bin/env python3
"""The Debian package's copyright file (machine-readable format 1.0), written
from a components document of collect_licences.py: the product's own files
first, then one paragraph per component with the files it comes as on this
machine, its copyright holders and its licences, read from its packages'
copyright files.

    debian_copyright.py --components <components.json> --output <copyright>
"""

import argparse
import json
import os
import re
import subprocess
import sys

import collect_licences

FORMAT = "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
# Above this many files a package is named by the folders holding them.
MOST_FILES_NAMED = 8
UNSHIPPED = ("/usr/share/doc/", "/usr/share/lintian/", "/usr/share/man/", "/usr/share/bug/")


def paragraphs(text):
    """The paragraphs of a deb822 text as lists of (field, value) in their order; continuation lines joined by \\n."""
    found, current = [], []
    for line in text.splitlines():
        if not line.strip():
            if current:
                found.append(current)
            current = []
        elif line[0] in " \t":
            if current:
                field, value = current[-1]
                current[-1] = (field, value + "\n" + line.strip())
        elif ":" in line:
            field, _, value = line.partition(":")
            current.append((field.strip().lower(), value.strip()))
    if current:
        found.append(current)
    return found


def holders_and_licences(copyright_text):
    """Copyright lines and licence names of one package's copyright file, machine-readable or not."""
    holders, licences = [], []
    machine_readable = copyright_text.lstrip().lower().startswith("format:")
    if machine_readable:
        for paragraph in paragraphs(copyright_text):
            fields = dict(paragraph)
            if "files" not in fields:
                continue
            for line in fields.get("copyright", "").split("\n"):
                if line.strip() and line.strip() != "." and line.strip() not in holders:
                    holders.append(line.strip())
            name = fields.get("license", "").split("\n", 1)[0].strip()
            if name and name not in licences:
                licences.append(name)
    else:
        for line in copyright_text.splitlines():
            line = line.strip()
            if re.match(r"(copyright\b|\(c\)|©)", line, re.IGNORECASE) and re.search(r"\d{4}", line):
                if line not in holders:
                    holders.append(line)
        licences.extend(collect_licences.referenced_licences(copyright_text))
    return holders, licences


def licence_expression(names):
    if not names:
        return "other"
    # A name that is itself a choice keeps its meaning inside the conjunction.
    parts = [f"({name})" if len(names) > 1 and re.search(r"\s(or|and)\s", name) else name for name in names]
    return " and ".join(parts)


def package_files(package):
    """What a package ships beyond its documentation, as few patterns as tell it."""
    listed = subprocess.run(["dpkg-query", "--listfiles", package], capture_output=True, text=True)
    files = [path for path in listed.stdout.splitlines()
             if os.path.isfile(path) and not path.startswith(UNSHIPPED)]
    if len(files) > MOST_FILES_NAMED:
        folders = sorted({os.path.dirname(path) for path in files})
        # The outermost folders only: each pattern covers everything below it.
        outermost = [folder for folder in folders
                     if not any(folder != other and folder.startswith(other + "/") for other in folders)]
        files = [folder + "/*" for folder in outermost]
    return [path.lstrip("/") for path in files]


def component_files(component, cache):
    files = []
    for library in component["libraries"]:
        files.append(collect_licences.library_path(library, cache, ()).lstrip("/"))
    if not files:
        for package in component["packages"]:
            files.extend(package_files(package))
    return files


def field(name, value):
    """One field; continuation lines indented, an empty line written as " ."."""
    lines = value.split("\n")
    return "\n".join([f"{name}: {lines[0]}"] + [" " + (line if line.strip() else ".") for line in lines[1:]])


def write_copyright(document, upstream_name, own_holder, own_licence):
    cache = collect_licences.loader_cache()
    out = [field("Format", FORMAT) + "\n" + field("Upstream-Name", upstream_name) + "\n" +
           field("Comment", "The product's own files come first, then every open-source component it is\n"
                            "built from or links, each with the files it comes as on a Debian system and the\n"
                            "Debian packages whose copyright files hold its full terms.")]
    out.append(field("Files", "*") + "\n" + field("Copyright", own_holder) + "\n" + field("License", own_licence))
    for component in document["components"]:
        holders, licences = [], []
        for package in component["packages"]:
            path = f"/usr/share/doc/{package}/copyright"
            text = open(path, encoding="utf-8", errors="replace").read() if os.path.isfile(path) else ""
            package_holders, package_licences = holders_and_licences(text or component["copyright"])
            holders.extend(holder for holder in package_holders if holder not in holders)
            licences.extend(name for name in package_licences if name not in licences)
        files = component_files(component, cache)
        if not files:
            raise collect_licences.Missing(f"{component['name']}: no file of its packages is on this machine")
        terms = "\n".join(f"/usr/share/doc/{package}/copyright" for package in component["packages"])
        out.append("\n".join([
            field("Files", "\n".join(files)),
            field("Copyright", "\n".join(holders) if holders else "the authors of " + component["name"]),
            field("License", licence_expression(licences) + "\n" +
                  f"The full terms of {component['name']} {component['version']} are in\n" + terms),
            field("Comment", "Debian source package " + component["name"] + ", from " +
                  ", ".join(component["packages"])),
        ]))
    return "\n\n".join(out) + "\n"


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--components", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--upstream-name", default="Orbiq")
    parser.add_argument("--own-holder", default="The Orbiq developers")
    parser.add_argument("--own-licence", default="proprietary\nAll rights reserved.")
    options = parser.parse_args(arguments)
    with open(options.components, encoding="utf-8") as text:
        document = json.load(text)
    try:
        written = write_copyright(document, options.upstream_name, options.own_holder, options.own_licence)
    except collect_licences.Missing as problem:
        print(f"debian_copyright: {problem}", file=sys.stderr)
        return 1
    with open(options.output, "w", encoding="utf-8") as output:
        output.write(written)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
