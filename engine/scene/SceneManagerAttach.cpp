// The scene manager's combined-model and panel creators, and the shadow
// operations through the shadow controller.
#include <algorithm>
#include <cstring>
#include <new>

#include "engine/controllers/ControllerFactory.h"
#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/core/OS.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/PanelMaterial.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

namespace {

// Makes entities, either from a list of named meshes or from one quad built in code, and files
// them in m_spaces[space], the list the frame passes later walk. The creators check their
// arguments first, then get a mesh, wrap it in an Entity and append that; a failure on the way
// gives back what was taken and returns null. In web mode a missing resource does not fail the
// call: the entity is kept, its missing file noted, and m_webPending set. The shadow functions at
// the end reach the shadow through the controller stored on the entity, so they need no shadow
// state in the scene manager.
bool ValidSpace(unsigned space) { return space < static_cast<unsigned>(SceneManager::kSpaces); }

// The seven material words every panel's first part gets.
void ApplyPanelSettings(Entity* e) {
    // An entity without parts, or a first part without a material, is left as it is.
    SubEntity* first = e->GetSubEntity(0);
    Material* m = first ? first->GetMaterial() : nullptr;
    if (m) ApplyPanelMaterialWords(*m);
}

// One "plane" sub-mesh of a quad at the four corners (x, y; z = 0), all
// with one normal, two triangles, and one material.
bool BuildQuad(Mesh* mesh, const float corners[4][2], const float normal[3], const float uv[8],
               MeshMaterial** material) {
    MeshMaterial* m = mesh->CreateMaterials(1);
    SubMesh* sm = mesh->CreateOwnSubMeshes(1);
    // On this and the later failure the arrays already made stay attached to the sub-mesh; the
    // callers then unload the whole mesh.
    if (!m || !sm) return false;
    sm->m_name = "plane";
    sm->m_nMaterial = 0;
    GeometryRecord& g = sm->m_geometry;
    // Four vertices: 12 floats are 4 x 3 for positions and normals, 8 are 4 x 2 for texture
    // coordinates, and the 6 indices are two triangles.
    g.positions = new (std::nothrow) float[12];
    g.normals = new (std::nothrow) float[12];
    g.texCoords[0] = new (std::nothrow) float[8];
    sm->m_pFaces = new (std::nothrow) uint16_t[6];
    if (!g.positions || !g.normals || !g.texCoords[0] || !sm->m_pFaces) return false;
    for (int v = 0; v < 4; ++v) {
        g.positions[3 * v] = corners[v][0];
        g.positions[3 * v + 1] = corners[v][1];
        g.positions[3 * v + 2] = 0.0f;
        std::copy(normal, normal + 3, g.normals + 3 * v);
        // The box grows with the corners, so it is complete when the loop ends.
        sm->m_box.Merge(corners[v][0], corners[v][1], 0.0f);
    }
    std::copy(uv, uv + 8, g.texCoords[0]);
    g.vertexCount = 4;
    g.hasNormals = 1;
    g.texCoordSetCount = 1;
    g.texCoordSizes[0] = 2;
    // The triangles share the edge between vertices 1 and 2. Both corner orders used in this
    // program part, the panel's and the flame's, run counter-clockwise seen from +z with these
    // indices, so a new corner order has to keep that pattern.
    const uint16_t faces[6] = {0, 1, 2, 2, 1, 3};
    std::copy(faces, faces + 6, sm->m_pFaces);
    sm->m_nFaceCount = 2;
    // Marked dirty after the sub-mesh's box has its four corners; the box is then fetched and its
    // value ignored.
    mesh->SetBoundsDirty();
    mesh->GetBoundingBox();
    *material = m;
    return true;
}

// A panel's quad, facing +z, in the order right-top, left-top, right-bottom,
// left-bottom.
bool BuildQuadMesh(Mesh* mesh, float halfW, float halfH, const float uv[8], MeshMaterial** material) {
    // Centred on the origin: half sizes of 32 and 16 give x from -32 to 32 and y from -16 to 16.
    const float corners[4][2] = {{halfW, halfH}, {-halfW, halfH}, {halfW, -halfH}, {-halfW, -halfH}};
    const float normal[3] = {0.0f, 0.0f, 1.0f};
    return BuildQuad(mesh, corners, normal, uv, material);
}

}  // namespace

