// A sound the multimedia driver plays, by the file its name gives under the
// resource root.
#pragma once
#include <cstdint>
#include <string>

#include "engine/foundation/resource/Resource.h"
#include "engine/foundation/resource/ResourceManager.h"

namespace VokD3D {

class IMultiMediaDriver;

class CoreSound : public Resource {
public:
    CoreSound(ResourceManager* manager, const char* folder, const char* name, bool flag = false, int value = 0);
    ~CoreSound() override;

    bool Load(CPack* pack, int argument) override;
    void Unload() override;

    IMultiMediaDriver* m_pDriver;
    int m_nValue;
    bool m_bFlag;  // a sound placed in 3-D
    float m_position[3] = {0.0f, 0.0f, 0.0f};
};

// The sound pool's kind.
SResourceKind CoreSoundResourceKind();

}  // namespace VokD3D
