#!/usr/bin/env python3
"""Checks that every operation of the runtime's seams ends in real code.

The runtime calls the network, the display, the in-game UI and the shell
through interfaces of its own (SEAMS below). For each interface the checker
lists every operation (each virtual function of the class, each operation of
the display's list, each hook of the shell's hook set) and fails (exit 1, one
line per fault) when
  - an operation is neither overridden by the real implementation (set, for
    hooks, by the program that installs them) nor named in the allow-list
    with its reason,
  - an allow-list line names an operation the real side now has, or one the
    interface does not have, or gives no reason,
  - a seam's files or classes cannot be found.
An overloaded name counts once per declaration: each needs an override.

The allow-list (tools/seam_allow.txt) holds one line per operation that has
no real counterpart on this platform:
    <seam> <Operation>: <reason>
Blank lines and lines starting with # are ignored.

    tools/check_seams.py [--root DIR] [--allow FILE] [--list]
"""

import argparse
import os
import re
import sys

# name: (kind, interface, real side)
#   class: (header, class) / [(header, class), ...]
#   ops:   (list file, header, class) / [(header, class), ...]
#   hooks: (header, struct) / [source folders whose files set the hooks]
SEAMS = {
    "network": ("class", ("game/runtime/netlink/VokNetLink.h", "IVokNetLink"),
                [("net/data/VokNetData.h", "CVokNetData")]),
    "display": ("ops", ("game/display/DisplayOps.inc", "game/display/VokDisplay.h", "IVokDisplay"),
                [("game/display/D3DScense.h", "CD3DScense")]),
    "ui": ("class", ("game/runtime/sensing/VokUISeam.h", "IVokUI"),
           [("game/runtime/sensing/VokGameUI.h", "CVokGameUI")]),
    "shell": ("hooks", ("game/runtime/sensing/VokShellHooks.h", "SVokShellHooks"), ["shell"]),
}


class SeamError(Exception):
    pass