// ---- combined models ------------------------------------------------------------------------

Entity* SceneManager::CreateEntity(const String& name, unsigned count, const char** meshNames, const char** partLists,
                                   unsigned space, E_OBJ_SET group, int cutType, bool applyScripts) {
    // Either a zero count or a missing array is refused (not only both).
    if (!ValidSpace(space) || count == 0 || !meshNames || !partLists) return nullptr;
    // The time is added to m_entityTime on the successful path, before the scripts are loaded, so
    // neither script loading nor refused calls are counted.
    const unsigned start = OS_GetTick();
    // The entity starts without a mesh; its parts are added mesh by mesh in the loop below.
    auto* e = new (std::nothrow) Entity(this, name, nullptr, int(space), cutType, group, 0, true);
    if (!e) return nullptr;
    // The part lists joined for the mismatch message: "a^b" and "c" become "a^b^c".
    std::string allLists;
    for (unsigned i = 0; i < count; ++i) {
        if (i) allLists += "^";
        allLists += partLists[i] ? partLists[i] : "";
    }
    // Counts the part names of the meshes handled so far. An entry skipped by one of the continues
    // below adds nothing to it.
    int offset = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (!meshNames[i]) continue;
        // Without a resource manager the mesh counts as one that failed to load.
        Mesh* mesh = m_resources ? static_cast<Mesh*>(m_resources->LoadMesh(meshNames[i], cutType)) : nullptr;
        if (!mesh) {
            // A mesh that cannot be had does not end the call. Web mode notes it on the entity,
            // otherwise it is logged, and the remaining meshes are still tried.
            if (m_webMode) e->AddResFile(meshNames[i], "[list1]");
            else PLog(0)->Output(5, LOG_3D, "无法创建Mesh资源:%s", meshNames[i]);
            continue;
        }
        // Tied to the entity before the name check, as the mismatch path deletes the entity and
        // makes no unload call of its own.
        e->HoldComponentMesh(mesh);
        // Applies when the current camera looks at the entity's own space. The flag is written to
        // the mesh's material, not to a copy held by the entity.
        if (mesh->GetMaterialCount() > 0 && m_currentCamera && e->GetSpaceId() == m_currentCamera->GetSpaceId())
            mesh->GetMaterial(0)->m_nTwoSided = 1;
        const String list = partLists[i] ? partLists[i] : "";
        std::vector<String> names = list.split("^");
        // An empty name would be found in every sub-mesh name and make the check pass for all of
        // them, so "body^^head" must leave just two names.
        names.erase(std::remove_if(names.begin(), names.end(), [](const String& n) { return n.empty(); }), names.end());
        const int covered = static_cast<int>(names.size());
        // A mesh is checked over as many sub-meshes as its list has names, but the last one up to
        // its own sub-mesh count. With the lists "a^b" and "c" the first mesh is checked at 0 and
        // 1, and the last from 2 on.
        const int end = i + 1 == count ? mesh->GetCurrentSubMeshCount() : offset + covered;
        // A part name needs to occur somewhere in the sub-mesh name, so "body" accepts "body_01".
        // Missing and unnamed sub-meshes pass; a named one fails when the list is empty.
        auto matches = [&](const SubMesh* sm) {
            if (!sm || sm->m_name.empty()) return true;
            for (const String& n : names)
                if (sm->m_name.find(n) != std::string::npos) return true;
            return false;
        };
        bool ok = true;
        for (int s = offset; s < end && ok; ++s) {
            ok = matches(mesh->GetSubMesh(s));
            // The same position is checked in the further sub-mesh sets too, where a set is long
            // enough to have it.
            for (int k = 0; k < mesh->GetSetsRead() && ok; ++k)
                if (s < mesh->GetSetSubMeshCount(k)) ok = matches(&mesh->GetSubMeshSet(k)[s]);
        }
        // Web mode ignores a mismatch and adds the parts all the same.
        if (!ok && !m_webMode) {
            std::string subNames;
            for (int s = 0; s < mesh->GetCurrentSubMeshCount(); ++s) {
                if (s) subNames += "^";
                if (const SubMesh* sm = mesh->GetSubMesh(s)) subNames += sm->m_name;
            }
            PLog(0)->Output(5, LOG_3D, "%s:%s组合模型与脚本不匹配！脚本组合为: (%s)", name.c_str(), subNames.c_str(),
                            allLists.c_str());
            // One mismatch gives up the whole entity, with the parts earlier meshes had already
            // added.
            delete e;
            return nullptr;
        }
        e->AddMeshParts(mesh, partLists[i], group);
        offset += covered;
    }
    // Outside web mode an entity without parts is useless and is refused. In web mode it is kept,
    // and marked as pending if some mesh was noted as missing above.
    if (!m_webMode) {
        e->ClearResFiles();
        if (e->GetSubEntityCount() == 0) {
            delete e;
            return nullptr;
        }
    } else if (!e->GetResFiles().empty()) {
        e->m_webPending = true;
    }
    const std::vector<SubEntity*> parts = e->GetParts();
    for (SubEntity* part : parts) {
        const SubMesh* sm = part->GetSubMesh();
        // m_nParent is an index into the parts of the whole entity: 0 hangs the part under
        // parts[0]. A negative or too large index leaves the part without a parent here.
        if (sm && sm->m_nParent >= 0 && sm->m_nParent < static_cast<int>(parts.size()))
            part->SetParent(parts[sm->m_nParent]);
    }
    m_spaces[space].push_back(e);
    ApplyRegistrationRule(e, group == 1);
    m_entityTime += OS_GetTick() - start;
    // The components and the object set are in place before the model scripts are loaded.
    e->SetComponents(count, meshNames, partLists);
    e->SetObjectSet(group);
    e->LoadModelScripts(applyScripts);
    FinishCreation(e);
    return e;
}

