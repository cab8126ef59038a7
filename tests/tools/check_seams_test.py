#!/usr/bin/env python3
"""The seam checker passes a tree whose seams all end in real code, and fails
on an operation planted without an override, on allow-list lines without a
reason or with nothing to excuse, and on a hook the shell never sets."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check_seams.py")

NET_IFACE = """
class IVokNetLink {
public:
    virtual ~IVokNetLink() = default;
    virtual bool InitNetData() = 0;
    // virtual int Commented() = 0;
    virtual bool Chat(const char*, int32_t) { return NoNetwork("Chat"); }
    virtual bool RequestRoomPlayer(const uint32_t (&)[12]) { return false; }
    struct SInner { int x; SInner() { x = 0; } };
protected:
    bool NoNetwork(const char* op);
};
"""
NET_REAL = """
class CVokNetData : public VokD3D::IVokNetLink {
public:
    bool InitNetData() override;
    bool Chat(const char* text,
              int32_t mode) override { return true; }
    bool RequestRoomPlayer(const uint32_t (&slots)[12]) override;
};
"""
DISPLAY_OPS = ("VOK_DISPLAY_OP(int, Render, (), (), -1)\n"
               "VOK_DISPLAY_OP(bool, Target, (Entity* a), (a), false)\n"
               "VOK_DISPLAY_OP(bool, Target, (Entity* a, Entity* b), (a, b), false)\n")
DISPLAY_IFACE = """
class IVokDisplay {
public:
    virtual ~IVokDisplay();
#define VOK_DISPLAY_OP(Ret, Name, Params, Args, ...) virtual Ret Name Params;
#include "game/display/DisplayOps.inc"
    int32_t m_nFPS = 0;
};
"""
DISPLAY_REAL = """
class CD3DScense : public CEngine, public IVokDisplay {
public:
    int Render() override;
    bool Target(Entity* a) override;
    bool Target(Entity* a, Entity* b) override;
};
"""
UI_IFACE = "class IVokUI {\npublic:\n    virtual void CreateUI(const SUISetup& setup) = 0;\n};\n"
UI_REAL = "class CVokGameUI : public IVokUI {\npublic:\n    void CreateUI(const SUISetup& setup) override;\n};\n"
HOOKS = ("struct SVokShellHooks {\n    std::function<void(HWND window, bool show)> showWindow;\n"
         "    std::function<void()> quit;\n};\n")
SHELL = ("void Install() {\n    SVokShellHooks hooks;\n    hooks.showWindow = [](HWND, bool) {};\n"
         "    hooks.quit = [] {};\n}\n")


def tree():
    return {
        "game/runtime/netlink/VokNetLink.h": NET_IFACE,
        "net/data/VokNetData.h": NET_REAL,
        "game/display/DisplayOps.inc": DISPLAY_OPS,
        "game/display/VokDisplay.h": DISPLAY_IFACE,
        "game/display/D3DScense.h": DISPLAY_REAL,
        "game/runtime/sensing/VokUISeam.h": UI_IFACE,
        "game/runtime/sensing/VokGameUI.h": UI_REAL,
        "game/runtime/sensing/VokShellHooks.h": HOOKS,
        "shell/App.cpp": SHELL,
        "tools/seam_allow.txt": "# none\n",
    }


def run(files):
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            if text is None:
                continue
            full = os.path.join(root, path)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        done = subprocess.run([sys.executable, CHECKER, "--root", root], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckSeamsTest(unittest.TestCase):
    def test_a_tree_whose_seams_end_in_real_code_passes(self):
        code, out = run(tree())
        self.assertEqual(code, 0, out)

    def test_planted_faults_fail(self):
        planted_net = NET_IFACE.replace("protected:", "    virtual int32_t GetUnitNum() { return 0; }\nprotected:")
        cases = [
            ("a network operation without an override", "network GetUnitNum: no real implementation",
             {"game/runtime/netlink/VokNetLink.h": planted_net}),
            ("a display operation without an override", "display ShowInGame: no real implementation",
             {"game/display/DisplayOps.inc": DISPLAY_OPS + "VOK_DISPLAY_OP(void, ShowInGame, (bool a), (a), )\n"}),
            ("one overload of two overridden", "display Target: no real implementation",
             {"game/display/D3DScense.h": DISPLAY_REAL.replace("    bool Target(Entity* a) override;\n", "")}),
            ("a UI operation without an override", "ui CreateUI: no real implementation",
             {"game/runtime/sensing/VokGameUI.h": "class CVokGameUI : public IVokUI {\n};\n"}),
            ("a hook the shell never sets", "shell showWindow: no real implementation",
             {"shell/App.cpp": SHELL.replace("    hooks.showWindow = [](HWND, bool) {};\n", "")}),
            ("a real side that is gone", "ui: game/runtime/sensing/VokGameUI.h: cannot be read",
             {"game/runtime/sensing/VokGameUI.h": None}),
            ("an allow-list line without a reason", "needs '<seam> <Operation>: <reason>'",
             {"tools/seam_allow.txt": "network GetUnitNum:\n",
              "game/runtime/netlink/VokNetLink.h": planted_net}),
            ("an allow-list line for an operation the real side has", "network Chat: has a real implementation",
             {"tools/seam_allow.txt": "network Chat: the chat server is not built\n"}),
            ("an allow-list line for no operation", "network Gone: allow-listed but not an operation",
             {"tools/seam_allow.txt": "network Gone: it went\n"}),
            ("an allow-list line for an unknown seam", "unknown seam 'sound'",
             {"tools/seam_allow.txt": "sound Play: none\n"}),
        ]
        for what, expected, change in cases:
            with self.subTest(what):
                files = tree()
                files.update(change)
                code, out = run(files)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)

    def test_an_allow_listed_operation_with_its_reason_passes(self):
        files = tree()
        files["game/runtime/netlink/VokNetLink.h"] = NET_IFACE.replace(
            "protected:", "    virtual int32_t WinOnly() { return 0; }\nprotected:")
        files["tools/seam_allow.txt"] = "network WinOnly: the platform has no such service\n"
        code, out = run(files)
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
