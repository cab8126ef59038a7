// The 3-D library's own objects through the Irrlicht driver: meshes and
// entity nodes, sky nodes, cameras with their viewports and picking, light
// nodes, particle systems, and texture-coordinate animation. Positions cross
// in engine units (see IrrMediaInternal.h).
#include <irrlicht.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/render/RenderRecords.h"
#include "engine/foundation/driver_irr/internal/AnimationTime.h"
#include "engine/foundation/driver_irr/internal/IrrMediaInternal.h"
#include "engine/foundation/driver_irr/internal/MaterialNames.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "engine/foundation/driver_irr/internal/NodeLevels.h"
#include "engine/foundation/driver_irr/internal/Particles.h"

namespace VokD3D {

using namespace irr;

namespace {

// The cast checks nothing, so the result serves only calls that every scene node answers, and
// callers must turn away null handles first. Code that needs one particular node class goes
// through the typed helpers below.
scene::ISceneNode* Node(void* handle) { return static_cast<scene::ISceneNode*>(handle); }

// Callers take a null result to mean that the handle is no camera, and then return false or do
// nothing.
scene::ICameraSceneNode* Camera(void* handle) { return NodeAs<scene::ICameraSceneNode>(handle, scene::ESNT_CAMERA); }

scene::IAnimatedMeshSceneNode* Animated(void* handle) {
    return NodeAs<scene::IAnimatedMeshSceneNode>(handle, scene::ESNT_ANIMATED_MESH);
}

scene::IParticleSystemSceneNode* Particles(void* handle) {
    return NodeAs<scene::IParticleSystemSceneNode>(handle, scene::ESNT_PARTICLE_SYSTEM);
}

// A null handle and the failed-load marker both become null, so the marker is never used as a
// pointer. Handed on to setTexture, that null empties the layer.
video::ITexture* TextureHandle(void* handle) {
    if (!handle || handle == CMultiMediaDriverBase::kFailedTexture) return nullptr;
    return static_cast<video::ITexture*>(handle);
}

std::string Lower(std::string s) {
    // The cast to unsigned char comes first because tolower has undefined behaviour for negative
    // values, which plain char can produce for bytes above 127.
    for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// True when the node hangs in the scene below the root.
bool InScene(scene::ISceneNode* root, const scene::ISceneNode* node) {
    // The search goes depth first and compares addresses without ever dereferencing the node
    // sought, so a handle to a destroyed node can be asked about. The root itself is not matched,
    // only what lies below it.
    if (!root) return false;
    for (scene::ISceneNode* child : root->getChildren())
        if (child == node || InScene(child, node)) return true;
    return false;
}

// The caller's buffer must hold 260 bytes. A longer name is cut to 259 characters, and the
// terminator is written in either case.
void CopyName(char* out, const std::string& name) {
    // Names are material and texture names of at most a path's length.
    snprintf(out, 260, "%s", name.c_str());
}

void LogMissingMesh(const char* name) {
    PLog(0)->Output(LOGSINK_FILE | LOGSINK_VIEW, LOG_D3D9, "[zede] -- 找不到模型资源 -- File:%s", name ? name : "");
}

}  // namespace

// ---- meshes and entity nodes ----------------------------------------------------------

// The library's loaders keep no material names: those of a .x mesh are read
// from its file beside it.
void CMultiMediaDriverIrr::KeepXMaterialNames(scene::IAnimatedMesh* mesh, io::IReadFile* file) {
    if (!mesh || !file || !m_materialNames || !m_device) return;
    // The extension is read from the name the file object carries, so a mesh loaded from memory
    // takes part too if it was given a name ending in .x.
    if (!core::hasFileExtension(file->getFileName(), "x")) return;
    m_materialNames->ScanXFile(mesh, file, m_device->getFileSystem(), m_videoDriver);
}

void* CMultiMediaDriverIrr::IrrCreateMesh(const char* name) {
    if (!m_sceneManager || !name || !*name) return nullptr;
    // The library's mesh cache owns the result, and no reference is taken here. The caller holds a
    // borrowed handle that IrrMeshDrop later retires.
    scene::IAnimatedMesh* mesh = m_sceneManager->getMesh(io::path(name));
    if (!mesh) {
        LogMissingMesh(name);
        return nullptr;
    }
    if (m_device && m_device->getFileSystem()) {
        // The file is opened a second time just to read its material names. If that fails the mesh
        // is still returned, only without names. The opened file comes with a reference of its
        // own, hence the drop.
        if (io::IReadFile* file = m_device->getFileSystem()->createAndOpenFile(io::path(name))) {
            KeepXMaterialNames(mesh, file);
            file->drop();
        }
    }
    // Loading one name twice gives the same cached mesh and a second entry in the array, which is
    // why IrrMeshDrop erases all matching entries and not just one.
    m_meshes.push_back(mesh);
    return mesh;
}

void* CMultiMediaDriverIrr::IrrCreateMeshFromMemoryFile(const char* name, const void* data, int size) {
    if (!m_sceneManager || !name || !data || size <= 0) return nullptr;
    io::IReadFile* file = CreateBoundedMemoryReadFile(data, size, io::path(name));
    if (!file) return nullptr;
    // The library looks the file's name up in its cache before it parses anything, so new data
    // under a name already loaded yields the mesh that is there. Distinct data needs distinct
    // names.
    scene::IAnimatedMesh* mesh = m_sceneManager->getMesh(file);
    if (mesh) KeepXMaterialNames(mesh, file);
    // The file object has to live until the material names have been read from it. Dropping it
    // here covers both outcomes of the load.
    file->drop();
    if (!mesh) {
        LogMissingMesh(name);
        return nullptr;
    }
    m_meshes.push_back(mesh);
    return mesh;
}

// Builds a node in one of two forms. Kind 12 is unlit, blended by vertex alpha and picked by its
// real triangles; every other kind is lit, solid, animated and picked by its bounding box. The
// material names then adjust each material on top of these defaults, so the loop has to come after
// them.
void* CMultiMediaDriverIrr::IrrCreateEntity(void* meshHandle, int kind, void*) {
    auto* mesh = static_cast<scene::IAnimatedMesh*>(meshHandle);
    if (!m_sceneManager || !mesh) return nullptr;
    // The id is a single bit, so that IrrPick can filter kinds with a mask: kind 3 gives 8 and
    // kind 12 gives 4096. Only the low five bits count, so kind 32 shares the id 1 with kind 0.
    // Shifting an unsigned value keeps kind 31 well defined.
    const s32 id = static_cast<s32>(1u << (static_cast<unsigned>(kind) & 31u));
    scene::IAnimatedMeshSceneNode* node = m_sceneManager->addAnimatedMeshSceneNode(
        mesh, nullptr, id, core::vector3df(0, 0, 0), core::vector3df(0, 0, 0), core::vector3df(1, 1, 1));
    if (!node) return nullptr;
    const bool kind12 = kind == 12;
    if (kind12) {
        node->setPosition(core::vector3df(0, 0, 0));
        node->setScale(core::vector3df(1, 1, 1));
        node->setMaterialType(video::EMT_TRANSPARENT_VERTEX_ALPHA);
        node->setMaterialFlag(video::EMF_FOG_ENABLE, true);
        node->setMaterialFlag(video::EMF_LIGHTING, false);
        // Ray picking considers only nodes that have a triangle selector. The node takes its own
        // reference to it, so the creating one is dropped at once.
        scene::ITriangleSelector* selector = m_sceneManager->createTriangleSelector(mesh, node);
        if (selector) {
            node->setTriangleSelector(selector);
            selector->drop();
        }
    } else {
        // The entity rests on frame 0 until setIrrMeshAnimation gives it a range. The 24 frames
        // per second set below are also the base that method multiplies its speed by.
        node->setFrameLoop(0, 0);
        node->setLoopMode(true);
        SetLastAnimationTime(node, m_device->getTimer()->getTime());
        node->setAnimationSpeed(24.0f);
        node->setMaterialFlag(video::EMF_FOG_ENABLE, true);
        node->setMaterialFlag(video::EMF_LIGHTING, true);
        node->setMaterialType(video::EMT_SOLID);
        scene::ITriangleSelector* selector = m_sceneManager->createTriangleSelectorFromBoundingBox(node);
        if (selector) {
            node->setTriangleSelector(selector);
            selector->drop();
        }
    }
    // Suffixes of the material names choose blending, depth writing, fog and
    // the node's level in the transparent pass.
    for (u32 i = 0; i < node->getMaterialCount(); ++i) {
        video::SMaterial& m = node->getMaterial(i);
        // The name is lower-cased once, so the words below match in any letter case as long as
        // they are written in lower case here.
        const std::string name = Lower(NodeMaterialName(m_materialNames.get(), node, i, 1));
        auto has = [&](const char* word) { return name.find(word) != std::string::npos; };
        if (has("_backface")) m.BackfaceCulling = false;
        // A "_transparentalpha" name counts as an "_alpha" one, which wins
        // for every kind but 12.
        const bool alpha = has("_alpha") || has("_transparentalpha");
        if (alpha) m.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF;
        // Take a material named "leaf_transparentalpha". For kind 3, alpha is true and this is
        // false, so it stays alpha-tested. For kind 12 this is true, and the block below replaces
        // the alpha test with real blending.
        const bool transparentAlpha = has("_transparentalpha") && (kind12 || !alpha);
        if (transparentAlpha) {
            m.MaterialType = video::EMT_TRANSPARENT_ALPHA_CHANNEL;
            // The parameter is the alpha-test threshold, here one step of an 8-bit channel, so
            // that practically all visible texels reach the blend. Depth writing goes off so that
            // what lies behind a see-through surface can still be drawn after it.
            m.MaterialTypeParam = 1.0f / 255.0f;
            m.ZWriteEnable = false;
        }
        // The blending words exclude one another in a fixed order for kinds other than 12: alpha
        // first, then vertex alpha, then brighten. A name with several of them gets only the
        // first.
        const bool vertexAlpha = !kind12 && !alpha && !transparentAlpha && has("_vertexalpha");
        if (vertexAlpha) {
            m.MaterialType = video::EMT_TRANSPARENT_VERTEX_ALPHA;
            m.Lighting = false;
        }
        if (!kind12 && !alpha && !transparentAlpha && !vertexAlpha && has("brighten"))
            m.MaterialType = video::EMT_ONETEXTURE_BLEND;
        // This must follow the blending choice: a kind 12 material named with both
        // "_transparentalpha" and "_zwrite" has depth writing switched off above and on again
        // here.
        if (has("_zwrite")) m.ZWriteEnable = true;
        if (!kind12 && has("_fogoff")) m.FogEnable = false;
        // The level belongs to the whole node although it is read from each material. The last
        // material naming a level decides, and within one name "_level2" overrides "_level1".
        if (has("_level1")) m_nodeLevels->SetLevel(node, 1);
        if (has("_level2")) m_nodeLevels->SetLevel(node, 2);
    }
    // The list only remembers the node; the scene owns it. IrrNodedrop takes the entry out again.
    m_nodes.push_back(node);
    return node;
}

void* CMultiMediaDriverIrr::IrrSkyEntity(void* texture, int kind, void*, int) {
    video::ITexture* tex = TextureHandle(texture);
    if (!m_sceneManager || !m_videoDriver || !tex || kind != 9) return nullptr;
    // Mip maps are off just while the sky node is built. Afterwards the flag is set to on, not to
    // its earlier value, so any path that leaves after this line has to pass the line that sets it
    // again.
    m_videoDriver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);
    // A sphere portion of 2.0 asks for the full sphere, not only the upper half. The radius of
    // 5000 library units is 50 engine units, at 100 to one.
    scene::ISceneNode* dome = m_sceneManager->addSkyDomeSceneNode(tex, 50, 50, 1.0f, 2.0f, 5000.0f, nullptr, -1);
    if (dome) dome->setMaterialFlag(video::EMF_FOG_ENABLE, true);
    m_videoDriver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, true);
    return dome;
}

