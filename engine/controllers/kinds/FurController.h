// A coat of translucent textured cards over an entity: a companion entity
// ("Fur") whose own geometry holds, for every part of the entity, three
// crossed planes of five cards each, built from the part's world box. The
// cards are rebuilt when the entity moves, scales or turns. The entity's
// effect method 1 makes it (with a texture name), colours it and switches
// it on and off.
#pragma once
#include <cstdint>
#include <string>

#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/math/AxisAlignedBox.h"
#include "engine/scene/Entity.h"

namespace VokD3D {

class SceneManager;

class FurController : public IFurController {
public:
    static constexpr int kMaxVertices = 18000;
    // A part is added while the vertices written before it are at most this.
    static constexpr int kLastStart = 5999;
    static constexpr int kVerticesPerBox = 90;
    static constexpr const char* kDefaultTexture = "res\\fur.tga";

    ~FurController() override;
    const char* GetName() const override { return "Fur"; }
    // text is the fur texture's name ("res\fur.tga" when null). Builds the
    // companion with its material and buffers and takes the entity's slot
    // 18; bound again, the first companion goes.
    void SetControlObject(IObject* object, const char* text) override;
    // Reaches the vertices at the next rebuild.
    void SetColor(const Color4& colour) override { m_colour = colour; }
    // Shows or hides the companion.
    void Enable(bool on) override;
    // Rebuilds the cards when the entity's translation, scale or own
    // rotation changed in any component; dt is not used.
    void PreUpdate(float dt) override;

    Entity* GetFurEntity() const { return m_fur.Get(); }
    const std::string& GetTextureName() const { return m_texture; }
    const Color4& GetColor() const { return m_colour; }

    // Writes the 90 vertices of the cards of one box from index 0 of the
    // arrays (3 floats, 2 floats and one colour per vertex).
    static void WriteBoxCards(const AxisAlignedBox& box, float* positions, float* uv, uint32_t* colours,
                              uint32_t colour);

private:
    void ReleaseCompanion();

    Entity* m_entity = nullptr;
    EntityRef<> m_fur;
    SceneManager* m_scene = nullptr;
    // Any length: the name is handed to the resource manager, which opens
    // it under its root like every resource name.
    std::string m_texture = kDefaultTexture;
    Color4 m_colour{1.0f, 1.0f, 1.0f, 0.2f};
    Vector3 m_lastTranslate{0, 0, 0};
    Vector3 m_lastScale{0, 0, 0};
    Vector3 m_lastAngles{0, 0, 0};
};

}  // namespace VokD3D
