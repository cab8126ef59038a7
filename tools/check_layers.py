#!/usr/bin/env python3
"""Checks the layer rule over the include lines of the source tree.

Each source folder belongs to one library of one layer (LIBRARIES below, the
same table as docs/ARCHITECTURE.md). The checker fails (exit 1, one line per
fault) when
  - a library includes a library of a higher layer,
  - the libraries' include graph has a cycle,
  - a file includes a third-party header that belongs to another library
    (Irrlicht, FreeType and squish to the driver; SDL, X11, GL and the POSIX
    socket and shared-memory headers to the platform layer),
  - a file of a library folder lies in no known folder (a new folder needs a
    line in the table),
  - a library's link line (its vok_library(...) call in a CMakeLists.txt)
    misses a library its files include (DEPS and PRIVATE_DEPS, followed
    through the libraries they link), or lists one of ours that its files do
    not include: a library links exactly what it includes.
Tests, benchmarks, fuzz targets and tools may include any library; their
third-party includes are held to the same table, with the exceptions named in
THIRD_PARTY (the driver's tests and the benchmarks that run its peer).

    tools/check_layers.py [--root DIR]
"""

import argparse
import os
import re
import sys

# (folder, library, layer): layers are bottom (0) to top. A library may
# include libraries of its own layer or below; the cycle check covers
# libraries of one layer.
LIBRARIES = [
    ("platform", "vok_platform", 0),
    ("engine/foundation/core", "vok_core", 1),
    ("engine/foundation/math", "vok_math", 1),
    ("engine/foundation/io", "vok_io", 2),
    ("engine/foundation/config", "vok_config", 3),
    ("engine/foundation/render", "vok_render", 3),
    ("engine/foundation/resource", "vok_resource", 4),
    ("engine/foundation/assets", "vok_assets", 5),
    ("engine/foundation/driver_irr", "vok_driver_irr", 6),
    ("engine/scene", "vok_scene", 7),
    ("engine/terrain", "vok_terrain", 7),
    ("engine/controllers", "vok_controllers", 7),
    ("engine/controllers/kinds", "vok_controller_kinds", 8),
    ("engine/terrain/render", "vok_terrain_render", 8),
    ("engine/root", "vok_root", 8),
    ("game/data", "vok_gamedata", 9),
    ("game/data/web", "vok_web", 9),
    ("game/display", "vok_display", 10),
    # The runtime, one library per layer of the runtime object (CVokData ->
    # CVokSense -> ... -> CVokEvent -> CVokZone) and per piece beneath it.
    ("game/runtime/base", "vok_rt_base", 11),
    ("game/functions", "vok_functions", 11),
    ("game/runtime/rules", "vok_rt_rules", 12),
    ("game/runtime/debuglink", "vok_rt_debuglink", 12),
    ("game/runtime/netlink", "vok_rt_netlink", 12),
    ("game/runtime/data", "vok_rt_data", 13),
    ("game/runtime/movement", "vok_rt_movement", 14),
    ("game/runtime/sensing", "vok_rt_sensing", 15),
    ("game/runtime/dispatch", "vok_rt_dispatch", 16),
    ("game/runtime/expressions", "vok_rt_expressions", 17),
    ("game/runtime/instances", "vok_rt_instances", 18),
    ("game/runtime/database", "vok_rt_database", 19),
    ("game/runtime/netlayer", "vok_rt_netlayer", 20),
    ("game/runtime/events", "vok_rt_events", 21),
    # The zone's operations live by concern in four folders of one library:
    # the zone's header and the web start-up, rule pass and debug hooks
    # include each other both ways.
    ("game/runtime/zone", "vok_rt_zone", 22),
    ("game/runtime/web", "vok_rt_zone", 22),
    ("game/runtime/rules/pass", "vok_rt_zone", 22),
    ("game/runtime/debuglink/hooks", "vok_rt_zone", 22),
    ("game/functions/ex", "vok_exfunc", 23),
    ("net/transport", "vok_net_transport", 23),
    # Likewise the network data object: one class whose operations the
    # client's and the zone server's folders hold.
    ("net/data", "vok_net", 24),
    ("net/client", "vok_net", 24),
    ("net/zone", "vok_net", 24),
    ("net/dbserver", "vok_dbserver", 25),
    ("shell", "vok_shell", 25),
    ("apps", "apps", 26),
]

# Folders whose files may include any library (they sit on top of it all).
FREE_FOLDERS = ["tests", "bench", "fuzz", "tools"]

# Third-party header families: a pattern over the included name, and the
# folders (or files) allowed to include them.
DRIVER_ONLY = ["engine/foundation/driver_irr", "tests/engine/foundation/driver_irr", "bench/driver_bench.cpp",
               "bench/glyph_bench.cpp", "bench/scene_node_bench.cpp", "bench/camera_bench.cpp",
               "bench/entity_bench.cpp", "bench/scene_removal_bench.cpp"]
