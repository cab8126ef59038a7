#!/usr/bin/env python3
"""The layer checker fails on each planted fault and passes a clean tree."""

import os
import re
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check_layers.py")


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECKER, "--root", root], capture_output=True, text=True)
        return done.returncode, done.stdout


CLEAN = {
    "engine/foundation/core/Log.h": "#pragma once\n#include <cstdio>\n",
    "engine/foundation/io/Pack.h": '#pragma once\n#include "engine/foundation/core/Log.h"\n',
    # The core comes through the package library the driver links.
    "engine/foundation/driver_irr/Driver.cpp":
        '#include <irrlicht.h>\n#include "engine/foundation/io/Pack.h"\n#include "engine/foundation/core/Log.h"\n',
    "platform/Window.cpp": "#include <SDL2/SDL.h>\n#include <X11/Xlib.h>\n",
    "tests/engine/foundation/io/pack_test.cpp": '#include "engine/foundation/driver_irr/Driver.h"\n',
    "platform/CMakeLists.txt": "vok_library(vok_platform platform PRIVATE_DEPS SDL2::SDL2 X11::X11)\n",
    "engine/CMakeLists.txt": ("vok_library(vok_core engine/foundation/core)\n"
                              "# vok_library(vok_unused engine/foundation/core DEPS vok_platform)\n"
                              "vok_library(vok_io engine/foundation/io DEPS vok_core)\n"
                              "vok_library(vok_driver_irr engine/foundation/driver_irr\n"
                              "  PRIVATE_DEPS vok_io vok_ext_irrlicht ${SQUISH_LIBRARY})\n"),
}


