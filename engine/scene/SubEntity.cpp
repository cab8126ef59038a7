/*
 * Draws, fades and simplifies one part of an entity, and answers ray, height and blocking queries
 * against its triangles. The sub-mesh supplies the geometry; the part makes its own vertex buffers
 * on demand, and GetRenderOperation puts those in place of the mesh's streams. Changing the detail
 * level swaps the sub-mesh, so buffers in use are fitted to it and the reduced index list built by
 * SetLodFactor is dropped. The triangle queries share a walk that a callback can end early, and
 * they read the part's own positions only while it is marked deformed. Several setters store a
 * value and hand it on through the node tree with PassOn.
 */
#include "engine/scene/SubEntity.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/math/Math.h"
#include "engine/foundation/math/Polygon.h"
#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/RenderQueue.h"
#include "engine/scene/SceneManager.h"

namespace VokD3D {

// Used when a part's pick method is 5, which leaves the choice to its object group. The listed
// groups get 4, the triangle test in PickSegment; the others get 0, which PickSegment treats as no
// test, so they are never hit.
int DefaultPickMethod(int group) {
    switch (group) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 10:
    case 12:
    case 13:
    case 14:
    case 17:
    case 18: return 4;
    default: return 0;
    }
}

namespace {

Vector3 VertexAt(const float* p, int i) { return Vector3(p[i * 3], p[i * 3 + 1], p[i * 3 + 2]); }
}  // namespace

SubEntity::SubEntity(Entity* owner, SubMesh* subMesh) : m_subMesh(subMesh), m_owner(owner) {
    m_kind = RO_KIND_SUB_ENTITY;
    if (subMesh) {
        m_translate = subMesh->m_ownTranslation;
        m_scale = subMesh->m_ownScale;
        m_rotate = subMesh->m_ownRotation;
        m_transformDirty = true;
        SetOrignAxis(subMesh->m_axisTranslation, subMesh->m_axisRotation, subMesh->m_axisScale);
        m_levels[0] = subMesh;
        const GeometryRecord& g = subMesh->m_geometry;
        // Spring state is set up only for a mesh that has springs. Position and previous position
        // start out equal, at the mesh vertex.
        if (g.springCount > 0 && g.positions) {
            m_springs.resize(g.vertexCount);
            for (int i = 0; i < g.vertexCount; ++i)
                m_springs[i].position = m_springs[i].previous = VertexAt(g.positions, i);
        }
    }
    if (owner) {
        m_scene = owner->GetSceneManager();
        m_spaceId = owner->GetSpaceId();
        m_drawing = owner->IsDrawing();
    }
}

BoundingBox& SubEntity::GetBoundingBoxObject() {
    if (!m_boundingBox) m_boundingBox = std::make_unique<BoundingBox>();
    return *m_boundingBox;
}

SubEntity::~SubEntity() {
    // Leaves the searcher before the node is gone; passes on to the later
    // siblings as the walk does.
    RemoveFromSearch();
}

const String& SubEntity::GetSubMeshName() const {
    static const String kEmpty;
    return m_subMesh ? m_subMesh->m_name : kEmpty;
}

int SubEntity::GetVertexCount() const { return m_subMesh ? m_subMesh->m_geometry.vertexCount : 0; }
const float* SubEntity::GetMeshVertices() const { return m_subMesh ? m_subMesh->m_geometry.positions : nullptr; }
// Stays null until the part has a normal buffer of its own, even if the mesh has normals.
const float* SubEntity::GetMeshNormals() const {
    return m_subMesh && !m_normals.empty() ? m_subMesh->m_geometry.normals : nullptr;
}
SVertexInfluence** SubEntity::GetVertexInfluences() const {
    return m_subMesh ? m_subMesh->m_geometry.influences : nullptr;
}

// Only grows the buffer: existing values stay, new ones are zero, and a buffer left over from a
// larger mesh keeps its extra length. Loops must therefore be bounded by GetVertexCount, not by
// the buffer's size.
void SubEntity::EnsureVertexSized(std::vector<float>& buffer, int components) {
    const size_t need = size_t(GetVertexCount()) * components;
    if (buffer.size() < need) buffer.resize(need, 0.0f);
}