void* CMultiMediaDriverIrr::IrrSkyBoxEntity(void* left, void* front, void* right, void* back, void* top, void* bottom,
                                            int kind, void*) {
    // Only the left face is required. Any other face may be missing and is then passed to the
    // library as null.
    if (!m_sceneManager || !m_videoDriver || !TextureHandle(left) || kind != 9) return nullptr;
    m_videoDriver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, false);
    // The library wants top, bottom, left, right, front, back, which is not the order of this
    // method's own parameters.
    scene::ISceneNode* box =
        m_sceneManager->addSkyBoxSceneNode(TextureHandle(top), TextureHandle(bottom), TextureHandle(left),
                                           TextureHandle(right), TextureHandle(front), TextureHandle(back));
    m_videoDriver->setTextureCreationFlag(video::ETCF_CREATE_MIP_MAPS, true);
    return box;
}

int CMultiMediaDriverIrr::GetMatrixCount(void* node) {
    // A null handle gives -1, which a caller can tell apart from a node with 0 materials.
    return node ? static_cast<int>(Node(node)->getMaterialCount()) : -1;
}

bool CMultiMediaDriverIrr::GetMatrixName(void* node, int index, char* out) {
    if (!node || !out || index < 0 || static_cast<u32>(index) >= Node(node)->getMaterialCount()) return false;
    // Selector 1 is the material's own name, the same one the suffix rules in IrrCreateEntity
    // read. The output buffer needs the 260 bytes CopyName assumes.
    CopyName(out, NodeMaterialName(m_materialNames.get(), Node(node), static_cast<u32>(index), 1));
    return true;
}

