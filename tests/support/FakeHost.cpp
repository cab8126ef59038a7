/*
 * Connects a zone to doubles that write into one journal, then drives the zone through start-up,
 * so a test can read in order what the runtime asked of its host. The constructor already sets the
 * display maker; Install has to run before Start if the net, UI and shell calls made during
 * start-up are to be journalled.
 */
#include "tests/support/FakeHost.h"

namespace voktest {

FakeHost::FakeHost() {
    VokD3D::SetDisplayMaker([]() -> VokD3D::IVokDisplay* { return new FakeDisplay; });
}

// SetDisplayMaker takes no zone, so hosts alive at the same time share one maker and the first to
// be destroyed clears it.
FakeHost::~FakeHost() { VokD3D::SetDisplayMaker(nullptr); }

void FakeHost::Install(VokD3D::CVokZone& zone) {
    zone.SetNetLink(std::make_unique<RecordingNetLink>(journal));
    zone.SetUI(std::make_unique<RecordingUI>(journal));
    VokD3D::SVokShellHooks hooks;
    // The hooks capture this, so the host must outlive their use by the zone.
    hooks.installCrashReport = [this](const VokD3D::SCrashReportSetup& setup) {
        crashReports.push_back(setup);
        journal->push_back("shell.installCrashReport");
        return crashReportInstalls;
    };
    hooks.removeCrashReport = [this] { journal->push_back("shell.removeCrashReport"); };
    hooks.quit = [this] { journal->push_back("shell.quit"); };
    hooks.showWindow = [this](VokD3D::HWND w, bool show) {
        journal->push_back(std::string(show ? "shell.show" : "shell.hide") + (w == window ? "" : " (other window)"));
    };
    hooks.setCursor = [this](VokD3D::HWND w, int n) {
        journal->push_back("shell.cursor " + std::to_string(n) + (w == window ? "" : " (other window)"));
    };
    zone.SetShellHooks(std::move(hooks));
}

bool FakeHost::Start(VokD3D::CVokZone& zone, VokD3D::ENetType mode, const std::string& ini,
                     const std::string& folder) {
    VokD3D::IVokEngine& engine = zone;
    if (!engine.RunInit(mode, ini.c_str(), folder.c_str(), 2)) return false;
    engine.SetBrowserMainWindow(window);
    engine.StartStory();
    engine.InitStory();
    return true;
}

std::vector<std::string> FakeHost::Only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& s : *journal)
        if (s.compare(0, prefix.size(), prefix) == 0) out.push_back(s);
    return out;
}

// The cast is unchecked: it holds only for a display made by the constructor's maker.
FakeDisplay* FakeHost::Display(VokD3D::CVokZone& zone) { return static_cast<FakeDisplay*>(zone.GetSenceDisplay()); }

}  // namespace voktest