// ---- panels ---------------------------------------------------------------------------------

Entity* SceneManager::CreatePanelEntity(const String& name, const String& textureName, unsigned space, int left,
                                        int top, int right, int bottom, Color4*, bool) {
    if (textureName.empty() || !ValidSpace(space) || !m_resources) return nullptr;
    const unsigned start = OS_GetTick();
    // The counter gives panels with the same texture meshes of their own: "ui.tga" at counter 3
    // asks for "ui.tga3".
    const String meshName = textureName + std::to_string(m_panelCounter++);
    auto* mesh = static_cast<Mesh*>(m_resources->CreateMesh(meshName));
    auto* texture = static_cast<Texture*>(m_resources->LoadTexture(textureName.c_str(), 1));
    if (!mesh || !texture) {
        // The mesh exists here, so it is the texture that is missing. The mesh and its number are
        // given back, and an entity without a mesh stands in for the panel.
        if (m_webMode && mesh) {
            m_resources->UnloadMesh(mesh, false);
            --m_panelCounter;
            auto* e = new (std::nothrow) Entity(this, name, nullptr, int(space), 0, 7, 7, true);
            if (!e) return nullptr;
            e->AddResFile(name.c_str(), "[list1]");
            e->m_webPending = true;
            m_spaces[space].push_back(e);
            return e;
        }
        // Either of the two may have been made, so each is released on its own test.
        if (texture) m_resources->UnloadTexture(texture, false);
        if (mesh) m_resources->UnloadMesh(mesh, false);
        PLog(0)->Output(5, LOG_3D, "找不到texture资源文件:%s", textureName.c_str());
        return nullptr;
    }
    // Four zeros stand for the whole image: one of 100 x 50 gives right = 100 and bottom = 50.
    if (left == 0 && top == 0 && right == 0 && bottom == 0) {
        right = static_cast<int>(texture->GetImageWidth());
        bottom = static_cast<int>(texture->GetImageHeight());
    }
    const int w = right - left, h = bottom - top;
    // Coordinates over the texture the driver made: an enlarged texture is
    // sampled only where the image lies.
    const float tw = texture->GetTextureWidth() ? float(texture->GetTextureWidth()) : 1.0f;
    const float th = texture->GetTextureHeight() ? float(texture->GetTextureHeight()) : 1.0f;
    // In the corner order of BuildQuadMesh. An image 100 wide in a texture 128 wide ends at u =
    // 100 / 128 = 0.78125.
    const float uv[8] = {right / tw, top / th, left / tw, top / th, right / tw, bottom / th, left / tw, bottom / th};
    MeshMaterial* material = nullptr;
    if (!BuildQuadMesh(mesh, w / 2.0f, h / 2.0f, uv, &material)) {
        m_resources->UnloadTexture(texture, false);
        m_resources->UnloadMesh(mesh, false);
        return nullptr;
    }
    // Filled in before the entity is constructed from this mesh, because the material refers to
    // the texture by name alone.
    material->m_name = textureName;
    material->m_ambient = material->m_diffuse = Color4(1, 1, 1, 1);
    material->m_specular = material->m_emissive = Color4(0, 0, 0, 0);
    material->m_fPower = 0.0f;
    material->m_nTextureCount = 1;
    material->m_textureNames.assign(1, textureName);

    auto* e = new (std::nothrow) Entity(this, name, mesh, int(space), 0, 7, 7, true);
    if (!e) {
        m_resources->UnloadTexture(texture, false);
        m_resources->UnloadMesh(mesh, false);
        return nullptr;
    }
    e->SetPickMode(2);
    m_resources->UnloadTexture(texture, false);  // the entity's material holds its own reference
    // The rectangle starts at the origin even when left and top do not: left 10 and right 42 give
    // a width of 32, and the offset lives in the texture coordinates.
    const int32_t rect[4] = {0, 0, w, h};
    std::copy(rect, rect + 4, e->m_srcRect);
    std::copy(rect, rect + 4, e->m_requestedSrcRect);
    e->m_panelOrigin[0] = e->m_panelOrigin[1] = 0;
    m_spaces[space].push_back(e);
    ApplyPanelSettings(e);
    m_entityTime += OS_GetTick() - start;
    return e;
}