float* SubEntity::GetVertexBuffer() {
    if (GetVertexCount() == 0) return nullptr;
    // The first request copies the mesh's packed positions, so later writes change this part's
    // copy and not the mesh. Clearing the buffer is how SetDetailLevel forces a fresh copy.
    if (m_positions.empty()) {
        const float* src = GetMeshVertices();
        m_positions.assign(src, src + size_t(GetVertexCount()) * 3);
    }
    EnsureVertexSized(m_positions, 3);
    return m_positions.data();
}

float* SubEntity::GetNormalBuffer() {
    if (GetVertexCount() == 0) return nullptr;
    EnsureVertexSized(m_normals, 3);
    return m_normals.data();
}

uint32_t* SubEntity::GetColorBuffer() {
    const size_t n = size_t(GetVertexCount());
    if (n == 0) return nullptr;
    if (m_colours.size() < n) {
        const GeometryRecord& g = m_subMesh->m_geometry;
        const size_t old = m_colours.size();
        m_colours.resize(n, 0xFFFFFFFFu);
        // Mesh colours are taken only when the buffer was empty. When an existing buffer grows,
        // the old entries stay and the added ones remain opaque white.
        if (old == 0 && g.hasColours && g.colours) std::copy(g.colours, g.colours + n, m_colours.begin());
    }
    return m_colours.data();
}

SPhysicalProperty* SubEntity::GetPhysicalProperties() {
    const size_t n = size_t(GetVertexCount());
    if (n == 0) return nullptr;
    if (m_springs.size() < n) m_springs.resize(n);
    return m_springs.data();
}

void SubEntity::SetLevelSubMeshes(SubMesh* const* subMeshes, int n) {
    // Slots from n upwards keep what they held. The sub-mesh in use is not switched here;
    // SetDetailLevel does that.
    n = std::clamp(n, 0, kDetailLevels);
    for (int i = 0; i < n; ++i) m_levels[i] = subMeshes[i];
}

void SubEntity::SetDetailLevel(int level) {
    if (level < 0 || level >= kDetailLevels) return;  // a level outside 0..2 has no slot
    // An empty slot leaves the current level in place, so a part without reduced meshes goes on
    // drawing the one it has.
    if (level == m_detailLevel || !m_levels[level]) return;
    m_detailLevel = level;
    // Has to be switched before the buffers below are touched, since GetVertexCount and
    // GetMeshVertices read the current sub-mesh.
    m_subMesh = m_levels[level];
    // Buffers in use follow the new vertex count: the driver and the
    // controllers index them by it.
    if (!m_positions.empty()) {
        m_positions.clear();
        GetVertexBuffer();
    }
    if (!m_normals.empty()) EnsureVertexSized(m_normals, 3);
    if (!m_colours.empty()) {
        // Old colours do not match the new vertices one to one, so the first is spread over all of
        // them. That keeps a fade, which SetTransparency writes as one uniform colour.
        const uint32_t fill = m_colours.front();
        m_colours.assign(size_t(GetVertexCount()), fill);
    }
    if (!m_springs.empty()) GetPhysicalProperties();
    // A reduced list was built for the old sub-mesh's indices.
    m_lodIndices.clear();
    m_lodIndexCount = 0;
    // Back to full detail, so asking SetLodFactor for the earlier factor again counts as a change
    // and rebuilds the list for this sub-mesh.
    m_lodFactor = 1.0f;
}

// ---- passing on -------------------------------------------------------------

void SubEntity::RegisterUpdate() {
    PassOn([&](RenderObject* o) { o->RegisterUpdate(); });
}

IController* SubEntity::GetController(unsigned type, bool askChildren) {
    // Children are asked before siblings, and each sibling passes the question on in turn, so one
    // call covers the subtree and the later siblings. The first controller found wins.
    if (RenderObject* c = FirstChildObject())
        if (IController* found = c->GetController(type, askChildren)) return found;
    if (RenderObject* s = NextSiblingObject()) return s->GetController(type, askChildren);
    return nullptr;
}

RenderObject* SubEntity::FindByName(const char* name) {
    if (!name) return nullptr;
    if (GetSubMeshName() == name) return this;
    if (RenderObject* c = FirstChildObject())
        if (RenderObject* found = c->FindByName(name)) return found;
    if (RenderObject* s = NextSiblingObject()) return s->FindByName(name);
    return nullptr;
}

