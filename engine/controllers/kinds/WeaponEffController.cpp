/*
 * Builds up to two companion entities for a weapon and keeps them in its frame. SetParam has to
 * come before SetControlObject, because binding is what loads the textures and builds the shell
 * and band from the stored values. PreUpdate then copies the weapon's current frame to whichever
 * companions exist. They are held through EntityRef, and the reference is tested before use, since
 * the scene may drop an entity on its own.
 */
#include "engine/controllers/kinds/WeaponEffController.h"

#include <algorithm>

#include "engine/controllers/kinds/KindSupport.h"
#include "engine/controllers/kinds/TextureAnimationController.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

const Color4 WeaponEffController::kBandColour(1.0f, 1.0f, 1.0f, 0.5f);
const Vector3 WeaponEffController::kShellScale(1.2f, 1.1f, 1.5f);

namespace {

constexpr E_OBJ_SET kBandGroup = 3;
const Vector3 kNoScale(1, 1, 1);

// Compares the whole value, not its bits: mode 5 has bit 1 set and still builds nothing.
bool Acted(int32_t mode) { return mode >= 1 && mode <= 3; }

// The material's texture in a slot becomes texture (a reference of its own
// taken), the one it held goes back.
void PutTexture(Material& m, int slot, Texture* texture, ResourceManager* resources) {
    // The same texture already has this material's reference, so counting again would leave one
    // too many.
    if (m.textures[slot] == texture) return;
    if (texture) ++texture->m_nRefCount;
    if (m.textures[slot] && resources) resources->UnloadTexture(m.textures[slot], false);
    m.textures[slot] = texture;
    // Handle and texture change together, so a slot never shows the handle of a texture it has
    // given back.
    m.textureHandles[slot] = texture ? texture->GetHandle() : nullptr;
}

}  // namespace

// The scene is held as a plain pointer, so it must still exist here if a companion does.
WeaponEffController::~WeaponEffController() { ReleaseCompanions(); }

void WeaponEffController::ReleaseCompanions() {
    // Textures go back now, not when the scene gets round to the
    // companions: the resource manager may be released before that.
    if (Entity* shell = m_shell.Get()) {
        shell->ReleaseResources();
        if (m_scene) m_scene->RemoveEntity(shell);
    }
    if (Entity* band = m_band.Get()) {
        band->SetMaterialCount(0);
        if (m_scene) m_scene->RemoveEntity(band);
    }
    // With both references cleared, a second call finds nothing to release.
    m_shell.Reset();
    m_band.Reset();
}

// Null names become empty strings. New textures, transparency and scroll show only after the next
// binding, while PreUpdate reads the mode directly.
void WeaponEffController::SetParam(int mode, const char* bandTexture, const char* shellTexture, float transparency,
                                   float scrollU, float scrollV) {
    m_mode = mode;
    m_bandTexture = bandTexture ? bandTexture : "";
    m_shellTexture = shellTexture ? shellTexture : "";
    m_transparency = transparency;
    m_scrollU = scrollU;
    m_scrollV = scrollV;
}

// The callers treat the result as carrying one reference: BuildShell gives it back after the
// materials took theirs, BuildBand leaves it with the band's material.
Texture* WeaponEffController::LoadTexture(const std::string& name) {
    ResourceManager* resources = m_scene ? m_scene->GetResourceManager() : nullptr;
    return LoadControllerTexture(resources, m_entity, name.c_str(), 0);
}

void WeaponEffController::SetControlObject(IObject* object, const char* text) {
    (void)text;
    auto* entity = dynamic_cast<Entity*>(object);
    if (!entity) return;
    // Runs before m_scene is replaced, because the old companions must be removed from the scene
    // that holds them. An object that is not an Entity returns earlier and leaves the present
    // binding alone.
    ReleaseCompanions();
    IController::SetControlObject(object, nullptr);
    m_entity = entity;
    m_scene = entity->GetSceneManager();
    if (!m_scene || !Acted(m_mode)) return;
    if (m_mode & 1) BuildShell();
    if (m_mode & 2) BuildBand();
}

void WeaponEffController::BuildShell() {
    Entity* shell = m_scene->CloneEntity(m_entity);
    if (!shell) return;
    m_shell = EntityRef<>(shell);
    ResourceManager* resources = m_scene->GetResourceManager();
    Texture* texture = LoadTexture(m_shellTexture);
    for (int i = 0; i < shell->GetMaterialCount(); ++i) {
        Material& m = *shell->GetMaterialAt(i);
        // Without a shell texture the cloned material keeps what it has in slot 0; slot 1 is
        // emptied either way.
        if (texture) PutTexture(m, 0, texture, resources);
        PutTexture(m, 1, nullptr, resources);
        m.ambient = m.diffuse = Color4(0.5f, 0.8f, 1.0f, 1.0f);
        m.emissive = m.specular = Color4(1.0f, 1.0f, 1.0f, 1.0f);
        m.power = 2.0f;
        m.type = 8;
        m.fog = 1;
        m.cullMode = 0;
    }
    // Each material took a reference of its own; the load's goes back.
    if (texture && resources) resources->UnloadTexture(texture, false);
    shell->SetTransparency(m_transparency);
    shell->Scale(kShellScale);
    auto* scroll = new TextureAnimationController(1);
    scroll->SetControlObject(shell, nullptr);
    // Binding may already have attached the scroll controller to the shell, so it is set only when
    // the shell does not report it.
    if (shell->GetHostController(scroll->GetType()) != scroll) shell->SetController(scroll);
    scroll->SetEntryWord(0, 3, m_scrollU);
    scroll->SetEntryWord(0, 4, m_scrollV);
    shell->SetVisible(true, false, nullptr);
}

