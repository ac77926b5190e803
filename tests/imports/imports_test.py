#!/usr/bin/env python3
"""How the built program is linked, read back from the file.

    tests/imports/imports_test.py PROGRAM READELF portable|system

portable: one static position-independent file. No interpreter (PT_INTERP), no shared library
(DT_NEEDED), no symbol imported, and the file is of type DYN, so that it is loaded at a random
address like any PIE. A library pulled in shared by a stray flag, or a plain -static link,
fails here.

system: the program takes the runtimes from the shared libraries and nothing private to the
C library (GLIBC_PRIVATE), which a part of glibc linked in from a static archive would bring
and which ties the program to the one glibc build it was linked against.
"""

import subprocess
import sys


def readelf(tool, program, *options):
    return subprocess.run([tool, "--wide", *options, program], check=True,
                          capture_output=True, text=True).stdout


def portable_faults(tool, program):
    faults = []
    header = readelf(tool, program, "--file-header")
    if "DYN (" not in header:
        faults.append("not a position-independent file: " +
                      next((l.strip() for l in header.splitlines() if "Type:" in l), "no type"))
    if "INTERP" in readelf(tool, program, "--program-headers"):
        faults.append("asks for an interpreter")
    for line in readelf(tool, program, "--dynamic").splitlines():
        if "(NEEDED)" in line:
            faults.append("needs a shared library: " + line.split()[-1])
    for line in readelf(tool, program, "--dyn-syms").splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name; an import is undefined (UND) and named.
        if len(fields) >= 8 and fields[0].endswith(":") and fields[6] == "UND":
            faults.append("imports " + fields[7])
    return faults


def system_faults(tool, program):
    faults = []
    for line in readelf(tool, program, "--dyn-syms").splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[0].endswith(":") and "@GLIBC_PRIVATE" in fields[7]:
            faults.append("private to the C library: " + fields[7])
    return faults


def main():
    program, tool, link = sys.argv[1], sys.argv[2], sys.argv[3]
    faults = {"portable": portable_faults, "system": system_faults}[link](tool, program)
    for fault in faults:
        print(fault)
    print("%s (%s link): %d fault(s)" % (program, link, len(faults)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