void SubEntity::RemoveFromSearch() {
    SceneManager* scene = m_scene;
    if (m_searchNode && scene) {
        CSearcher& searcher = scene->GetSearcher();
        // A search in progress may still hold this object among its results, so it is ended before
        // the record is deleted.
        if (searcher.IsSearching()) searcher.FinishFind();
        searcher.DeleteNode(m_searchNode);
    }
    m_searchNode = nullptr;
    PassOn([&](RenderObject* o) { o->RemoveFromSearch(); });
}

void SubEntity::MarkDelete(bool on) {
    PassOn([&](RenderObject* o) { o->MarkDelete(on); });
}

void SubEntity::SetObjectSet(E_OBJ_SET group) {
    m_objectGroup = group;
    // In link mode 1 the group change stops at this part and is not handed on.
    if (m_linkMode == 1) return;
    PassOn([&](RenderObject* o) { o->SetObjectSet(group); });
}

void SubEntity::SetPickMode(int mode) {
    m_pickMode = mode;
    PassOn([&](RenderObject* o) { o->SetPickMode(mode); });
}

void SubEntity::SetPickMethod(int method) {
    m_pickMethod = method;
    PassOn([&](RenderObject* o) { o->SetPickMethod(method); });
}

void SubEntity::SetDeformedGeometry(bool on) {
    m_deformed = on;
    PassOn([&](RenderObject* o) { o->SetDeformedGeometry(on); });
}

// ---- drawing ----------------------------------------------------------------

int SubEntity::GetFaceCount() { return m_subMesh ? m_subMesh->m_nFaceCount : 0; }

// The distance is left squared, which saves a root and still orders parts correctly. Without a
// camera it is 0.
float SubEntity::GetCameraDistanceSq(Camera* camera) {
    if (!camera) return 0.0f;
    return (GetBox().GetCenter() - camera->GetPosition()).SquaredLength();
}

int SubEntity::AddToRenderQueue(RenderQueue* queue, Camera* camera, bool frustumTest) {
    // A hidden part with the keep flag set is left as it is. One hidden without the flag goes on
    // to the test below and can become visible again, for instance when it comes back into the
    // frustum.
    if (!m_visible && m_keep) return 0;
    bool pass = true;
    if (frustumTest && camera) pass = camera->IsVisible(GetBox());
    if (m_drawing && pass) {
        // The queue may be null; the visible state is then still brought up to date.
        if (queue) queue->Add(this, camera);
        SetVisibleState(true, false);
    } else {
        SetVisibleState(false, false);
    }
    return 0;
}

void SubEntity::GetRenderOperation(RenderOperation* out) {
    if (!out || !m_subMesh) return;
    const SubMesh& sm = *m_subMesh;
    const GeometryRecord& g = sm.m_geometry;
    const bool hasIndices = sm.m_pFaces != nullptr;
    out->indexed = hasIndices ? 1 : 0;
    out->vertexFormat = VERTEX_POSITION;
    out->primitiveType = sm.m_bStrip ? RENDER_TRIANGLE_STRIP : RENDER_TRIANGLE_LIST;
    out->texCoordSetCount = 0;
    if (g.texCoordSetCount > 0) {
        out->vertexFormat |= VERTEX_TEXCOORD;
        // The operation takes at most four texture coordinate sets; further ones in the mesh are
        // ignored.
        out->texCoordSetCount = std::min<int>(g.texCoordSetCount, 4);
        for (int i = 0; i < out->texCoordSetCount; ++i) {
            out->texCoordSizes[i] = g.texCoordSizes[i];
            out->texCoords[i] = g.texCoords[i];
            out->texCoordSteps[i] = g.texCoordSteps[i];
        }
    }
    out->normals = nullptr;
    out->colours = nullptr;
    if (g.hasNormals && g.normals) {
        out->vertexFormat |= VERTEX_NORMAL;
        out->normals = g.normals;
    }
    if (g.hasColours && g.colours) {
        out->vertexFormat |= VERTEX_COLOUR;
        out->colours = g.colours;
    }
    if (!m_colours.empty() && m_transparency < 1.0f) {
        out->vertexFormat |= VERTEX_COLOUR;
        out->colours = m_colours.data();
    }
    out->vertexCount = g.vertexCount;
    out->positions = g.positions;
    out->positionStep = g.positionStep;
    out->normalStep = g.normalStep;
    out->colourStep = g.colourStep;
    out->indexCount = 0;
    out->indices = nullptr;
    if (hasIndices) {
        // In a strip each triangle after the first adds one index, so 10 faces need 12 indices; as
        // a list they need 30.
        out->indexCount = sm.m_bStrip ? sm.m_nFaceCount + 2u : sm.m_nFaceCount * 3u;
        out->indices = sm.m_pFaces;
        // The reduced list from SetLodFactor replaces the mesh's faces. Its indices lie below the
        // reduced vertex count, so the vertices past it can be left out.
        if (m_lodIndexCount && !m_lodIndices.empty()) {
            out->vertexCount = m_lodVertexCount;
            out->indexCount = m_lodIndexCount;
            out->indices = m_lodIndices.data();
        }
    }
    // The part's own buffers are applied last so that they win over the mesh streams set above.
    if (!m_positions.empty()) out->positions = m_positions.data();
    if (!m_normals.empty()) out->normals = m_normals.data();
    if (!m_colours.empty()) out->colours = m_colours.data();
}

