// How an entity looks and whether it is drawn: material colour and type,
// display mode, effect methods through the controller seam, mix colour, the
// rectangles of 2-D panels, visibility and transparency, movement, and the
// culling and queueing operations the frame calls.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/controllers/ControllerFactory.h"
#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/math/Math.h"
#include "engine/scene/BoundingBox.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

namespace {

Color4 Scaled(const Color4& c, float k) {
    Color4 out(c.r * k, c.g * k, c.b * k, c.a * k);
    out.r = std::clamp(out.r, 0.0f, 1.0f);
    out.g = std::clamp(out.g, 0.0f, 1.0f);
    out.b = std::clamp(out.b, 0.0f, 1.0f);
    out.a = std::clamp(out.a, 0.0f, 1.0f);
    return out;
}

// A case-sensitive substring test: "headlight01" counts as a light, "Light01" does not. The
// visibility and queueing loops below pass over such parts.
bool NamedLight(const SubEntity* part) { return part->GetNameRef().find("light") != std::string::npos; }

}  // namespace

// ---- materials ---------------------------------------------------------------------------

void Entity::SaveMaterials() {
    // Only the first call takes a copy. Later edits must not overwrite it, or a restore would
    // bring back an already altered look.
    if (!m_saved.empty()) return;
    m_saved.assign(m_materials.begin(), m_materials.begin() + m_materialCount);
    // The saved copy holds its textures as a user of its own: a working
    // material that lets go of one (a texture replaced, the display mode
    // that drops them) must not free what a restore gives back.
    if (m_textEntity) return;  // a text's texture is not counted per user
    for (Material& m : m_saved)
        for (Texture* t : m.textures)
            if (t) ++t->m_nRefCount;
}

// Puts whole materials back, so colour, type and display-mode edits are undone together. The copy
// stays in m_saved afterwards and serves later restores; with nothing saved the loop does not run.
void Entity::RestoreMaterials() {
    for (size_t i = 0; i < m_saved.size() && i < m_materials.size(); ++i) {
        // The plain assignment matches SaveMaterials, which took no texture uses for a text
        // entity. Other entities need the counted copy to keep the reference counts balanced.
        if (m_textEntity) m_materials[i] = m_saved[i];
        else CopyMaterialCounted(static_cast<int>(i), m_saved[i]);
    }
}

// Brightens or darkens relative to the saved look: x = 0.5 scales by 1.5, x = -0.25 by 0.75. Zero
// means restore, not a scale of 1.
void Entity::SetMaterialColor(float x) {
    if (m_materialCount == 0) return;
    if (x == 0.0f) {
        RestoreMaterials();
        return;
    }
    SaveMaterials();
    const float k = 1.0f + x;
    // Scaling starts from the saved colours, not the working ones, so repeated calls do not build
    // up: 0.5 twice still gives 1.5 times, not 2.25. The second bound covers a saved copy shorter
    // than the present material count.
    for (int i = 0; i < m_materialCount && i < static_cast<int>(m_saved.size()); ++i) {
        m_materials[i].ambient = Scaled(m_saved[i].ambient, k);
        m_materials[i].diffuse = Scaled(m_saved[i].diffuse, k);
        m_materials[i].emissive = Scaled(m_saved[i].emissive, k);
    }
}

// Replaces the three colours by one opaque colour. The save comes first so that
// SetMaterialColor(0) can undo it.
void Entity::SetMaterialColor(float r, float g, float b) {
    if (m_materialCount == 0) return;
    SaveMaterials();
    const Color4 c(r, g, b, 1.0f);
    for (int i = 0; i < m_materialCount; ++i)
        m_materials[i].ambient = m_materials[i].diffuse = m_materials[i].emissive = c;
}

// Here a is a switch, not an opacity: any nonzero value restores the saved materials and ignores
// r, g and b.
void Entity::SetColor(float r, float g, float b, float a) {
    if (a != 0.0f) SetMaterialColor(0.0f);
    else SetMaterialColor(r, g, b);
}

