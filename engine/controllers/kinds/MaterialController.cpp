/*
 * Overrides the look of an entity's materials with one set of colours, shininess, fog, type and
 * textures, and can put the old look back. SetControlObject attaches the entity and reads the
 * values from a parameter file, or Clone copies them. Enable saves the entity's materials before
 * Apply overwrites them, and Show swaps the textures in, parking each one it replaces. Switching
 * off copies the saved materials back and settles the texture references, which all go through the
 * one manager in m_texturesFrom.
 */
#include "engine/controllers/kinds/MaterialController.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "engine/controllers/kinds/KindSupport.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/config/ParamReader.h"
#include "engine/foundation/render/RenderRecords.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

MaterialController::~MaterialController() {
    // The materials keep what they show; the textures they showed before
    // are given back.
    if (m_texturesFrom)
        for (const Parked& p : m_parked)
            if (p.original) m_texturesFrom->UnloadTexture(p.original, false);
    m_parked.clear();
    // Has to follow the loop above, because it clears m_texturesFrom, through which the parked
    // textures are given back.
    ReleaseTextures();
}

void MaterialController::ReleaseTextures() {
    for (Texture*& t : m_textures) {
        if (t && m_texturesFrom) m_texturesFrom->UnloadTexture(t, true);
        t = nullptr;
    }
    // With no manager recorded, the next Apply may load from whichever one m_resources then names.
    m_texturesFrom = nullptr;
}

IController* MaterialController::Clone(IObject* owner) {
    if (!m_resources || !m_node || !owner) return nullptr;
    auto* copy = new (std::nothrow) MaterialController;
    if (!copy) return nullptr;
    // The null file only attaches the owner; the values are copied from this controller below
    // instead of being read again.
    copy->SetControlObject(owner, nullptr);
    copy->SetResourceManager(m_resources);
    SubEntity* part = m_node->GetSubEntity(0);
    const Material* material = part ? part->GetMaterial() : nullptr;
    if (!material) return copy;
    // Only slots the first part's material has a texture in pass on their name; Apply skips a slot
    // whose name is empty.
    for (int j = 0; j < kTextureSlots; ++j)
        if (material->textureHandles[j]) copy->m_names[j] = m_names[j];
    copy->m_type = m_type;
    copy->m_ambient = m_ambient;
    copy->m_diffuse = m_diffuse;
    copy->m_specular = m_specular;
    copy->m_emissive = m_emissive;
    copy->m_shininess = m_shininess;
    copy->m_fog = m_fog;
    return copy;
}

void MaterialController::SetControlObject(IObject* object, const char* file) {
    if (auto* entity = dynamic_cast<Entity*>(object)) {
        IController::SetControlObject(object, file);
        m_node = entity;
    }
    // Without a file the call only attaches the entity and leaves the values as they were.
    if (!file || !*file || !m_node) return;
    ParamReader reader;
    if (!OpenControllerParams(reader, SceneResources(m_node), file)) return;
    reader.GetInt("Material", "Type", &m_type, 0);
    reader.GetInt("Material", "TextureFrames", &m_textureFrames, 0);
    // A negative count becomes 0, so no name is read.
    const int requests = std::clamp(m_textureFrames, 0, kMaxTextureRequests);
    for (int i = 0; i < requests; ++i) {
        char key[32], name[256] = {};
        std::snprintf(key, sizeof key, "Texture%d", i);
        reader.GetString("Material", key, name, "");
        // Requests past the last slot are read but dropped.
        if (i < kTextureSlots) m_names[i] = name;
    }
    // Joins prefix and channel into the key, so "Ambient" gives "AmbientR" to "AmbientA"; an
    // absent channel counts as 1.
    auto colour = [&reader](const char* prefix, Color4& out) {
        const char* channels[] = {"R", "G", "B", "A"};
        float* fields[] = {&out.r, &out.g, &out.b, &out.a};
        for (int c = 0; c < 4; ++c) {
            const std::string key = std::string(prefix) + channels[c];
            double v = 1.0;
            reader.GetDouble("Material", key.c_str(), &v, 1.0);
            *fields[c] = static_cast<float>(v);
        }
    };
    colour("Ambient", m_ambient);
    colour("Diffuse", m_diffuse);
    colour("Specular", m_specular);
    colour("Emissive", m_emissive);
    double shininess = 10.0, fog = 0.0;
    reader.GetDouble("Material", "Shinnes", &shininess, 10.0);
    reader.GetDouble("Material", "FogEnable", &fog, 0.0);
    m_shininess = static_cast<float>(shininess);
    m_fog = FogModeOf(fog);
    reader.Close();
}

