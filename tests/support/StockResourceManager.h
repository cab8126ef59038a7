// A resource manager with the engine's own kinds in its pools, as the engine
// root gives the manager it owns.
#pragma once
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/root/EngineResources.h"

namespace voktest {

class StockResourceManager : public VokD3D::ResourceManager {
public:
    explicit StockResourceManager(VokD3D::IResourceHost* host = nullptr) : ResourceManager(host) {
        VokD3D::RegisterEngineResourceKinds(*this);
    }
};

}  // namespace voktest