Entity* SceneManager::CreatePanelEntityFromCCE(const String& name, unsigned space, E_OBJ_SET group, int value,
                                               int index, bool) {
    (void)value;
    if (name.empty() || !ValidSpace(space) || !m_resources) return nullptr;
    const unsigned start = OS_GetTick();
    // A non-zero index is part of the name, so "door" with 2 asks for "door~2" on each call. Index
    // 0 takes a running number instead and gets a new name every time.
    const String meshName =
        index != 0 ? name + "~" + std::to_string(index) : name + std::to_string(m_ccePanelCounter++);
    auto* mesh = static_cast<Mesh*>(m_resources->CreateMesh(meshName));
    if (!mesh) return nullptr;
    // The whole texture, in the corner order of BuildQuadMesh: the right-top corner gets (1, 0).
    const float uv[8] = {1, 0, 0, 0, 1, 1, 0, 1};
    MeshMaterial* material = nullptr;
    // A fixed square of 10 x 10 units around the origin.
    if (!BuildQuadMesh(mesh, 5.0f, 5.0f, uv, &material)) {
        m_resources->UnloadMesh(mesh, false);
        return nullptr;
    }
    material->m_ambient = material->m_diffuse = Color4(0.9f, 0.9f, 0.9f, 1.0f);
    auto* e = new (std::nothrow) Entity(this, name, mesh, int(space), 0, group, group, true);
    if (!e) {
        m_resources->UnloadMesh(mesh, false);
        return nullptr;
    }
    e->m_panelValue = index;
    // Added before the load below, which is given no name itself.
    e->AddScriptName(name);
    e->LoadModelScripts(false);
    m_spaces[space].push_back(e);
    // After the scripts, so the panel words have the last say over the first part's material.
    ApplyPanelSettings(e);
    m_entityTime += OS_GetTick() - start;
    return e;
}