// Answers in two ways. With textureFlag 0 it gives a name recorded for the material: selector 2
// when which is 0, selector 3 for any other value. Otherwise it looks at the texture now set on
// layer which and gives its path.
bool CMultiMediaDriverIrr::GetMatrixTextureName(void* node, int index, int which, char* out, int textureFlag) {
    if (!node || !out || index < 0 || static_cast<u32>(index) >= Node(node)->getMaterialCount()) return false;
    if (!textureFlag) {
        CopyName(out, NodeMaterialName(m_materialNames.get(), Node(node), static_cast<u32>(index), which == 0 ? 2 : 3));
        return true;
    }
    // A layer outside 0 to 3, like an empty layer further down, still returns true but leaves the
    // buffer as it was. Callers should put a known text in it beforehand.
    if (which < 0 || which >= 4) return true;
    video::ITexture* texture = Node(node)->getMaterial(static_cast<u32>(index)).getTexture(static_cast<u32>(which));
    if (!texture) return true;
    const io::path& name = texture->getName().getPath();
    // A texture named "null" has no path to shorten and is copied as it stands. Other names are
    // made relative to the working directory, so the result depends on what that directory is at
    // the time of the call.
    if (name == "null" || !m_device || !m_device->getFileSystem()) {
        CopyName(out, name.c_str());
        return true;
    }
    io::IFileSystem* files = m_device->getFileSystem();
    CopyName(out, files->getRelativeFilename(name, files->getWorkingDirectory()).c_str());
    return true;
}

bool CMultiMediaDriverIrr::SetMatrixTexture(void* node, void* texture, int index, int layer) {
    if (!node) return false;
    // An index or layer out of range is passed over and still reported as true; false means only a
    // null node. A null or failed texture empties the layer.
    if (index >= 0 && static_cast<u32>(index) < Node(node)->getMaterialCount() && layer >= 0 && layer < 4)
        Node(node)->getMaterial(static_cast<u32>(index)).setTexture(static_cast<u32>(layer), TextureHandle(texture));
    return true;
}

bool CMultiMediaDriverIrr::SetFlashTexture(void* node, void** textures, int count, int msPerFrame) {
    if (!node || !m_sceneManager) return false;
    core::array<video::ITexture*> frames;
    // The count runs one past the frames taken: with 5, the entries 0 to 3 are used.
    // AddFlashTexture counts the same way. A null array gives an empty frame list.
    for (int i = 0; textures && i < count - 1; ++i) frames.push_back(TextureHandle(textures[i]));
    scene::ISceneNodeAnimator* animator = m_sceneManager->createTextureAnimator(frames, std::max(msPerFrame, 0), true);
    if (animator) {
        Node(node)->addAnimator(animator);
        // The node holds its own reference to the animator after addAnimator, so this one is
        // released and the animator then lives as long as the node keeps it.
        animator->drop();
    }
    return true;
}

// Loads numbered frames next to the given name and cycles them on the node. "fire.png" with a
// count of 4 becomes fire1.png, fire2.png and fire3.png; a name without a dot simply gets the
// number appended.
void CMultiMediaDriverIrr::AddFlashTexture(void* node, int count, const char* name) {
    if (!name || !*name || count <= 0 || !node || !m_sceneManager || !m_videoDriver) return;
    const std::string full = name;
    const size_t dot = full.find_last_of('.');
    const std::string base = dot == std::string::npos ? full : full.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : full.substr(dot);
    core::array<video::ITexture*> frames;
    for (int i = 1; i < count; ++i) {
        const std::string file = base + std::to_string(i) + ext;
        // Frames that do not load are left out, so the cycle becomes shorter instead of showing a
        // blank picture.
        if (video::ITexture* t = GetCheckedTexture(m_device, m_videoDriver, file.c_str())) frames.push_back(t);
    }
    // Each frame stays for 24 milliseconds, and the sequence repeats without end.
    scene::ISceneNodeAnimator* animator = m_sceneManager->createTextureAnimator(frames, 24, true);
    if (animator) {
        Node(node)->addAnimator(animator);
        animator->drop();
    }
}

bool CMultiMediaDriverIrr::SetMateriaBackface(void* node, bool on) {
    if (!node) return false;
    // True hides back faces. The sense is the reverse of the "_backface" name suffix, which turns
    // culling off.
    Node(node)->setMaterialFlag(video::EMF_BACK_FACE_CULLING, on);
    return true;
}

bool CMultiMediaDriverIrr::setIrrMeshTranslate(float x, float y, float z, void* node) {
    if (!node) return false;
    Node(node)->setPosition(ToLibraryUnits(x, y, z));
    return true;
}

bool CMultiMediaDriverIrr::setIrrMeshScale(float x, float y, float z, void* node) {
    if (!node) return false;
    // Scale factors have no unit, so they pass unconverted, unlike the positions.
    Node(node)->setScale(core::vector3df(x, y, z));
    return true;
}

