#!/usr/bin/env python3
"""Writes FILE.br (brotli, the best quality) and FILE.gz (gzip, level 9) beside each file of the
page's folder, for servers that send a file's compressed copy to browsers that accept it
(docs/web.md). Files in formats that are compressed already (WOFF2, PNG, archives) get none: a
copy would be no smaller. A copy is made again only when it is older than its file.

usage: compress_page.py PAGE_DIR
"""
import gzip
import os
import sys

import brotli

KEPT_AS_THEY_ARE = (".br", ".gz", ".woff2", ".png", ".zip")


def main():
    (page_dir,) = sys.argv[1:]
    written = 0
    for name in sorted(os.listdir(page_dir)):
        path = os.path.join(page_dir, name)
        if not os.path.isfile(path) or name.endswith(KEPT_AS_THEY_ARE):
            continue
        with open(path, "rb") as f:
            data = f.read()
        copies = {
            ".br": lambda: brotli.compress(data, quality=11),
            # No name or time in the header: the same file gives the same copy.
            ".gz": lambda: gzip.compress(data, compresslevel=9, mtime=0),
        }
        for suffix, compress in copies.items():
            copy = path + suffix
            if os.path.exists(copy) and os.path.getmtime(copy) >= os.path.getmtime(path):
                continue
            with open(copy + ".part", "wb") as f:
                f.write(compress())
            os.replace(copy + ".part", copy)
            written += 1
    print(f"compress_page.py: {written} compressed copies written in {page_dir}")


if __name__ == "__main__":
    main()
