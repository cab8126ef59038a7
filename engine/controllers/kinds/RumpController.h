// A trail of copies behind a moving model (a swung weapon): the controller
// keeps the model's last few poses and shows one copy entity ("RumpEntity")
// at each, fading from the newest to the oldest. Entities hanging on the
// model can be copied onto every copy ("RumpAttach"). The copies belong to
// the scene manager; the controller holds them by reference and removes
// them when it goes.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/math/Vector3.h"
#include "engine/scene/Entity.h"

namespace VokD3D {

class SceneManager;

class RumpController : public IRumpController {
public:
    // A trail longer than this is refused: every frame is a model copy.
    static constexpr int kMinFrames = 1;
    static constexpr int kMaxFrames = 16;

    RumpController() = default;
    ~RumpController() override;

    IController* Clone(IObject* owner) override;
    // Binds the model; with a file reads its [Weapon_Rump] section (no
    // copies when it does not read or its frame count is refused); makes
    // the copies, hidden.
    void SetControlObject(IObject* object, const char* file) override;
    void PreUpdate(float dt) override;
    void Reset() override { m_filled = 0; }
    // Disabled copies are hidden; they show again once an enabled trail
    // has two poses.
    void Enable(bool on) override;
    const char* GetName() const override { return "Rump"; }

    void SetParam(bool hasMaterial, int frameCount) override;
    void CopyParam(IRumpController* other) const;

    // Copies an entity hanging on the model onto every copy, at the named
    // part, replacing earlier attach copies.
    void Attach(Entity* entity, const char* partName, unsigned char mode) override;
    // Detaches every attach copy of the entity's mesh.
    void Detach(Entity* entity) override;
    // Gives every copy the model's current skeletal animation.
    void UpdateAnimation() override;

    bool HasMaterial() const { return m_hasMaterial; }
    int GetFrameCount() const { return m_frames; }
    int GetFilled() const { return m_filled; }
    int GetTrailCount() const { return static_cast<int>(m_trail.size()); }
    // Null where a copy is gone.
    Entity* GetTrailEntity(int i) const;
    int GetAttachCount() const { return static_cast<int>(m_attach.size()); }
    Entity* GetAttachEntity(int i) const;

private:
    bool ReadParams(const char* file);
    void RemoveCopies(std::vector<EntityRef<>>& list);
    void HideCopies();

    EntityRef<> m_node;
    bool m_hasMaterial = true;
    int32_t m_frames = 5;
    int32_t m_filled = 0;
    std::vector<Vector3> m_scales;
    std::vector<Vector3> m_positions;
    std::vector<Vector3> m_rotations;
    std::vector<EntityRef<>> m_trail;
    std::vector<EntityRef<>> m_attach;
    SceneManager* m_scene = nullptr;
};

}  // namespace VokD3D
