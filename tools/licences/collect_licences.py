#!/usr/bin/env python3
"""The open-source components a program is made of, with their licence texts.

generate: every library the given ELF files need (DT_NEEDED) and every
declared package, each mapped to its Debian package and source package, with
the package's copyright file and the common licence texts it refers to, as one
JSON document. A library no installed package owns, or a package without a
copyright file, is an error: nothing may be left out.

check: every library the given ELF files need has an entry in such a document.
"""

import argparse
import json
import os
import re
import subprocess
import sys

COMMON_LICENCES = "/usr/share/common-licenses"


class Missing(Exception):
    pass


def needed_libraries(binary):
    """The DT_NEEDED entries of an ELF file, in their order."""
    dynamic = subprocess.run(["readelf", "--dynamic", "--wide", binary], capture_output=True, text=True)
    if dynamic.returncode != 0:
        raise Missing(f"{binary}: not an ELF file readelf can read: {dynamic.stderr.strip()}")
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dynamic.stdout)


def program_interpreter(binary):
    """The dynamic loader an executable names (PT_INTERP), which a shared library needs as DT_NEEDED instead."""
    headers = subprocess.run(["readelf", "--program-headers", "--wide", binary], capture_output=True, text=True)
    found = re.search(r"\[Requesting program interpreter: ([^\]]+)\]", headers.stdout)
    return found.group(1) if found else None


def loader_cache():
    """soname -> path from the dynamic loader's cache, this machine's word size only."""
    listing = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True, check=True).stdout
    found = {}
    for name, flags, path in re.findall(r"^\s*(\S+) \(([^)]*)\) => (\S+)$", listing, re.MULTILINE):
        if "x86-64" in flags or "64" in flags or not flags.startswith("libc6,"):
            found.setdefault(name, path)
    return found


def library_path(soname, cache, search_folders):
    for folder in search_folders:
        candidate = os.path.join(folder, soname)
        if os.path.exists(candidate):
            return candidate
    if soname in cache:
        return cache[soname]
    raise Missing(f"{soname}: no such library on this machine")


def owning_package(path):
    """The installed package that ships the file, trying the merged-/usr spellings."""
    tried = []
    for candidate in dict.fromkeys([path, os.path.realpath(path)]):
        tried.append(candidate)
        if candidate.startswith("/usr/lib/"):
            tried.append(candidate[len("/usr"):])
        elif candidate.startswith("/lib/"):
            tried.append("/usr" + candidate)
    for candidate in tried:
        search = subprocess.run(["dpkg-query", "--search", candidate], capture_output=True, text=True)
        if search.returncode == 0:
            for line in search.stdout.splitlines():
                package, _, shipped = line.partition(": ")
                if shipped == candidate and not package.startswith("diversion by"):
                    return package.split(":")[0]
    raise Missing(f"{path}: no installed package owns it")


def package_facts(package):
    shown = subprocess.run(["dpkg-query", "--show", "--showformat=${source:Package}\t${Version}\t${Status}", package],
                           capture_output=True, text=True)
    if shown.returncode != 0 or "installed" not in shown.stdout.split("\t")[-1]:
        raise Missing(f"{package}: not installed")
    source, version, _ = shown.stdout.split("\t")
    copyright_file = f"/usr/share/doc/{package}/copyright"
    if not os.path.isfile(copyright_file):
        raise Missing(f"{package}: no copyright file at {copyright_file}")
    with open(copyright_file, encoding="utf-8", errors="replace") as text:
        return source, version, text.read()


def referenced_licences(copyright_text, folder=COMMON_LICENCES):
    """The names of the common licence texts a copyright file points to."""
    names = []
    for mention in re.findall(re.escape(folder) + r"/([A-Za-z0-9][A-Za-z0-9.+_-]*)", copyright_text):
        # A sentence may end right after the name.
        name = mention.rstrip(".")
        if os.path.isfile(os.path.join(folder, name)) and name not in names:
            names.append(name)
    return names


def read_declared(path):
    """Package names, one a line; "#" starts a comment."""
    packages = []
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            name = line.split("#", 1)[0].strip()
            if name:
                packages.append(name)
    return packages


def collect(binaries, declared_packages, search_folders=(), licence_folder=COMMON_LICENCES):
    cache = loader_cache()
    libraries_of = {}  # package -> libraries
    for binary in binaries:
        needed = [(soname, library_path(soname, cache, search_folders)) for soname in needed_libraries(binary)]
        interpreter = program_interpreter(binary)
        if interpreter:
            needed.append((os.path.basename(interpreter), interpreter))
        for soname, path in needed:
            package = owning_package(path)
            libraries_of.setdefault(package, [])
            if soname not in libraries_of[package]:
                libraries_of[package].append(soname)
    for package in declared_packages:
        libraries_of.setdefault(package, [])

    components = {}
    licences = {}
    for package in sorted(libraries_of):
        source, version, copyright_text = package_facts(package)
        entry = components.setdefault(source, {"name": source, "version": version, "packages": [],
                                               "libraries": [], "copyright": [], "licences": []})
        entry["packages"].append(package)
        entry["libraries"].extend(library for library in libraries_of[package] if library not in entry["libraries"])
        if copyright_text not in entry["copyright"]:
            entry["copyright"].append(copyright_text)
        for name in referenced_licences(copyright_text, licence_folder):
            if name not in entry["licences"]:
                entry["licences"].append(name)
            if name not in licences:
                with open(os.path.join(licence_folder, name), encoding="utf-8", errors="replace") as text:
                    licences[name] = text.read()
    listed = []
    for source in sorted(components):
        entry = components[source]
        entry["copyright"] = "\n\n".join(entry["copyright"])
        listed.append(entry)
    return {"components": listed, "licences": licences}


def unlisted_libraries(binaries, document):
    listed = {library for component in document["components"] for library in component["libraries"]}
    return [(binary, soname) for binary in binaries for soname in needed_libraries(binary) if soname not in listed]


def main(arguments):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    generate = commands.add_parser("generate")
    generate.add_argument("--binary", action="append", default=[])
    generate.add_argument("--declared", help="a file of further package names, one a line")
    generate.add_argument("--library-folder", action="append", default=[],
                          help="a folder searched for needed libraries before the loader's cache")
    generate.add_argument("--output", required=True)
    check = commands.add_parser("check")
    check.add_argument("--binary", action="append", default=[])
    check.add_argument("--components", required=True)
    options = parser.parse_args(arguments)

    if options.command == "generate":
        try:
            document = collect(options.binary, read_declared(options.declared) if options.declared else [],
                               options.library_folder)
        except Missing as problem:
            print(f"collect_licences: {problem}", file=sys.stderr)
            return 1
        written = json.dumps(document, ensure_ascii=False, indent=1) + "\n"
        # Unchanged output keeps what is built from it up to date.
        if not os.path.exists(options.output) or open(options.output, encoding="utf-8").read() != written:
            with open(options.output, "w", encoding="utf-8") as output:
                output.write(written)
        return 0

    with open(options.components, encoding="utf-8") as text:
        document = json.load(text)
    try:
        missing = unlisted_libraries(options.binary, document)
    except Missing as problem:
        print(f"collect_licences: {problem}", file=sys.stderr)
        return 1
    for binary, soname in missing:
        print(f"collect_licences: {binary} needs {soname}, which has no entry in {options.components}",
              file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