void Entity::SetMaterialColorAt(int i, float r, float g, float b, bool reset) {
    if (i < 0 || i >= m_materialCount) return;
    if (reset) {
        // A reset before any save has nothing to give back and leaves the material as it is.
        if (static_cast<size_t>(i) >= m_saved.size()) return;
        if (m_textEntity) m_materials[i] = m_saved[i];
        else CopyMaterialCounted(i, m_saved[i]);
        return;
    }
    // Saves every material although one changes, because the copy is taken only once and must also
    // serve later edits of the others.
    SaveMaterials();
    m_materials[i].ambient = m_materials[i].diffuse = m_materials[i].emissive = Color4(r, g, b, 1.0f);
}

// Type -1 stands for restore, and it gives back the whole saved material, so colour edits made
// since the save go too.
void Entity::SetMaterialType(int type) {
    if (m_materialCount == 0) return;
    if (type == -1) {
        RestoreMaterials();
        return;
    }
    SaveMaterials();
    for (int i = 0; i < m_materialCount; ++i) m_materials[i].type = type;
}

void Entity::SetDisplayMode(unsigned mode) {
    // The mode is recorded even for an entity without materials, since AddBoundingBoxes reads it
    // to decide whether boxes are drawn.
    m_displayMode = static_cast<int32_t>(mode);
    if (m_materialCount == 0) return;
    switch (mode) {
    case 0:
        // A saved copy brings back the textures mode 2 dropped as well as the fill mode. Without
        // one, as after mode 1 alone, setting the fill mode is enough.
        if (!m_saved.empty()) RestoreMaterials();
        else
            for (int i = 0; i < m_materialCount; ++i) m_materials[i].fillMode = 2;
        break;
    case 1:
        for (int i = 0; i < m_materialCount; ++i) m_materials[i].fillMode = 0;
        break;
    case 2:
        // The saved copy holds the textures as a user of its own: the
        // working materials give their uses back.
        SaveMaterials();
        for (int i = 0; i < m_materialCount; ++i) {
            // Text textures carry no per-user count, so their pointers are simply cleared.
            // Releasing them would give back a use that was never taken.
            if (m_textEntity) {
                for (int k = 0; k < 3; ++k) {
                    m_materials[i].textures[k] = nullptr;
                    m_materials[i].textureHandles[k] = nullptr;
                }
            } else {
                ReleaseMaterialTextures(m_materials[i]);
            }
            m_materials[i].fillMode = 0;
        }
        break;
    default: break;
    }
}

void Entity::SetMixColor(uint8_t r, uint8_t g, uint8_t b, const char* parts) {
    // The bytes are packed as alpha, red, green, blue from the top, with alpha fixed at 255: (255,
    // 128, 0) gives 0xFFFF8000.
    const uint32_t packed = 0xFF000000u | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
    if (parts) {
        const std::string text = parts;
        // The search runs from the part's name into the given text, so "arm,leg" selects parts
        // named "arm" and "leg". A part named "ar" would match as well, since no separators are
        // considered.
        for (SubEntity* part : m_parts)
            if (text.find(part->GetSubMeshName()) != std::string::npos)
                if (Material* m = part->GetMaterial()) m->mixColour = packed;
        return;
    }
    for (int i = 0; i < m_materialCount; ++i) m_materials[i].mixColour = packed;
}

