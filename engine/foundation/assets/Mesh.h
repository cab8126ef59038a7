// The engine's model resource: the materials and sub-meshes of one model,
// read from a mesh file ("CMH", "TMS_0001" or "TMS_0002" form) on disk or in
// a resource package. A model may add up to two numbered part files
// (name_1.tms, name_2.tms) that repeat its sub-mesh list, one set per file.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/core/EngineString.h"
#include "engine/foundation/render/GeometryRecord.h"
#include "engine/foundation/resource/Resource.h"
#include "engine/foundation/resource/ResourceManager.h"
#include "engine/foundation/io/Serializer.h"
#include "engine/foundation/math/AxisAlignedBox.h"
#include "engine/foundation/math/Color4.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class ByteCursor;

class MeshMaterial {
public:
    String m_name;
    Color4 m_ambient{0.9f, 0.9f, 0.9f, 1.0f};
    Color4 m_diffuse{0.9f, 0.9f, 0.9f, 1.0f};
    Color4 m_specular{0.9f, 0.9f, 0.9f, 1.0f};
    Color4 m_emissive{0.0f, 0.0f, 0.0f, 0.0f};
    float m_fPower = 0.7f;
    float m_fValue = 0.0f;    // stored as read; the engine does not use it
    uint8_t m_nTwoSided = 0;  // non-zero: entities draw both faces
    uint8_t m_nTextureCount = 0;
    std::vector<String> m_textureNames;  // full paths; an empty name stays empty
};

class SubMesh {
public:
    SubMesh() = default;
    ~SubMesh() { delete[] m_pFaces; }
    SubMesh(const SubMesh&) = delete;
    SubMesh& operator=(const SubMesh&) = delete;

    int32_t m_nParent = -1;   // index in the same set, or -1
    uint8_t m_nNodeOnly = 0;  // non-zero: no geometry
    SubMesh* m_pParent = nullptr;
    String m_name;            // lower-cased
    int32_t m_nMaterial = 0;  // index into the mesh's materials, -1 for none
    GeometryRecord m_geometry;
    uint16_t m_nFaceCount = 0;
    uint16_t* m_pFaces = nullptr;  // m_nFaceCount vertex-index triples
    // No index array: the vertices form one triangle strip (procedural quads).
    bool m_bStrip = false;
    AxisAlignedBox m_box;  // model-space box of the positions
    Vector3 m_ownTranslation;
    Vector3 m_ownScale{1.0f, 1.0f, 1.0f};
    Quaternion m_ownRotation;
    Vector3 m_axisTranslation;
    Vector3 m_axisScale{1.0f, 1.0f, 1.0f};
    Quaternion m_axisRotation;
    int32_t m_nValue = 0;  // stored as read
    int32_t m_nExtra0 = 0;
    int32_t m_nExtra1 = 1;
};

class Mesh : public Resource, public CSerializer {
public:
    static constexpr int kMaxComponents = 32;
    static constexpr int kMaxSets = 3;
    // Strings in mesh files hold at most this many bytes.
    static constexpr size_t kMaxName = 255;
    // A disk file larger than this is not read at all.
    static constexpr long kMaxFileBytes = 256L << 20;

    struct Component {
        String name;
        int32_t subMesh = 0;  // index within the set it was read from
    };

    Mesh(ResourceManager* manager, const char* folder, const char* name);
    ~Mesh() override;

    // Reads the base file and up to `extraParts` (0..2) numbered files.
    bool Load(CPack* pack, int extraParts) override;
    void Unload() override;

    // The sub-mesh of the current set, null when the index (taken as an
    // unsigned 16-bit number) is not below that set's count.
    SubMesh* GetSubMesh(int index);
    AxisAlignedBox* GetBoundingBox();
    // The component names whose bits the id holds, joined by "^".
    String GetSubMeshNameByID(int id) const;
    int GetSubMeshIDByName(const String& names) const;

    int GetMaterialCount() const { return static_cast<int>(m_materials.size()); }
    MeshMaterial* GetMaterial(int index);
    // Sub-mesh count of the most recently read file (or of the own array).
    int GetSubMeshCount() const { return m_nSubMeshCount; }
    // Records in the current set; GetSubMesh answers below this.
    int GetCurrentSubMeshCount() const { return m_nCurrentCount; }
    SubMesh* GetCurrentSubMeshes() { return m_pCurrent; }
    int GetSetsRead() const { return m_nSetsRead; }
    SubMesh* GetSubMeshSet(int k);
    int GetSetSubMeshCount(int k) const;
    int GetComponentCount() const { return static_cast<int>(m_components.size()); }
    const Component* GetComponent(int i) const;
    int GetFormatVersion() const { return m_nFormatVersion; }
    int GetEffectOffset() const { return m_nEffectOffset; }
    int GetExtraPartCount() const { return m_nExtraParts; }
    bool OwnsCurrent() const { return m_nOwnsCurrent != 0; }
    const String& GetFileName() const { return m_fileName; }

    // ---- procedural meshes (planes, panels, text) --------------------------
    // Replaces the materials with `count` fresh ones.
    MeshMaterial* CreateMaterials(int count);
    // Installs `count` fresh sub-meshes of the mesh's own as the current set
    // (freeing a previous own set); null when they cannot be allocated.
    SubMesh* CreateOwnSubMeshes(int count);
    void SetBoundsDirty() { m_bBoundsDirty = true; }
    // The text layout counts the quads it laid out in the sub-mesh count;
    // it never exceeds the sub-meshes of the current set.
    void SetSubMeshCount(int count) {
        m_nSubMeshCount = count < 0 ? 0 : count > m_nCurrentCount ? m_nCurrentCount : count;
    }

    // Parses one mesh file held in memory into the next set. False (logged,
    // nothing of that file kept) for a wrong header or damaged data.
    bool ReadFromMemory(const uint8_t* data, size_t size);

private:
    bool ReadFile(ByteCursor& in);
    bool ReadMaterials(ByteCursor& in, std::vector<MeshMaterial>& out);
    bool ReadSubMesh(ByteCursor& in, SubMesh* set, int count, int index, SubMesh& sm);
    bool ReadGeometry(ByteCursor& in, SubMesh& sm);
    // Logs why the file is refused; always false.
    bool Refuse(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    void RecomputeBounds();
    // Opens the base file (package entry, disk, "common" fallbacks); its
    // bytes are then the serializer's Data().
    bool OpenBase(CPack* pack);
    bool OpenPart(CPack* pack, const String& name);
    bool ReadDiskFile(const std::string& path);
    bool ReadOpened();
    void FreeAll();

    std::vector<Component> m_components;
    std::vector<MeshMaterial> m_materials;
    int m_nSubMeshCount = 0;
    SubMesh* m_pCurrent = nullptr;
    int m_nCurrentCount = 0;
    std::unique_ptr<SubMesh[]> m_sets[kMaxSets];
    int m_setCounts[kMaxSets] = {0, 0, 0};
    int m_nExtraParts = 0;
    int m_nSetsRead = 0;
    AxisAlignedBox m_box;
    int m_nFormatVersion = 1;
    int m_nEffectOffset = 0;
    int m_nOwnsCurrent = 0;
    std::unique_ptr<SubMesh[]> m_ownCurrent;
    bool m_bBoundsDirty = false;
    String m_fileName;
};

// The mesh pool's resource type: creates meshes and builds CreatePlane's quad.
SResourceKind MeshResourceKind();

}  // namespace VokD3D
