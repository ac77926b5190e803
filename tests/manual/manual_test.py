#!/usr/bin/env python3
"""The manual page as its readers get it: no complaint from mandoc's checker, and no line of
the page as man shows it at 80 columns (mandoc's and groff's renderings) wider than that.

    tests/manual/manual_test.py MANUAL_PAGE
"""

import os
import shutil
import subprocess
import sys
import unittest

PAGE = sys.argv.pop(1)


class ManualPageTest(unittest.TestCase):
    def test_mandoc_lint_is_clean(self):
        # -Tlint reports style, warning and error messages alike, and fails on any.
        out = subprocess.run(["mandoc", "-Tlint", PAGE], capture_output=True, text=True)
        self.assertEqual(out.stdout + out.stderr, "")
        self.assertEqual(out.returncode, 0)

    def test_no_rendered_line_is_wider_than_80_columns(self):
        renderings = {"mandoc": ["mandoc", "-Tutf8", "-O", "width=80", PAGE]}
        if shutil.which("man"):
            renderings["man"] = ["man", "-l", PAGE]
        for name, command in renderings.items():
            with self.subTest(renderer=name):
                env = dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="", LC_ALL="C.UTF-8")
                text = subprocess.run(command, capture_output=True, check=True, env=env,
                                      stdin=subprocess.DEVNULL).stdout.decode()
                # Overstrike bold and underline, which a terminal shows as one column.
                plain = subprocess.run(["col", "-bx"], input=text, capture_output=True, text=True,
                                       check=True).stdout if shutil.which("col") else text
                lines = plain.splitlines()
                self.assertGreater(len(lines), 50, "the page did not render")
                wide = [line for line in lines if len(line) > 80]
                self.assertEqual(wide, [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
