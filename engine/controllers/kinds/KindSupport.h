// What the controllers that read parameter files or load textures share:
// opening a parameter file the way every controller does, and the one way a
// texture that does not load is listed or reported.
#pragma once
#include <cmath>

namespace VokD3D {

class Entity;
class ParamReader;
class ResourceManager;
class Texture;

// Opens a controller parameter file ("=" form) through the manager's
// parameter package, else the package its effect scripts are read from, or
// (with neither) under its resource root; false when there is no
// manager or the file does not open (the reader logs a refused name).
bool OpenControllerParams(ParamReader& reader, ResourceManager* resources, const char* file);
// The resource manager of the entity's scene; null without one.
ResourceManager* SceneResources(const Entity* entity);

// Loads a texture with the load argument. A miss is listed on the entity's
// resource list as "[list1]" in web mode (marking the entity as waiting when
// the name was new), otherwise reported by the entity; null then.
Texture* LoadControllerTexture(ResourceManager* resources, Entity* entity, const char* name, int argument);

// v taken down by whole steps until it no longer exceeds limit, as the
// original repeated subtraction did, in one computation; a step of 0 or
// less (which would never end) or a value that is not finite holds v at the
// limit instead.
inline float WrapDown(float v, float limit, float step) {
    if (!(v > limit)) return v;
    if (!(step > 0.0f) || !std::isfinite(v) || !std::isfinite(step)) return limit;
    const double k = std::ceil((double(v) - double(limit)) / double(step));
    const double out = double(v) - k * double(step);
    // Rounding may leave the value a hair above the limit.
    return out > limit ? limit : static_cast<float>(out);
}

}  // namespace VokD3D
