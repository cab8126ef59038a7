#!/usr/bin/env python3
"""The layer checker fails on each planted fault and passes a clean tree."""

import os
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
    "engine/foundation/driver_irr/Driver.cpp": '#include <irrlicht.h>\n#include "engine/foundation/io/Pack.h"\n',
    "platform/Window.cpp": "#include <SDL2/SDL.h>\n#include <X11/Xlib.h>\n",
    "tests/engine/foundation/io/pack_test.cpp": '#include "engine/foundation/driver_irr/Driver.h"\n',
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
            ("sockets outside the platform layer", {"net/Link.cpp": "#include <sys/socket.h>\n"}, "POSIX sockets"),
            ("a file in no library folder", {"engine/unknown/Thing.cpp": "int x;\n"}, "lies in no library folder"),
        ]
        for name, planted, message in cases:
            with self.subTest(name):
                code, out = run({**CLEAN, **planted})
                self.assertEqual(code, 1, out)
                self.assertIn(message, out)


if __name__ == "__main__":
    unittest.main()
