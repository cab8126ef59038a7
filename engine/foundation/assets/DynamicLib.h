#pragma once
#include <cstdint>
#include <string>

#include "engine/foundation/resource/Resource.h"
#include "engine/foundation/resource/ResourceManager.h"

namespace VokD3D {

// A loaded module. Game data names it, so it is only ever loaded from the
// one plugin folder set below (none by default: nothing loads); names that
// would leave that folder are refused.
class DynamicLib : public Resource {
public:
    DynamicLib(ResourceManager* manager, const char* folder, const char* name);
    ~DynamicLib() override;

    bool Load(CPack* pack, int argument) override;
    void Unload() override;
    void* GetSymbol(const char* name) const;

    // The folder modules are loaded from; empty switches loading off.
    static void SetPluginFolder(const char* folder);
    static const std::string& GetPluginFolder();
};

// The dynamic-library pool's kind.
SResourceKind DynamicLibResourceKind();

}  // namespace VokD3D
