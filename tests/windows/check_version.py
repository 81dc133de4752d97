#!/usr/bin/python3
"""check_version.py VERSION FILE...

Fails unless each DLL or program carries a version resource whose file and
product versions are VERSION (numbers and strings), with a description and
its own file name as the original file name, and unless it is stripped: no
symbol table and no debug sections."""
import os
import sys

import pefile


def fail(path, why):
    print(f"{path}: {why}", file=sys.stderr)
    return 1


def check(version, path):
    parts = [int(p) for p in version.split(".")]
    parts += [0] * (4 - len(parts))
    pe = pefile.PE(path)
    status = 0
    if pe.FILE_HEADER.PointerToSymbolTable != 0 or pe.FILE_HEADER.NumberOfSymbols != 0:
        status |= fail(path, f"has a symbol table of {pe.FILE_HEADER.NumberOfSymbols} symbols")
    debug = [s.Name.rstrip(b"\0").decode() for s in pe.sections if s.Name.startswith(b"/") or
             s.Name.startswith(b".debug")]
    if debug:
        status |= fail(path, f"has debug sections {debug}")

    if not getattr(pe, "VS_FIXEDFILEINFO", None):
        return status | fail(path, "has no version resource")
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = {
        "file": [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
                 fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF],
        "product": [fixed.ProductVersionMS >> 16, fixed.ProductVersionMS & 0xFFFF,
                    fixed.ProductVersionLS >> 16, fixed.ProductVersionLS & 0xFFFF],
    }
    for kind, got in numbers.items():
        if got != parts:
            status |= fail(path, f"{kind} version {got}, not {parts}")

    strings = {}
    for info in getattr(pe, "FileInfo", []):
        for entry in info:
            for table in getattr(entry, "StringTable", []):
                for key, value in table.entries.items():
                    strings[key.decode()] = value.decode()
    expected = {
        "FileVersion": version,
        "ProductVersion": version,
        "OriginalFilename": os.path.basename(path),
    }
    for key, value in expected.items():
        if strings.get(key) != value:
            status |= fail(path, f"{key} is {strings.get(key)!r}, not {value!r}")
    if not strings.get("FileDescription"):
        status |= fail(path, "has no FileDescription")
    if status == 0:
        print(f"{path}: version {version}, \"{strings['FileDescription']}\", stripped")
    return status


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    status = 0
    for path in sys.argv[2:]:
        status |= check(sys.argv[1], path)
    return status


sys.exit(main())
