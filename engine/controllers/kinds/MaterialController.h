// Overrides the render materials of an entity (type, colours, shininess,
// fog and up to three textures) while enabled, and gives the entity its
// materials back when disabled. It has no per-frame work.
#pragma once
#include <string>
#include <vector>

#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/math/Color4.h"

namespace VokD3D {

class Entity;
class Texture;

class MaterialController : public IMaterialController {
public:
    static constexpr int kTextureSlots = 3;
    // "Texture%d" keys asked for at most; names past the third are read
    // past and dropped.
    static constexpr int kMaxTextureRequests = 256;

    MaterialController() = default;
    // Gives back the textures it loaded and the materials' own textures it
    // kept while they showed its own (which they keep).
    ~MaterialController() override;

    IController* Clone(IObject* owner) override;
    // With a file, the keys of section "Material" in the file's order; the
    // file is applied by Enable (true).
    void SetControlObject(IObject* object, const char* file) override;
    // True applies the settings to every material of the entity (saving
    // the materials on first use); false restores the saved materials and
    // gives back the textures. The enabled flag is not changed.
    void Enable(bool on) override;
    const char* GetName() const override { return "Material"; }

    void SetResourceManager(ResourceManager* resources) {
        if (resources) m_resources = resources;
    }
    void SetType(int type) override { m_type = type; }
    void SetAmbient(const Color4& c) override { m_ambient = c; }
    void SetDiffuse(const Color4& c) override { m_diffuse = c; }
    void SetSpecular(const Color4& c) override { m_specular = c; }
    void SetEmissive(const Color4& c) override { m_emissive = c; }
    void SetShininess(float power) override { m_shininess = power; }
    void SetFogEnable(int mode) override { m_fog = mode; }

    // The fog value of a file or effect record as a material fog mode: 0
    // gives 2, 1 gives 0, anything else 1 (fog off).
    static int FogModeOf(double value) { return value == 0.0 ? 2 : (value == 1.0 ? 0 : 1); }

    int GetMaterialType() const { return m_type; }
    const Color4& GetAmbient() const { return m_ambient; }
    const Color4& GetDiffuse() const { return m_diffuse; }
    const Color4& GetSpecular() const { return m_specular; }
    const Color4& GetEmissive() const { return m_emissive; }
    float GetShininess() const { return m_shininess; }
    int GetFogMode() const { return m_fog; }
    int GetTextureFrameCount() const { return m_textureFrames; }
    const std::string& GetTextureName(int slot) const { return m_names[slot]; }
    Texture* GetLoadedTexture(int slot) const { return m_textures[slot]; }

private:
    void Apply();
    void Show(int material, int slot);
    void ReleaseTextures();

    Entity* m_node = nullptr;
    Color4 m_ambient{1.0f, 1.0f, 1.0f, 1.0f};
    Color4 m_diffuse{1.0f, 1.0f, 1.0f, 1.0f};
    Color4 m_specular{1.0f, 1.0f, 1.0f, 1.0f};
    Color4 m_emissive{1.0f, 1.0f, 1.0f, 1.0f};
    float m_shininess = 10.0f;
    int m_type = 0;
    int m_fog = 2;
    int m_textureFrames = 0;
    std::string m_names[kTextureSlots];
    ResourceManager* m_resources = nullptr;
    // Loaded once and kept until a restore or the end: the manager they
    // came from, as they must go back there.
    Texture* m_textures[kTextureSlots] = {nullptr, nullptr, nullptr};
    ResourceManager* m_texturesFrom = nullptr;
    // A material slot showing one of its textures, with the reference of the
    // texture it showed before, kept until the saved materials come back.
    struct Parked {
        int material;
        int slot;
        Texture* original;
    };
    std::vector<Parked> m_parked;
};

}  // namespace VokD3D