// Switches one effect on or off. The controller kinds are looked up first and created only when
// absent, so repeated calls reuse the same object. The meaning of a to e depends on the method.
void Entity::SetEffectMethod(unsigned method, float a, float b, float c, float d, float e, const char* text) {
    auto find = [this](unsigned type) { return GetController(type, false); };
    auto bind = [this, text](IController* made, bool withText) {
        made->SetControlObject(this, withText ? text : nullptr);
        // The kinds place themselves in the table when they bind; one that
        // did not would be lost.
        if (GetHostController(made->GetType()) != made) SetController(made);
    };
    switch (method) {
    // Back to the plain look. Controllers are disabled rather than removed, so a later call finds
    // them again.
    case 0:
        m_shadowMode = 0;
        m_outlineMode = 0;
        for (unsigned type : {unsigned(CONTROLLER_FUR), unsigned(CONTROLLER_LIGHT_MAP), unsigned(CONTROLLER_SHADOW),
                              unsigned(CONTROLLER_MODEL_OUTLINE)})
            if (IController* ctl = find(type)) ctl->Enable(false);
        SetMaterialColor(0.0f);
        m_displayMode = 0;
        break;
    case 1:
        // For fur, e is the on/off switch and a to d are the colour. Switching off does not create
        // a controller that is not there.
        if (e == 0.0f) {
            if (IController* fur = find(CONTROLLER_FUR)) fur->Enable(false);
            break;
        }
        if (IController* fur = find(CONTROLLER_FUR)) {
            fur->Enable(true);
            if (auto* kind = ControllerCast<IFurController>(fur)) kind->SetColor(Color4(a, b, c, d));
        } else if (auto* made = CreateControllerAs<IFurController>(m_scene, CONTROLLER_FUR)) {
            bind(made, true);
            made->SetColor(Color4(a, b, c, d));
        }
        break;
    case 2:
        // A d strictly between -1 and 1 is a brightness offset: -0.5 halves the saved colours and
        // 0 restores them. Any other d selects the flat colour a, b, c.
        if (d > -1.0f && d < 1.0f) SetMaterialColor(d);
        else SetMaterialColor(a, b, c);
        break;
    // Sets only the mode number that AddBoundingBoxes tests; unlike SetDisplayMode(1) it leaves
    // the fill modes alone.
    case 3: m_displayMode = 1; break;
    case 4:
        if (IController* map = find(CONTROLLER_LIGHT_MAP)) {
            map->Enable(true);
        } else if (IController* made = CreateController(m_scene, CONTROLLER_LIGHT_MAP)) {
            // Binding comes before enabling and the first update, so the controller already has
            // its entity when PreUpdate runs with zero elapsed time.
            bind(made, true);
            made->Enable(true);
            made->PreUpdate(0.0f);
        }
        break;
    case 5: {
        IMultiMediaDriver* driver = m_scene ? m_scene->GetDriver() : nullptr;
        // Without a scene, a driver or a stencil buffer the call ends here and m_shadowMode keeps
        // its earlier value.
        if (!driver || !driver->QueryFeature(EVDF_ENGINE_STENCIL_BUFFER)) break;
        if (IController* shadow = find(CONTROLLER_SHADOW)) {
            shadow->Enable(false);
        } else if (auto* made = CreateControllerAs<IShadowController>(m_scene, CONTROLLER_SHADOW)) {
            bind(made, false);
            // The parameters are passed only when the controller is made; a later call with other
            // values leaves an existing one's parameters as they were.
            made->SetParameters(a, b, c, d);
            made->Enable(false);
        }
        m_shadowMode = 5;
        break;
    }
    case 6:
        // As with the shadow, a to d reach only a newly made controller, and m_outlineMode records
        // the choice.
        if (IController* outline = find(CONTROLLER_MODEL_OUTLINE)) {
            outline->Enable(false);
        } else if (auto* made = CreateControllerAs<IModelOutLine>(m_scene, CONTROLLER_MODEL_OUTLINE)) {
            bind(made, false);
            made->SetColor(Color4(a, b, c, d));
            made->Enable(false);
        }
        m_outlineMode = 6;
        break;
    default: break;
    }
}

// A null or empty part means the whole entity; an unknown name changes nothing. A true flag
// arrives as a = 1, which for the entity means restoring its materials, not painting them.
void Entity::DoSetColor(float r, float g, float b, const char* part, bool flag) {
    RenderObject* target = this;
    if (part && *part) {
        target = FindSubEntity(part);
        if (!target) return;
    }
    target->SetColor(r, g, b, flag ? 1.0f : 0.0f);
}

// A named part is changed alone and an unknown name is ignored, without falling back to the whole
// entity.
void Entity::DoSetTransparency(float alpha, const char* part) {
    if (part && *part) {
        if (SubEntity* p = FindSubEntity(part)) p->SetTransparency(alpha);
        return;
    }
    SetTransparency(alpha);
}

// ---- panels -------------------------------------------------------------------------------

void Entity::SetViewRect(int left, int top, int right, int bottom) {
    // The four values are edges, not a position and size. AddToRenderQueueClipped treats a right
    // or bottom below 1 as no clipping.
    m_viewRect[0] = left;
    m_viewRect[1] = top;
    m_viewRect[2] = right;
    m_viewRect[3] = bottom;
}