# Picking and route tests run Irrlicht's collision manager beside ours.
DRIVER_ONLY += ["bench/scene_pick_bench.cpp"]
# The frame benchmark runs Irrlicht's scene manager beside ours.
DRIVER_ONLY += ["bench/frame_bench.cpp"]
# Particle effects run Irrlicht's particle systems beside ours.
DRIVER_ONLY += ["bench/particle_bench.cpp"]
# Scene text runs IGUIFont beside ours.
DRIVER_ONLY += ["bench/scene_text_bench.cpp"]
# The display's frame runs beside Irrlicht's device loop.
DRIVER_ONLY += ["bench/display_bench.cpp"]
# The light map's update runs beside Irrlicht's triangle selectors.
DRIVER_ONLY += ["bench/lightmap_bench.cpp"]
# Shadow volumes and the bake beside the library's volume node and collision manager.
DRIVER_ONLY += ["bench/shadow_bench.cpp"]
# The read-only terrain's frame beside Irrlicht's terrain scene node.
DRIVER_ONLY += ["bench/terrain_edit_bench.cpp"]
# The outline pass beside Irrlicht drawing the same parts.
DRIVER_ONLY += ["bench/outline_bench.cpp"]
# The following camera's and the terrain's benchmarks run Irrlicht's collision
# manager and terrain node beside ours.
DRIVER_ONLY += ["bench/camera_follow_bench.cpp", "bench/terrain_frame_bench.cpp"]
# The in-game UI's frame beside Irrlicht's GUI environment.
DRIVER_ONLY += ["bench/ui_bench.cpp"]
# Display objects beside Irrlicht's mesh nodes.
DRIVER_ONLY += ["bench/display_objects_bench.cpp"]
# The display's picks and ground queries beside Irrlicht's collision manager.
DRIVER_ONLY += ["bench/display_pick_bench.cpp"]
PLATFORM_ONLY = ["platform", "tests/platform"]
# The client's loop turn beside a bare SDL event loop.
PLATFORM_ONLY += ["bench/shell_loop_bench.cpp"]
# The tests' own X server: the display's keyboard groups read and locked as
# another program would.
PLATFORM_ONLY += ["tests/support/PrivateXServer.cpp"]
# Keys pressed in a modal box of the window system from a watcher process.
PLATFORM_ONLY += ["tests/support/BoxKeys.cpp"]
THIRD_PARTY = [
    ("Irrlicht", None, DRIVER_ONLY),  # names come from the Irrlicht include folder
    ("FreeType", re.compile(r"^(ft2build\.h|freetype/)"), DRIVER_ONLY),
    ("squish", re.compile(r"^squish\.h$"), DRIVER_ONLY),
    ("SDL", re.compile(r"^SDL2?/|^SDL[_.]"), PLATFORM_ONLY),
    ("X11", re.compile(r"^X11/"), PLATFORM_ONLY),
    ("D-Bus", re.compile(r"^dbus/"), PLATFORM_ONLY),
    ("OpenGL", re.compile(r"^GL/(gl|glx|glext)\.h$"), PLATFORM_ONLY),
    ("POSIX sockets", re.compile(r"^(sys/socket\.h|netinet/|arpa/inet\.h|sys/epoll\.h|netdb\.h)"), PLATFORM_ONLY),
    ("shared memory", re.compile(r"^(sys/shm\.h|sys/mman\.h)$"), PLATFORM_ONLY),
]
IRRLICHT_DIRS = ["/usr/include/irrlicht", "/usr/local/include/irrlicht"]

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SKIP_DIRS = {".git", "docs", "scripts", "demo", "corpus"}
VOK_LIBRARY = re.compile(r"\bvok_library\s*\(([^)]*)\)")
LINK_KEYWORDS = ("DEPS", "PRIVATE_DEPS", "EXCLUDE", "FOLDERS")


def under(path, folder):
    return path == folder or path.startswith(folder + "/")


def library_of(path):
    best = None
    for folder, lib, layer in LIBRARIES:
        if under(path, folder) and (best is None or len(folder) > len(best[0])):
            best = (folder, lib, layer)
    return best


def irrlicht_names():
    for d in IRRLICHT_DIRS:
        if os.path.isdir(d):
            return set(os.listdir(d)) | {"irrlicht/" + n for n in os.listdir(d)}
    return {"irrlicht.h"}


def source_files(root):
    for dirpath, dirnames, filenames in os.walk(root):
        rel_dir = os.path.relpath(dirpath, root)
        dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS and not d.startswith("build")]
        for name in filenames:
            if name.endswith(SOURCE_SUFFIXES):
                rel = os.path.normpath(os.path.join(rel_dir, name)).replace(os.sep, "/")
                yield rel


