#pragma once

#include "engine/foundation/render/RenderRecords.h"

namespace VokD3D {

// The material words every panel's first part gets (panels and scene texts
// are both flat quads drawn by the two-dimensional pass).
inline void ApplyPanelMaterialWords(Material& m) {
    m.shadeMode = 1;
    m.lighting = 1;
    m.fog = 1;
    m.bilinearFilter = 1;
    m.trilinearFilter = 1;
    m.state10 = 1;
    m.state11 = 0;
}

}  // namespace VokD3D