def strip_comments(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    return re.sub(r"//[^\n]*", "", text)


def read(root, path):
    full = os.path.join(root, path)
    try:
        with open(full, encoding="utf-8", errors="replace") as f:
            return strip_comments(f.read())
    except OSError:
        raise SeamError(f"{path}: cannot be read")


def class_body(text, name, path):
    """The text between the braces of `class name ... {` (or struct)."""
    m = re.search(r"\b(?:class|struct)\s+" + re.escape(name) + r"\b[^;{]*\{", text)
    if not m:
        raise SeamError(f"{path}: no class {name}")
    depth, i = 1, m.end()
    while i < len(text) and depth:
        depth += {"{": 1, "}": -1}.get(text[i], 0)
        i += 1
    if depth:
        raise SeamError(f"{path}: class {name} does not end")
    return text[m.end():i - 1]


def drop_inline_bodies(body):
    """The class body with nested braces (inline bodies, nested types) blanked."""
    out, depth = [], 0
    for ch in body:
        if ch == "{":
            depth += 1
            out.append(";" if depth == 1 else "")
        elif ch == "}":
            depth -= 1
        elif depth == 0:
            out.append(ch)
    return "".join(out)


def name_before_params(decl):
    """The function name of a declaration: the identifier before the
    parameter list's opening parenthesis, the list being the last balanced
    group before the end (or before `const`/`override`/`= 0`)."""
    decl = re.sub(r"\s*(=\s*0|override|final|const|noexcept)\s*", " ", decl).rstrip()
    if not decl.endswith(")"):
        return None
    depth, i = 0, len(decl) - 1
    while i >= 0:
        if decl[i] == ")":
            depth += 1
        elif decl[i] == "(":
            depth -= 1
            if depth == 0:
                break
        i -= 1
    m = re.search(r"(~?\w+)\s*$", decl[:i])
    return m.group(1) if m else None


def declarations(body):
    return [d.strip() for d in drop_inline_bodies(body).split(";") if d.strip()]


def strip_access(decl):
    return re.sub(r"^(?:\s*(?:public|protected|private)\s*:)+", "", decl).strip()


def virtuals(body):
    names = []
    for d in declarations(body):
        d = strip_access(d)
        if not d.startswith("virtual "):
            continue
        name = name_before_params(d)
        if name and not name.startswith("~"):
            names.append(name)
    return names


def overrides(body):
    names = []
    for d in declarations(body):
        d = strip_access(d)
        if not re.search(r"\boverride\b", d):
            continue
        name = name_before_params(d[:re.search(r"\boverride\b", d).end()])
        if name and not name.startswith("~"):
            names.append(name)
    return names


def hook_fields(body):
    return re.findall(r"std::function<[^;]*>\s+(\w+)\s*;", body)


def source_files(root, folder):
    for dirpath, _, files in os.walk(os.path.join(root, folder)):
        for f in sorted(files):
            if f.endswith((".cpp", ".h")):
                yield os.path.join(dirpath, f)


def seam_operations(root, kind, iface):
    if kind == "class":
        header, cls = iface
        return virtuals(class_body(read(root, header), cls, header))
    if kind == "ops":
        listing, header, cls = iface
        ops = re.findall(r"^\s*VOK_DISPLAY_OP\(\s*[^,]+,\s*(\w+)\s*,", read(root, listing), re.M)
        if not ops:
            raise SeamError(f"{listing}: no operations")
        return ops + virtuals(class_body(read(root, header), cls, header))
    header, cls = iface
    return hook_fields(class_body(read(root, header), cls, header))


def real_operations(root, kind, real):
    names = []
    if kind in ("class", "ops"):
        for header, cls in real:
            names += overrides(class_body(read(root, header), cls, header))
        return names
    for folder in real:
        if not os.path.isdir(os.path.join(root, folder)):
            raise SeamError(f"{folder}: no such folder")
        for path in source_files(root, folder):
            with open(path, encoding="utf-8", errors="replace") as f:
                names += re.findall(r"\bhooks\.(\w+)\s*=[^=]", strip_comments(f.read()))
    return names


def read_allow(path):
    entries, faults = {}, []
    try:
        with open(path, encoding="utf-8") as f:
            lines = f.readlines()
    except OSError:
        return entries, [f"{path}: cannot be read"]
    for n, line in enumerate(lines, 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        m = re.match(r"(\w+)\s+(\w+)\s*:\s*(.*)$", line)
        if not m or not m.group(3).strip():
            faults.append(f"{os.path.basename(path)}:{n}: needs '<seam> <Operation>: <reason>'")
            continue
        entries.setdefault(m.group(1), {})[m.group(2)] = m.group(3).strip()
    return entries, faults


def check(root, allow_path, listing=False):
    allowed, faults = read_allow(allow_path)
    for seam in allowed:
        if seam not in SEAMS:
            faults.append(f"allow-list names an unknown seam '{seam}'")
    for seam, (kind, iface, real) in SEAMS.items():
        try:
            ops = seam_operations(root, kind, iface)
            have = real_operations(root, kind, real)
        except SeamError as e:
            faults.append(f"{seam}: {e}")
            continue
        seam_allow = allowed.get(seam, {})
        counted = {}
        for op in ops:
            counted[op] = counted.get(op, 0) + 1
        for op, n in counted.items():
            real_n = have.count(op)
            if listing:
                where = "real" if real_n >= n else ("allowed: " + seam_allow[op] if op in seam_allow else "MISSING")
                print(f"{seam} {op}: {where}")
            if real_n >= n:
                if op in seam_allow:
                    faults.append(f"{seam} {op}: has a real implementation; drop it from the allow-list")
            elif op not in seam_allow:
                faults.append(f"{seam} {op}: no real implementation and no reason in the allow-list")
        for op in seam_allow:
            if op not in counted:
                faults.append(f"{seam} {op}: allow-listed but not an operation of the seam")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--root", default=os.path.join(here, ".."))
    parser.add_argument("--allow", default=None, help="allow-list (default: tools/seam_allow.txt under the root)")
    parser.add_argument("--list", action="store_true", help="print every operation and where it ends")
    args = parser.parse_args()
    allow = args.allow or os.path.join(args.root, "tools", "seam_allow.txt")
    faults = check(args.root, allow, args.list)
    for f in faults:
        print(f)
    if faults:
        print(f"{len(faults)} seam fault(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