bool CMultiMediaDriverIrr::setIrrMeshRotate(float x, float y, float z, void* node) {
    if (!node) return false;
    Node(node)->setRotation(ToLibraryRotation(x, y, z));
    return true;
}

bool CMultiMediaDriverIrr::SetIrrSceneNodePosition(void* node, float x, float y, float z) {
    if (!node) return false;
    Node(node)->setPosition(ToLibraryUnits(x, y, z));
    // The absolute position is refreshed at once, so code that reads it before the next draw sees
    // the move. The calculation uses the parent's transform as it stands, so a moved parent has to
    // be refreshed first. setIrrMeshTranslate leaves this step out.
    Node(node)->updateAbsolutePosition();
    return true;
}

bool CMultiMediaDriverIrr::SetIrrSceneNodeScale(void* node, float x, float y, float z) {
    return setIrrMeshScale(x, y, z, node);
}

bool CMultiMediaDriverIrr::SetIrrSceneNodeRotation(void* node, float x, float y, float z) {
    return setIrrMeshRotate(x, y, z, node);
}

bool CMultiMediaDriverIrr::setIrrMaterialTexture(wchar_t* name, void* node) {
    if (!m_videoDriver || !node) return false;
    const core::stringc narrow = name ? core::stringc(name) : core::stringc();
    // A null name clears layer 0 on every material. The narrow copy is a named variable so that
    // its characters stay valid during the load.
    video::ITexture* texture = name ? GetCheckedTexture(m_device, m_videoDriver, narrow.c_str()) : nullptr;
    for (u32 i = 0; i < Node(node)->getMaterialCount(); ++i) Node(node)->getMaterial(i).setTexture(0, texture);
    return true;
}

bool CMultiMediaDriverIrr::setIrrMeshAnimation(int start, int end, int loop, float speed, void* node) {
    scene::IAnimatedMeshSceneNode* animated = Animated(node);
    if (!animated) return false;
    animated->setFrameLoop(start, end);
    // The speed is a multiplier of 24 frames per second: 0.5 plays at 12, 2.0 at 48.
    animated->setAnimationSpeed(speed * 24.0f);
    // Only a negative loop value repeats. Zero and all positive values play the range once and
    // stop at its end, which getIrrMeshAnimationEndFrame can then detect.
    animated->setLoopMode(loop < 0);
    return true;
}

bool CMultiMediaDriverIrr::getIrrMeshAnimationEndFrame(void* node) {
    scene::IAnimatedMeshSceneNode* animated = Animated(node);
    // True once the current frame has reached the end of the range. A new entity that is still on
    // its 0 to 0 range also counts as finished, since 0 is not past 0. Anything but an animated
    // mesh gives false.
    return animated && static_cast<f32>(animated->getEndFrame()) <= animated->getFrameNr();
}

bool CMultiMediaDriverIrr::IrrNodedrop(void* node) {
    if (!node) return false;
    m_nodes.erase(std::remove(m_nodes.begin(), m_nodes.end(), Node(node)), m_nodes.end());
    // Only a node that still hangs in the scene is removed: a handle to a
    // node already gone must not be touched.
    if (m_sceneManager && InScene(m_sceneManager->getRootSceneNode(), Node(node))) {
        // The level entry must go before the node does, because remove can free the node and its
        // address would then mean nothing. A node already gone is skipped and the call still
        // returns true.
        m_nodeLevels->Forget(Node(node));
        Node(node)->remove();
    }
    return true;
}

bool CMultiMediaDriverIrr::IrrMeshDrop(void* meshHandle) {
    auto* mesh = static_cast<scene::IAnimatedMesh*>(meshHandle);
    if (!mesh) return false;
    // The array holds no reference of its own: every entry of the mesh
    // leaves it, so none can outlive the mesh.
    m_meshes.erase(std::remove(m_meshes.begin(), m_meshes.end(), mesh), m_meshes.end());
    if (m_sceneManager) {
        scene::IMeshCache* cache = m_sceneManager->getMeshCache();
        // Removal releases the cache's reference. Entities built from the mesh hold their own, so
        // they keep drawing after this. A mesh that is no longer in the cache is passed over.
        if (cache && cache->getMeshIndex(mesh) >= 0) cache->removeMesh(mesh);
    }
    return true;
}

void* CMultiMediaDriverIrr::GetIrrSubMesh(const char* name, void* node) {
    if (!node || !name) return nullptr;
    // For an animated mesh the name is that of a joint; for any other node it is a scene node
    // name, searched from the node downwards. Either way the result is borrowed and may be null
    // when nothing matches.
    if (scene::IAnimatedMeshSceneNode* animated = Animated(node)) return animated->getJointNode(name);
    return m_sceneManager ? m_sceneManager->getSceneNodeFromName(name, Node(node)) : nullptr;
}

bool CMultiMediaDriverIrr::IrrAttach(void* parent, void* child) {
    if (!parent || !child || parent == child) return false;
    // The library takes the child from its former parent and keeps its relative position, rotation
    // and scale. These now count from the new parent, so the child moves in the world unless the
    // caller resets them.
    Node(parent)->addChild(Node(child));
    return true;
}

bool CMultiMediaDriverIrr::DeleteIrrAttach(void* parent, void* child) {
    if (!parent || !child) return false;
    // The child stays alive: it goes back under the scene's root.
    scene::ISceneNode* c = Node(child);
    if (c->getParent() != Node(parent)) return false;
    if (m_sceneManager) {
        // The parent's reference may be the last one, and removeChild releases it. The extra
        // reference keeps the child alive until the root has taken its own; dropping it earlier
        // could destroy the child in between.
        c->grab();
        const bool removed = Node(parent)->removeChild(c);
        if (removed) m_sceneManager->getRootSceneNode()->addChild(c);
        c->drop();
        return removed;
    }
    return Node(parent)->removeChild(c);
}