// Mind the argument order: right, top, left, bottom. Vertices run right-top, left-top,
// right-bottom, left-bottom, and the code that writes texture coordinates relies on that same
// order.
void Entity::SetQuadPositions(float right, float top, float left, float bottom) {
    SubMesh* sm = m_mesh ? m_mesh->GetSubMesh(0) : nullptr;
    if (!sm || sm->m_geometry.vertexCount < 4 || !sm->m_geometry.positions) return;
    const float corners[4][2] = {{right, top}, {left, top}, {right, bottom}, {left, bottom}};
    float* p = sm->m_geometry.positions;
    // Emptied first, because Merge only grows a box and a shrinking panel would keep its old
    // extent.
    sm->m_box.SetNull();
    for (int v = 0; v < 4; ++v) {
        p[3 * v] = corners[v][0];
        p[3 * v + 1] = corners[v][1];
        p[3 * v + 2] = 0.0f;
        sm->m_box.Merge(corners[v][0], corners[v][1], 0.0f);
    }
    // Marked dirty before the box is read, so that the box taken below reflects the new corners.
    // It is then handed to the first part and the entity, whose boxes the culling tests use.
    m_mesh->SetBoundsDirty();
    const AxisAlignedBox box = *m_mesh->GetBoundingBox();
    if (SubEntity* first = GetSubEntity(0)) {
        first->SetOrigBox(box);
        first->SetBox(box);
    }
    SetOrigBox(box);
    SetBox(box);
}

void Entity::SetSrcRect(int left, int top, int right, int bottom) {
    if (m_srcRect[0] == left && m_srcRect[1] == top && m_srcRect[2] == right && m_srcRect[3] == bottom) return;
    // The rectangle is stored as asked, before the clamping and even when there is no panel or
    // texture to apply it to.
    const int32_t asked[4] = {left, top, right, bottom};
    std::copy(asked, asked + 4, m_srcRect);
    std::copy(asked, asked + 4, m_requestedSrcRect);
    if (!IsPanel()) return;
    Texture* texture = m_materials.front().textures[0];
    if (!texture) return;
    const int w = static_cast<int>(texture->GetImageWidth()), h = static_cast<int>(texture->GetImageHeight());
    left = std::clamp(left, 0, w);
    right = std::clamp(right, 0, w);
    top = std::clamp(top, 0, h);
    bottom = std::clamp(bottom, 0, h);
    // The quad is centred on its own origin: a source of 10, 20, 110, 70 gives half sizes 50 and
    // 25, so x runs from -50 to 50 and y from -25 to 25.
    const float halfW = (right - left) / 2.0f, halfH = (bottom - top) / 2.0f;
    SetQuadPositions(halfW, halfH, -halfW, -halfH);
    SubMesh* sm = m_mesh->GetSubMesh(0);
    // Clamping uses the image size but coordinates divide by the texture size, which can differ: x
    // = 100 in a texture 128 wide gives 0.78125. A zero size is replaced by 1 to avoid dividing by
    // zero.
    const float tw = texture->GetTextureWidth() ? float(texture->GetTextureWidth()) : 1.0f;
    const float th = texture->GetTextureHeight() ? float(texture->GetTextureHeight()) : 1.0f;
    if (float* uv = sm->m_geometry.texCoords[0]) {
        const float values[8] = {right / tw, top / th,    left / tw, top / th,
                                 right / tw, bottom / th, left / tw, bottom / th};
        std::copy(values, values + 8, uv);
    }
    m_panelOrigin[0] = left;
    m_panelOrigin[1] = top;
}

