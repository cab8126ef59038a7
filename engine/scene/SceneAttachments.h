// Entities hung under other entities: attaching and detaching with the
// bookkeeping of the space lists, the entities attached while seen by a
// two-dimensional camera (deleted with the scene's 2-D attach list), and the
// entities marked deleted while attached. The scene manager owns one and
// forwards to it; it lends its space lists (an attached entity leaves its
// space list, a detached one returns to it).
#pragma once
#include <list>
#include <vector>

namespace VokD3D {

class Camera;
class Entity;

class SceneAttachments {
public:
    // spaces: the scene's space lists, spaceCount of them, indexed by an
    // entity's space id.
    SceneAttachments(std::list<Entity*>* spaces, int spaceCount) : m_spaces(spaces), m_spaceCount(spaceCount) {}
    SceneAttachments(const SceneAttachments&) = delete;
    SceneAttachments& operator=(const SceneAttachments&) = delete;

    // Hangs child under parent (or under the parent's part partName). Refused
    // for null or deleted entities, for a child that is the parent or holds
    // it in its subtree (a cycle), and for a part the parent does not have.
    // A child in the space of camera, when camera is two-dimensional, joins
    // the 2-D attach list.
    bool Attach(Entity* parent, Entity* child, const char* partName, unsigned char mode, bool resetScale,
                const Camera* camera);
    bool Detach(Entity* child);
    // Space-list bookkeeping of attaching (true) and detaching (false); a
    // detached entity also leaves the 2-D attach list.
    void MarkAttach(Entity* entity, bool attached);
    // Deletes every entity of the 2-D attach list.
    void RemoveAll2DAttachlist();
    // Entities marked deleted while attached; the scene's life cycle fills
    // and empties it.
    std::vector<Entity*>& MarkedAttached() { return m_markedAttached; }
    const std::vector<Entity*>& MarkedAttached() const { return m_markedAttached; }
    std::vector<Entity*>& TwoDAttached() { return m_attach2D; }

private:
    std::list<Entity*>* m_spaces;
    int m_spaceCount;
    std::vector<Entity*> m_attach2D;
    std::vector<Entity*> m_markedAttached;
};

}  // namespace VokD3D