// Builds one upright quad whatever the count, which just has to be positive; of the texture names
// the first is used. The mesh is registered under the texture's own name, so a second flame with
// that texture returns null while the first mesh is still known.
Entity* SceneManager::CreateFireEntity(const String& name, const String* textureName, int count, float width,
                                      float height, unsigned space, Color4*) {
    if (count <= 0 || !textureName || textureName->empty() || !ValidSpace(space) || !m_resources) return nullptr;
    if (m_resources->GetMesh(textureName->c_str())) return nullptr;  // the name is taken: no mesh is made under it
    auto* mesh = static_cast<Mesh*>(m_resources->CreateMesh(*textureName));
    if (!mesh) return nullptr;
    // The flame stands on y = 0 and is centred in x: width 2 and height 3 give x from -1 to 1 and
    // y from 0 to 3.
    const float hw = width / 2.0f;
    // Bottom left, bottom right, top left, top right; the image's top row at
    // the flame's top.
    const float corners[4][2] = {{-hw, 0.0f}, {hw, 0.0f}, {-hw, height}, {hw, height}};
    // The normal points up although the quad stands in the x-y plane, so it is not the quad's
    // geometric normal.
    const float normal[3] = {0.0f, 1.0f, 0.0f};
    const float uv[8] = {0, 1, 1, 1, 0, 0, 1, 0};
    MeshMaterial* material = nullptr;
    if (!BuildQuad(mesh, corners, normal, uv, &material)) {
        m_resources->UnloadMesh(mesh, false);
        return nullptr;
    }
    // The texture is passed on by name; nothing is loaded here, so there is no texture to release
    // on failure.
    material->m_name = *textureName;
    material->m_ambient = material->m_diffuse = Color4(1, 1, 1, 1);
    material->m_nTextureCount = 1;
    material->m_textureNames.assign(1, *textureName);
    auto* e = new (std::nothrow) Entity(this, name, mesh, int(space), 0, 7, 7, true);
    if (!e) {
        m_resources->UnloadMesh(mesh, false);
        return nullptr;
    }
    m_spaces[space].push_back(e);
    return e;
}

// ---- shadows --------------------------------------------------------------------------------

bool SceneManager::SetShadow(Entity* e) {
    if (!e) return false;
    // An entity that already has a shadow controller keeps it and skips the setup, so a repeated
    // call just refreshes and enables the shadow.
    auto* shadow = ControllerCast<IShadowController>(e->GetController(CONTROLLER_SHADOW, false));
    if (!shadow) {
        shadow = CreateControllerAs<IShadowController>(this, CONTROLLER_SHADOW);
        // No controller could be made: this still returns true, as false is kept for a null
        // entity.
        if (!shadow) return true;
        shadow->SetMode(4);
        shadow->SetControlObject(e, nullptr);
        // The controller puts itself into slot 14 when it binds; a controller
        // that did not would otherwise be lost.
        if (e->GetHostController(CONTROLLER_SHADOW) != shadow) e->SetController(shadow);
        const String& n = e->GetNameRef();
        // Everything after the last dot is replaced: "tree.mesh" and "tree" both give "tree.CCE",
        // and "a.b.c" gives "a.b.CCE".
        const size_t dot = n.rfind('.');
        shadow->SetUpFromScript((dot == std::string::npos ? n + "." : n.substr(0, dot + 1)).append("CCE").c_str());
    }
    // Runs for new and existing controllers alike: updated with no time passing, rebuilt, and then
    // switched on.
    shadow->PreUpdate(0.0f);
    shadow->RebuildShadow();
    shadow->Enable(true);
    return true;
}

// True for an entity without a shadow controller as well; there is then nothing to delete.
bool SceneManager::DeleteShadowTexture(Entity* e) {
    if (!e) return false;
    if (auto* shadow = ControllerCast<IShadowController>(e->GetController(CONTROLLER_SHADOW, false)))
        shadow->DeleteShadowFiles();
    return true;
}

// False for a null entity, for one without a shadow controller, and when the controller itself
// reports failure.
bool SceneManager::UpdataShadowAlpha(Entity* e, float alpha) {
    auto* shadow = e ? ControllerCast<IShadowController>(e->GetController(CONTROLLER_SHADOW, false)) : nullptr;
    return shadow && shadow->UpdateAlpha(alpha);
}

}  // namespace VokD3D