// The index chooses the rectangle, the coordinate set and the texture together, so rects must hold
// at least index + 1 entries. Set 0 uses texture 0, any other set texture 1.
void Entity::SetViewRectVertexAnimate(int index, const RECT* rects) {
    if (!rects || !IsPanel()) return;
    SubMesh* sm = m_mesh->GetSubMesh(0);
    // The index picks a texture-coordinate set of the quad: one outside the
    // sets the quad has would write past them.
    if (index < 0 || index >= sm->m_geometry.texCoordSetCount || !sm->m_geometry.texCoords[index]) return;
    Texture* texture = m_materials.front().textures[index == 0 ? 0 : 1];
    if (!texture) return;
    const RECT& r = rects[index];
    const int w = static_cast<int>(texture->GetImageWidth()), h = static_cast<int>(texture->GetImageHeight());
    const int left = std::clamp(int(r.left), 0, w), top = std::clamp(int(r.top), 0, h);
    // A right edge of 0 means the full width. With w = 256, 0 and 300 both give 256, -5 gives 0
    // and 100 stays 100; bottom follows the same rule with the height.
    const int right = r.right < 0 ? 0 : (r.right > w || r.right == 0 ? w : int(r.right));
    const int bottom = r.bottom < 0 ? 0 : (r.bottom > h || r.bottom == 0 ? h : int(r.bottom));
    const float tw = texture->GetTextureWidth() ? float(texture->GetTextureWidth()) : 1.0f;
    const float th = texture->GetTextureHeight() ? float(texture->GetTextureHeight()) : 1.0f;
    // Even image sizes shift the coordinate by half a texel, odd ones do not: x = 0 in a 256-wide
    // image and texture gives 0.5 / 256. Both edges shift alike, so the sampled width is
    // unchanged.
    auto u = [&](int x) { return (w % 2 == 0 ? x + 0.5f : float(x)) / tw; };
    auto v = [&](int y) { return (h % 2 == 0 ? y + 0.5f : float(y)) / th; };
    float* uv = sm->m_geometry.texCoords[index];
    const float values[8] = {u(right), v(top), u(left), v(top), u(right), v(bottom), u(left), v(bottom)};
    std::copy(values, values + 8, uv);
    // Other sets only move their texture over the quad; just set 0 goes on to resize it.
    if (index != 0) return;
    // The left edge stays at minus half the image width while the right edge follows the
    // rectangle, as in a filling bar. For w = 200, left 0 and right 50, x runs from -100 to -50.
    // Vertically the quad stays centred.
    const float half = float(w / 2), hh = (bottom - top) / 2.0f;
    SetQuadPositions(float(right - left) - half, hh, -half, -hh);
    m_srcRect[0] = r.left;
    m_srcRect[1] = r.top;
    m_srcRect[2] = right;
    m_srcRect[3] = bottom;
    m_panelOrigin[0] = r.left;
    m_panelOrigin[1] = r.top;
}

bool Entity::CheckHollow(float x, float y) {
    SubEntity* first = GetSubEntity(0);
    Material* m = first ? first->GetMaterial() : nullptr;
    // No part, material or texture counts as not hollow. Only the first part's first texture is
    // asked, with the coordinates cut to whole numbers.
    if (!m || !m->textures[0]) return false;
    return m->textures[0]->CheckHollow(static_cast<int>(x), static_cast<int>(y));
}

// ---- visibility, transparency, movement -------------------------------------------------------

void Entity::SetVisible(bool visible, bool keep, const char* parts) {
    // The entity's own flags change even when only named parts are addressed.
    m_visible = visible;
    m_keep = keep;
    if (parts && *parts) {
        // Named parts are set without the IsKeep test and always with keep true, whatever the keep
        // argument says.
        for (SubEntity* part : SelectParts(parts)) part->SetVisibleState(visible, true);
        return;
    }
    for (SubEntity* part : m_parts)
        if (!part->IsKeep()) part->SetVisibleState(visible, keep);
}

void Entity::SetTransparency(float alpha) {
    // The stored value stays within 0.01..0.99, so 1.0 and 1.5 both become 0.99 and the second of
    // two such calls returns early.
    const float stored = alpha >= 1.0f ? 0.99f : (alpha <= 0.0f ? 0.01f : alpha);
    if (stored == m_transparency) return;
    m_transparency = stored;
    // An alpha of 0.01 or less hides the entity with keep set, which stops AddToRenderQueue from
    // showing an entity without parts again. The parts below get the alpha as passed, not the
    // stored one.
    SetVisible(alpha > 0.01f, alpha <= 0.01f, nullptr);
    for (SubEntity* part : m_parts) part->SetTransparency(alpha);
}

// Same stored range as SetTransparency, but visibility is left alone, so a fade to 0 does not hide
// the entity here.
void Entity::SetFadeAlpha(float alpha) {
    const float stored = std::clamp(alpha, 0.01f, 0.99f);
    if (stored == m_transparency) return;
    m_transparency = stored;
    for (SubEntity* part : m_parts) part->SetTransparency(alpha);
}

void Entity::SetRender(bool on) {
    // AddToRenderQueueClipped tests this flag; AddToRenderQueue does not test it directly.
    m_render = on;
    for (SubEntity* part : m_parts) part->SetRender(on);
}

