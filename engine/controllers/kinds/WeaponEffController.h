// Dresses a weapon with up to two companions that follow it: a glow shell
// (an enlarged copy of the weapon with a scrolling, blended texture) and a
// band of four crossed textured quads round its box ("FurEff"). Effect
// record 310 makes and binds it; binding again replaces the companions.
//
// The band's quads are built in the weapon's own frame (its box at binding
// taken back through its world matrix) and placed by the weapon's world
// matrix every frame, so a weapon bound away from the origin is not moved
// twice.
#pragma once
#include <cstdint>
#include <string>

#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/math/AxisAlignedBox.h"
#include "engine/scene/Entity.h"

namespace VokD3D {

class SceneManager;
class Texture;

class WeaponEffController : public IWeaponEffController {
public:
    static constexpr int kBandVertices = 300;
    static constexpr int kBandQuadVertices = 24;
    static const Color4 kBandColour;
    static const Vector3 kShellScale;

    ~WeaponEffController() override;
    const char* GetName() const override { return "WeaponEff"; }
    // mode: bit 1 the shell, bit 2 the band (only 1..3 build anything);
    // the two texture names; the shell's transparency and texture scroll.
    void SetParam(int mode, const char* bandTexture, const char* shellTexture, float transparency, float scrollU,
                  float scrollV) override;
    // Builds the companions for the entity (the text is not used); the
    // companions of an earlier binding go first.
    void SetControlObject(IObject* object, const char* text) override;
    // Puts the companions where the weapon is; dt is not used.
    void PreUpdate(float dt) override;

    int GetMode() const { return m_mode; }
    const std::string& GetBandTextureName() const { return m_bandTexture; }
    const std::string& GetShellTextureName() const { return m_shellTexture; }
    Entity* GetShell() const { return m_shell.Get(); }
    Entity* GetBand() const { return m_band.Get(); }

    // The 24 vertices of the band's four quads round a box (3 floats and 2
    // floats each).
    static void WriteBandQuads(const AxisAlignedBox& box, float* positions, float* uv);

private:
    void ReleaseCompanions();
    Texture* LoadTexture(const std::string& name);
    void BuildShell();
    void BuildBand();

    int32_t m_mode = 2;
    std::string m_bandTexture = "NULL";
    std::string m_shellTexture = "NULL";
    float m_transparency = 0.0f;
    float m_scrollU = 0.0f, m_scrollV = 0.0f;
    Entity* m_entity = nullptr;
    EntityRef<> m_shell;
    EntityRef<> m_band;
    SceneManager* m_scene = nullptr;
};

}  // namespace VokD3D
