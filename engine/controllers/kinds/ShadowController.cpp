/*
 * Maintains the shadow of one entity by refilling the geometry of a companion entity.
 * SetControlObject creates the companion and sizes its buffers for the current mode, so the mode
 * has to be set before the binding. PreUpdate decides whether a rebuild is due and runs the
 * builder of the mode. In mode 4, Projection casts bounding boxes onto the terrain and
 * BuildTerrainDecal copies the terrain triangles under the resulting square. In mode 5,
 * BuildShadowVolume extrudes the silhouette edges collected in m_edges, and RenderShadow draws the
 * result. The file functions at the end derive, load and delete the files of the mode 4 image.
 */
#include "engine/controllers/kinds/ShadowController.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>

#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/assets/Texture.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/math/Polygon.h"
#include "engine/foundation/render/MultiMediaDriver.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/SubEntity.h"
#include "platform/FileTree.h"
#include "platform/Platform.h"
#include "platform/PathResolver.h"

namespace VokD3D {

namespace {

constexpr E_OBJ_SET kShadowGroup = static_cast<E_OBJ_SET>(20);

// False as soon as one component is NaN or infinite; the builders use it to drop such lights,
// triangles and centres before they reach a vertex buffer.
bool Finite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// The comparison is exact, without a tolerance: triangles that share a corner read the same stored
// floats. Direction is ignored because two neighbours with the same winding walk their common edge
// in opposite directions.
bool SameEdge(const ShadowController::SEdge& e, const Vector3& p, const Vector3& q) {
    auto same = [](const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
    return (same(e.a, p) && same(e.b, q)) || (same(e.a, q) && same(e.b, p));
}

// The positions and index triples a part's triangles come from; false
// without either.
struct SPartTriangles {
    const float* positions = nullptr;
    const uint16_t* faces = nullptr;
    int faceCount = 0;
    int vertexCount = 0;
    Vector3 Vertex(uint16_t i) const {
        return Vector3(positions[size_t(i) * 3], positions[size_t(i) * 3 + 1], positions[size_t(i) * 3 + 2]);
    }
    // Has to hold before Vertex is called for the face's indices, since Vertex itself checks no
    // range.
    bool Valid(int face) const {
        const uint16_t* f = faces + size_t(face) * 3;
        return f[0] < vertexCount && f[1] < vertexCount && f[2] < vertexCount;
    }
};

// A deformed part reads its own vertex buffer, which follows the animation; otherwise the mesh's
// vertices serve.
bool PartTriangles(SubEntity* part, bool deformed, SPartTriangles& out) {
    SubMesh* mesh = part ? part->GetSubMesh() : nullptr;
    if (!mesh || !mesh->m_pFaces || mesh->m_nFaceCount == 0) return false;
    // The smaller of the two counts is the limit, so an index that passes Valid lies within both
    // the part's and the mesh's vertex count.
    out.vertexCount = std::min<int>(part->GetVertexCount(), mesh->m_geometry.vertexCount);
    out.positions = deformed ? part->GetVertexBuffer() : part->GetMeshVertices();
    out.faces = mesh->m_pFaces;
    out.faceCount = mesh->m_nFaceCount;
    return out.positions && out.vertexCount > 0;
}

}  // namespace

// The edge table gets its full size once and never grows; m_edgeCount says how many of its entries
// are live.
ShadowController::ShadowController()
    : m_image(kImagePixels, Color4(0, 0, 0, 0)), m_classes(kImagePixels, PIXEL_UNDECIDED), m_edges(kEdges) {}

// Asks the companion for its scene instead of calling Scene(), which depends on the controlled
// entity and returns null once that entity is gone.
ShadowController::~ShadowController() {
    Entity* s = m_shadowEntity.Get();
    if (s && s->GetSceneManager()) s->GetSceneManager()->RemoveEntity(s);
}

SceneManager* ShadowController::Scene() const {
    Entity* e = m_entity.Get();
    return e ? e->GetSceneManager() : nullptr;
}

// ---- binding ------------------------------------------------------------------------------

void ShadowController::SetControlObject(IObject* object, const char*) {
    // An object that is not an entity leaves the earlier binding and its companion untouched.
    auto* entity = dynamic_cast<Entity*>(object);
    if (!entity) return;
    m_object = object;
    m_entity = EntityRef<>(entity);
    SceneManager* scene = entity->GetSceneManager();
    if (!scene) return;
    // A repeated binding replaces the companion. Clearing m_haveLastWorld makes the next PreUpdate
    // rebuild even if the new entity stands exactly where the old one did.
    if (Entity* old = m_shadowEntity.Get()) scene->RemoveEntity(old);
    m_shadowEntity.Reset();
    m_haveLastWorld = false;
    const int space = entity->GetSpaceId();
    Entity* shadow = scene->CreateEntity("Shadow", space >= 0 ? unsigned(space) : 0u, kShadowGroup, 0);
    if (!shadow) return;
    m_shadowEntity = EntityRef<>(shadow);
    GeometryRecord& g = shadow->GetOwnGeometry();
    if (m_mode == 4) {
        m_shadowAlpha = scene->GetShadowAlpha();
        shadow->SetMaterialCount(1);
        if (Material* m = shadow->GetMaterialAt(0)) {
            m->type = EMT_ENGINE_ALPHA_CHANNEL;
            m->cullMode = 0;
            m->state11 = 0;
        }
        // The buffers are allocated for the largest decal, so the builders never resize them. A
        // failed allocation leaves null here, which BuildTerrainDecal tests for before writing.
        if (!g.positions) g.positions = new (std::nothrow) float[size_t(kDecalVertices) * 3]();
        if (!g.texCoords[0]) g.texCoords[0] = new (std::nothrow) float[size_t(kDecalVertices) * 2]();
        g.texCoordSetCount = 1;
        g.texCoordSizes[0] = 2;
    } else {
        shadow->SetMaterialCount(0);
        if (!g.positions) g.positions = new (std::nothrow) float[size_t(kVolumeVertices) * 3]();
        g.texCoordSetCount = 0;
        g.texCoordSizes[0] = 0;
    }
    // A count of zero draws nothing yet and also keeps PreUpdate from skipping its work, because
    // the skip requires an existing shadow.
    g.vertexCount = 0;
    g.hasNormals = 0;
    g.hasColours = 0;
    if (entity->GetHostController(CONTROLLER_SHADOW) != this) entity->SetController(this);
}

// The flag is stored even without a companion; Projection reads it before showing a finished
// decal, so a disabled shadow stays hidden while its geometry is still updated.
void ShadowController::Enable(bool on) {
    if (Entity* s = m_shadowEntity.Get()) {
        if (on) s->SetVisible(true, false, nullptr);
        else s->SetVisible(false, true, nullptr);
    }
    m_enabled = on;
}

// The mesh is shared through the resource pool: its geometry stays for the
// other entities made from it.
void ShadowController::Reset() {}

// Leaves m_enabled alone, unlike Enable(false): a decal hidden because nothing was hit comes back
// with the next projection that succeeds.
void ShadowController::HideShadowEntity() {
    if (Entity* s = m_shadowEntity.Get()) s->SetVisible(false, true, nullptr);
}

void ShadowController::SetParameters(float a, float b, float c, float d) {
    m_effect[0] = a, m_effect[1] = b, m_effect[2] = c, m_effect[3] = d;
}

// ---- update -------------------------------------------------------------------------------

void ShadowController::PreUpdate(float) {
    Entity* e = m_entity.Get();
    Entity* s = m_shadowEntity.Get();
    SceneManager* scene = Scene();
    if (!e || !s || !scene) return;
    const Matrix4& world = e->GetWorldTransform();
    // A bitwise comparison: a transform that differs only in the sign of a zero counts as moved,
    // which costs one needless rebuild and nothing else.
    const bool moved = !m_haveLastWorld || std::memcmp(world.m, m_lastWorld.m, sizeof(world.m)) != 0;
    // All four conditions must hold to skip. A skeletal animation changes the shape without moving
    // the entity, and a shadow without vertices is tried again on every update.
    if (!moved && !e->m_queuedForUpdate && s->GetOwnGeometry().vertexCount > 0 &&
        !e->GetController(CONTROLLER_SKELETON_ANIMATION, false))
        return;
    m_lastWorld = world;
    m_haveLastWorld = true;
    if (IMultiMediaDriver* driver = scene->GetDriver()) driver->SetMatrix(0, &m_lastWorld.m[0][0]);
    // Results are cleared before the builder runs, so a projection that returns early cannot leave
    // an old centre marked as ready.
    m_centre = Vector3(0, 0, 0);
    m_decalTriangles = 0;
    m_ready = false;
    if (m_mode == 4) Projection();
    else if (m_mode == 5) BuildShadowVolume();
}

// ---- projection onto the terrain ----------------------------------------------------------

bool ShadowController::Projection() {
    Entity* e = m_entity.Get();
    Entity* s = m_shadowEntity.Get();
    SceneManager* scene = Scene();
    const auto& lights = scene->GetShadowLights();
    if (lights.empty()) {
        // No light casts the shadow.
        HideShadowEntity();
        return false;
    }
    // The tables hold one projection: the first light casts it.
    const auto& light = lights.front();
    // Parts with a null box are left out. The entity's own box stands in only when there are no
    // parts at all; with no box the loops below do nothing and the decal is hidden.
    const std::vector<SubEntity*>& parts = e->GetParts();
    std::vector<AxisAlignedBox> boxes;
    for (SubEntity* part : parts)
        if (part && !part->GetBox().IsNull()) boxes.push_back(part->GetBox());
    if (parts.empty() && !e->GetBox().IsNull()) boxes.push_back(e->GetBox());
    const size_t n = boxes.size();
    m_centres.assign(n, Vector3(0, 0, 0));
    m_corners.assign(n * 8, Vector3(0, 0, 0));
    m_centreHits.assign(n, 0);
    m_cornerHits.assign(n * 8, 0);
    // Unit direction from the light through the point. With the flag set, position is a direction
    // towards the light and the point does not matter. For a point light at (0, 10, 0) and a point
    // at (0, 4, 0), l is (0, 6, 0) and the result (0, -1, 0). A light exactly on the point gives
    // the zero vector.
    auto down = [&](const Vector3& from) {
        Vector3 l = light.flag ? light.position : light.position - from;
        const float length = l.Length();
        return length > 0.0f && std::isfinite(length) ? l * (-1.0f / length) : Vector3(0, 0, 0);
    };
    // Moves p to its terrain hit and sets the flag. On a miss p keeps its place on the box, so the
    // flag has to be read before p is taken for a terrain point.
    auto project = [&](Vector3& p, uint8_t& hitFlag) {
        const Vector3 d = down(p);
        int column = 0, row = 0;
        Vector3 hit;
        hitFlag = 0;
        if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f) return;
        if (scene->PickTerrain(p, d, column, row, hit)) {
            p = hit;
            hitFlag = 1;
        }
    };
    for (size_t k = 0; k < n; ++k) {
        m_centres[k] = boxes[k].GetCenter();
        project(m_centres[k], m_centreHits[k]);
        const Vector3* corners = boxes[k].GetAllCorners();
        for (int c = 0; c < 8; ++c) {
            m_corners[k * 8 + c] = corners[c];
            project(m_corners[k * 8 + c], m_cornerHits[k * 8 + c]);
        }
    }
    Vector3 sum(0, 0, 0);
    int hits = 0;
    for (size_t k = 0; k < n; ++k)
        if (m_centreHits[k]) sum = sum + m_centres[k], ++hits;
    // The centre is the mean of the box centres that reached the terrain: hits at x = 2 and x = 6
    // give x = 4.
    if (hits > 0) {
        m_centre = sum * (1.0f / float(hits));
        m_ready = true;
    } else if (n > 0) {
        // With no centre on the terrain the unmoved centres are averaged at height zero. m_ready
        // stays false here, and a corner hit below can still set it.
        for (size_t k = 0; k < n; ++k) sum = sum + Vector3(m_centres[k].x, 0.0f, m_centres[k].z);
        m_centre = sum * (1.0f / float(n));
    }
    float radius = 0.0f;
    for (size_t i = 0; i < m_corners.size(); ++i)
        if (m_cornerHits[i]) {
            radius = std::max(radius, (m_corners[i] - m_centre).Length());
            m_ready = true;
        }
    if (m_ready) {
        // The factor is one over the square root of two, which turns the radius into half the side
        // of the square inscribed in that circle. A radius of 10 gives about 7.07, and the
        // square's corners then lie 10 from the centre.
        m_halfSize = radius * 0.70710678f;
        // A centre hit without a corner hit leaves no square to cover.
        if (!(m_halfSize > 0.0f) || !std::isfinite(m_halfSize) || !Finite(m_centre)) m_ready = false;
    }
    if (!m_ready) {
        HideShadowEntity();
        return false;
    }
    BuildTerrainDecal();
    s->RegisterUpdate();
    if (m_enabled) s->SetVisible(true, false, nullptr);
    return true;
}

// Relies on Projection having set m_centre and a positive m_halfSize. The grid is centred on the
// origin: column c starts at x = (c - W / 2) * cellX, and rows follow the same rule along z.
void ShadowController::BuildTerrainDecal() {
    Entity* s = m_shadowEntity.Get();
    SceneManager* scene = Scene();
    int W = 0, H = 0;
    float scale = 0, cellX = 0, cellY = 0, cellZ = 0;
    if (!scene->GetTerrainParam(W, H, scale, cellX, cellY, cellZ)) return;
    const short* grads = scene->GetVertexGrads();
    // A terrain without its height grid counts as none.
    if (!grads || W <= 0 || H <= 0 || !(cellX > 0.0f) || !(cellZ > 0.0f) || !std::isfinite(scale)) return;
    GeometryRecord& g = s->GetOwnGeometry();
    if (!g.positions || !g.texCoords[0]) return;
    const int halfW = W >> 1, halfH = H >> 1;
    const float R = m_halfSize, cx = m_centre.x, cz = m_centre.z;
    // Bounded in float before the conversion: a far or huge square covers at
    // most the grid, and the range of an int is never left.
    auto cell = [](float v, int count) { return int(std::clamp(v, -1.0f, float(count))); };
    // With W = 64, cellX = 2, cx = 10 and R = 3 the bounds are 35.5 and 38.5, so columns 35 to 38
    // are covered. A square wholly beside the grid gives -1 or W for both ends, and the clipped
    // loops below then run zero times.
    const int x0 = cell((cx - R) / cellX + float(halfW), W), x1 = cell((cx + R) / cellX + float(halfW), W);
    const int z0 = cell((cz - R) / cellZ + float(halfH), H), z1 = cell((cz + R) / cellZ + float(halfH), H);
    m_decalTriangles = 0;
    m_decalBox.Reset();
    int index = 0;
    if (z0 <= z1) {
        // W cells need W + 1 vertices in a row, hence the stride. The added 0.01 lifts the decal
        // off the ground; at equal height both surfaces would compete for the same depth.
        auto height = [&](int row, int column) {
            return float(grads[size_t(row) * size_t(W + 1) + size_t(column)]) * scale + 0.01f;
        };
        for (int row = std::max(z0, 0); row <= std::min(z1, H - 1); ++row)
            for (int column = std::max(x0, 0); column <= std::min(x1, W - 1); ++column) {
                const float X0 = float(column - halfW) * cellX, X1 = X0 + cellX;
                const float Z0 = float(row - halfH) * cellZ, Z1 = float(row + 1 - halfH) * cellZ;
                const Vector3 c00(X0, height(row, column), Z0), c01(X1, height(row, column + 1), Z0);
                const Vector3 c10(X0, height(row + 1, column), Z1), c11(X1, height(row + 1, column + 1), Z1);
                // The scene tells which diagonal splits the cell. On uneven ground a decal split
                // along the other one would cut through the terrain or hover over it. All four
                // triangles wind the same way round.
                if (scene->IfSplitClay(row, column)) {
                    index += AddDecalTriangle({c00, c10, c01}, index);
                    index += AddDecalTriangle({c10, c11, c01}, index);
                } else {
                    index += AddDecalTriangle({c00, c10, c11}, index);
                    index += AddDecalTriangle({c00, c11, c01}, index);
                }
            }
    }
    // Fits 16 bits: the triangle limit stops the decal at 1024 * 3 = 3072 vertices.
    g.vertexCount = uint16_t(index);
    s->SetOrigBox(m_decalBox);
    s->SetBox(m_decalBox);
}

// Writes at index and returns the number of vertices added, so the caller can sum the results.
// Once a table is full it returns 0, and the cells still to come in row order get no decal.
int ShadowController::AddDecalTriangle(const Vector3 (&t)[3], int index) {
    if (m_decalTriangles >= kDecalTriangles || index + 3 > kDecalVertices) return 0;
    GeometryRecord& g = m_shadowEntity.Get()->GetOwnGeometry();
    const float f = 0.5f / m_halfSize;
    for (int i = 0; i < 3; ++i) {
        const Vector3& p = t[i];
        float* uv = g.texCoords[0] + size_t(index + i) * 2;
        // Maps the shadow square to 0..1. With centre 10 and half size 4, f is 0.125 and x = 12
        // gives 0.75. Triangles reach beyond the square, so their corners can get coordinates
        // outside that range.
        uv[0] = f * (p.x - m_centre.x) + 0.5f;
        uv[1] = f * (p.z - m_centre.z) + 0.5f;
        float* xyz = g.positions + size_t(index + i) * 3;
        xyz[0] = p.x, xyz[1] = p.y, xyz[2] = p.z;
        m_decalBox.Merge(p);
    }
    ++m_decalTriangles;
    return 3;
}

// ---- the shadow volume --------------------------------------------------------------------

void ShadowController::ToggleSilhouetteEdge(SEdge* list, size_t start, size_t& count, size_t capacity,
                                            const Vector3& p, const Vector3& q) {
    // An edge shared by two lit triangles is toggled twice and disappears; what survives borders
    // an odd number of them, which on a closed surface is the silhouette.
    for (size_t i = start; i < count; ++i)
        if (SameEdge(list[i], p, q)) {
            // Filling the gap from the end changes the order: toggling B in A, B, C, D leaves A,
            // D, C.
            list[i] = list[count - 1];
            --count;
            return;
        }
    if (count < capacity) list[count++] = SEdge{p, q};
}

namespace {

// The bits of a coordinate as == compares it: both zeros alike.
uint32_t CoordinateBits(float v) {
    // Not a no-op: -0.0 passes the test and leaves as +0.0. Without it SameEdge could call two
    // edges equal while their hashes differ, and the index would miss the match.
    if (v == 0.0f) v = 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

uint32_t HashOf(const Vector3& a, const Vector3& b) {
    auto point = [](const Vector3& p) {
        uint64_t h = 1469598103934665603ull;
        for (float f : {p.x, p.y, p.z}) h = (h ^ CoordinateBits(f)) * 1099511628211ull;
        return h;
    };
    // (p, q) and (q, p) alike; coordinates share their low bits, so every
    // bit is mixed into the slot bits.
    uint64_t h = point(a) + point(b);
    // The finalizer of MurmurHash3. The lowest 14 bits of the result pick the slot; the 32 bits
    // returned are also kept in it, so most mismatches are rejected without comparing coordinates.
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return uint32_t(h);
}

// An open-addressed table from edge to list position, small enough to stay
// in the cache, emptied in constant time by a new generation; removed
// entries leave slots that later edges take again.
// Twice the slots of a full edge list: a rebuild always leaves room.
constexpr uint32_t kIndexSlots = 1u << 14;
// A slot with an older generation is empty and ends a probe. In the current generation a position
// of 0 or more marks a live edge, and -1 a removed one.
struct SIndexSlot {
    uint32_t generation = 0;
    int32_t position = -1;  // -1: a removed edge, probing goes on
    uint32_t hash = 0;
};

}  // namespace

struct ShadowController::SEdgeIndex {
    std::vector<SIndexSlot> slots = std::vector<SIndexSlot>(kIndexSlots);
    uint32_t generation = 1;
    uint32_t used = 0;  // slots of this generation, removed ones included
    size_t start = 0;   // the part's first position in the list

