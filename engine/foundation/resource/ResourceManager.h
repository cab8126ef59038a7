// Owner of every engine asset: ten reference-counted pools, one per resource
// type, each a map from a normalised name to a shared resource. In the client
// form most pools read their files out of the resource package.
#pragma once
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/foundation/core/EngineString.h"
#include "engine/foundation/io/ResourcePaths.h"

namespace VokD3D {

class CPack;
class IMultiMediaDriver;
class Resource;
class ResourceManager;

enum EResourcePool : int {
    RESPOOL_MESH = 0,
    RESPOOL_DYNAMICLIB,
    RESPOOL_TEXTURE,
    RESPOOL_SKELETON_ANIMATION,
    RESPOOL_SOUND,
    RESPOOL_FONT,
    RESPOOL_SKELETON,
    RESPOOL_TERRAIN,
    RESPOOL_CLAY_TERRAIN,
    RESPOOL_EFFECT_PARAM,
    RESPOOL_COUNT
};

// Values a loader hands the new resource before its Load.
struct SResourceArgs {
    bool flag = false;                              // sounds
    int value = 0;                                  // sounds
    unsigned long size = 0, weight = 0, flags = 0;  // fonts
    bool diskOnly = false;                          // textures the program wrote
};

// The textured quad of CreatePlane; the mesh type copies it into its
// material, sub-mesh and bounding boxes.
struct SPlaneDesc {
    const char* materialName;  // also the material's single texture
    float diffuse[4], ambient[4], specular[4], emissive[4];
    float power;
    int materialFlag;
    int textureCount;
    const char* subMeshName;
    int subMeshMaterial;
    float positions[4][3];
    float normals[4][3];
    int texCoordComponents;
    float texCoords[4][2];
    bool strip;  // one strip of two triangles, no index array
};

// How one pool makes and asks its resources. Each concrete resource type
// supplies the entries that concern it.
struct SResourceKind {
    // A new, unloaded resource of the pool's class.
    Resource* (*create)(ResourceManager* manager, const char* folder, const char* name,
                        const SResourceArgs& args) = nullptr;
    // Texture pool: the image size as loaded and the size on the device.
    bool (*imageSize)(const Resource* texture, unsigned& imageWidth, unsigned& imageHeight, unsigned& textureWidth,
                      unsigned& textureHeight) = nullptr;
    // Mesh pool: fills an empty mesh with the quad.
    bool (*buildPlane)(Resource* mesh, const SPlaneDesc& plane) = nullptr;
};

const char* ResourcePoolName(EResourcePool pool);

class ResourcePool {
public:
    ResourcePool() = default;
    ~ResourcePool();
    ResourcePool(const ResourcePool&) = delete;
    ResourcePool& operator=(const ResourcePool&) = delete;

    struct Entry {
        Resource* resource;
        // Its last user let it go; it stays unloaded under its name.
        bool released;
    };

    // Search path (the first one) + "\" + name, lower-cased.
    std::string MakeKey(const char* name, bool useSearchPath) const;
    // The same, letter case kept: the name a new resource opens its file by.
    std::string MakeSourceName(const char* name, bool useSearchPath) const;
    Entry* FindEntry(const std::string& key);
    Resource* Find(const std::string& key) const;
    size_t Count() const { return m_map.size(); }
    CPack* GetPack() const { return m_pPack; }
    void SetPack(CPack* pack);

    std::vector<String> m_searchPaths;
    std::unordered_map<std::string, Entry> m_map;
    ResourceManager* m_pManager = nullptr;
    CPack* m_pPack = nullptr;
    char m_szFolder[260] = {};
    SResourceKind m_kind;
};

// What the manager asks of the engine that owns it.
class IResourceHost {
public:
    // The form (client or server) chosen when the manager is initialised.
    virtual void SetClientForm(bool client) = 0;
    // Package capacity for a pool group, ordered mesh, texture, animation,
    // skeleton, effect, terrain; 0 for the package's default.
    virtual int PackagePoolSize(int index) const = 0;

protected:
    ~IResourceHost() = default;
};

// A new manager's pools have no kind: the folder that defines a resource type
// registers it (RegisterAssetResourceKinds, RegisterTerrainResourceKinds; the
// engine root does both for the manager it owns).
class ResourceManager {
public:
    explicit ResourceManager(IResourceHost* host);
    virtual ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    // Records the form in the engine; the client form opens the packages.
    virtual int Initialize(const char* projectPrefix, bool client);
    int Reset();
    void Release();