def walk(root):
    for dirpath, dirnames, filenames in os.walk(root):
        dirnames[:] = [d for d in dirnames if d not in SKIP_DIRS and not d.startswith("build")]
        yield os.path.relpath(dirpath, root).replace(os.sep, "/"), filenames


def cmake_libraries(root):
    """Every vok_library(<name> <folder> [DEPS ...] [PRIVATE_DEPS ...] [EXCLUDE ...]
    [FOLDERS ...]) call of the tree: name -> {folders, links, where}."""
    libraries = {}
    for rel_dir, filenames in walk(root):
        if "CMakeLists.txt" not in filenames:
            continue
        rel = os.path.normpath(os.path.join(rel_dir, "CMakeLists.txt")).replace(os.sep, "/")
        with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
            text = re.sub(r"#[^\n]*", "", f.read())
        for m in VOK_LIBRARY.finditer(text):
            words = m.group(1).split()
            if len(words) < 2:
                continue
            links, folders, section = [], [words[1]], None
            for word in words[2:]:
                if word in LINK_KEYWORDS:
                    section = word
                elif section in ("DEPS", "PRIVATE_DEPS"):
                    links.append(word)
                elif section == "FOLDERS":
                    folders.append(word)
            line = text.count("\n", 0, m.start()) + 1
            libraries[words[0]] = {"folders": folders, "links": links, "where": f"{rel}:{line}"}
    return libraries


def cmake_library_of(path, libraries):
    best, best_folder = None, ""
    for name, lib in libraries.items():
        for folder in lib["folders"]:
            if under(path, folder) and (best is None or len(folder) > len(best_folder)):
                best, best_folder = name, folder
    return best


def check_links(libraries, includes):
    """includes: (file, line number, included name) of every quoted include."""
    faults = []
    used = {name: set() for name in libraries}
    for rel, number, name in includes:
        own, target = cmake_library_of(rel, libraries), cmake_library_of(name, libraries)
        if own is None or target is None or own == target:
            continue
        if target not in closure(own, libraries):
            faults.append(f"{rel}:{number}: {own} includes {name} of {target} but does not link it "
                          f"({libraries[own]['where']})")
        used[own].add(target)
    for name, lib in sorted(libraries.items()):
        for dep in lib["links"]:
            if dep in libraries and dep not in used[name]:
                faults.append(f"{lib['where']}: {name} links {dep} but includes none of its headers")
    return faults


def closure(name, libraries):
    seen, todo = set(), [name]
    while todo:
        for dep in libraries.get(todo.pop(), {"links": []})["links"]:
            if dep not in seen:
                seen.add(dep)
                todo.append(dep)
    return seen


def find_cycle(graph):
    """Returns one cycle as a list of nodes, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = 1
        stack.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def check(root):
    faults = []
    graph = {}
    irr = irrlicht_names()
    top_folders = {f.split("/")[0] for f, _, _ in LIBRARIES if "/" in f}
    includes = []
    for rel in source_files(root):
        own = library_of(rel)
        free = any(under(rel, f) for f in FREE_FOLDERS)
        if own is None and not free:
            if rel.split("/")[0] in top_folders:
                faults.append(f"{rel}: lies in no library folder of tools/check_layers.py")
            continue
        try:
            with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                lines = f.readlines()
        except OSError as e:
            faults.append(f"{rel}: cannot be read ({e})")
            continue
        for number, line in enumerate(lines, 1):
            m = INCLUDE.match(line)
            if not m:
                continue
            kind, name = m.groups()
            where = f"{rel}:{number}"
            if kind == "<":
                for family, pattern, allowed in THIRD_PARTY:
                    hit = name in irr if pattern is None else bool(pattern.search(name))
                    if hit and not any(under(rel, a) for a in allowed):
                        faults.append(f"{where}: includes {family} header <{name}> outside {', '.join(allowed)}")
                continue
            includes.append((rel, number, name))
            target = library_of(name)
            if own is None or target is None or target[1] == own[1]:
                continue
            graph.setdefault(own[1], set()).add(target[1])
            if target[2] > own[2]:
                faults.append(f"{where}: {own[1]} (layer {own[2]}) includes {name} of {target[1]} "
                              f"(layer {target[2]}): dependencies run downward only")
    cycle = find_cycle(graph)
    if cycle:
        faults.append("library cycle: " + " -> ".join(cycle))
    faults += check_links(cmake_libraries(root), includes)
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_layers: {len(faults)} fault(s) in {root}", file=sys.stderr)
        return 1
    print(f"check_layers: the layer rule holds in {root}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