void Entity::DoTranslate(float x, float y, float z, const char* parts, uint8_t mode) {
    if (m_flashBound == 1)
        if (auto* flash = ControllerCast<IFlashController>(GetController(CONTROLLER_FLASH, false))) {
            // Mode 1 always restarts the flash, mode 0 only when it is not playing, and other
            // modes just re-anchor it. Both requests are made before the move and take effect at
            // the next update.
            if (mode == 1 || (mode == 0 && !flash->IsPlaying())) flash->RestartAtNextUpdate();
            flash->ReanchorAtNextUpdate();
        }
    if (parts && *parts) {
        const std::vector<SubEntity*> selected = SelectParts(parts);
        for (SubEntity* part : selected) part->Translate(x, y, z);
        // Called once after all selected parts have moved, and skipped when the names matched
        // nothing.
        if (!selected.empty()) TransformNormal();
    } else if (Translate(x, y, z)) {
        TransformNormal();
    }
    if (m_soundListener && m_scene) m_scene->SetListenerPosition(x, y, z);
}

// ---- the frame's operations -------------------------------------------------------------------------

int Entity::UpdateVisibility(Camera* camera, int cull) {
    // Only switches things on: hidden parts inside the view become visible, and nothing is hidden
    // here. Without culling or a camera every hidden part that is not a light is shown.
    if (!m_parts.empty()) {
        for (SubEntity* part : m_parts) {
            if (NamedLight(part) || part->IsVisible()) continue;
            if (cull && camera && !camera->IsVisible(part->GetBox())) continue;
            part->SetVisibleState(true, false);
        }
        return 1;
    }
    if (!m_visible && !(cull && camera && !camera->IsVisible(GetBox()))) SetVisible(true, false, nullptr);
    return 1;
}

int Entity::AddToRenderQueue(RenderQueue* queue, Camera* camera, bool cull) {
    if (!m_parts.empty()) {
        for (SubEntity* part : m_parts) {
            // A part culled below becomes invisible and is then skipped here on later calls, so
            // UpdateVisibility has to run first to bring it back once it is in view.
            if (!part->IsVisible() || NamedLight(part)) continue;
            const bool added = !(cull && camera) || camera->IsVisible(part->GetBox());
            // A null queue is allowed; the visibility states are still updated.
            if (added && queue) queue->Add(part, camera);
            part->SetVisibleState(added, false);
        }
        return 1;
    }
    // Hidden with keep is a deliberate hide and is respected. Hidden without keep may come from
    // earlier culling, so the entity is tested again.
    if (!m_visible && m_keep) return 0;
    if (cull && camera && !camera->IsVisible(GetBox())) {
        SetVisible(false, false, nullptr);
        return 1;
    }
    if (queue) queue->Add(this, camera);
    SetVisible(true, false, nullptr);
    return 1;
}

