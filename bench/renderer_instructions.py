#!/usr/bin/env python3
"""The terminal screen's instructions per flush, counted by callgrind: a typed key, a window
scroll, a full repaint and a change of every line on a full 25 x 80 screen, and the title
screen's first frame (bench/renderer_scenes.cpp has the scenes).

    bench/renderer_instructions.py [--scenes build-release/renderer_scenes] [--count 200]

Only the flushes are counted (callgrind's --toggle-collect on the function that makes them),
not the changes to the model before them. Progress goes to standard error; the figures, with
the bytes sent per flush and the targets, to standard output. The targets are reported, not
enforced: the exit status is 1 only when a scene or valgrind fails.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from batch_throughput import Progress  # noqa: E402

CELLS = 25 * 80

# scene, what it is, the figure's divisor and unit, and its target in that unit (or None).
SCENES = [
    ("key", "a typed key", 1, "instructions", 10000),
    ("scroll", "a window scroll and its new line", 1, "instructions", 50000),
    ("repaint", "a full repaint (after a resize)", CELLS, "instructions per cell", 60),
    ("change", "every line of the window changed", CELLS, "instructions per cell", None),
    ("title", "the title screen's first frame", 1, "instructions", None),
]


def count(valgrind, scenes, scene, flushes, work):
    """Instructions per flush and the scene's own line (bytes per flush), or None."""
    out_file = os.path.join(work, "callgrind." + scene)
    done = subprocess.run([valgrind, "--tool=callgrind", "--toggle-collect=statcalc_measured_flush",
                           "--callgrind-out-file=" + out_file, scenes, scene, str(flushes)],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    match = re.search(rb"Collected : (\d+)", done.stderr)
    if done.returncode != 0 or not match:
        sys.stderr.write(done.stderr.decode(errors="replace"))
        return None
    bytes_per_flush = re.search(rb"([\d.]+) bytes", done.stdout)
    return int(match.group(1)) / flushes, float(bytes_per_flush.group(1))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--scenes", default=os.path.join(root, "build-release", "renderer_scenes"))
    parser.add_argument("--count", type=int, default=200, help="flushes per scene")
    args = parser.parse_args()
    valgrind = shutil.which("valgrind")
    if not valgrind:
        print("renderer instructions: valgrind is not installed (tools/install-deps bench)")
        return 1

    progress = Progress()
    failed = False
    lines = []
    met = 0
    targets = 0
    with tempfile.TemporaryDirectory(prefix="statcalc-renderer-") as work:
        for scene, what, divisor, unit, target in SCENES:
            progress.show("callgrind: %s, %d flushes" % (what, args.count))
            figures = count(valgrind, args.scenes, scene, args.count, work)
            if figures is None:
                failed = True
                lines.append("%-36s failed" % what)
                continue
            per_flush, sent = figures
            figure = per_flush / divisor
            verdict = ""
            if target is not None:
                targets += 1
                met += figure < target
                verdict = "  (target under %s: %s)" % (format(target, ","),
                                                       "met" if figure < target else "NOT met")
            lines.append("%-36s %10s %s, %7.1f bytes sent%s"
                         % (what, format(round(figure, 1 if divisor > 1 else None), ","), unit,
                            sent, verdict))
    progress.show("callgrind: %d scenes done" % len(SCENES), final=True)
    for line in lines:
        print(line)
    print("renderer instructions: %d of %d targets met%s"
          % (met, targets, ", a scene failed" if failed else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