// The part's material lives in its owner's table, which keeps the saved copy
// a reset goes back to.
void SubEntity::SetColor(float r, float g, float b, float a) {
    if (!m_material || !m_owner) return;
    for (int i = 0; i < m_owner->GetMaterialCount(); ++i)
        if (m_owner->GetMaterialAt(i) == m_material) {
            // The alpha value is passed on only as a flag for being non-zero.
            m_owner->SetMaterialColorAt(i, r, g, b, a != 0.0f);
            return;
        }
}

void SubEntity::SetTransparency(float alpha) {
    if (!m_subMesh) return;
    float a = alpha;
    // The stored value is held between 0.01 and 0.99, while the tests further down use the
    // requested alpha. A request for 0 stores 0.01 and hides the part, and PickSegment then skips
    // it too.
    if (a <= 0.0f) a = 0.01f;
    if (a >= 1.0f) a = 0.99f;
    if (a == m_transparency) return;
    m_transparency = a;
    if (alpha > 0.01f) SetVisibleState(true, false);
    else SetVisibleState(false, true);
    if (m_material) {
        Material& m = *m_material;
        if (alpha < 0.99f) {
            // An id of -1 means no type has been saved yet. The first fade saves the type before
            // changing it, and later fades keep that saved value. For example, type 0 becomes 9
            // with id 0, and a request of 0.99 or more puts 0 back.
            if (m.id == -1) m.id = m.type;
            if (m.type == 0 || m.type == 6) m.type = 9;
            else if (m.type == 8 || m.type == 17) m.type = 10;
        } else if (m.id != -1) {
            m.type = m.id;
        }
    }
    if (GetVertexCount() > 0 && alpha < 1.0f) {
        uint32_t* colours = GetColorBuffer();
        // White with the new alpha goes over every vertex, replacing any colours that
        // GetColorBuffer copied from the mesh.
        const uint32_t packed = Color4(1, 1, 1, a).GetAsARGB();
        std::fill(colours, colours + GetVertexCount(), packed);
    }
}

void SubEntity::TransformNormal() {
    if (m_subMesh && GetVertexCount() > 0 && m_subMesh->m_geometry.normals) {
        const bool fromOwn = m_owner && m_owner->IsDeformedGeometry() && !m_normals.empty();
        std::vector<float> source;
        const float* src = m_subMesh->m_geometry.normals;
        if (fromOwn) {
            // The normals are copied first because GetNormalBuffer may resize the vector, which
            // would leave a pointer into it dangling.
            source = m_normals;
            src = source.data();
        }
        float* dst = GetNormalBuffer();
        Vector3 s(1, 1, 1);
        if (m_owner) s = m_lockScale ? m_owner->GetLockedScale() : m_owner->GetScale();
        for (int i = 0; i < GetVertexCount(); ++i) {
            dst[i * 3] = src[i * 3] * s.x;
            dst[i * 3 + 1] = src[i * 3 + 1] * s.y;
            dst[i * 3 + 2] = src[i * 3 + 2] * s.z;
        }
    }
    // Children and later siblings are reached even when this part has no normals to scale.
    if (TNode* c = FirstChildNode()) c->TransformNormal();
    if (TNode* s = NextSiblingNode()) s->TransformNormal();
}