    void Begin(size_t partStart) {
        // When the counter wraps to zero, old marks could match again, so the slots are wiped once
        // and counting restarts at 1.
        if (++generation == 0) {
            for (SIndexSlot& slot : slots) slot.generation = 0;
            generation = 1;
        }
        used = 0;
        start = partStart;
    }
};

// One table serves all controllers, and its contents mean something only between a Begin and the
// last toggle of that part. Two volumes must therefore never be built at the same time.
ShadowController::SEdgeIndex& ShadowController::SharedEdgeIndex() {
    static SEdgeIndex index;
    return index;
}

// The toggle of ToggleSilhouetteEdge over the part's stretch of the list,
// found through the index instead of a walk: the same list in the same order.
void ShadowController::ToggleIndexed(const Vector3& p, const Vector3& q) {
    // Precondition: Begin was called with the part's first list position, and since then the list
    // has changed only through this function. The index stores list positions, so any other edit
    // would leave them pointing at wrong edges.
    SEdgeIndex& index = SharedEdgeIndex();
    // Mostly removed slots: start a generation over the live stretch.
    if (index.used >= kIndexSlots / 2) {
        // The rebuild keeps unused slots available, which the probe loops need in order to end.
        // The live stretch holds at most 6144 edges, below the threshold of 8192, so the count
        // always drops under it again.
        index.Begin(index.start);
        for (size_t i = index.start; i < m_edgeCount; ++i) {
            const uint32_t h = HashOf(m_edges[i].a, m_edges[i].b);
            uint32_t at = h & (kIndexSlots - 1);
            while (index.slots[at].generation == index.generation) at = (at + 1) & (kIndexSlots - 1);
            index.slots[at] = SIndexSlot{index.generation, int32_t(i), h};
            ++index.used;
        }
    }
    const uint32_t h = HashOf(p, q);
    // Remembers the first slot a new edge may take. The probe still has to go on past a removed
    // slot, because the wanted edge may have been placed further along.
    SIndexSlot* free = nullptr;
    SIndexSlot* found = nullptr;
    for (uint32_t at = h & (kIndexSlots - 1);; at = (at + 1) & (kIndexSlots - 1)) {
        SIndexSlot& s = index.slots[at];
        if (s.generation != index.generation) {
            if (!free) free = &s;
            break;
        }
        if (s.position < 0) {
            if (!free) free = &s;
        } else if (s.hash == h && SameEdge(m_edges[size_t(s.position)], p, q)) {
            found = &s;
            break;
        }
    }
    if (found) {
        const size_t i = size_t(found->position), last = m_edgeCount - 1;
        found->position = -1;
        // If edge 1 of five is removed, edge 4 moves to position 1 and the count becomes 4.
        if (i != last) {
            // The last entry moves into the gap: its slot follows it.
            m_edges[i] = m_edges[last];
            const uint32_t mh = HashOf(m_edges[i].a, m_edges[i].b);
            // Searches by position, not by coordinates, since a position belongs to exactly one
            // live slot. The hash only tells where the probe starts.
            for (uint32_t at = mh & (kIndexSlots - 1);; at = (at + 1) & (kIndexSlots - 1)) {
                SIndexSlot& s = index.slots[at];
                if (s.generation != index.generation) break;  // not indexed (cannot happen)
                if (s.position == int32_t(last)) {
                    s.position = int32_t(i);
                    break;
                }
            }
        }
        --m_edgeCount;
        return;
    }
    if (m_edgeCount >= size_t(kEdges)) return;
    m_edges[m_edgeCount] = SEdge{p, q};
    // A reused removed slot was already counted when it was first taken; counting it again would
    // bring the next rebuild too early.
    if (free->generation != index.generation) ++index.used;
    *free = SIndexSlot{index.generation, int32_t(m_edgeCount++), h};
}

// Fills the companion with one list of triangles in the entity's own space: for each light the lit
// faces as a cap, then two triangles per silhouette edge. The far end is left open.
void ShadowController::BuildShadowVolume() {
    Entity* e = m_entity.Get();
    Entity* s = m_shadowEntity.Get();
    SceneManager* scene = Scene();
    GeometryRecord& g = s->GetOwnGeometry();
    // Cleared before any early exit, so an entity without lights or buffer ends with an empty
    // volume instead of the previous one.
    g.vertexCount = 0;
    m_edgeCount = 0;
    if (!g.positions) return;
    const bool animated = e->GetController(CONTROLLER_SKELETON_ANIMATION, false) != nullptr;
    const Matrix4 inverse = e->GetInversTransform();
    float* out = g.positions;
    size_t v = 0;
    auto put = [&](const Vector3& p) {
        out[v * 3] = p.x, out[v * 3 + 1] = p.y, out[v * 3 + 2] = p.z;
        ++v;
    };
    for (const auto& light : scene->GetShadowLights()) {
        // Each light extrudes only the silhouette it sees; the room test
        // below keeps the caps and the sides of every light within the
        // vertex and edge tables.
        const bool directional = light.flag;
        // Bringing the light into the entity's space saves transforming the vertices. A direction
        // must ignore the translation, a position must not, hence the two transforms.
        const Vector3 L = directional ? inverse.TransformNormal(light.position) : inverse.TransformCoord(light.position);
        if (!Finite(L)) continue;
        const size_t lightStart = m_edgeCount;
        for (SubEntity* part : e->GetParts()) {
            SPartTriangles tri;
            if (!PartTriangles(part, animated, tri)) continue;
            // Parts are separate surfaces: their edges never cancel, so the
            // index holds the part's own stretch at the end of the list.
            SharedEdgeIndex().Begin(m_edgeCount);
            for (int f = 0; f < tri.faceCount; ++f) {
                const size_t lightEdges = m_edgeCount - lightStart;
                // Reserves room before accepting a face: 3 vertices for its cap and 6 for each
                // edge of this light, counting the 3 it may add. The first face thus needs 3 + 6 *
                // 3 = 21. Without the reserve the caps could fill the buffer and leave silhouette
                // edges without sides.
                if (v + 3 + 6 * (lightEdges + 3) > size_t(kVolumeVertices) || m_edgeCount + 3 > size_t(kEdges)) break;
                if (!tri.Valid(f)) continue;
                const uint16_t* idx = tri.faces + size_t(f) * 3;
                const Vector3 a0 = tri.Vertex(idx[0]), a1 = tri.Vertex(idx[1]), a2 = tri.Vertex(idx[2]);
                if (!Finite(a0) || !Finite(a1) || !Finite(a2)) continue;
                const Vector3 n = (a1 - a0).CrossProduct(a2 - a0);
                const Vector3 toLight = directional ? L : L - a0;
                // For corners (0,0,0), (1,0,0), (0,1,0) the normal is (0,0,1): a light at z = 5
                // keeps the face, one at z = -5 skips it. A product of zero, edge-on or
                // degenerate, counts as lit.
                if (n.DotProduct(toLight) < 0.0f) continue;
                // The edges run in the order in which the cap is written, a0, a2, a1. The side
                // triangles depend on that direction to wind consistently with the cap.
                ToggleIndexed(a0, a2);
                ToggleIndexed(a2, a1);
                ToggleIndexed(a1, a0);
                put(a0), put(a2), put(a1);
            }
        }
        // Pushes a point kExtrusion units away from the light: with a directional L of (0, 1, 0),
        // the point (2, 3, 4) becomes (2, -9997, 4). A point exactly at the light has no direction
        // and stays in place.
        auto away = [&](const Vector3& p) {
            Vector3 d = directional ? L : L - p;
            const float length = d.Length();
            if (length > 0.0f) d = d * (1.0f / length);
            return p - d * kExtrusion;
        };
        for (size_t i = lightStart; i < m_edgeCount && v + 6 <= size_t(kVolumeVertices); ++i) {
            const Vector3 a = m_edges[i].a, b = m_edges[i].b;
            const Vector3 a2 = away(a), b2 = away(b);
            // The quad between edge and extruded edge, as two triangles. The first closes from b
            // back to a, against the cap's a to b, as neighbouring faces of one surface do.
            put(a), put(a2), put(b);
            put(a2), put(b2), put(b);
        }
    }
    g.vertexCount = uint16_t(v);
}

void ShadowController::RenderShadow() {
    Entity* e = m_entity.Get();
    Entity* s = m_shadowEntity.Get();
    SceneManager* scene = Scene();
    IMultiMediaDriver* driver = scene ? scene->GetDriver() : nullptr;
    if (!e || !s || !driver) return;
    // The volume is stored in the entity's space, so it is drawn with the entity's current world
    // transform, not the companion's.
    Matrix4 world = e->GetWorldTransform();
    driver->SetMatrix(0, &world.m[0][0]);
    RenderOperation op;
    s->GetRenderOperation(&op);
    driver->Render(op, nullptr, &world.m[0][0]);
}

// ---- files --------------------------------------------------------------------------------

void ShadowController::MakeShadowFileNames() {
    // Replaces what follows the last dot: "tree.mdl" gives "tree.bmp" and "tree.CCE". A name
    // without a dot leaves the earlier file names as they are.
    Entity* e = m_entity.Get();
    if (!e) return;
    const String& name = e->GetNameRef();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return;
    const std::string prefix = name.substr(0, dot + 1);
    // Both names later reach functions that load or delete files. A refused name clears both, and
    // an empty name makes those functions skip the file.
    if (!IsConfinedResourceName(prefix + "bmp") || !IsConfinedResourceName(prefix + "CCE")) {
        PLog(0)->Output(5, LOG_3D, "shadow of \"%s\": the name does not stay under the resource folder", name.c_str());
        m_imageFile.clear();
        m_companionFile.clear();
        return;
    }
    m_imageFile = prefix + "bmp";
    m_companionFile = prefix + "CCE";
}

void ShadowController::SetUpFromScript(const char*) { MakeShadowFileNames(); }

// An empty result stands for every failure: no scene, no resource manager, no image name, or a
// name that does not resolve under the root.
std::string ShadowController::ResolvedImagePath() const {
    SceneManager* scene = Scene();
    ResourceManager* resources = scene ? scene->GetResourceManager() : nullptr;
    std::string path;
    if (m_imageFile.empty() || !resources || !vokplat::ResolveUnderRoot(resources->GetResourceRoot(), m_imageFile, path))
        return std::string();
    return path;
}

void ShadowController::LoadShadowTexture() {
    Entity* e = m_entity.Get();
    Entity* s = m_shadowEntity.Get();
    SceneManager* scene = Scene();
    Material* m = s ? s->GetMaterialAt(0) : nullptr;
    ResourceManager* resources = scene ? scene->GetResourceManager() : nullptr;
    if (m_imageFile.empty() || !m || !resources) return;
    // The old texture is given back first, and the slot is overwritten below even when loading
    // fails, so the material never keeps a pointer to the unloaded one.
    if (m->textures[0]) resources->UnloadTexture(m->textures[0], true);
    // The image a bake wrote lies on disk under the root; a game may also
    // ship one in its package.
    const std::string written = ResolvedImagePath();
    const bool onDisk = !written.empty() && vokplat::FileExists(written.c_str());
    auto* texture = static_cast<Texture*>(onDisk ? resources->LoadWrittenTexture(m_imageFile.c_str(), 0)
                                                 : resources->LoadTexture(m_imageFile.c_str(), 0));
    m->textures[0] = texture;
    m->textureHandles[0] = texture ? texture->GetHandle() : nullptr;
    if (texture) return;
    // In web mode a missing image is requested instead of reported, and the entity is marked as
    // pending only if the request was accepted.
    if (!scene->IsWebMode()) e->ReportMissingTexture(m_imageFile.c_str());
    else if (e->AddResFile(m_imageFile.c_str(), "[list1]")) e->m_webPending = true;
}

void ShadowController::DeleteShadowFiles() {
    SceneManager* scene = Scene();
    ResourceManager* resources = scene ? scene->GetResourceManager() : nullptr;
    if (resources && !m_imageFile.empty()) {
        const std::string root = resources->GetResourceRoot();
        vokplat::RemoveFileUnder(root, m_imageFile);
        // The model's effect script may hold every other effect of the model:
        // it goes only when the shadow record is all it holds (a count of
        // one, the record's id and its trailer).
        std::string script;
        if (!m_companionFile.empty() && vokplat::ResolveUnderRoot(root, m_companionFile, script)) {
            std::ifstream in(script, std::ios::binary);
            // One byte more than the expected 16: a longer file then reads 17 bytes and fails the
            // length test, where a buffer of 16 could not tell the two apart.
            uint8_t bytes[17] = {};
            in.read(reinterpret_cast<char*>(bytes), sizeof(bytes));
            // Assembles a little-endian integer byte by byte, independent of the machine's byte
            // order: 0x39, 0x01, 0, 0 gives 313.
            auto le = [&](int at) {
                return int32_t(uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
                               uint32_t(bytes[at + 3]) << 24);
            };
            // A file that cannot be opened reads zero bytes, so the test fails and nothing is
            // deleted.
            const bool onlyShadow = in.gcount() == 16 && le(0) == 1 && le(8) == 313;
            // Closed before the removal, because Windows normally refuses to delete a file that is
            // still open.
            in.close();
            if (onlyShadow) vokplat::RemoveFileUnder(root, m_companionFile);
        }
    }
    // Runs even when no file could be deleted; the shadow then stays off until Enable(true).
    Enable(false);
    if (Entity* s = m_shadowEntity.Get()) s->ReleaseResources();
}

}  // namespace VokD3D
