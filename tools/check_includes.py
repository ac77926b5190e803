#!/usr/bin/env python3
"""Fails when a target includes a header of a target it does not link.

Configures the project into a scratch directory, reads each target's sources from CMake's file
API and its direct links from `cmake --graphviz`, and checks every quoted #include of the
target's files against them. A header belongs to the target that lists it as a source, else to
the library defined in its folder; a header in a folder without a library (tests/, fuzz/) may be
included from that folder only. Also checked: each layer links only the layers below it, the
terminal codecs make no system call, the program links no simulated code, not even through
another library, and the folders of the layers include only folders of their own layer or below.

usage: tools/check_includes.py [--keep BUILD_DIR]
"""

import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# System headers a target may not include: the codecs are pure functions of bytes.
FORBIDDEN_SYSTEM_HEADERS = {
    "platform_terminal": {"unistd.h", "termios.h", "poll.h", "fcntl.h", "signal.h", "csignal",
                          "sys/ioctl.h", "sys/types.h", "sys/stat.h", "time.h", "ctime"},
}
# Targets another may never reach through its links.
NEVER_LINKED = {"statcalc": {"platform_simulated"}}
# The layers and what each may link: the seam and the ends of the program at the bottom, the
# program's own logic at the top; the hosts beside the layers, never under them.
MAY_LINK = {
    "platform": set(),
    "platform_terminal": {"platform"},
    "platform_posix": {"platform", "platform_terminal"},
    "platform_simulated": {"platform"},
    "platform_web": {"platform"},
    "program_end": set(),  # lifecycle/ends
    "console": {"platform", "program_end"},
    "lifecycle": {"console", "platform", "program_end"},
    "calculator": {"console", "lifecycle", "program_end"},
}

# The folders of the layers, floor first. A file in one of them includes headers of its own
# folder or of a folder of a lower layer, so that no two folders include each other. The hosts
# beside the layers (platform/terminal, posix, web, simulated, windows) are held by MAY_LINK.
FOLDER_LAYERS = {
    "platform": 0,
    "lifecycle/ends": 0,
    "console": 1,
    "lifecycle": 2,
    "calculator": 3,
}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)


def configure(build: Path) -> None:
    query = build / ".cmake/api/v1/query/codemodel-v2"
    query.parent.mkdir(parents=True, exist_ok=True)
    query.touch()
    # Every target there is. The fuzz targets build with clang alone, but configuring them
    # with any compiler is enough to read their sources and links.
    options = [f"-DSTATCALC_{name}=ON"
               for name in ("BUILD_TESTS", "BUILD_BENCHMARKS", "BUILD_TOOLS", "FUZZ")]
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), *options,
                    f"--graphviz={build}/links.dot"], check=True, stdout=subprocess.DEVNULL)


def read_targets(build: Path) -> dict:
    """name -> {"type", "folder", "sources"}, from the file API's code model."""
    reply = build / ".cmake/api/v1/reply"
    index = json.loads(max(reply.glob("index-*.json")).read_text())
    model_file = next(o["jsonFile"] for o in index["objects"] if o["kind"] == "codemodel")
    model = json.loads((reply / model_file).read_text())
    targets = {}
    for entry in model["configurations"][0]["targets"]:
        target = json.loads((reply / entry["jsonFile"]).read_text())
        folder = target["paths"]["source"]
        targets[target["name"]] = {
            "type": target["type"],
            "folder": "" if folder == "." else folder,
            "sources": [s["path"] for s in target.get("sources", []) if not s.get("isGenerated")],
        }
    return targets


def read_links(build: Path) -> dict:
    """name -> set of directly linked names, from the graphviz file's edge comments."""
    links = {}
    for line in (build / "links.dot").read_text().splitlines():
        match = re.search(r"// (\S+) -> (\S+)\s*$", line)
        if match:
            links.setdefault(match.group(1), set()).add(match.group(2))
    return links