// ---- level of detail -------------------------------------------------------------

void SubEntity::SetLodFactor(float factor) {
    const float f = std::clamp(factor, 0.0f, 1.0f);
    SubMesh* sm = m_subMesh;
    // The factor is stored only when the sub-mesh has faces and collapse records to apply it to.
    // It is handed on to the other nodes in either case.
    if (f != m_lodFactor && sm && sm->m_pFaces && sm->m_geometry.influences && sm->m_nValue > 0) {
        m_lodFactor = f;
        if (f == 1.0f) {
            m_lodIndexCount = 0;
            m_lodIndices.clear();
        } else {
            const int vertices = sm->m_geometry.vertexCount;
            SVertexInfluence** inf = sm->m_geometry.influences;
            // The collapse records come from the file: every value is kept
            // inside the vertex range and the chase cannot cycle.
            const int c = std::min(sm->m_nValue, vertices);
            // Vertices are dropped from the end of the stream. With 100 vertices, 80 collapses and
            // a factor of 0.5, int(0.5 * 80) = 40 go and 60 are kept.
            const int kept = std::max(0, vertices - static_cast<int>((1.0f - f) * c));
            int faces = sm->m_nFaceCount;
            for (int i = vertices - 1; i >= kept; --i)
                if (inf[i]) faces -= std::max(0, inf[i]->valueB);
            faces = std::clamp(faces, 0, static_cast<int>(sm->m_nFaceCount));
            m_lodIndices.resize(size_t(faces) * 3);
            for (int i = 0; i < faces * 3; ++i) {
                int v = sm->m_pFaces[i];
                // Follows the collapse targets until the index is among the kept vertices. With 60
                // kept, index 75 with target 62, whose own target is 30, ends as 30. The step
                // limit ends a chain that loops.
                for (int steps = 0; v >= kept && steps <= vertices; ++steps) {
                    const int target = inf[v] ? inf[v]->valueA : v;
                    if (target == v) break;
                    v = (target < 0 || target >= vertices) ? 0 : target;
                }
                m_lodIndices[i] = static_cast<uint16_t>(v);
            }
            m_lodVertexCount = kept;
            // The count has 16 bits. The cap of 65535 is 21845 whole triangles, so it never cuts
            // one in two.
            m_lodIndexCount = static_cast<uint16_t>(std::min(faces * 3, 0xFFFF));
        }
    }
    PassOn([&](RenderObject* o) { o->SetLodFactor(f); });
}

// ---- geometric queries -------------------------------------------------------------

const float* SubEntity::SourcePositions() const {
    // An own position buffer alone is not enough: unless the part is marked deformed, queries use
    // the mesh's positions.
    if (m_deformed && !m_positions.empty()) return m_positions.data();
    return GetMeshVertices();
}

namespace {
// Visits each triangle of the sub-mesh with its three model-space corners in
// place (packed float triples), for tests that turn most triangles away
// before they need them as vectors. Faces naming a vertex past the stream
// are skipped.
template <class F>
void ForEachTriangleCorners(const SubMesh* sm, const float* positions, F&& f) {
    if (!sm || !positions || !sm->m_pFaces) return;
    const int vertices = sm->m_geometry.vertexCount;
    for (int t = 0; t < sm->m_nFaceCount; ++t) {
        const uint16_t* idx = sm->m_pFaces + t * 3;
        if (idx[0] >= vertices || idx[1] >= vertices || idx[2] >= vertices) continue;
        // The callback returns false to end the walk and true to go on.
        if (!f(positions + idx[0] * 3, positions + idx[1] * 3, positions + idx[2] * 3)) return;
    }
}

// The same walk with the corners as vectors.
template <class F>
void ForEachTriangle(const SubMesh* sm, const float* positions, F&& f) {
    ForEachTriangleCorners(sm, positions, [&](const float* a, const float* b, const float* c) {
        return f(Vector3(a), Vector3(b), Vector3(c));
    });
}
}  // namespace