int Entity::AddToRenderQueueClipped(RenderQueue* queue, Camera* camera, int cull) {
    if (m_parts.empty()) {
        if (!m_render || (!m_visible && m_keep)) return 0;
        if (cull && camera && camera->IsVisible(GetBox())) {
            if (queue) queue->Add(this, camera);
            SetVisible(true, false, nullptr);
            return 1;
        }
        SetVisible(false, false, nullptr);
        return 0;
    }
    // Every part starts hidden and only those that pass all tests below are shown again, so each
    // early continue leaves its part invisible.
    for (SubEntity* part : m_parts) part->SetVisibleState(false, false);
    Texture* texture = m_materialCount > 0 ? m_materials.front().textures[0] : nullptr;
    bool any = false;
    for (SubEntity* part : m_parts) {
        const SubMesh* sm = part->GetSubMesh();
        if (NamedLight(part) || !part->IsRender() || (sm && sm->m_nNodeOnly) || (part->IsKeep() && !part->IsVisible()))
            continue;
        if (cull && camera && !camera->IsVisible(part->GetBox())) continue;
        if (m_viewRect[2] < 1 || m_viewRect[3] < 1) {
            if (queue) queue->Add(part, camera);
            part->SetVisibleState(true, false);
            any = true;
            continue;
        }
        // Clip the quad to the view rectangle (screen pixels, y down).
        const Matrix4& world = part->GetTransform();
        // Only the scale and translation are read from the matrix, so the clipping works for
        // panels that are not rotated.
        const float sx = world[0][0], tx = world[0][3], sy = world[1][1], ty = world[1][3];
        // A zero scale shows nothing (and would divide by zero below).
        if (sx == 0.0f || sy == 0.0f) continue;
        const float L = float(m_viewRect[0]), T = float(m_viewRect[1]), R = float(m_viewRect[2]),
                    B = float(m_viewRect[3]);
        // World y runs upward and the view rectangle downward, so its edges are flipped through
        // the viewport height: with V = 600, a top of 100 becomes y = 500.
        float V = 0.0f;
        if (camera && m_scene)
            if (Viewport* vp = m_scene->GetViewport(camera->GetViewportIndex())) V = vp->GetHeight();
        const int l = m_srcRect[0], t = m_srcRect[1], r = m_srcRect[2], b = m_srcRect[3];
        // The full size is taken afresh from the source rectangle, not from the vertices, so a
        // previous frame's clipping does not carry over.
        const float hw = (r - l) / 2.0f, hh = (b - t) / 2.0f;
        const float asx = std::fabs(sx), asy = std::fabs(sy);
        // Drops a quad wholly outside the rectangle. The absolute scales keep the extents positive
        // for mirrored panels.
        if (L > tx + hw * asx || R < tx - hw * asx || V - B > ty + hh * asy || V - T < ty - hh * asy) continue;
        // An edge past the rectangle is brought back into the quad's own units. With tx = 100, hw
        // = 50, sx = 2 and R = 160, the edge at 200 is too far, so right becomes (160 - 100) / 2 =
        // 30 instead of 50.
        const float right = tx + hw * sx > R ? (R - tx) / sx : hw;
        const float left = L > tx - hw * sx ? (L - tx) / sx : -hw;
        const float bottom = V - B > ty - hh * sy ? (V - B - ty) / sy : -hh;
        const float top = V - T < ty + hh * sy ? (V - T - ty) / sy : hh;
        SubMesh* quad = m_mesh ? m_mesh->GetSubMesh(0) : nullptr;
        if (quad && quad->m_geometry.vertexCount >= 4 && quad->m_geometry.positions) {
            const float corners[4][2] = {{right, top}, {left, top}, {right, bottom}, {left, bottom}};
            for (int v = 0; v < 4; ++v) {
                quad->m_geometry.positions[3 * v] = corners[v][0];
                quad->m_geometry.positions[3 * v + 1] = corners[v][1];
            }
            if (texture && quad->m_geometry.texCoords[0]) {
                const float tw = texture->GetTextureWidth() ? float(texture->GetTextureWidth()) : 1.0f;
                const float th = texture->GetTextureHeight() ? float(texture->GetTextureHeight()) : 1.0f;
                // The quad's origin corresponds to the source rectangle's centre, so texels are
                // cut along with the corners instead of being squeezed. For l = 10, r = 110 and a
                // right corner of 30, u is (60 + 30) / tw. The y term is subtracted because
                // texture rows run downward.
                const int cx = (l + r) / 2, cy = (t + b) / 2;
                float* uv = quad->m_geometry.texCoords[0];
                for (int v = 0; v < 4; ++v) {
                    uv[2 * v] = (cx + corners[v][0]) / tw;
                    uv[2 * v + 1] = (cy - corners[v][1]) / th;
                }
            }
        }
        if (!texture) continue;
        if (queue) queue->Add(part, camera);
        part->SetVisibleState(true, false);
        any = true;
    }
    // Reports 1 when at least one part passed, even if no queue was given.
    return any ? 1 : 0;
}

int Entity::AddBoundingBoxes(RenderQueue* queue, Camera* camera, bool show) {
    // Boxes need m_drawing plus either display mode 1 or an explicit request through show.
    if (!m_drawing || (m_displayMode != 1 && !show)) return 0;
    for (SubEntity* part : m_parts) {
        BoundingBox& box = part->GetBoundingBoxObject();
        // Copied from the part's current box each time, so the drawn box follows movement and
        // resizing. The queue gets the part's own box object, not a temporary.
        box.SetBox(part->GetBox());
        if (queue) queue->Add(&box, camera);
    }
    return 0;
}

}  // namespace VokD3D
