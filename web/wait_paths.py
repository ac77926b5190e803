#!/usr/bin/env python3
"""The functions of the page's program that can be on the stack while it waits for the page.

Asyncify instruments only these (ASYNCIFY_ONLY): a function needs its unwinding and rewinding
only when a call in it can reach a waiting import. Reads the program linked without Asyncify
and with its function names (wasm-dis's text of it) and follows its calls back from the waits:
direct calls; the exception-handling imports invoke_* (the page's script calls the table
function they are given: that one function when it is a constant, else any of its signature);
and the indirect calls made by the dispatchers named with --through, the functions that reach a
wait through an interface or a function object (to any table function of the called type). Any
other indirect call is taken not to reach a wait: the program's other interfaces (the screen,
the streams, the printer) never wait on the page.

Writes the names, one a line, as ASYNCIFY_ONLY reads them from a file. Fails when main or a
waiting import is not on a path to a wait, or when a --through pattern names no function there:
the program would not have been read right, or a dispatcher was renamed.

usage: wait_paths.py WASM_DIS PROGRAM.wasm OUTPUT --wait IMPORT... --through PATTERN...
"""
import fnmatch
import re
import subprocess
import sys

VALUE_TYPES = {"v": None, "i": "i32", "j": "i64", "f": "f32", "d": "f64"}


def unescape(name):
    # wasm-dis writes the characters of a name outside its own set as \XX (hex of a UTF-8 byte).
    raw = re.sub(rb"\\([0-9a-f]{2})", lambda m: bytes([int(m.group(1), 16)]), name.encode())
    return raw.decode("utf-8", "replace")


def signature(text):
    params = re.findall(r"\(param (?:\$\S+ )?([^()]+)\)", text)
    results = re.findall(r"\(result ([^()]+)\)", text)
    return (" ".join(" ".join(p.split()) for p in params), " ".join(results))


def main():
    wasm_dis, program, output, *options = sys.argv[1:]
    waits, dispatchers, into = [], [], None
    for option in options:
        if option in ("--wait", "--through"):
            into = waits if option == "--wait" else dispatchers
        elif into is None:
            sys.exit(__doc__)
        else:
            into.append(option)
    text = subprocess.run([wasm_dis, program], check=True, capture_output=True, text=True).stdout
    name = r"\$([^\s()]+)"

    types = {}  # type name -> signature
    for match in re.finditer(r"^ \(type " + name + r" \(func(.*)\)\)$", text, re.M):
        types[match.group(1)] = signature(match.group(2))

    functions = {}  # name -> signature
    imports = set()
    for match in re.finditer(r'^ \(import "[^"]*" "[^"]*" \(func ' + name + r"(.*)\)\)$", text, re.M):
        functions[match.group(1)] = signature(match.group(2))
        imports.add(match.group(1))

    calls = {}  # function -> what it calls: names, ("type", signature) or ("slot", table index)
    bodies = re.split(r"^ (?=\(func )", text, flags=re.M)
    for body in bodies[1:]:
        header = re.match(r"\(func " + name + r"([^\n]*)", body)
        function = header.group(1)
        functions[function] = signature(header.group(2))
        callees = set()
        for callee, slot in re.findall(r"\(call " + name + r"(?:\s+\(i32\.const (\d+)\))?", body):
            # An invoke_ given a constant calls that one table function.
            callees.add(("slot", int(slot)) if slot and callee.startswith("invoke_") else callee)
        if any(fnmatch.fnmatchcase(unescape(function), d) for d in dispatchers):
            for type_name in re.findall(r"\(call_indirect (?:\$\S+ )?\(type " + name + r"\)", body):
                callees.add(("type", types[type_name]))
        calls[function] = callees

    table = {}  # slot -> function
    for match in re.finditer(r"^ \(elem \(i32\.const (\d+)\)([^\n]*)", text, re.M):
        for offset, function in enumerate(re.findall(name, match.group(2))):
            table[int(match.group(1)) + offset] = function
    in_table = {}  # signature -> table functions
    for function in table.values():
        in_table.setdefault(functions[function], set()).add(function)

    # An invoke_ import calls the table function it is given with the rest of its arguments.
    for function in imports:
        found = re.search(r"invoke_([vijfd])([ijfd]*)$", function)
        if found:
            params = " ".join(VALUE_TYPES[c] for c in found.group(2))
            result = VALUE_TYPES[found.group(1)] or ""
            calls[function] = {("type", (params, result))}

    waiting = {w for w in waits if w in imports}
    changed = True
    while changed:
        changed = False
        for function, callees in calls.items():
            if function in waiting:
                continue
            for callee in callees:
                if isinstance(callee, str):
                    reached = {callee}
                elif callee[0] == "slot":
                    reached = {table[callee[1]]} if callee[1] in table else set()
                else:
                    reached = in_table.get(callee[1], set())
                if reached & waiting:
                    waiting.add(function)
                    changed = True
                    break

    listed = sorted(f for f in waiting if f not in imports)
    missing = [w for w in ["main", *waits] if w not in waiting]
    missing += [d for d in dispatchers
                if not any(fnmatch.fnmatchcase(unescape(f), d) for f in listed)]
    if missing or len(listed) < 2:
        sys.exit(f"wait_paths.py: {', '.join(missing) or 'main'} not found on a path to a wait in "
                 f"{program}")
    with open(output, "w", encoding="utf-8") as out:
        for function in listed:
            # ASYNCIFY_ONLY reads . # ? as a space, & and a comma: those become wildcards.
            out.write(re.sub(r"[.#?]", "*", unescape(function)) + "\n")
    print(f"wait_paths.py: {len(listed)} of {len(bodies) - 1} functions can be on the "
          f"stack at a wait")


if __name__ == "__main__":
    main()