void WeaponEffController::BuildBand() {
    // CreateEntity takes an unsigned space, so a negative id is turned into 0 here instead of
    // wrapping to a huge number.
    const int space = m_entity->GetSpaceId() < 0 ? 0 : m_entity->GetSpaceId();
    Entity* band = m_scene->CreateEntity("FurEff", unsigned(space), kBandGroup, 0);
    if (!band) return;
    m_band = EntityRef<>(band);
    band->SetMaterialCount(1);
    Material& m = *band->GetMaterialAt(0);
    m.type = 8;
    m.lighting = 1;
    m.fog = 1;
    m.depthWrite = 1;
    m.cullMode = 1;
    GeometryRecord& g = band->GetOwnGeometry();
    // Buffers are made for 300 vertices, although the quads fill 24, and only where the band has
    // none yet.
    if (!g.positions) g.positions = new float[size_t(kBandVertices) * 3]();
    if (!g.texCoords[0]) g.texCoords[0] = new float[size_t(kBandVertices) * 2]();
    g.texCoordSetCount = 1;
    g.texCoordSizes[0] = 2;
    if (!g.colours) g.colours = new uint32_t[kBandVertices];
    g.hasColours = 1;
    const uint32_t packed = kBandColour.GetAsARGB();
    for (int v = 0; v < kBandVertices; ++v) g.colours[v] = packed;
    // Stays 0 until the quads are written, so a weapon with a null box leaves a band with no
    // vertices.
    g.vertexCount = 0;
    // The material keeps the load's reference; the band gives it back.
    if (Texture* t = LoadTexture(m_bandTexture)) {
        m.textures[0] = t;
        m.textureHandles[0] = t->GetHandle();
    }
    // The weapon's box in its own frame: the band is placed by the weapon's
    // world matrix from then on.
    AxisAlignedBox local = m_entity->GetBox();
    if (local.IsNull()) return;
    // A weapon at x = 100 with a box from 99 to 101 gives -1 to 1 here, and its world matrix
    // brings that back to 99 to 101.
    local.Transform(m_entity->GetInversTransform());
    WriteBandQuads(local, g.positions, g.texCoords[0]);
    g.vertexCount = kBandQuadVertices;
    band->TakeFrameOf(*m_entity, kNoScale);
    band->SetOrigBox(local);
    band->SetBox(local);
    band->RegisterUpdate();
}

// Writes 4 quads of 6 vertices, so positions needs room for 72 floats and uv for 48.
void WeaponEffController::WriteBandQuads(const AxisAlignedBox& box, float* positions, float* uv) {
    const Vector3 lo = box.GetMin(), hi = box.GetMax();
    // Corners 0 to 3 lie on the low z side, 4 to 7 on the high z side.
    const Vector3 c[8] = {{lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z},
                          {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}};
    auto mid = [&](int a, int b) { return (c[a] + c[b]) * 0.5f; };
    // A tenth of the box height toward low y: (0, -1, 0) for a box 10 high. The first two corners
    // of a quad move by it, the last two against it.
    const Vector3 offset = (c[4] - c[7]) * 0.1f;
    const Vector3 quads[4][4] = {
        {c[4], c[1], c[0], c[7]},
        {mid(1, 2), mid(4, 5), mid(6, 7), mid(0, 3)},
        {c[2], c[5], c[6], c[3]},
        {mid(2, 4), mid(1, 5), mid(0, 6), mid(3, 7)},
    };
    int v = 0;
    for (const auto& q : quads) {
        // Half the edge from q[1] to q[0]. Pushing both ends out by it doubles the edge: ends at 0
        // and 10 go to -5 and 15 before the offset.
        const Vector3 h = (q[0] - q[1]) * 0.5f;
        const Vector3 a = q[0] + h + offset, b = q[1] - h + offset, cc = q[2] - h - offset, d = q[3] + h - offset;
        // Two triangles sharing the edge between a and cc; kUv repeats the same coordinates for
        // the shared corners.
        const Vector3 corners[6] = {b, a, cc, d, cc, a};
        static const float kUv[6][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}, {0, 1}, {1, 0}};
        for (int k = 0; k < 6; ++k, ++v) {
            positions[v * 3] = corners[k].x;
            positions[v * 3 + 1] = corners[k].y;
            positions[v * 3 + 2] = corners[k].z;
            uv[v * 2] = kUv[k][0];
            uv[v * 2 + 1] = kUv[k][1];
        }
    }
}

void WeaponEffController::PreUpdate(float dt) {
    (void)dt;
    if (!m_entity || !Acted(m_mode)) return;
    if (Entity* shell = (m_mode & 1) ? m_shell.Get() : nullptr) {
        shell->TakeFrameOf(*m_entity, kShellScale);
        // The two part counts may differ, so only parts present in both are paired.
        const int parts = std::min(shell->GetSubEntityCount(), m_entity->GetSubEntityCount());
        for (int i = 0; i < parts; ++i)
            if (SubEntity* to = shell->GetSubEntity(i))
                if (SubEntity* from = m_entity->GetSubEntity(i)) to->TakeFrameOf(*from, kShellScale);
        // Comes after the loop, when the parts already have their new frames.
        shell->UpdateBoundingBox();
        shell->RegisterUpdate();
    }
    if (Entity* band = (m_mode & 2) ? m_band.Get() : nullptr) {
        band->TakeFrameOf(*m_entity, kNoScale);
        band->GetTransform();
        band->RegisterUpdate();
    }
}

}  // namespace VokD3D
