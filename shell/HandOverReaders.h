// Reading what a launcher left for the game: the launcher's text block,
// its other block and the game's settings file, in that order, each only
// for what is still missing. The client's start-up reads them itself; a
// host of the runtime (the web host) gets them as the runtime's hand-over
// hook.
#pragma once
#include <string>

#include "game/runtime/sensing/VokShellHooks.h"
#include "shell/HandOver.h"

namespace vokshell {

// Names of what the hand-over reads, replaceable by tests.
struct SHandOverNames {
    std::string textBlock = "XJSharedMem";
    std::string launcherBlock = "Plinthor";
    std::string company = "VOK Game Studio";
    std::string settingsRoot;  // empty: the user's settings folder
};

// The hand-over of the game whose settings are named `application`, the
// host's own gate address (`gate`, unset when the host has none) coming
// first. The launcher's other block is used once (its
// address and ticket cleared) and the settings' ticket is cleared once
// read. Logs what it took, never a ticket; the host logs its gate text.
VokD3D::SLauncherHandOver ReadLauncherHandOver(const SHandOverNames& names, const std::string& application,
                                               const SGateAddress& gate);

// Installs ReadLauncherHandOver as the runtime's hand-over hook.
void InstallHandOverReader(VokD3D::SVokShellHooks& hooks, SHandOverNames names = {});

}  // namespace vokshell
