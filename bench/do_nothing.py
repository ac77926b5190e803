"""A static C program that does nothing, built for a bench to compare a start-up with: what
any process costs the kernel to start and end, with no loader and no library at work."""

import os
import shutil
import subprocess


def build_do_nothing(work):
    """Builds it in `work` with the system's C compiler as a static PIE (else static); its
    path, or None with no compiler that links one."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        return None
    source = os.path.join(work, "do_nothing.c")
    program = os.path.join(work, "do_nothing")
    with open(source, "w") as f:
        f.write("int main(void) { return 0; }\n")
    for link in ("-static-pie", "-static"):
        built = subprocess.run([compiler, "-O2", link, "-o", program, source],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if built.returncode == 0:
            return program
    return None