bool CMultiMediaDriverIrr::IrrModifyTexture(void* node, void* texture, const char* name, int layer, float, float) {
    video::ITexture* tex = TextureHandle(texture);
    if (!node || !tex) return false;
    if (layer < 0 || layer >= 4) return true;
    scene::ISceneNode* n = Node(node);
    // No name, or one containing "NULL" or "null", means that every material gets the texture.
    const bool everyMaterial = !name || strstr(name, "NULL") || strstr(name, "null");
    for (u32 i = 0; i < n->getMaterialCount(); ++i) {
        if (!everyMaterial) {
            const std::string& first = NodeMaterialName(m_materialNames.get(), n, i, 1);
            // The name is looked for both in the material name as written and in its lower-case
            // form. "body" therefore finds "BODY_01" and "Body" finds "Body_01", but "BODY" does
            // not find "body_01", because the search text itself is never changed.
            if (first.find(name) == std::string::npos && Lower(first).find(name) == std::string::npos) continue;
        }
        n->getMaterial(i).setTexture(static_cast<u32>(layer), tex);
    }
    return true;
}

bool CMultiMediaDriverIrr::GetBoundingBox(void* node, float& minX, float& minY, float& maxZ, float& maxX, float& maxY,
                                          float& minZ) {
    if (!node) return false;
    // This is the node's own box, before its position, rotation and scale are applied.
    const core::aabbox3df& box = Node(node)->getBoundingBox();
    minX = box.MinEdge.X / 100.0f;
    minY = box.MinEdge.Y / 100.0f;
    // Library units are divided by 100, and the Z axis changes sign. A box from Z 100 to 300 gives
    // maxZ -3 and minZ -1: the names follow the library's edges, so maxZ is the smaller number.
    maxZ = -box.MaxEdge.Z / 100.0f;
    maxX = box.MaxEdge.X / 100.0f;
    maxY = box.MaxEdge.Y / 100.0f;
    minZ = -box.MinEdge.Z / 100.0f;
    return true;
}

bool CMultiMediaDriverIrr::SetNodeVisible(void* node, bool visible) {
    if (!node) return false;
    Node(node)->setVisible(visible);
    return true;
}

bool CMultiMediaDriverIrr::ShowBoundingBox(void* node, bool) {
    if (!node) return false;
    scene::ISceneNode* n = Node(node);
    // The box bit is flipped, so a second call hides the box again, while the other debug bits
    // keep their state.
    n->setDebugDataVisible(n->isDebugDataVisible() ^ scene::EDS_BBOX);
    return true;
}

bool CMultiMediaDriverIrr::SetBillboardSize(void* node, float width, float height) {
    if (!node) return false;
    // Width and height go in as library units, without the factor of 100 that positions get. Nodes
    // of other types are left alone, and the call still returns true.
    if (auto* billboard = NodeAs<scene::IBillboardSceneNode>(node, scene::ESNT_BILLBOARD))
        billboard->setSize(core::dimension2df(width, height));
    else if (scene::IParticleSystemSceneNode* ps = Particles(node))
        ps->setParticleSize(core::dimension2df(width, height));
    return true;
}

void CMultiMediaDriverIrr::SetBillboarSkyData(void* node, float distance, float height) {
    // Only nodes already listed are changed. The new values move nothing yet; they take effect at
    // the next UpdateBillboardSky.
    for (SBillboardSky& entry : m_billboardSky) {
        if (entry.node != node) continue;
        entry.distance = distance;
        entry.height = height;
    }
}

// Keeps each billboard-sky node at its distance from the camera, towards the
// camera's target, lifted by its height.
void CMultiMediaDriverIrr::UpdateBillboardSky(void* cameraHandle) {
    scene::ICameraSceneNode* camera = Camera(cameraHandle);
    if (!camera) return;
    for (SBillboardSky& entry : m_billboardSky) {
        if (!entry.node) continue;
        core::vector3df direction = camera->getTarget() - camera->getAbsolutePosition();
        // Dropping the height keeps the sky at the same distance however far the camera looks up
        // or down. With the camera at (0, 200, 0), its target at (0, 0, 1000), distance 30 and
        // height 5, the node lands at (0, 700, 3000). When the target is straight above or below,
        // the direction is zero and the node sits over the camera.
        direction.Y = 0;
        direction.normalize();
        core::vector3df at = camera->getAbsolutePosition() + direction * entry.distance * 100.0f;
        at.Y += entry.height * 100.0f;
        entry.node->setPosition(at);
    }
}

// ---- cameras, viewports and picking -------------------------------------------------------

void* CMultiMediaDriverIrr::IrrCreateCamera(int) {
    if (!m_sceneManager) return nullptr;
    // The last argument makes the new camera the active one right away, replacing whichever was
    // active before.
    scene::ICameraSceneNode* camera =
        m_sceneManager->addCameraSceneNode(nullptr, core::vector3df(0, 0, 0), core::vector3df(0, 0, 100), -1, true);
    if (!camera) return nullptr;
    camera->setPosition(core::vector3df(0, 0, 0));
    camera->setRotation(core::vector3df(0, 0, 0));
    camera->setTarget(core::vector3df(0, 0, 0));
    // This equals 1 engine unit, as SetIrrCameraNearValue multiplies by 100 too. Position and
    // target both start at the origin, so the view has no direction until SetIrrCameraTarget is
    // called.
    camera->setNearValue(100.0f);
    return camera;
}

bool CMultiMediaDriverIrr::SetIrrCameraPosition(float x, float y, float z, void* camera) {
    return setIrrMeshTranslate(x, y, z, camera);
}

// The angles are ignored, as the view direction comes from the camera's target. The result only
// says whether a handle was given.
bool CMultiMediaDriverIrr::SetIrrCameraRotation(float, float, float, void* camera) { return camera != nullptr; }

bool CMultiMediaDriverIrr::SetIrrCameraTarget(float x, float y, float z, void* camera) {
    scene::ICameraSceneNode* c = Camera(camera);
    if (!c) return false;
    c->setTarget(ToLibraryUnits(x, y, z));
    // The billboard sky depends on the camera's place and direction, so it is refreshed here.
    // SetIrrCameraPosition does not do this; after a move, the target has to be set again for the
    // sky to follow.
    UpdateBillboardSky(c);
    return true;
}

bool CMultiMediaDriverIrr::GetIrrCameraTarget(float& x, float& y, float& z, void* camera) {
    scene::ICameraSceneNode* c = Camera(camera);
    if (!c) return false;
    FromLibraryUnits(c->getTarget(), x, y, z);
    return true;
}