    void SetMultiMediaDriver(IMultiMediaDriver* driver) { m_pDriver = driver; }
    IMultiMediaDriver* GetMultiMediaDriver() const { return m_pDriver; }
    void SetDriver(IMultiMediaDriver* driver) { m_pDriver = driver; }
    IMultiMediaDriver* GetDriver() const { return m_pDriver; }
    IResourceHost* GetHost() const { return m_pHost; }

    // ---- by pool ---------------------------------------------------------
    // The load rule shared by every loader: an existing name gains a user; a
    // new one is constructed and loaded, and dropped when it does not load.
    Resource* LoadResource(EResourcePool pool, const char* name, int argument);
    Resource* GetResource(EResourcePool pool, const char* name);
    // Takes one user off; the last one unloads it (and deletes it when asked).
    bool UnloadResource(EResourcePool pool, const char* name, bool deleteNow);
    bool UnloadResource(EResourcePool pool, Resource* resource, bool deleteNow);
    void UnloadAllResources(EResourcePool pool, bool deleteNow);
    ResourcePool& GetPool(EResourcePool pool) { return m_pools[pool]; }
    void SetResourceKind(EResourcePool pool, const SResourceKind& kind) { m_pools[pool].m_kind = kind; }

    // ---- meshes ----------------------------------------------------------
    Resource* LoadMesh(const char* name, int cutType);
    Resource* CreateMesh(const String& name);
    Resource* CreatePlane(const String& name);
    Resource* GetMesh(const char* name);
    bool UnloadMesh(const char* name, bool deleteNow);
    bool UnloadMesh(Resource* mesh, bool deleteNow);
    void UnloadAllMeshs(bool deleteNow);

    // ---- dynamic libraries -----------------------------------------------
    Resource* LoadDynamicLib(const char* name);
    bool UnloadDynamicLib(const char* name, bool deleteNow);
    bool UnloadDynamicLib(Resource* lib, bool deleteNow);
    void UnloadAllDynamicLibs(bool deleteNow);

    // ---- textures --------------------------------------------------------
    Resource* LoadTexture(const char* name, int argument);
    // A texture from a file the program wrote itself (a baked image): read
    // from disk under the root, never looked for in the package.
    Resource* LoadWrittenTexture(const char* name, int argument);
    Resource* AddTexture(const char* name, void* handle);
    Resource* GetTexture(const char* name);
    void* GetTextureHandle(const char* name);
    bool UnloadTexture(const char* name, bool deleteNow);
    bool UnloadTexture(Resource* texture, bool deleteNow);
    void UnloadAllTextures(bool deleteNow);

    // ---- skeleton animations ---------------------------------------------
    Resource* LoadSkeletonAnimation(const char* name);
    Resource* GetSkeletonAnimation(const char* name);
    bool UnloadSkeletonAnimation(const char* name, bool deleteNow);
    bool UnloadSkeletonAnimation(Resource* animation, bool deleteNow);
    void UnloadAllSkeletonAnimations(bool deleteNow);

    // ---- sounds ----------------------------------------------------------
    Resource* LoadSound(const char* name, bool flag, int value);
    void* GetSoundHandle(const char* name);
    bool UnloadSound(const char* name, bool deleteNow);
    bool UnloadSound(Resource* sound, bool deleteNow);
    void UnloadAllSounds(bool deleteNow);