bool SubEntity::PickSegment(float x1, float y1, float z1, float x2, float y2, float z2, Vector3& hit, String* partName,
                            int pickDetail) {
    // 0.01 is the lowest value SetTransparency stores, so a part faded out completely cannot be
    // picked.
    if (!m_visible || m_transparency <= 0.01f) return false;
    const Vector3 p1(x1, y1, z1), p2(x2, y2, z2);
    Vector3 dir = p2 - p1;
    const float segmentSq = dir.SquaredLength();
    dir.Normalize();
    int method = m_pickMethod == 5 ? DefaultPickMethod(m_objectGroup) : m_pickMethod;
    bool found = false;
    Vector3 result;
    if (method >= 1 && method <= 3) {
        found = GetBox().Pick(p1, dir, result, -1.0f);
    } else if (method == 4) {
        // The box is tested first because it is far cheaper than the walk over all triangles.
        if (!GetBox().IsPicked(p1, dir, -1.0f)) return false;
        const Matrix4& world = GetTransform();
        const Matrix4& inverse = GetInversTransform();
        // The ray is taken into model space once, which saves transforming every triangle. Hits go
        // back to world space before their distances are compared, since scaling would distort
        // model-space lengths.
        const Vector3 origin = inverse * p1;
        const Vector3 direction = inverse.TransformNormal(dir);
        float best = -1.0f;
        const FacingWindings facing(direction);
        // Windings a detail does not test count as facing away.
        const unsigned tested = pickDetail == 0 ? 3u : pickDetail == 1 ? 2u : pickDetail == 2 ? 1u : 0u;
        // Out of line, so the walk keeps only the facing test's loads.
        auto pickFacing = [&](const float* pa, const float* pb, const float* pc, unsigned windings)
            __attribute__((noinline)) {
            const Vector3 a(pa), b(pb), c(pc);
            Vector3 local;
            const bool hitHere = ((windings & 1u) && PickTriangle(origin, direction, a, b, c, local, 0)) ||
                                 ((windings & 2u) && PickTriangle(origin, direction, a, c, b, local, 0));
            if (!hitHere) return true;
            const Vector3 w = world * local;
            const float d = (w - p1).SquaredLength();
            // The ray has no end of its own, so hits at or past the end of the segment are turned
            // down here.
            if (d >= segmentSq) return true;
            // Detail 0 takes the first hit in face order, which need not be the nearest, and ends
            // the walk.
            if (pickDetail == 0) {
                result = w;
                found = true;
                return false;
            }
            // The other details keep the farthest hit: of squared distances 4 and 9, the one at 9
            // stays. The start value of -1 lets the first hit in.
            if (d > best) {
                best = d;
                result = w;
                found = true;
            }
            return true;
        };
        ForEachTriangleCorners(m_subMesh, SourcePositions(), [&](const float* pa, const float* pb, const float* pc) {
            const unsigned windings = facing(pa, pb, pc) & tested;
            return !windings || pickFacing(pa, pb, pc, windings);
        });
    }
    if (!found) return false;
    // The caller's hit point and part name are written only on success.
    hit = result;
    if (partName) *partName = GetSubMeshName();
    return true;
}

bool SubEntity::GetHeight(float x, float z, float& height, float top, int pickDetail) {
    Vector3 hit;
    // A vertical segment from top down to -999 turns the height query into a pick, so the part's
    // visibility, pick method and detail all apply.
    if (!PickSegment(x, top, z, x, -999.0f, z, hit, nullptr, pickDetail)) return false;
    height = hit.y;
    return true;
}

// Finds the surface nearest below top, along with its world-space normal. It goes straight to the
// triangles, so the visibility and pick method that PickSegment checks play no part here.
bool SubEntity::GetHeightNormal(float x, float z, float& height, Vector3& normal, float top) {
    const Vector3 start(x, top, z), down(0, -1, 0);
    if (!GetBox().IsPicked(start, down, -1.0f)) return false;
    const Matrix4& world = GetTransform();
    const Matrix4& inverse = GetInversTransform();
    const Vector3 origin = inverse * start;
    const Vector3 direction = inverse.TransformNormal(down);
    bool found = false;
    float best = 0.0f;
    Vector3 bestHit, bestNormal;
    const FacingWindings facing(direction);
    ForEachTriangleCorners(m_subMesh, SourcePositions(), [&](const float* pa, const float* pb, const float* pc) {
        // Only triangles whose a, b, c order faces the downward ray count.
        if (!(facing(pa, pb, pc) & 1u)) return true;
        const Vector3 a(pa), b(pb), c(pc);
        Vector3 local;
        if (!PickTriangle(origin, direction, a, b, c, local, 0)) return true;
        const Vector3 w = world * local;
        const float d = (w - start).SquaredLength();
        // The normal is worked out only for a hit that beats the best so far.
        if (!found || d < best) {
            Vector3 corners[3] = {a, b, c};
            Vector3 n;
            CalcNormal(corners, n);
            found = true;
            best = d;
            bestHit = w;
            bestNormal = world.TransformNormal(n);
        }
        return true;
    });
    if (!found) return false;
    normal = bestNormal;
    height = bestHit.y;
    return true;
}

