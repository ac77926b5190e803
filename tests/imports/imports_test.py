#!/usr/bin/env python3
"""What the built program takes from the shared libraries it runs with.

    tests/imports/imports_test.py PROGRAM READELF

Parts of glibc's maths library are linked into the program from its static archive. A function
taken from there that uses the C library's private symbols (errno, the processor's features)
ties the program to the one glibc build it was linked against. The link fails only where the
shared C library lacks the symbol; where it exports it as private (errno) the link passes
without a word, and the program imports a symbol of version GLIBC_PRIVATE.
"""

import subprocess
import sys


def private_imports(program, readelf):
    table = subprocess.run([readelf, "--dyn-syms", "--wide", program], check=True,
                           capture_output=True, text=True).stdout
    found = []
    for line in table.splitlines():
        fields = line.split()
        # Num: Value Size Type Bind Vis Ndx Name
        if len(fields) >= 8 and fields[0].endswith(":") and "@GLIBC_PRIVATE" in fields[7]:
            found.append(fields[7])
    return found


def main():
    program, readelf = sys.argv[1], sys.argv[2]
    found = private_imports(program, readelf)
    for name in found:
        print("private to the C library: " + name)
    print("%s: %d private import(s)" % (program, len(found)))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