bool CMultiMediaDriverIrr::SetIrrCameraAspectRatio(float ratio, void* camera) {
    scene::ICameraSceneNode* c = Camera(camera);
    if (!c) return false;
    c->setAspectRatio(ratio);
    return true;
}

bool CMultiMediaDriverIrr::SetIrrCameraFOV(float degrees, void* camera) {
    scene::ICameraSceneNode* c = Camera(camera);
    if (!c) return false;
    // The library takes the angle in radians: 60 degrees become about 1.047.
    c->setFOV(degrees * 3.1415927f / 180.0f);
    return true;
}

bool CMultiMediaDriverIrr::SetIrrCameraNearValue(float value, void* camera) {
    scene::ICameraSceneNode* c = Camera(camera);
    if (!c) return false;
    c->setNearValue(value * 100.0f);
    return true;
}

bool CMultiMediaDriverIrr::SetIrrCameraFarValue(float value, void* camera) {
    scene::ICameraSceneNode* c = Camera(camera);
    if (!c) return false;
    c->setFarValue(value * 100.0f);
    return true;
}

void CMultiMediaDriverIrr::IrrAddViewport(void* camera, int number, int index, float left, float top, float right,
                                          float bottom) {
    if (number < 0 || index < 0 || index >= 20) return;
    // The slots are untyped pointers, so the reference is cast to let the new record be stored in
    // place. A slot's record is created once, reused by later calls and deleted by IrrCameradrop.
    // It does not own its camera.
    auto*& record = reinterpret_cast<SIrrViewport*&>(m_viewports[index]);
    if (!record) record = new SIrrViewport;
    record->camera = Camera(camera);
    record->number = number;
    record->index = index;
    record->left = left;
    record->top = top;
    record->right = right;
    record->bottom = bottom;
}

bool CMultiMediaDriverIrr::RenderScene(int index) {
    if (!m_sceneManager || index < 0 || index >= 20) return false;
    const auto* record = static_cast<const SIrrViewport*>(m_viewports[index]);
    // An empty slot is no error: nothing is drawn and the result is true. Only a missing scene
    // manager or an index outside 0 to 19 gives false.
    if (!record) return true;
    // Camera and viewport must be set before drawAll, which draws with whatever is active. A
    // record without a camera therefore uses the one left active by earlier calls.
    if (record->camera) m_sceneManager->setActiveCamera(record->camera);
    if (m_videoDriver)
        m_videoDriver->setViewPort(core::recti(static_cast<s32>(record->left), static_cast<s32>(record->top),
                                               static_cast<s32>(record->right), static_cast<s32>(record->bottom)));
    m_sceneManager->drawAll();
    // drawAll clears the video driver's dynamic lights and sets those of the scene's light nodes,
    // so light state sent before it no longer holds.
    m_lightsDirty = true;
    return true;
}

bool CMultiMediaDriverIrr::IrrCameradrop(void* camera, int index) {
    if (!camera || index < 0 || index >= 20) return false;
    auto*& record = reinterpret_cast<SIrrViewport*&>(m_viewports[index]);
    // The camera is removed only if this slot really holds it; a mismatch changes nothing and
    // still returns true. Just this one slot is cleared, so a camera should be registered under a
    // single index.
    if (record && record->camera == camera) {
        // The scene manager must let go of the camera before it is removed, or it would go on
        // using it as the active one.
        if (m_sceneManager && m_sceneManager->getActiveCamera() == record->camera)
            m_sceneManager->setActiveCamera(nullptr);
        record->camera->remove();
        delete record;
        record = nullptr;
    }
    return true;
}

bool CMultiMediaDriverIrr::RemoveCameraCollision() {
    for (void* handle : m_viewports) {
        const auto* record = static_cast<const SIrrViewport*>(handle);
        // Collision response is an animator in this library, but the call takes every animator off
        // the camera, so any other motion attached to it ends as well.
        if (record && record->camera) record->camera->removeAnimators();
    }
    return true;
}

void CMultiMediaDriverIrr::WorldToScreen(float x, float y, float z, int& sx, int& sy, void* camera) {
    // Both results stay -1 when there is no camera or no collision manager, so a caller can
    // recognise the failure without a return value.
    sx = -1;
    sy = -1;
    scene::ICameraSceneNode* c = Camera(camera);
    if (!m_collision || !m_sceneManager || !c) return;
    const core::position2di p = m_collision->getScreenCoordinatesFrom3DPosition(ToLibraryUnits(x, y, z), c);
    sx = p.X;
    sy = p.Y;
}

void* CMultiMediaDriverIrr::IrrPick(int x, int y, float& px, float& py, float& pz, int& hit, int idMask, int index) {
    // The outputs are reset first, so every early return and every miss leaves the point at zero
    // and hit at -1.
    px = py = pz = 0.0f;
    hit = -1;
    if (!m_collision || !m_sceneManager || index < 0 || index >= 20) return nullptr;
    const auto* record = static_cast<const SIrrViewport*>(m_viewports[index]);
    if (!record || !record->camera) return nullptr;
    // The ray through a screen point depends on the viewport rectangle, which may still be that of
    // another view. Both camera and viewport are therefore set to this slot's values before the
    // ray is built, and they stay set afterwards.
    m_sceneManager->setActiveCamera(record->camera);
    if (m_videoDriver)
        m_videoDriver->setViewPort(core::recti(static_cast<s32>(record->left), static_cast<s32>(record->top),
                                               static_cast<s32>(record->right), static_cast<s32>(record->bottom)));
    const core::line3df ray = m_collision->getRayFromScreenCoordinates(core::position2di(x, y), record->camera);
    core::vector3df point;
    core::triangle3df triangle;
    scene::ISceneNode* node = m_collision->getSceneNodeAndCollisionPointFromRay(ray, point, triangle, idMask);
    // The library treats a mask of 0 as no filter, whereas here it must match nothing. A mask of
    // 4104, which is 4096 + 8, accepts entities of kinds 12 and 3.
    if (!node || !idMask || !(node->getID() & idMask)) return nullptr;
    FromLibraryUnits(point, px, py, pz);
    hit = 1;
    return node;
}

