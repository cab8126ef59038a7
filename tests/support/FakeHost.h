// A host for the runtime in tests: it installs recording doubles of every
// seam (network link, UI, the shell's hooks) into one journal and drives the
// runtime through IVokEngine in the order the client shell does: start-up,
// main window, display and UI, initial stories. The display comes from the
// factory, which the host points at FakeDisplay while it lives.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "game/runtime/zone/VokZone.h"
#include "tests/support/FakeDisplay.h"
#include "tests/support/RecordingRuntimeSeams.h"

namespace voktest {

class FakeHost {
public:
    FakeHost();
    ~FakeHost();
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    // The window the host hands the runtime.
    VokD3D::HWND window = reinterpret_cast<VokD3D::HWND>(0x5a);
    // What the crash-report hook answers, and what it was asked.
    bool crashReportInstalls = true;
    std::vector<VokD3D::SCrashReportSetup> crashReports;
    Journal journal = std::make_shared<std::vector<std::string>>();

    // Puts recording doubles into every seam of the runtime: "net.", "ui."
    // and "shell." entries in the journal.
    void Install(VokD3D::CVokZone& zone);
    // RunInit with the factory's display, then the window, StartStory and
    // InitStory, as the shell does; false when RunInit fails (nothing more
    // is called then).
    bool Start(VokD3D::CVokZone& zone, VokD3D::ENetType mode, const std::string& ini, const std::string& folder);
    // The journal's entries that start with prefix, in order.
    std::vector<std::string> Only(const std::string& prefix) const;
    // The runtime's display as the recording display; null without one.
    static FakeDisplay* Display(VokD3D::CVokZone& zone);
};

}  // namespace voktest