bool SubEntity::GetHeightSlope(float x, float z, float& height, float& angle) {
    Vector3 n;
    if (!GetHeightNormal(x, z, height, n, 999.0f)) return false;
    float a = n.CalcAngle(Vector3(0, 1, 0));
    // A normal pointing downwards is folded back, so the slope lies between 0 for flat and a right
    // angle for a wall: 2.6 becomes about 0.54.
    if (a > 1.5707964f) a = std::fabs(3.1415927f - a);
    angle = a;
    return true;
}

bool SubEntity::IntersectSegment(float x1, float y1, float z1, float x2, float y2, float z2, Vector3& hit,
                                 Vector3& normal) {
    normal = Vector3(0, 0, 0);
    const Vector3 p1(x1, y1, z1), p2(x2, y2, z2);
    Vector3 dir = p2 - p1;
    const float length = dir.Length();
    dir.Normalize();
    // Starting from the segment's length means a hit must lie strictly before its end, and each
    // closer hit then lowers the limit.
    float best = length;
    bool found = false;
    const Matrix4& world = GetTransform();
    ForEachTriangle(m_subMesh, SourcePositions(), [&](const Vector3& a0, const Vector3& b0, const Vector3& c0) {
        // The corners are moved to world space here, so the distance and the normal need no
        // conversion afterwards.
        const Vector3 a = world * a0, b = world * b0, c = world * c0;
        Vector3 point;
        float distance = 0;
        if (!PickTriangle(p1, dir, a, b, c, point, length, distance)) return true;
        const float d = (point - p1).Length();
        if (d < best) {
            best = d;
            hit = point;
            normal = (b - a).CrossProduct(c - b);
            normal.Normalize();
            found = true;
        }
        return true;
    });
    return found;
}

bool SubEntity::IsSegmentBlocked(float x1, float z1, float x2, float z2, float y, float low, float high, float angle) {
    Vector3 dir(x2 - x1, 0, z2 - z1);
    const float L = dir.Length();
    dir.Normalize();
    // R is how far a slope of the given angle rises over the whole length. Each ray is cut where
    // that slope would reach its height, so ground rising more gently from the start does not
    // block. With length 10 and 45 degrees, R is 10: a low of 2 is tested over 2 units, a high of
    // 15 over all 10.
    const float R = L * std::tan(angle);
    const float lowLength = low < R ? L * low / R : L;
    const float highLength = high < R ? L * high / R : L;
    const Matrix4& inverse = GetInversTransform();
    const Vector3 lowStart = inverse * Vector3(x1, y + low, z1);
    const Vector3 highStart = inverse * Vector3(x1, y + high, z1);
    const Vector3 direction = inverse.TransformNormal(dir);
    bool blocked = false;
    ForEachTriangle(m_subMesh, SourcePositions(), [&](const Vector3& a, const Vector3& b, const Vector3& c) {
        Vector3 point;
        if (PickTriangle(lowStart, direction, a, b, c, point, lowLength) ||
            (lowLength != highLength && PickTriangle(highStart, direction, a, b, c, point, highLength))) {
            blocked = true;
            return false;
        }
        return true;
    });
    return blocked;
}

// Compares the box with the span from y to y + height. Touching counts: a box from 0 to 2 overlaps
// a span that starts at 2.
bool SubEntity::OverlapsHeight(float y, float height) {
    const AxisAlignedBox& box = GetBox();
    if (box.GetMin().y > y + height) return false;
    if (box.GetMax().y < y) return false;
    return true;
}

}  // namespace VokD3D
