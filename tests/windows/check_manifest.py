#!/usr/bin/python3
"""Fails unless a Windows executable carries an application manifest that
makes it long-path aware.

Without `longPathAware` in its manifest, Windows holds a program to paths of
260 characters even where the system allows longer ones, and a project's
deep node_modules tree goes past that. The manifest is a resource, stored
as its XML text: the check finds that text in the file and reads it.

  check_manifest.py EXE
"""
import re
import sys
import xml.etree.ElementTree as ET

SETTINGS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"


def manifests(data):
    """The application manifests (XML text) found in an executable's bytes."""
    return [m.group(0).decode("utf-8") for m in re.finditer(rb"<\?xml[^>]*\?>.*?</assembly>", data, re.DOTALL)]


def long_path_aware(manifest):
    root = ET.fromstring(manifest)
    values = [e.text.strip().lower() for e in root.iter(SETTINGS_2016 + "longPathAware") if e.text]
    return values == ["true"]


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip())
        return 2
    with open(argv[1], "rb") as f:
        found = manifests(f.read())
    if len(found) != 1:
        print(f"{argv[1]}: {len(found)} application manifests, expected one")
        return 1
    if not long_path_aware(found[0]):
        print(f"{argv[1]}: the manifest does not say longPathAware true")
        return 1
    print(f"{argv[1]}: long-path aware")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