void* CMultiMediaDriverIrr::GetSceneNodeCollisionPointFromRay(float startX, float startY, float startZ, float endX,
                                                              float endY, float endZ, float& px, float& py, float& pz,
                                                              int idMask, int index) {
    if (!m_collision || !m_sceneManager || index < 0 || index >= 20) return nullptr;
    const auto* record = static_cast<const SIrrViewport*>(m_viewports[index]);
    if (record && record->camera) {
        m_sceneManager->setActiveCamera(record->camera);
        if (m_videoDriver)
            m_videoDriver->setViewPort(core::recti(static_cast<s32>(record->left), static_cast<s32>(record->top),
                                                   static_cast<s32>(record->right), static_cast<s32>(record->bottom)));
    }
    // The ray comes from the caller's two points, so a slot without a camera does not stop the
    // test. An index outside 0 to 19 does.
    const core::line3df ray(ToLibraryUnits(startX, startY, startZ), ToLibraryUnits(endX, endY, endZ));
    core::vector3df point;
    core::triangle3df triangle;
    scene::ISceneNode* node = m_collision->getSceneNodeAndCollisionPointFromRay(ray, point, triangle, idMask);
    // Unlike IrrPick, a miss leaves the output point untouched, and a mask of 0 accepts any node
    // that has a selector. Callers must look at the returned node before they use the point.
    if (!node) return nullptr;
    FromLibraryUnits(point, px, py, pz);
    return node;
}

// ---- light nodes --------------------------------------------------------------------------

void CMultiMediaDriverIrr::AddIrrLight(unsigned int index, S_LIGHT& light) {
    if (index >= 20 || !m_sceneManager) return;
    scene::ILightSceneNode*& node = m_lightNodes[index];
    // The node is created on the first call for an index and reused after that, so calling again
    // updates the light instead of adding another.
    if (!node)
        node = m_sceneManager->addLightSceneNode(nullptr, core::vector3df(0, 0, 0), video::SColorf(1, 1, 1, 1), 100.0f,
                                                 -1);
    if (!node) return;
    // Starting from the node's present data keeps the fields that are not assigned below.
    video::SLight data = node->getLightData();
    // Everything that is not directional becomes a point light.
    data.Type = light.type == LIGHT_DIRECTIONAL ? video::ELT_DIRECTIONAL : video::ELT_POINT;
    data.AmbientColor = video::SColorf(light.ambient.r, light.ambient.g, light.ambient.b, light.ambient.a);
    data.DiffuseColor = video::SColorf(light.diffuse.r, light.diffuse.g, light.diffuse.b, light.diffuse.a);
    data.SpecularColor = video::SColorf(light.specular.r, light.specular.g, light.specular.b, light.specular.a);
    data.Position.set(light.position.x, light.position.y, light.position.z);
    // Z changes sign as it does for positions, and Y is also halved: (0, -1, 1) is handed over as
    // (0, -0.5, -1).
    data.Direction.set(light.direction.x, light.direction.y * 0.5f, -light.direction.z);
    data.Attenuation.set(light.attenuation0, light.attenuation1, light.attenuation2);
    data.Radius = light.range;
    data.Falloff = light.falloff;
    data.InnerCone = light.phi;
    data.OuterCone = light.theta;
    node->setLightData(data);
}

void CMultiMediaDriverIrr::RemoveIrrLight(unsigned int index) {
    if (index >= 20 || !m_lightNodes[index]) return;
    m_lightNodes[index]->remove();
    // Clearing the slot lets AddIrrLight build a new node for this index and makes a second
    // removal harmless.
    m_lightNodes[index] = nullptr;
}

// ---- particles ----------------------------------------------------------------------------

namespace {

// ".png" in the text from the name's last "." picks alpha-tested blending;
// anything else adds its colour.
video::E_MATERIAL_TYPE ParticleMaterial(const char* name) {
    if (!name) return video::EMT_TRANSPARENT_ADD_COLOR;
    const char* dot = strrchr(name, '.');
    // The comparison is case-sensitive: "smoke.png" is alpha-tested, while "smoke.PNG",
    // "smoke.bmp" and a name without a dot are added. A null name is added too.
    return dot && strstr(dot, ".png") ? video::EMT_TRANSPARENT_ALPHA_CHANNEL_REF : video::EMT_TRANSPARENT_ADD_COLOR;
}

// An unlit particle node that does not write depth, emitting for `duration`.
scene::IParticleSystemSceneNode* AddParticleNode(scene::ISceneManager* scene, bool defaultEmitter, float duration,
                                                 video::ITexture* texture, video::E_MATERIAL_TYPE material) {
    // Without the default emitter the node gives off nothing until CreateBoxEmitter attaches one.
    // The scene owns the node, and callers get a borrowed handle.
    scene::IParticleSystemSceneNode* node = scene->addParticleSystemSceneNode(
        defaultEmitter, nullptr, -1, core::vector3df(0, 0, 0), core::vector3df(0, 0, 0), core::vector3df(1, 1, 1));
    if (!node) return nullptr;
    SetEmissionDuration(node, duration);
    node->setMaterialFlag(video::EMF_LIGHTING, false);
    // With depth writing off, overlapping particles do not cut holes into one another, while solid
    // objects in front still hide them.
    node->setMaterialFlag(video::EMF_ZWRITE_ENABLE, false);
    node->setMaterialTexture(0, texture);
    node->setMaterialType(material);
    return node;
}

}  // namespace

void* CMultiMediaDriverIrr::CreateIrrEffentity(float duration, const char* texture, bool defaultEmitter, int, float,
                                               float, float, float, float, float, float, float, float) {
    if (!m_sceneManager || !m_videoDriver || !texture) return nullptr;
    std::string path = texture;
    // Backslashes become slashes for the texture lookup. The blending choice can use the original
    // text, since only what follows the last dot matters there.
    std::replace(path.begin(), path.end(), '\\', '/');
    return AddParticleNode(m_sceneManager, defaultEmitter, duration,
                           GetCheckedTexture(m_device, m_videoDriver, path.c_str()), ParticleMaterial(texture));
}

