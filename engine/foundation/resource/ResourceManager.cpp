/*
 * Keeps assets in one pool per kind, where a lower-cased key leads to a resource and a flag
 * telling whether it was released but kept. The typed calls build a key and hand it to LoadKey,
 * CreateUnloaded or ReleaseKey, which hold the reference rules. The count covers users beyond the
 * first: three loads leave it at 2, and the third release unloads. Initialize gives the pools
 * their packages; a pool without one passes null to Load. Loading and unloading may come back into
 * the manager, so entries are looked up again afterwards.
 */
#include "engine/foundation/resource/ResourceManager.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/core/OS.h"
#include "engine/foundation/io/Pack.h"
#include "engine/foundation/resource/Resource.h"
#include "platform/Platform.h"
#include "platform/TextCodec.h"

namespace VokD3D {

namespace {

constexpr unsigned char kLogSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
// Keys live in the resource's 256-byte name, so a longer key could not be
// found again through the resource.
constexpr size_t kMaxKey = 255;

// Every font load makes a new font: the key carries this counter.
int g_fontCounter = 0;

// Keys lower-case single-byte letters only, as package entries do: a GBK
// trail byte that looks like a capital is part of its character.
String Lower(const char* text) { return String(vokplat::GbkLower(text)); }

}  // namespace

const char* ResourcePoolName(EResourcePool pool) {
    // Indexed by the enum value, so a new pool needs its name at the matching place.
    static const char* kNames[RESPOOL_COUNT] = {
        "mesh", "dynamic library", "texture", "skeleton animation", "sound",
        "font", "skeleton",        "terrain", "clay terrain",       "effect parameter"};
    return pool >= 0 && pool < RESPOOL_COUNT ? kNames[pool] : "unknown";
}

// ---- ResourcePool ---------------------------------------------------------

ResourcePool::~ResourcePool() { delete m_pPack; }

// The pool owns its package. Setting the one it already has must not delete it, hence the
// comparison.
void ResourcePool::SetPack(CPack* pack) {
    if (m_pPack != pack) delete m_pPack;
    m_pPack = pack;
}

std::string ResourcePool::MakeSourceName(const char* name, bool useSearchPath) const {
    std::string source = name ? name : "";
    // Only the first search path is used. With "data\tex" in front, "A.TGA" becomes
    // "data\tex\A.TGA" here and "data\tex\a.tga" as a key.
    if (useSearchPath && !m_searchPaths.empty()) source = m_searchPaths.front() + "\\" + source;
    return source;
}

std::string ResourcePool::MakeKey(const char* name, bool useSearchPath) const {
    return Lower(MakeSourceName(name, useSearchPath).c_str());
}

// The pointer leads into the map, so it must be fetched again after any call that could erase the
// entry.
ResourcePool::Entry* ResourcePool::FindEntry(const std::string& key) {
    auto it = m_map.find(key);
    return it == m_map.end() ? nullptr : &it->second;
}

// Also returns an entry that was released but kept, and takes no reference.
Resource* ResourcePool::Find(const std::string& key) const {
    auto it = m_map.find(key);
    return it == m_map.end() ? nullptr : it->second.resource;
}

// ---- ResourceManager ------------------------------------------------------

ResourceManager::ResourceManager(IResourceHost* host) : m_pHost(host) {
    for (auto& pool : m_pools) pool.m_pManager = this;
}

ResourceManager::~ResourceManager() {
    // Resources go first, so that their Unload still runs with the packages open.
    Release();
    ClosePackages();
}

void ResourceManager::ClosePackages() {
    for (auto& pool : m_pools) pool.SetPack(nullptr);
}

int ResourceManager::Initialize(const char* projectPrefix, bool client) {
    // An empty or null prefix leaves the earlier one in place.
    SetProjectPrefix(projectPrefix);
    if (m_pHost) m_pHost->SetClientForm(client);
    // A repeated initialisation opens the packages afresh.
    ClosePackages();
    for (auto& pool : m_pools) {
        pool.m_pManager = this;
        pool.m_szFolder[0] = 0;
    }
    // A server stops here, with its pools cleared of packages.
    if (!client) {
        PLog(0)->Output(kLogSinks, LOG_INFO, "Server Resource Manager Working...");
        return 0;
    }
    PLog(0)->Output(kLogSinks, LOG_INFO, "Client Resource Manager Working...");
    if (!m_szProjectPrefix[0]) PLog(0)->Output(kLogSinks, LOG_INFO, "no project prefix: resources are read from files");

    // The engine's pool sizes are ordered mesh, texture, animation,
    // skeleton, effect, terrain.
    static const struct {
        EResourcePool pool;
        int sizeIndex;
    } kPackaged[] = {
        {RESPOOL_SKELETON_ANIMATION, 2}, {RESPOOL_SKELETON, 3}, {RESPOOL_MESH, 0},        {RESPOOL_TEXTURE, 1},
        {RESPOOL_EFFECT_PARAM, 4},       {RESPOOL_TERRAIN, 5},  {RESPOOL_CLAY_TERRAIN, 5}};
    // Each listed pool opens its own CPack on the same archive, even the two terrain pools that
    // share size index 5. Pools not listed here, such as sounds and fonts, get no package.
    for (const auto& p : kPackaged) {
        int size = m_pHost ? m_pHost->PackagePoolSize(p.sizeIndex) : 0;
        CPack* pack = new (std::nothrow) CPack();
        if (pack && pack->Open(m_szProjectPrefix, "resource.zip", size, size, "") == 1) {
            // From here the pool owns the package and deletes it when it is replaced or destroyed.
            m_pools[p.pool].SetPack(pack);
        } else {
            // The pool keeps its null package, so its resources load from disk. One package
            // failing to open does not stop the others.
            delete pack;
        }
    }
    return 0;
}

int ResourceManager::Reset() {
    // Dynamic libraries and the open packages outlive a reset; everything else in the pools is
    // deleted whatever its reference count.
    m_superStrings.clear();
    for (int i = 0; i < RESPOOL_COUNT; ++i)
        if (i != RESPOOL_DYNAMICLIB) UnloadAllResources(static_cast<EResourcePool>(i), true);
    return 0;
}

void ResourceManager::Release() {
    // Dynamic libraries go too, unlike in Reset.
    for (int i = 0; i < RESPOOL_COUNT; ++i) UnloadAllResources(static_cast<EResourcePool>(i), true);
    if (m_pParamPack) {
        m_pParamPack->ClosePack();
        delete m_pParamPack;
        // Null here lets Release run again, as the destructor does after an explicit call, without
        // deleting the pack twice.
        m_pParamPack = nullptr;
    }
    if (m_pSecondPack) {
        m_pSecondPack->ClosePack();
        delete m_pSecondPack;
        m_pSecondPack = nullptr;
    }
}

// ---- the pool rules -------------------------------------------------------

Resource* ResourceManager::LoadKey(EResourcePool pool, const std::string& key, int argument,
                                   const SResourceArgs& args, const std::string& source) {
    // One key has one resource. A live entry is shared without another Load, so argument, args and
    // source matter only when the resource is first made, apart from argument, which is used again
    // when a released entry is reloaded.
    ResourcePool& p = m_pools[pool];
    if (key.empty()) return nullptr;
    if (ResourcePool::Entry* e = p.FindEntry(key)) {
        Resource* r = e->resource;
        if (!e->released) {
            ++r->m_nRefCount;
            return r;
        }
        // Nobody holds it: it lies unloaded under its name and must load
        // again before it is handed out.
        if (r->Load(p.m_pPack, argument)) {
            // Load may have changed the pool, so the earlier entry pointer is not used again. Only
            // if the key still leads to the same resource is it handed out.
            if ((e = p.FindEntry(key)) && e->resource == r) {
                e->released = false;
                // The new holder is the first user, which counts as 0.
                r->m_nRefCount = 0;
                return r;
            }
            return nullptr;
        }
        // A failed reload removes the entry, so the next request starts with a new object. If the
        // key no longer leads to r, it is not touched, as it may already be deleted.
        if ((e = p.FindEntry(key)) && e->resource == r) {
            p.m_map.erase(key);
            delete r;
        }
        return nullptr;
    }
    if (key.size() > kMaxKey) {
        PLog(0)->Output(kLogSinks, LOG_3D, "%s name too long (%zu bytes): %.64s...", ResourcePoolName(pool), key.size(),
                        key.c_str());
        return nullptr;
    }
    // The pool's kind must have its create function set before the first load; without it only
    // entries already present can be served.
    if (!p.m_kind.create) {
        PLog(0)->Output(kLogSinks, LOG_3D, "no %s resource type to load %s", ResourcePoolName(pool), key.c_str());
        return nullptr;
    }
    // The resource gets the lower-cased key as its name, because UnloadResource later finds the
    // entry through that name.
    Resource* r = p.m_kind.create(this, p.m_szFolder, key.c_str(), args);
    if (!r) return nullptr;
    // This has to come before Load, since a disk file is opened by the source name in the letter
    // case asked for.
    if (!source.empty()) r->SetSourceName(source.c_str());
    if (!r->Load(p.m_pPack, argument)) {
        delete r;
        return nullptr;
    }
    r->m_nRefCount = 0;
    // The entry is added only after a successful Load, so a failed one leaves nothing in the pool.
    auto [it, inserted] = p.m_map.emplace(key, ResourcePool::Entry{r, false});
    if (!inserted) {
        // Its own Load brought the same name in: keep the first, share it.
        delete r;
        ++it->second.resource->m_nRefCount;
        return it->second.resource;
    }
    return r;
}

// Hands out a resource without loading it, for callers that fill it themselves. When existed comes
// back true the content is already someone's and only a reference was added; when false the caller
// has to fill it and call MarkLoaded.
Resource* ResourceManager::CreateUnloaded(EResourcePool pool, const std::string& key, const SResourceArgs& args,
                                          bool& existed, const std::string& source) {
    existed = false;
    ResourcePool& p = m_pools[pool];
    if (key.empty()) return nullptr;
    if (ResourcePool::Entry* e = p.FindEntry(key)) {
        if (!e->released) {
            ++e->resource->m_nRefCount;
            existed = true;
            return e->resource;
        }
        // An entry nobody holds is handed out as a fresh one.
        e->released = false;
        e->resource->m_nRefCount = 0;
        return e->resource;
    }
    if (key.size() > kMaxKey) {
        PLog(0)->Output(kLogSinks, LOG_3D, "%s name too long (%zu bytes): %.64s...", ResourcePoolName(pool), key.size(),
                        key.c_str());
        return nullptr;
    }
    if (!p.m_kind.create) {
        PLog(0)->Output(kLogSinks, LOG_3D, "no %s resource type to create %s", ResourcePoolName(pool), key.c_str());
        return nullptr;
    }
    Resource* r = p.m_kind.create(this, p.m_szFolder, key.c_str(), args);
    if (!r) return nullptr;
    if (!source.empty()) r->SetSourceName(source.c_str());
    r->m_nRefCount = 0;
    // Unlike LoadKey, this adds the entry before it has any content, so the key is already taken
    // while the caller fills it.
    p.m_map.emplace(key, ResourcePool::Entry{r, false});
    return r;
}

// Gives back one reference and returns true if the key was found and matched. With two users the
// count is 1: the first call lowers it to 0 and the second unloads. With deleteNow false the
// object stays in the pool, unloaded, until it is asked for again or deleted.
bool ResourceManager::ReleaseKey(EResourcePool pool, const std::string& key, Resource* expected, bool deleteNow) {
    ResourcePool& p = m_pools[pool];
    auto it = p.m_map.find(key);
    if (it == p.m_map.end()) return false;
    Resource* r = it->second.resource;
    // A null expected accepts whatever lies under the key. Otherwise a key that now belongs to
    // another resource is left alone.
    if (expected && r != expected) return false;
    if (r->m_nRefCount > 0) {
        --r->m_nRefCount;
        return true;
    }
    // The entry leaves (or is marked) before Unload, which may come back
    // into the manager.
    if (deleteNow) {
        p.m_map.erase(it);
        r->Unload();
        delete r;
    } else {
        // LoadKey sees this flag and loads again before it shares the resource.
        it->second.released = true;
        r->Unload();
    }
    return true;
}

Resource* ResourceManager::LoadResource(EResourcePool pool, const char* name, int argument) {
    if (pool < 0 || pool >= RESPOOL_COUNT || !name || !*name) return nullptr;
    // Sounds and fonts are keyed by their plain name. Every function that builds a key from a name
    // must make the same choice, or it will miss the entry.
    bool searchPath = pool != RESPOOL_SOUND && pool != RESPOOL_FONT;
    return LoadKey(pool, m_pools[pool].MakeKey(name, searchPath), argument, SResourceArgs{},
                   m_pools[pool].MakeSourceName(name, searchPath));
}

// Looks up without adding a reference, so the caller must not release the result on the strength
// of this call.
Resource* ResourceManager::GetResource(EResourcePool pool, const char* name) {
    if (pool < 0 || pool >= RESPOOL_COUNT || !name || !*name) return nullptr;
    bool searchPath = pool != RESPOOL_SOUND && pool != RESPOOL_FONT;
    return m_pools[pool].Find(m_pools[pool].MakeKey(name, searchPath));
}

bool ResourceManager::UnloadResource(EResourcePool pool, const char* name, bool deleteNow) {
    if (pool < 0 || pool >= RESPOOL_COUNT || !name || !*name) return false;
    // The key is built as the loaders build it, search path included, so
    // that a name releases what the same name loaded.
    bool searchPath = pool != RESPOOL_SOUND && pool != RESPOOL_FONT;
    return ReleaseKey(pool, m_pools[pool].MakeKey(name, searchPath), nullptr, deleteNow);
}

bool ResourceManager::UnloadResource(EResourcePool pool, Resource* resource, bool deleteNow) {
    if (pool < 0 || pool >= RESPOOL_COUNT || !resource) return false;
    // The name is copied into a temporary string for the call, so the key stays valid even when
    // ReleaseKey deletes the resource. Passing the pointer along guards against another resource
    // under the same name.
    return ReleaseKey(pool, resource->m_szName, resource, deleteNow);
}

// Takes no account of references when deleteNow is true: pointers still held elsewhere then
// dangle. Otherwise the objects stay in the pool, emptied, and remain valid to hold.
void ResourceManager::UnloadAllResources(EResourcePool pool, bool deleteNow) {
    if (pool < 0 || pool >= RESPOOL_COUNT) return;
    ResourcePool& p = m_pools[pool];
    if (deleteNow) {
        // The map is emptied before the first Unload, so a release that comes back from there
        // finds no entry and returns false instead of deleting a second time.
        auto taken = std::move(p.m_map);
        // A moved-from map has no guaranteed content, so it is cleared explicitly.
        p.m_map.clear();
        for (auto& [key, entry] : taken) {
            entry.resource->Unload();
            delete entry.resource;
        }
        return;
    }
    // Users still hold these: each keeps its count through the Unload.
    std::vector<std::string> keys;
    keys.reserve(p.m_map.size());
    // The keys are copied because an Unload may erase entries and would spoil a walk over the map
    // itself.
    for (const auto& [key, entry] : p.m_map) keys.push_back(key);
    for (const auto& key : keys) {
        Resource* r = p.Find(key);
        if (!r) continue;
        // The base Unload sets the count to 0, which would let the next single release drop a
        // resource that others still use.
        int count = r->m_nRefCount;
        r->Unload();
        // The pointer is compared before it is written to, since the Unload may have removed the
        // resource.
        if (p.Find(key) == r) r->m_nRefCount = count;
    }
}

// ---- meshes -----------------------------------------------------------------

Resource* ResourceManager::LoadMesh(const char* name, int cutType) { return LoadResource(RESPOOL_MESH, name, cutType); }

Resource* ResourceManager::CreateMesh(const String& name) {
    if (name.empty()) return nullptr;
    bool existed = false;
    // The key leaves out any search path. The existed result is dropped, so the caller cannot tell
    // a new mesh from a shared one.
    return CreateUnloaded(RESPOOL_MESH, m_pools[RESPOOL_MESH].MakeKey(name.c_str(), false), SResourceArgs{}, existed);
}

// Builds a flat rectangle as large as the named texture's image, one unit per pixel, centred on
// the origin. The texture is loaded to learn its size, and each way out after that gives the
// reference back. A second call with the same name shares the first mesh.
Resource* ResourceManager::CreatePlane(const String& name) {
    if (name.empty()) return nullptr;
    Resource* texture = LoadTexture(name.c_str(), 0);
    if (!texture) {
        PLog(0)->Output(kLogSinks, LOG_3D, "plane %s: its texture does not load", name.c_str());
        return nullptr;
    }
    unsigned imageW = 0, imageH = 0, textureW = 0, textureH = 0;
    const SResourceKind& textureKind = m_pools[RESPOOL_TEXTURE].m_kind;
    // Both the picture's size and the possibly larger texture's size are needed; without them the
    // rectangle and its coordinates cannot be worked out.
    if (!textureKind.imageSize || !textureKind.imageSize(texture, imageW, imageH, textureW, textureH)) {
        PLog(0)->Output(kLogSinks, LOG_3D, "plane %s: the texture's size is unknown", name.c_str());
        UnloadTexture(texture, true);
        return nullptr;
    }

    std::string key = m_pools[RESPOOL_MESH].MakeKey(name.c_str(), false);
    bool existed = false;
    Resource* mesh = CreateUnloaded(RESPOOL_MESH, key, SResourceArgs{}, existed);
    // Covers both a mesh that could not be made, where null is returned, and one that was there
    // before.
    if (!mesh || existed) {
        // The plane that exists already keeps its texture by name; the
        // reference taken above goes back.
        UnloadTexture(texture, true);
        return mesh;
    }

    float w = static_cast<float>(imageW), h = static_cast<float>(imageH);
    // The picture may fill only part of its texture. An image 100 wide in a texture 128 wide gives
    // u = 0.78125, so the unused margin is not shown. A texture size of 0 falls back to 1 instead
    // of dividing by zero.
    float u = textureW ? static_cast<float>(imageW) / static_cast<float>(textureW) : 1.0f;
    float v = textureH ? static_cast<float>(imageH) / static_cast<float>(textureH) : 1.0f;
    SPlaneDesc plane{};
    plane.materialName = name.c_str();
    for (int i = 0; i < 3; ++i) plane.diffuse[i] = plane.ambient[i] = 0.9f;
    plane.diffuse[3] = plane.ambient[3] = 1.0f;
    plane.power = 0.0f;
    plane.materialFlag = 0;
    plane.textureCount = 1;
    plane.subMeshName = "plane";
    plane.subMeshMaterial = 0;
    // Order is top right, top left, bottom right, bottom left, which as a strip gives two
    // triangles. For a 100 by 50 image the first corner is (50, 25) and the last (-50, -25).
    const float corners[4][2] = {{w / 2, h / 2}, {-w / 2, h / 2}, {w / 2, -h / 2}, {-w / 2, -h / 2}};
    // Listed in the same order as the corners; v is 0 at the top edge and grows downwards.
    const float uvs[4][2] = {{u, 0}, {0, 0}, {u, v}, {0, v}};
    for (int i = 0; i < 4; ++i) {
        plane.positions[i][0] = corners[i][0];
        plane.positions[i][1] = corners[i][1];
        plane.positions[i][2] = 0.0f;
        plane.normals[i][0] = plane.normals[i][1] = 0.0f;
        // The normal points along +z, the side from which the first triangle runs
        // counter-clockwise.
        plane.normals[i][2] = 1.0f;
        plane.texCoords[i][0] = uvs[i][0];
        plane.texCoords[i][1] = uvs[i][1];
    }
    plane.texCoordComponents = 2;
    plane.strip = true;

    const SResourceKind& meshKind = m_pools[RESPOOL_MESH].m_kind;
    // The texture is still held here, so a load of the same texture from within buildPlane would
    // share it and not read it again.
    if (!meshKind.buildPlane || !meshKind.buildPlane(mesh, plane)) {
        PLog(0)->Output(kLogSinks, LOG_3D, "plane %s cannot be built", name.c_str());
        // The new mesh has count 0, so this single release removes it from the pool and deletes
        // it. No half-built plane stays under the name.
        ReleaseKey(RESPOOL_MESH, key, mesh, true);
        UnloadTexture(texture, true);
        return nullptr;
    }
    mesh->MarkLoaded();
    // If someone else took a reference meanwhile, this only lowers the count; otherwise the
    // texture is deleted.
    UnloadTexture(texture, true);
    return mesh;
}

Resource* ResourceManager::GetMesh(const char* name) { return GetResource(RESPOOL_MESH, name); }
bool ResourceManager::UnloadMesh(const char* name, bool deleteNow) {
    return UnloadResource(RESPOOL_MESH, name, deleteNow);
}
bool ResourceManager::UnloadMesh(Resource* mesh, bool deleteNow) {
    return UnloadResource(RESPOOL_MESH, mesh, deleteNow);
}
void ResourceManager::UnloadAllMeshs(bool deleteNow) { UnloadAllResources(RESPOOL_MESH, deleteNow); }

// ---- dynamic libraries ----------------------------------------------------

Resource* ResourceManager::LoadDynamicLib(const char* name) { return LoadResource(RESPOOL_DYNAMICLIB, name, 0); }
bool ResourceManager::UnloadDynamicLib(const char* name, bool deleteNow) {
    return UnloadResource(RESPOOL_DYNAMICLIB, name, deleteNow);
}
bool ResourceManager::UnloadDynamicLib(Resource* lib, bool deleteNow) {
    return UnloadResource(RESPOOL_DYNAMICLIB, lib, deleteNow);
}
void ResourceManager::UnloadAllDynamicLibs(bool deleteNow) { UnloadAllResources(RESPOOL_DYNAMICLIB, deleteNow); }

// ---- textures ---------------------------------------------------------------

Resource* ResourceManager::LoadTexture(const char* name, int argument) {
    return LoadResource(RESPOOL_TEXTURE, name, argument);
}

Resource* ResourceManager::LoadWrittenTexture(const char* name, int argument) {
    if (!name || !*name) return nullptr;
    SResourceArgs args;
    // LoadKey still passes the pool's package to Load, so this flag is how the new resource learns
    // to use the disk. It has no effect on a texture already in the pool, which is shared as it
    // is.
    args.diskOnly = true;
    ResourcePool& p = m_pools[RESPOOL_TEXTURE];
    return LoadKey(RESPOOL_TEXTURE, p.MakeKey(name, true), argument, args, p.MakeSourceName(name, true));
}

// Puts an existing device handle into the pool under a name, without a search path in the key.
Resource* ResourceManager::AddTexture(const char* name, void* handle) {
    if (!name || !*name) return nullptr;
    bool existed = false;
    Resource* r =
        CreateUnloaded(RESPOOL_TEXTURE, m_pools[RESPOOL_TEXTURE].MakeKey(name, false), SResourceArgs{}, existed);
    // If the name is already in use, the texture there keeps its own handle and the one passed in
    // is not stored. The caller still gets a reference.
    if (r && !existed) {
        r->m_pHandle = handle;
        r->MarkLoaded();
    }
    return r;
}

Resource* ResourceManager::GetTexture(const char* name) { return GetResource(RESPOOL_TEXTURE, name); }

void* ResourceManager::GetTextureHandle(const char* name) {
    if (!name || !*name) return nullptr;
    // "Terrain", in exactly this letter case, is looked up without the search path, matching the
    // key AddTexture makes for that name.
    bool searchPath = strcmp(name, "Terrain") != 0;
    Resource* r = m_pools[RESPOOL_TEXTURE].Find(m_pools[RESPOOL_TEXTURE].MakeKey(name, searchPath));
    return r ? r->m_pHandle : nullptr;
}

bool ResourceManager::UnloadTexture(const char* name, bool deleteNow) {
    return UnloadResource(RESPOOL_TEXTURE, name, deleteNow);
}
bool ResourceManager::UnloadTexture(Resource* texture, bool deleteNow) {
    return UnloadResource(RESPOOL_TEXTURE, texture, deleteNow);
}
void ResourceManager::UnloadAllTextures(bool deleteNow) { UnloadAllResources(RESPOOL_TEXTURE, deleteNow); }

// ---- skeleton animations ----------------------------------------------------

Resource* ResourceManager::LoadSkeletonAnimation(const char* name) {
    return LoadResource(RESPOOL_SKELETON_ANIMATION, name, 0);
}
Resource* ResourceManager::GetSkeletonAnimation(const char* name) {
    return GetResource(RESPOOL_SKELETON_ANIMATION, name);
}
bool ResourceManager::UnloadSkeletonAnimation(const char* name, bool deleteNow) {
    return UnloadResource(RESPOOL_SKELETON_ANIMATION, name, deleteNow);
}
bool ResourceManager::UnloadSkeletonAnimation(Resource* animation, bool deleteNow) {
    return UnloadResource(RESPOOL_SKELETON_ANIMATION, animation, deleteNow);
}
void ResourceManager::UnloadAllSkeletonAnimations(bool deleteNow) {
    UnloadAllResources(RESPOOL_SKELETON_ANIMATION, deleteNow);
}

// ---- sounds -----------------------------------------------------------------

Resource* ResourceManager::LoadSound(const char* name, bool flag, int value) {
    if (!name || !*name) return nullptr;
    SResourceArgs args;
    args.flag = flag;
    args.value = value;
    // The flag and value reach only a newly created sound; a second request for the same name
    // shares the first with its settings.
    return LoadKey(RESPOOL_SOUND, m_pools[RESPOOL_SOUND].MakeKey(name, false), 0, args, name);
}

// The handle is borrowed: no reference is taken, and it may be null.
void* ResourceManager::GetSoundHandle(const char* name) {
    Resource* r = GetResource(RESPOOL_SOUND, name);
    return r ? r->m_pHandle : nullptr;
}
bool ResourceManager::UnloadSound(const char* name, bool deleteNow) {
    return UnloadResource(RESPOOL_SOUND, name, deleteNow);
}
bool ResourceManager::UnloadSound(Resource* sound, bool deleteNow) {
    return UnloadResource(RESPOOL_SOUND, sound, deleteNow);
}
void ResourceManager::UnloadAllSounds(bool deleteNow) { UnloadAllResources(RESPOOL_SOUND, deleteNow); }

// ---- fonts ------------------------------------------------------------------

Resource* ResourceManager::LoadFont(const char* name, unsigned long size, unsigned long weight, unsigned long flags) {
    if (!name || !*name) return nullptr;
    char key[300];
    // Two loads of "Arial" become "arial~0" and "arial~1", so fonts of different size or weight
    // never share an entry. A name cut at this buffer's 299 characters still exceeds the 255-byte
    // key limit and is refused, so a key that lost its counter cannot enter the pool.
    snprintf(key, sizeof key, "%s~%d", name, g_fontCounter++);
    SResourceArgs args;
    args.size = size;
    args.weight = weight;
    args.flags = flags;
    return LoadKey(RESPOOL_FONT, m_pools[RESPOOL_FONT].MakeKey(key, false), 0, args);
}

// Needs the full key with its counter, as the font's GetName returns it; the plain name given to
// LoadFont finds nothing.
void* ResourceManager::GetFontHandle(const char* name) {
    Resource* r = GetResource(RESPOOL_FONT, name);
    return r ? r->m_pHandle : nullptr;
}
bool ResourceManager::UnloadFont(const char* name, bool deleteNow) {
    return UnloadResource(RESPOOL_FONT, name, deleteNow);
}
bool ResourceManager::UnloadFont(Resource* font, bool deleteNow) {
    return UnloadResource(RESPOOL_FONT, font, deleteNow);
}
void ResourceManager::UnloadAllFonts(bool deleteNow) { UnloadAllResources(RESPOOL_FONT, deleteNow); }

// ---- skeletons --------------------------------------------------------------

Resource* ResourceManager::LoadSkeleton(const char* name) { return LoadResource(RESPOOL_SKELETON, name, 0); }
bool ResourceManager::UnloadSkeleton(const char* name, bool deleteNow) {
    return UnloadResource(RESPOOL_SKELETON, name, deleteNow);
}
bool ResourceManager::UnloadSkeleton(Resource* skeleton, bool deleteNow) {
    return UnloadResource(RESPOOL_SKELETON, skeleton, deleteNow);
}
void ResourceManager::UnloadAllSkeletons(bool deleteNow) { UnloadAllResources(RESPOOL_SKELETON, deleteNow); }

// ---- terrain data -----------------------------------------------------------

void ResourceManager::UnloadAllTerrains(bool deleteNow) {
    // Two pools hold terrain data, and both are emptied together.
    UnloadAllResources(RESPOOL_TERRAIN, deleteNow);
    UnloadAllResources(RESPOOL_CLAY_TERRAIN, deleteNow);
}

// ---- effect parameters ------------------------------------------------------

Resource* ResourceManager::LoadEffectParamterParser(const char* name, int argument) {
    return LoadResource(RESPOOL_EFFECT_PARAM, name, argument);
}
bool ResourceManager::UnloadEffectParamterParser(const char* name, bool deleteNow) {
    return UnloadResource(RESPOOL_EFFECT_PARAM, name, deleteNow);
}

// ---- device reset -----------------------------------------------------------

void ResourceManager::UnloadVideoDeviceDenpendResources(bool deleteNow) {
    // With deleteNow false the entries stay in their pools, which is what the reload below depends
    // on; with true there is nothing left to load again.
    UnloadAllTextures(deleteNow);
    UnloadAllFonts(deleteNow);
}

// Runs Load again on the existing objects, so pointers held by users stay the same and no
// reference is added.
bool ResourceManager::ReloadVideoDeviceDenpendResources() {
    for (EResourcePool pool : {RESPOOL_TEXTURE, RESPOOL_FONT}) {
        ResourcePool& p = m_pools[pool];
        std::vector<std::string> keys;
        keys.reserve(p.m_map.size());
        // Copied first, because a Load may bring other resources into the pool and change the map
        // during the walk.
        for (const auto& [key, entry] : p.m_map) keys.push_back(key);
        for (const auto& key : keys)
            if (Resource* r = p.Find(key)) r->Load(p.m_pPack, 0);
    }
    return true;
}

void ResourceManager::UnloadAudioDeviceDenpendResources(bool deleteNow) { UnloadAllSounds(deleteNow); }

// ---- super strings ----------------------------------------------------------

void ResourceManager::SetSuperString(String text) {
    // Adds the pieces between carets to the list and does not replace earlier ones; Reset is what
    // clears it. An empty prefix would match every name, so an empty text and a lone caret are
    // turned away.
    if (text.empty() || text == "^") return;
    for (const String& piece : text.split("^")) AddSuperString(piece);
}

// Stored in lower case because IsSuperString compares against a lower-cased name.
void ResourceManager::AddSuperString(String text) { m_superStrings.push_back(text.toLowerCase()); }

// Tells whether the name starts with one of the stored prefixes, ignoring case: with "ui_" stored,
// "UI_Main" matches and "my_ui_" does not. A name shorter than the prefix does not match.
bool ResourceManager::IsSuperString(String name) const {
    name.toLowerCase();
    for (const String& prefix : m_superStrings)
        if (name.compare(0, prefix.size(), prefix) == 0) return true;
    return false;
}

// ---- settings and queries ---------------------------------------------------

bool ResourceManager::GetResPackExist() const {
    // Looks at three pools only; a missing skeleton, animation or terrain package does not change
    // the answer.
    return m_pools[RESPOOL_MESH].m_pPack && m_pools[RESPOOL_TEXTURE].m_pPack && m_pools[RESPOOL_EFFECT_PARAM].m_pPack;
}

// Loads nothing: it only checks that the folder exists under the resource root, or that the root
// itself does when no folder is given. An empty root stands for the current folder.
bool ResourceManager::LoadTextures(const char* folder) {
    std::string path = m_resourceRoot.empty() ? "." : m_resourceRoot;
    bool found = folder && *folder ? ResolveResourcePath(m_resourceRoot.c_str(), folder, path) : true;
    if (!found || !vokplat::DirectoryExists(path.c_str())) {
        OS_MessageBox("FindFirstFile() Failed");
        return false;
    }
    return true;
}

void ResourceManager::SetProjectPrefix(const char* prefix) {
    if (prefix && *prefix) snprintf(m_szProjectPrefix, sizeof m_szProjectPrefix, "%s", prefix);
}

// Unlike the project prefix, this one can be set back to empty; only null is ignored.
void ResourceManager::SetConvertPrefix(const char* prefix) {
    if (prefix) snprintf(m_szConvertPrefix, sizeof m_szConvertPrefix, "%s", prefix);
}

void ResourceManager::AddTextureSearchPath(const char* path) {
    // The first path becomes part of every key built with the search path, so it should be added
    // before textures are loaded. A texture loaded earlier lies under its old key and is no longer
    // found by name.
    if (path && *path) m_pools[RESPOOL_TEXTURE].m_searchPaths.push_back(path);
}

// Library names then become ".\name", both as keys and as source names.
void ResourceManager::AddDynamicLibSearchPath() { m_pools[RESPOOL_DYNAMICLIB].m_searchPaths.push_back("."); }

}  // namespace VokD3D