def reachable(links: dict, start: str) -> set:
    seen, stack = set(), [start]
    while stack:
        for name in links.get(stack.pop(), ()):
            if name not in seen:
                seen.add(name)
                stack.append(name)
    return seen


def header_owners(targets: dict) -> dict:
    """Header path -> owning target, or None for a folder-local header."""
    listed = {src: name for name, t in targets.items() for src in t["sources"] if src.endswith(".h")}
    libraries = {}
    for name, t in targets.items():
        if t["type"].endswith("LIBRARY") and t["type"] != "INTERFACE_LIBRARY":
            libraries.setdefault(t["folder"], []).append(name)
    owners = {}
    tracked = subprocess.run(["git", "-C", str(ROOT), "ls-files", "--cached", "--others",
                              "--exclude-standard", "*.h"], check=True, capture_output=True, text=True)
    for header in tracked.stdout.split():
        folder = os.path.dirname(header)
        if header in listed:
            owners[header] = listed[header]
        elif len(libraries.get(folder, [])) == 1:
            owners[header] = libraries[folder][0]
        else:
            owners[header] = None
    return owners


def check_target(name: str, target: dict, links: dict, owners: dict) -> list:
    allowed = {name} | links.get(name, set())
    forbidden = FORBIDDEN_SYSTEM_HEADERS.get(name, set())
    own_headers = [h for h, owner in owners.items() if owner == name]
    pending, seen, problems = list(target["sources"]) + own_headers, set(), []
    while pending:
        path = pending.pop()
        if path in seen or not (ROOT / path).is_file():
            continue
        seen.add(path)
        for kind, header in INCLUDE.findall((ROOT / path).read_text(errors="replace")):
            if kind == "<":
                if header in forbidden:
                    problems.append(f"{path}: <{header}> is for system calls, which {name} makes none of")
                continue
            if header not in owners:
                problems.append(f"{path}: \"{header}\" is no header of this project")
            elif owners[header] is None:
                if os.path.dirname(header) != target["folder"]:
                    problems.append(f"{path}: \"{header}\" belongs to no target {name} links")
                pending.append(header)
            elif owners[header] not in allowed:
                problems.append(f"{path}: \"{header}\" is {owners[header]}'s, which {name} does "
                                f"not link")
    return problems


def check_folder_layers() -> list:
    problems = []
    tracked = subprocess.run(["git", "-C", str(ROOT), "ls-files", "--cached", "--others",
                              "--exclude-standard", "*.h", "*.cpp"], check=True,
                             capture_output=True, text=True)
    for path in tracked.stdout.split():
        folder = os.path.dirname(path)
        if folder not in FOLDER_LAYERS or not (ROOT / path).is_file():
            continue
        for kind, header in INCLUDE.findall((ROOT / path).read_text(errors="replace")):
            included = os.path.dirname(header)
            if kind == "<" or included == folder:
                continue
            if FOLDER_LAYERS.get(included, len(FOLDER_LAYERS)) >= FOLDER_LAYERS[folder]:
                problems.append(f"{path}: \"{header}\" is of {included or 'the top'}, which is no "
                                f"folder below {folder}")
    return problems


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--keep", type=Path, help="configure into this directory and keep it")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="check_includes.") as scratch:
        build = args.keep.resolve() if args.keep else Path(scratch)
        configure(build)
        targets, links = read_targets(build), read_links(build)
    owners = header_owners(targets)

    problems = []
    for name in sorted(targets):
        problems += check_target(name, targets[name], links, owners)
    for name, allowed in MAY_LINK.items():
        problems += [f"{name} links {bad}, which is no layer below it"
                     for bad in sorted(links.get(name, set()) - allowed)]
    problems += check_folder_layers()
    for name, never in NEVER_LINKED.items():
        linked = reachable(links, name)
        print(f"{name} links {', '.join(sorted(linked))}")
        problems += [f"{name} links {bad}" for bad in sorted(linked & never)]
    for problem in problems:
        print(problem)
    count = len(problems)
    print(f"include check: {len(targets)} targets, {count} problem{'' if count == 1 else 's'}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