void MaterialController::Enable(bool on) {
    if (!m_node) return;
    const std::vector<Material>& saved = m_node->GetSavedMaterials();
    if (!on && !saved.empty()) {
        // A combined model may have gained materials since the copy: only
        // those both hold go back.
        const int n = std::min(m_node->GetMaterialCount(), static_cast<int>(saved.size()));
        for (int i = 0; i < n; ++i) *m_node->GetMaterialAt(i) = saved[i];
        // A restored slot shows its own texture again with the reference
        // kept for it; one past the copy keeps showing ours.
        for (const Parked& p : m_parked) {
            // With 3 materials saved and 5 now, n is 3: a slot of material 1 has its original
            // back, so our reference goes, while material 4 still shows ours, so its original
            // goes.
            Texture* given = p.material < n ? m_textures[p.slot] : p.original;
            if (given && m_texturesFrom) m_texturesFrom->UnloadTexture(given, false);
        }
        m_parked.clear();
        // Comes last, since the loop above still needs m_textures and m_texturesFrom.
        ReleaseTextures();
        return;
    }
    // Saved only while no copy exists; saving again after Apply would record the override as the
    // original look.
    if (saved.empty() && m_node->GetMaterialCount() > 0) m_node->SaveMaterials();
    Apply();
}

// The material takes the texture with a reference of its own, as every
// texture change of a material does; the reference of what it showed
// before is kept until the restore puts it back.
void MaterialController::Show(int material, int slot) {
    Material& m = *m_node->GetMaterialAt(material);
    Texture* t = m_textures[slot];
    // A slot already showing our texture is left alone, so repeated calls take no further
    // references.
    if (m.textures[slot] != t) {
        auto* held = static_cast<Texture*>(m_texturesFrom->LoadTexture(m_names[slot].c_str(), 0));
        if (!held) return;
        bool parked = false;
        // The first original stays parked; a texture set in the slot since then is released
        // instead of replacing it.
        for (const Parked& p : m_parked) parked |= p.material == material && p.slot == slot;
        if (!parked) m_parked.push_back({material, slot, m.textures[slot]});
        else if (m.textures[slot]) m_texturesFrom->UnloadTexture(m.textures[slot], false);
        m.textures[slot] = held;
    }
    m.textureHandles[slot] = m.textures[slot]->GetHandle();
}

void MaterialController::Apply() {
    for (int i = 0; i < m_node->GetMaterialCount(); ++i) {
        Material& m = *m_node->GetMaterialAt(i);
        // A material with nothing in slot 0 gets no textures, only the values below.
        if (m.textureHandles[0]) {
            for (int j = 0; j < kTextureSlots; ++j) {
                if (m_names[j].empty()) continue;
                // Each texture is loaded once, on first need, and never from a second manager
                // while m_texturesFrom names another.
                if (!m_textures[j] && (!m_texturesFrom || m_texturesFrom == m_resources)) {
                    m_textures[j] = LoadControllerTexture(m_resources, m_node, m_names[j].c_str(), 0);
                    if (m_textures[j]) m_texturesFrom = m_resources;
                }
                if (m_textures[j]) Show(i, j);
            }
        }
        m.ambient = m_ambient;
        m.diffuse = m_diffuse;
        m.emissive = m_emissive;
        m.specular = m_specular;
        m.power = m_shininess;
        m.type = m_type;
        m.fog = m_fog;
        m.lighting = 0;
    }
}

}  // namespace VokD3D
