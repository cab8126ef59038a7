// The demo game's display objects: the crates, the panel, the effect and the
// sound of the game's entity table, made through the display as the runtime
// makes the objects of no instance (by entity number), and moved and turned
// every frame through the display's object operations.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace VokD3D {
class CD3DScense;
class CResData;
struct SEntityInstance;
}  // namespace VokD3D

namespace vokdemo {

class GameObjects {
public:
    // Binds each view's camera to the space it shows, as the game's start-up
    // does, then makes every object of the table but the terrain; sounds are
    // files under the game's folder. False when one could not be made.
    bool Make(VokD3D::CD3DScense& display, VokD3D::CResData& game, const std::string& folder);
    // Places the objects for frame n.
    void Frame(VokD3D::CD3DScense& display, long n);
    size_t Count() const { return m_objects.size(); }

private:
    struct Object {
        VokD3D::SEntityInstance* record;
        int kind;
        float x, y, z;
    };
    std::vector<Object> m_objects;
};

}  // namespace vokdemo