class CheckLayersTest(unittest.TestCase):
    def test_a_clean_tree_passes(self):
        code, out = run(CLEAN)
        self.assertEqual(code, 0, out)

    def test_planted_faults_fail(self):
        cases = [
            ("a cycle between two libraries of one layer",
             {"engine/scene/Scene.h": '#include "engine/terrain/Terrain.h"\n',
              "engine/terrain/Terrain.h": '#include "engine/scene/Scene.h"\n'},
             "library cycle: "),
            ("an upward include",
             {"engine/foundation/core/Pool.h": '#include "engine/foundation/io/Pack.h"\n'},
             "dependencies run downward only"),
            ("Irrlicht outside the driver",
             {"engine/foundation/assets/Mesh.cpp": "#include <irrlicht.h>\n"},
             "includes Irrlicht header"),
            ("FreeType outside the driver", {"game/data/Font.cpp": "#include <ft2build.h>\n"}, "FreeType"),
            ("SDL outside the platform layer", {"engine/root/Engine.cpp": "#include <SDL2/SDL.h>\n"},
             "SDL"),
            ("X11 in a test of another folder", {"tests/engine/scene/scene_test.cpp": "#include <X11/Xlib.h>\n"},
             "X11"),
            ("the runtime reaching up into the network layer",
             {"game/runtime/zone/VokZone.cpp": '#include "net/data/NetData.h"\n'},
             "dependencies run downward only"),
            ("sockets outside the platform layer", {"net/transport/Link.cpp": "#include <sys/socket.h>\n"},
             "POSIX sockets"),
            ("a file in no library folder", {"engine/unknown/Thing.cpp": "int x;\n"}, "lies in no library folder"),
            ("a library that includes one it does not link",
             {"engine/foundation/io/Files.cpp": '#include "platform/Window.h"\n'},
             "vok_io includes platform/Window.h of vok_platform but does not link it"),
            ("a library that links one it does not include",
             {"engine/CMakeLists.txt": CLEAN["engine/CMakeLists.txt"].replace(
                 "vok_library(vok_core engine/foundation/core)", "vok_library(vok_core engine/foundation/core DEPS vok_platform)")},
             "vok_core links vok_platform but includes none of its headers"),
            ("a further folder of a library that includes one the library does not link",
             {"engine/CMakeLists.txt": CLEAN["engine/CMakeLists.txt"].replace(
                 "vok_library(vok_io engine/foundation/io DEPS vok_core)",
                 "vok_library(vok_io engine/foundation/io FOLDERS engine/foundation/config DEPS vok_core)"),
              "engine/foundation/config/Ini.cpp": '#include "platform/Window.h"\n'},
             "vok_io includes platform/Window.h of vok_platform but does not link it"),
            ("a link line that lost a library its files include",
             {"engine/CMakeLists.txt": CLEAN["engine/CMakeLists.txt"].replace("PRIVATE_DEPS vok_io ", "PRIVATE_DEPS ")},
             "vok_driver_irr includes engine/foundation/io/Pack.h of vok_io but does not link it"),
        ]
        for name, planted, message in cases:
            with self.subTest(name):
                code, out = run({**CLEAN, **planted})
                self.assertEqual(code, 1, out)
                self.assertIn(message, out)

    def test_each_runtime_and_network_library_keeps_its_direction(self):
        # Each library of the runtime and the network reaching up into the
        # one above it (each folder of a library that spans several too),
        # planted together: each is its own fault.
        upward = [
            ("game/runtime/base/KeyStr.cpp", "game/runtime/rules/VokRuleSpace.h"),
            ("game/runtime/rules/VokRuleSpace.cpp", "game/runtime/data/VokData.h"),
            ("game/runtime/debuglink/VokDebugLink.cpp", "game/runtime/data/VokData.h"),
            ("game/runtime/netlink/VokNetLink.cpp", "game/runtime/data/VokData.h"),
            ("game/runtime/data/VokData.cpp", "game/runtime/movement/VokMove.h"),
            ("game/runtime/movement/VokMove.cpp", "game/runtime/sensing/VokInput.h"),
            ("game/runtime/sensing/VokSense.cpp", "game/runtime/dispatch/VokFunc.h"),
            ("game/runtime/dispatch/VokFunc.cpp", "game/runtime/expressions/VokExpress.h"),
            ("game/runtime/expressions/VokExpress.cpp", "game/runtime/instances/VokInstance.h"),
            ("game/runtime/instances/VokInstance.cpp", "game/runtime/database/VokDBData.h"),
            ("game/runtime/database/VokDBData.cpp", "game/runtime/netlayer/VokNetLayer.h"),
            ("game/runtime/netlayer/VokNetLayer.cpp", "game/runtime/events/VokEvent.h"),
            ("game/runtime/events/VokEvent.cpp", "game/runtime/zone/VokZone.h"),
            ("game/runtime/zone/VokZone.cpp", "net/data/VokNetData.h"),
            ("game/runtime/web/VokWebStart.cpp", "net/data/VokNetData.h"),
            ("game/runtime/rules/pass/VokRulePass.cpp", "net/data/VokNetData.h"),
            ("game/runtime/debuglink/hooks/VokDebugHooks.cpp", "net/data/VokNetData.h"),
            ("net/transport/MsgLink.cpp", "net/data/VokNetData.h"),
            ("net/data/VokNetData.cpp", "net/dbserver/DBServer.h"),
            ("net/client/NetClientRoad.cpp", "net/dbserver/DBServer.h"),
            ("net/zone/visibility/NetVisible.cpp", "apps/vokgame/RoadDriver.h"),
            ("net/dbserver/DBServer.cpp", "apps/vokgame/RoadDriver.h"),
        ]
        # The folders of one library include each other both ways.
        spanning = {"game/runtime/zone/VokZone.h": '#include "game/runtime/web/VokWeb.h"\n',
                    "game/runtime/rules/pass/VokRulePass.cpp": '#include "game/runtime/zone/VokZone.h"\n',
                    "net/zone/NetZoneServer.cpp": '#include "net/client/NetState.h"\n',
                    "net/client/NetState.cpp": '#include "net/zone/LineUsers.h"\n'}
        code, out = run({**CLEAN, **spanning})
        self.assertEqual(code, 0, out)
        code, out = run({**CLEAN, **{path: f'#include "{header}"\n' for path, header in upward}})
        self.assertEqual(code, 1, out)
        for path, header in upward:
            with self.subTest(path):
                self.assertRegex(out, rf"(?m)^{re.escape(path)}:1: .* includes {re.escape(header)} of .*"
                                      r"dependencies run downward only$")


if __name__ == "__main__":
    unittest.main()
