#!/usr/bin/env python3
"""The built page's files: their sizes within the page's budget, and the compressed copies
beside them (FILE.br, FILE.gz) each the same bytes as its file, and smaller.

usage: page_files.py DEFAULT_PAGE_DIR   (STATCALC_PAGE_DIR names another build of the page)
"""
import gzip
import os
import sys
import unittest

import brotli

DEFAULT_PAGE_DIR = sys.argv.pop(1)
PAGE_DIR = os.environ.get("STATCALC_PAGE_DIR") or DEFAULT_PAGE_DIR

# What a first visit fetches: the page, its program, its font, and what lets it be installed
# and work offline.
VISIT = ["statcalc.html", "statcalc.js", "statcalc.wasm", "DejaVuSansMono-cp437.woff2",
         "statcalc-worker.js", "statcalc.webmanifest", "statcalc-icon-192.png",
         "statcalc-icon-512.png"]
PROGRAM_BUDGET = 100_000  # bytes of WebAssembly
VISIT_BUDGET = 150_000  # bytes, as served uncompressed
# Formats that are compressed already, which get no copies.
COMPRESSED_FORMATS = (".woff2", ".png", ".zip")


def size(name):
    return os.path.getsize(os.path.join(PAGE_DIR, name))


class PageFilesTest(unittest.TestCase):
    def test_sizes_within_the_budget(self):
        self.assertLess(size("statcalc.wasm"), PROGRAM_BUDGET)
        sizes = {name: size(name) for name in VISIT}
        self.assertLess(sum(sizes.values()), VISIT_BUDGET, sizes)

    def test_compressed_copies_beside_each_file(self):
        names = sorted(n for n in os.listdir(PAGE_DIR)
                       if os.path.isfile(os.path.join(PAGE_DIR, n)) and not n.endswith((".br", ".gz")))
        self.assertIn("statcalc.wasm", names)
        for name in names:
            with self.subTest(name=name):
                path = os.path.join(PAGE_DIR, name)
                if name.endswith(COMPRESSED_FORMATS):
                    self.assertFalse(os.path.exists(path + ".br") or os.path.exists(path + ".gz"))
                    continue
                with open(path, "rb") as f:
                    data = f.read()
                for suffix, decompress in ((".br", brotli.decompress), (".gz", gzip.decompress)):
                    self.assertTrue(os.path.exists(path + suffix), f"no {name}{suffix}")
                    with open(path + suffix, "rb") as f:
                        copy = f.read()
                    self.assertEqual(decompress(copy), data, f"{name}{suffix} is not {name}")
                    self.assertLess(len(copy), len(data), f"{name}{suffix}")


if __name__ == "__main__":
    print(f"the page in {PAGE_DIR}")
    unittest.main(verbosity=2)
