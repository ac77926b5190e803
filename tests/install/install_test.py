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
            "share/doc/statcalc/THIRD-PARTY-NOTICES",
            "share/doc/statcalc/docs/terminals.md",
            "share/doc/statcalc/docs/web.md",
            "share/doc/statcalc/docs/windows.md",
            "share/man/man1/statcalc.1",
        ])

    def test_uninstall_target_removes_what_was_installed(self):
        # In a prefix of its own, so that the other cases keep theirs.
        with tempfile.TemporaryDirectory(prefix="statcalc-uninstall-") as scratch:
            prefix = pathlib.Path(scratch) / "local"
            (prefix / "bin").mkdir(parents=True)
            (prefix / "bin/other").write_text("another program's\n")
            subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)],
                           check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", str(BUILD), "--target", "uninstall"],
                           check=True, stdout=subprocess.DEVNULL)
            left = sorted(str(path.relative_to(prefix)) for path in prefix.rglob("*"))
            # The shared folders stay; the project's own go with its files; others' files stay.
            self.assertEqual(left, ["bin", "bin/other", "share", "share/doc", "share/man",
                                    "share/man/man1"])

    def test_installed_program_runs_and_names_the_version(self):
        out = subprocess.run([self.prefix / "bin/statcalc", "--version"], capture_output=True,
                             check=True, stdin=subprocess.DEVNULL)
        self.assertEqual(out.stdout, f"statcalc {VERSION}\n".encode())

    def test_manual_page_and_changelog_carry_the_version(self):
        manual = (self.prefix / "share/man/man1/statcalc.1").read_text()
        title = re.match(rf'^\.TH STATCALC 1 "([^"]*)" "statcalc {re.escape(VERSION)}"',
                         manual.splitlines()[0])
        self.assertTrue(title, manual.splitlines()[0])
        changelog = (TOP / "CHANGELOG.md").read_text()
        releases = re.findall(r"^## \[(\d[^\]]*)\] - (\d{4}-\d{2}-\d{2})$", changelog, re.MULTILINE)
        self.assertTrue(releases, "the changelog names no release")
        self.assertEqual(releases[0][0], VERSION, "the newest release in the changelog")
        self.assertEqual(title.group(1), releases[0][1], "the manual page's date is the release's")


if __name__ == "__main__":
    unittest.main(verbosity=2)