    // ---- fonts: every load makes a new font, keyed name~counter -----------
    Resource* LoadFont(const char* name, unsigned long size, unsigned long weight, unsigned long flags);
    void* GetFontHandle(const char* name);
    bool UnloadFont(const char* name, bool deleteNow);
    bool UnloadFont(Resource* font, bool deleteNow);
    void UnloadAllFonts(bool deleteNow);

    // ---- skeletons -------------------------------------------------------
    Resource* LoadSkeleton(const char* name);
    bool UnloadSkeleton(const char* name, bool deleteNow);
    bool UnloadSkeleton(Resource* skeleton, bool deleteNow);
    void UnloadAllSkeletons(bool deleteNow);

    // ---- terrain data ----------------------------------------------------
    void UnloadAllTerrains(bool deleteNow);

    // ---- effect parameters -----------------------------------------------
    Resource* LoadEffectParamterParser(const char* name, int argument);
    bool UnloadEffectParamterParser(const char* name, bool deleteNow);

    // ---- device reset ----------------------------------------------------
    void UnloadVideoDeviceDenpendResources(bool deleteNow);
    bool ReloadVideoDeviceDenpendResources();
    void UnloadAudioDeviceDenpendResources(bool deleteNow);
    bool ReloadAudioDeviceDenpendResources() { return true; }

    // ---- name prefixes that mark mesh components --------------------------
    void SetSuperString(String text);
    void AddSuperString(String text);
    bool IsSuperString(String name) const;
    const std::vector<String>& GetSuperStrings() const { return m_superStrings; }

    // ---- settings and queries --------------------------------------------
    bool GetResPackExist() const;
    bool LoadTextures(const char* folder);
    void SetProjectPrefix(const char* prefix);
    const char* GetProjectPrefix() const { return m_szProjectPrefix; }
    void SetConvertPrefix(const char* prefix);
    const char* GetConvertPrefix() const { return m_szConvertPrefix; }
    void AddTextureSearchPath(const char* path);
    void AddDynamicLibSearchPath();
    void SetDefaultMipmapLevel(unsigned level) { m_nDefaultMipmapLevel = level; }
    unsigned GetDefaultMipmapLevel() const { return m_nDefaultMipmapLevel; }
    int GetMeshMemoryUsage() const { return 0; }
    int GetTextureMemoryUsage() const { return 0; }
    int GetSoundMemoryUsage() const { return 0; }
    int GetDynamicLibMemoryUsage() const { return 0; }
    int GetTextureNumber() const { return 0; }
    const char* GetTextureSearchPath() const { return nullptr; }
    // The package through which controllers read their parameter files.
    CPack* GetParameterPack() const { return m_pParamPack; }

    // Folder that every file named by game data must lie under; empty means
    // the current folder.
    void SetResourceRoot(const char* root) { m_resourceRoot = root ? root : ""; }
    const char* GetResourceRoot() const { return m_resourceRoot.c_str(); }

private:
    // Creates an empty entry (or finds the existing one) without loading.
    // `source` is the name in its own case ("" = the key).
    Resource* CreateUnloaded(EResourcePool pool, const std::string& key, const SResourceArgs& args, bool& existed,
                             const std::string& source = std::string());
    Resource* LoadKey(EResourcePool pool, const std::string& key, int argument, const SResourceArgs& args,
                      const std::string& source = std::string());
    bool ReleaseKey(EResourcePool pool, const std::string& key, Resource* expected, bool deleteNow);
    void ClosePackages();

    CPack* m_pParamPack = nullptr;
    CPack* m_pSecondPack = nullptr;
    char m_szProjectPrefix[260] = {};
    char m_szConvertPrefix[512] = {};
    IResourceHost* m_pHost;
    IMultiMediaDriver* m_pDriver = nullptr;
    ResourcePool m_pools[RESPOOL_COUNT];
    unsigned m_nDefaultMipmapLevel = 5;
    std::vector<String> m_superStrings;
    std::string m_resourceRoot;
};

}  // namespace VokD3D
