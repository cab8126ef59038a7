// Rule files before their rule body (gates, libraries, global attributes,
// functions, classes), then rule space 0, as the game loader reads them: an
// accepted file holds no more than its limits, and every class's arrays
// reach every attribute position it counts.
#include <cstdint>
#include <cstdlib>

#include "engine/foundation/io/ByteCursor.h"
#include "fuzz/FuzzSupport.h"
#include "game/runtime/data/VokData.h"

using namespace VokD3D;

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// A function library with nothing behind it: it reports 144 functions, gives a null interface
// table and fails every Call.
class Plugin final : public IFuncPlugin {
public:
    const char* GetDescription() override { return nullptr; }
    unsigned GetType() override { return 0; }
    float GetVersion() const override { return 1.0f; }
    int GetFuncNum() override { return 144; }
    SFuncInterface* GetFuncInterface() override { return nullptr; }
    bool Call(SFuncCallParam*) override { return false; }
    void FiniClearFuncState() override {}
    void SetGameEngine(void*) override {}
};

// Counts the plugins handed out and not yet returned. Releasing null is refused and leaves live
// unchanged, so the count matches the objects that exist.
class Factory final : public IFuncPluginFactory {
public:
    int live = 0;
    IFuncPlugin* CreateFuncPlugin() override { return ++live, new Plugin; }
    bool ReleaseFuncPlugin(IFuncPlugin* p) override {
        if (!p) return false;
        --live;
        delete static_cast<Plugin*>(p);
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("rulefile");
    static Factory* factory = new Factory;
    // Built once and reused for later inputs. The factory has to be initialised first, because the
    // lambda passes it on.
    static CVokData* game = [] {
        auto* d = new CVokData;
        d->SetFuncPluginFactory(factory);
        return d;
    }();
    ByteCursor in(data, size);
    if (game->LoadUGR(in)) {
        Check(game->Gates().size() <= size_t(kMaxGates) && game->FuncDlls().size() <= 1);
        Check(game->GlobalAttribs().size() <= size_t(kMaxGlobalAttribs));
        for (const SFuncInterface& f : game->FuncDefs()) Check(f.paramCount <= 16 && f.refCount <= f.paramCount);
        const size_t g = game->GlobalAttribs().size();
        // The arrays must cover both the global attributes and at least 41 positions, so with 3
        // globals the minimum is still 41. As the three arrays are equally long, an attribute
        // count within that length is valid for each of them.
        for (const SSubstance& s : game->Substances()) {
            Check(s.pndType.size() >= g && s.pndType.size() >= 41 && s.nwAttribNum <= s.pndType.size());
            Check(s.flag3.size() == s.pndType.size() && s.placeKind.size() == s.pndType.size());
        }
        Check(game->InstancePoolCount() == game->Substances().size());
    }
    // Runs after a refused file too, so whatever a partial load left behind must go as well. A
    // plugin created but not released keeps live above 0 and fails the check.
    game->ClearUGDData();
    Check(factory->live == 0 && game->Substances().empty() && game->Gates().empty());
    return 0;
}