void* CMultiMediaDriverIrr::CreateIrrEffentityFromFile(void* texture, float duration, const char* name,
                                                       bool defaultEmitter, int, float, float, float, float, float,
                                                       float, float, float, float) {
    if (!m_sceneManager || !m_videoDriver) return nullptr;
    // The name serves only to choose the blending, as the picture comes from the texture handle. A
    // failed handle gives an untextured node, not an error.
    return AddParticleNode(m_sceneManager, defaultEmitter, duration, TextureHandle(texture), ParticleMaterial(name));
}

bool CMultiMediaDriverIrr::CreateBoxEmitter(void* node, float maxX, float maxY, float maxZ, float minX, float minY,
                                            float minZ, float dirX, float dirY, float dirZ, float minPerSecond,
                                            float maxPerSecond, float minLife, float maxLife, float maxAngle,
                                            float minStartWidth, float minStartHeight, float maxStartWidth,
                                            float maxStartHeight, Color4 colour) {
    scene::IParticleSystemSceneNode* ps = Particles(node);
    if (!ps || !m_device) return false;
    // The channels are taken as 0..255 values, not scaled.
    auto channel = [](float v) { return static_cast<u32>(static_cast<int>(v)) & 0xFFu; };
    const video::SColor start(channel(colour.a), channel(colour.r), channel(colour.g), channel(colour.b));
    // Negative values become 0 before the conversion; as unsigned numbers they would turn into
    // enormous rates or lifetimes.
    auto count = [](float v) { return static_cast<u32>(std::max(static_cast<int>(v), 0)); };
    // The maximum corner comes first in this method's parameters, but the box takes the minimum
    // first. The same colour is given as both limits, so all particles start with one colour.
    auto* emitter = new CRestartableBoxEmitter(
        m_device->getRandomizer(), core::aabbox3df(minX, minY, minZ, maxX, maxY, maxZ),
        core::vector3df(dirX, dirY, dirZ), count(minPerSecond), count(maxPerSecond), start, start, count(minLife),
        count(maxLife), static_cast<s32>(maxAngle), core::dimension2df(minStartWidth, minStartHeight),
        core::dimension2df(maxStartWidth, maxStartHeight));
    AttachEmitter(ps, emitter);
    emitter->drop();
    return true;
}

bool CMultiMediaDriverIrr::IrrScaleParticleAffector(void* node, float width, float height) {
    scene::IParticleSystemSceneNode* ps = Particles(node);
    if (!ps) return false;
    auto* affector = new CTargetScaleAffector(core::dimension2df(width, height));
    // Every call adds one more affector, and earlier ones stay in effect. The drop afterwards
    // releases only the creating reference.
    ps->addAffector(affector);
    affector->drop();
    return true;
}

bool CMultiMediaDriverIrr::IrrCreateFadeOutParticleAffector(void* node, int a, int r, int g, int b, int timeMs) {
    scene::IParticleSystemSceneNode* ps = Particles(node);
    if (!ps) return false;
    const video::SColor target(static_cast<u32>(a) & 0xFF, static_cast<u32>(r) & 0xFF, static_cast<u32>(g) & 0xFF,
                               static_cast<u32>(b) & 0xFF);
    scene::IParticleFadeOutAffector* affector =
        ps->createFadeOutParticleAffector(target, static_cast<u32>(std::max(timeMs, 0)));
    if (affector) {
        ps->addAffector(affector);
        affector->drop();
    }
    return true;
}

bool CMultiMediaDriverIrr::IrrCreateGravityParticleAffector(void* node, float x, float y, float z, int timeMs) {
    scene::IParticleSystemSceneNode* ps = Particles(node);
    if (!ps) return false;
    // The vector is passed on unconverted, so it uses the library's axes and units. The time says
    // after how many milliseconds gravity has fully taken over from the particle's starting
    // direction.
    scene::IParticleGravityAffector* affector =
        ps->createGravityAffector(core::vector3df(x, y, z), static_cast<u32>(std::max(timeMs, 0)));
    if (affector) {
        ps->addAffector(affector);
        affector->drop();
    }
    return true;
}

bool CMultiMediaDriverIrr::SetIrrParitcleStartSize(void* node, float width, float height) {
    return SetBillboardSize(node, width, height);
}

bool CMultiMediaDriverIrr::SetIrrParitcleEndSize(void* node, float width, float height) {
    if (!node) return false;
    // Nodes that are not particle systems are accepted and left unchanged; false means only a null
    // handle.
    if (scene::IParticleSystemSceneNode* ps = Particles(node)) SetParticleTargetSize(ps, width, height);
    return true;
}

void CMultiMediaDriverIrr::IrrParitcleReset(void* node) {
    if (scene::IParticleSystemSceneNode* ps = Particles(node)) RestartParticleSystem(ps);
}

// ---- texture-coordinate animation -----------------------------------------------------------

void CMultiMediaDriverIrr::UpdataAnimationUV(void* node, const char* key, float scrollU, float scrollV, float scaleU,
                                             float scaleV, float rotation) {
    if (!node || !key || !*key) return;
    scene::ISceneNode* n = Node(node);
    const float s = std::sin(rotation);
    for (u32 i = 0; i < n->getMaterialCount(); ++i) {
        // Only the material name is lower-cased, so the key has to be given in lower case to match
        // at all.
        if (Lower(NodeMaterialName(m_materialNames.get(), n, i, 1)).find(key) == std::string::npos) continue;
        video::SMaterial& m = n->getMaterial(i);
        for (u32 layer = 0; layer < 3; ++layer) {
            // Asking for the texture matrix creates one when the layer has none, so layers without
            // a texture are skipped first.
            if (!m.TextureLayer[layer].Texture) continue;
            core::matrix4& t = m.TextureLayer[layer].getTextureMatrix();
            // Texture coordinates become u' = u*t[0] + v*t[4] + t[8] and v' = u*t[1] + v*t[5] +
            // t[9]. With rotation 0, scaleU 2 and scrollU 0.25, a u of 0.5 becomes 1.25. The
            // values replace the old ones and do not add up, so for steady motion the caller must
            // pass a growing scroll.
            t[1] = s;
            t[4] = -s;
            t[0] = scaleU;
            t[5] = scaleV;
            t[8] = scrollU;
            t[9] = scrollV;
        }
    }
}

}  // namespace VokD3D
