#!/usr/bin/env python3
"""`cmake --install` of a build into a prefix of its own: the program, its manual page and the
documents where users look for them, and one version number in all of them."""

import pathlib
import re
import subprocess
import sys
import tempfile
import unittest

BUILD = pathlib.Path(sys.argv.pop(1))
VERSION = sys.argv.pop(1)
TOP = pathlib.Path(__file__).resolve().parents[2]


class InstallTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.scratch = tempfile.TemporaryDirectory(prefix="statcalc-install-")
        cls.prefix = pathlib.Path(cls.scratch.name) / "local"
        subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(cls.prefix)],
                       check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def tearDownClass(cls):
        cls.scratch.cleanup()

    def test_files_are_where_users_look(self):
        installed = sorted(str(path.relative_to(self.prefix))
                           for path in self.prefix.rglob("*") if path.is_file())
        self.assertEqual(installed, [
            "bin/statcalc",
            "share/doc/statcalc/CHANGELOG.md",
            "share/doc/statcalc/LICENSE",
            "share/doc/statcalc/README.md",
            "share/doc/statcalc/docs/terminals.md",
            "share/doc/statcalc/docs/web.md",
            "share/doc/statcalc/docs/windows.md",
            "share/man/man1/statcalc.1",
        ])

    def test_installed_program_runs_and_names_the_version(self):
        out = subprocess.run([self.prefix / "bin/statcalc", "--version"], capture_output=True,
                             check=True, stdin=subprocess.DEVNULL)
        self.assertEqual(out.stdout, f"statcalc {VERSION}\n".encode())

    def test_manual_page_and_changelog_carry_the_version(self):
        manual = (self.prefix / "share/man/man1/statcalc.1").read_text()
        self.assertRegex(manual.splitlines()[0], rf'^\.TH STATCALC 1 ".*" "statcalc {re.escape(VERSION)}"')
        changelog = (TOP / "CHANGELOG.md").read_text()
        releases = re.findall(r"^## \[(\d[^\]]*)\] - \d{4}-\d{2}-\d{2}$", changelog, re.MULTILINE)
        self.assertTrue(releases, "the changelog names no release")
        self.assertEqual(releases[0], VERSION, "the newest release in the changelog")


if __name__ == "__main__":
    unittest.main(verbosity=2)
