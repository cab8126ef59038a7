// Terrain data whose environment states can be added and removed (the
// editable terrain's). The display layer asks the scene's terrain data for
// it; data without editable states does not implement it.
#pragma once

namespace VokD3D {

class IEnvironmentStateEditing {
public:
    virtual ~IEnvironmentStateEditing() = default;
    // Appends a new terrain's preset while the count stays within 1..19.
    virtual bool AddEnvironmentState() = 0;
    // Removes one state, the others keeping their order; the last one stays.
    virtual bool DeleteEnvironmentState(int index) = 0;
};

}  // namespace VokD3D
