// What the shell's tests start the client with: the road game in a folder of
// the test, the recording display from the factory, the current folder
// given back afterwards (start-up enters the game's folder), and shared
// blocks under names of the test's own.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "game/display/VokDisplay.h"
#include "platform/SharedMemory.h"
#include "shell/VokBrowser.h"
#include "tests/support/FakeDisplay.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"

namespace voktest {

class ShellGame {
public:
    ShellGame() : m_cwd(std::filesystem::current_path()) {
        VokD3D::SetDisplayMaker([]() -> VokD3D::IVokDisplay* { return new FakeDisplay; });
        const std::string cmd =
            "python3 " + SourcePath("tools/make_road_game.py") + " " + dir.file("game") + " 1 >/dev/null";
        made = std::system(cmd.c_str()) == 0;
        const std::string tag = std::to_string(getpid()) + "_" + std::to_string(++Serial());
        names.textBlock = "vok_shelltest_text_" + tag;
        names.launcherBlock = "vok_shelltest_launcher_" + tag;
        names.settingsRoot = dir.file("config");
    }
    ~ShellGame() {
        vokplat::RemoveSharedBlockName(names.textBlock.c_str());
        vokplat::RemoveSharedBlockName(names.launcherBlock.c_str());
        VokD3D::SetDisplayMaker(nullptr);
        std::error_code ec;
        std::filesystem::current_path(m_cwd, ec);
    }
    std::string Ini() const { return dir.file("game/road.ini"); }
    // Appends lines to the game's ini.
    void AddIni(const std::string& lines) const {
        std::string text = ReadWholeFile(Ini()) + lines;
        dir.write("game/road.ini", text);
    }
    // Makes a block of the given bytes (mode 0600, this user's).
    bool MakeBlock(const std::string& name, const void* bytes, size_t size) {
        vokplat::SharedBlock b;
        if (vokplat::CreateSharedBlock(name.c_str(), size, b) != 0) return false;
        std::memcpy(b.view, bytes, size);
        vokplat::CloseSharedBlock(b);
        return true;
    }

    TempDir dir;
    bool made = false;
    vokshell::SHandOverNames names;

private:
    static int& Serial() {
        static int n = 0;
        return n;
    }
    std::filesystem::path m_cwd;
};

}  // namespace voktest
