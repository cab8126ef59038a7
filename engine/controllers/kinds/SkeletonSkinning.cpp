// Software skinning and spring vertices of the skeleton animation
// controller: the driver only ever sees the parts' own deformed buffers.
#include <algorithm>
#include <cmath>

#include "engine/controllers/kinds/SkeletonAnimationController.h"
#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/assets/Skeleton.h"
#include "engine/foundation/math/AxisAlignedBox.h"
#include "engine/foundation/math/Matrix4.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SubEntity.h"

namespace VokD3D {

namespace {

// Points are packed as three floats with no padding, so point 2 lies at floats 6, 7 and 8. There
// is no bounds check; callers keep i below the vertex count.
Vector3 At(const float* p, int i) { return Vector3(p[i * 3], p[i * 3 + 1], p[i * 3 + 2]); }

void Put(float* p, int i, const Vector3& v) {
    p[i * 3] = v.x;
    p[i * 3 + 1] = v.y;
    p[i * 3 + 2] = v.z;
}

// The bone of a pair, or null for an id outside the skeleton: mesh files
// carry ids of other skeletons and damaged negative ones.
const Bone* BoneOf(const std::vector<Bone*>& bones, int32_t id) {
    // The sign is tested first because a negative id cast to size_t becomes a huge number; id -1
    // is thus turned away before the cast.
    if (id < 0 || static_cast<size_t>(id) >= bones.size()) return nullptr;
    return bones[static_cast<size_t>(id)];
}

Matrix4 OwnTransform(const SubMesh& sm) {
    Matrix4 m;
    m.MakeTransform(sm.m_ownTranslation, sm.m_ownScale, sm.m_ownRotation);
    return m;
}

// Missing influence data counts as weight 0, which the spring code below treats as a vertex that
// springs do not move.
float SpringWeight(SVertexInfluence* const* influences, int i) {
    return influences && influences[i] ? influences[i]->springWeight : 0.0f;
}

}  // namespace

// Positions go first, then normals, part by part. The return value tells real skinning from the
// cases that leave the buffer alone: 0 for a bone-bound or unskinned part, -1 without a skeleton.
void SkeletonAnimationController::updatePhysique() {
    if (!m_entity) return;
    AxisAlignedBox box;
    bool written = false;
    for (SubEntity* part : m_entity->GetParts()) {
        if (!part) continue;
        if (calculateVertices(part, part->GetVertexBuffer()) > 0) written = true;
        // Must follow calculateVertices, which has just replaced this box for a skinned part.
        // Parts that were not skinned still add the box they had, so the entity's box covers them
        // too.
        box.Merge(part->GetOrigBox());
        // The part offers its bind normals only once its own buffer exists.
        float* normals = part->GetNormalBuffer();
        calculateNormals(part, normals);
    }
    // With nothing written the old box is still the right one.
    if (written && !box.IsNull()) m_entity->SetOrigBox(box);
    m_entity->RegisterUpdate();
}

// Linear blend skinning from the bind vertices into out, which also renews the part's box. Returns
// the vertex count, 0 when nothing was written and -1 without a skeleton; updatePhysique relies on
// a positive value meaning written.
int32_t SkeletonAnimationController::calculateVertices(SubEntity* part, float* out) {
    if (!m_skeleton) return -1;
    if (!part) return 0;
    const SubMesh* sm = part->GetSubMesh();
    // Such a part follows one bone rigidly through its bone transform, so its vertices stay
    // untouched.
    if (sm && sm->m_nNodeOnly == 1) {
        BindBonePart(part);
        return 0;
    }
    const float* vertices = part->GetMeshVertices();
    SVertexInfluence** influences = part->GetVertexInfluences();
    // The first vertex stands for the whole part here: with no influence record at index 0 the
    // part counts as unskinned.
    if (!vertices || !influences || !influences[0] || !out) return 0;
    const std::vector<Bone*>& bones = m_skeleton->GetBones();
    const int n = part->GetVertexCount();
    AxisAlignedBox box;
    for (int i = 0; i < n; ++i) {
        const Vector3 v = At(vertices, i);
        Vector3 sum(0, 0, 0);
        if (const SVertexInfluence* inf = influences[i]; inf && inf->pairs) {
            for (int k = 0; k < inf->count; ++k) {
                const SBoneWeight& pair = inf->pairs[k];
                const Bone* bone = BoneOf(bones, pair.boneId);
                if (!bone) continue;
                // The translation is added before weighting, so it is blended along with the
                // turned vertex. If two bones put the vertex at x = 2 and x = 6 with weights 0.75
                // and 0.25, the result is 1.5 + 1.5 = 3. Weights are used as stored, without
                // normalising.
                sum += (bone->m_transformMatrix * v + bone->m_boneSpaceTranslation) * pair.weight;
            }
        }
        Put(out, i, sum);
        box.Merge(sum);
    }
    part->SetOrigBox(box);
    return n;
}

// Blends like calculateVertices but leaves out the bone translation, since a normal is a direction
// and must not shift with the bone's place. A vertex with no pairs keeps its bind normal.
int32_t SkeletonAnimationController::calculateNormals(SubEntity* part, float* out) {
    if (!m_skeleton) return -1;
    if (!part) return 0;
    const float* vertices = part->GetMeshVertices();
    const float* normals = part->GetMeshNormals();
    SVertexInfluence** influences = part->GetVertexInfluences();
    if (!vertices || !normals || !influences || !out) return 0;
    const std::vector<Bone*>& bones = m_skeleton->GetBones();
    const Vector3 scale = part->GetScale();
    const int n = part->GetVertexCount();
    for (int i = 0; i < n; ++i) {
        const Vector3 m = At(normals, i);
        Vector3 sum(0, 0, 0);
        if (const SVertexInfluence* inf = influences[i]; inf && inf->pairs) {
            for (int k = 0; k < inf->count; ++k) {
                const SBoneWeight& pair = inf->pairs[k];
                if (const Bone* bone = BoneOf(bones, pair.boneId)) sum += (bone->m_transformMatrix * m) * pair.weight;
            }
        }
        const float length = sum.Length();
        // Opposed or missing weights blend to nothing: the bind normal is
        // the better guess than a division by zero.
        const Vector3 unit = length > 0.0f && std::isfinite(length) ? sum * (1.0f / length) : m;
        // The part's scale goes on after normalising, so the stored normal has unit length only if
        // the scale leaves it so.
        Put(out, i, unit * scale);
    }
    return n;
}

// Finds the bind vertex nearest to the point and returns the bone that pulls hardest on it. The
// result 0 can mean bone 0 or missing data, and the id is not checked against the skeleton, so
// callers pass it through BoneOf.
int32_t SkeletonAnimationController::GetHelperBoneID(SubEntity* part, const Vector3& point) const {
    if (!part) return 0;
    const float* vertices = part->GetMeshVertices();
    SVertexInfluence** influences = part->GetVertexInfluences();
    if (!vertices || !influences) return 0;
    const int n = part->GetVertexCount();
    // Distances are compared squared, which spares the root. The start value therefore admits
    // vertices closer than 100000 units; with none in reach, nearest stays -1 and the result is 0.
    float best = 1e10f;
    int nearest = -1;
    for (int i = 0; i < n; ++i) {
        const float d = (At(vertices, i) - point).SquaredLength();
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    const SVertexInfluence* inf = nearest >= 0 ? influences[nearest] : nullptr;
    if (!inf || inf->count < 1 || !inf->pairs) return 0;
    // The first pair is the answer if no weight is above zero. With equal weights the earlier pair
    // wins, because the test is strict.
    int32_t bone = inf->pairs[0].boneId;
    float strongest = 0.0f;
    for (int k = 0; k < inf->count; ++k)
        if (inf->pairs[k].weight > strongest) {
            strongest = inf->pairs[k].weight;
            bone = inf->pairs[k].boneId;
        }
    return bone;
}

// Needs m_skeleton and the part's sub-mesh to be present, which calculateVertices has checked
// before calling. Picks a bone near the part's pivot on the parent's mesh and hands its transform
// to the part.
void SkeletonAnimationController::BindBonePart(SubEntity* part) {
    auto* parent = dynamic_cast<SubEntity*>(part->GetParent());
    if (!parent || !part->GetFirstChild()) return;
    Vector3 pivot = OwnTransform(*part->GetSubMesh()) * Vector3(0, 0, 0);
    auto* p2 = dynamic_cast<TNode*>(parent->GetParent());
    auto* p3 = p2 ? dynamic_cast<TNode*>(p2->GetParent()) : nullptr;
    Matrix4 placed = Matrix4::IDENTITY;
    if (p2 && p3) {
        auto* p3Part = dynamic_cast<SubEntity*>(p3);
        if (p3Part && p3Part->GetSubMesh()) {
            const SubMesh& sm = *p3Part->GetSubMesh();
            const Vector3 s3 = p3->GetScale();
            const Vector3 locked = p2->GetLockedScale();
            // Divides out the scale of p3 axis by axis: a locked scale of 2 over 4 gives 0.5. An
            // axis with zero scale takes 1 instead of a division by zero.
            const Vector3 scale(s3.x != 0.0f ? locked.x / s3.x : 1.0f, s3.y != 0.0f ? locked.y / s3.y : 1.0f,
                                s3.z != 0.0f ? locked.z / s3.z : 1.0f);
            placed.MakeTransform(sm.m_ownTranslation, scale, sm.m_ownRotation);
        } else if (parent->GetSubMesh()) {
            placed = OwnTransform(*parent->GetSubMesh());
        }
        // The pivot has to go through the same placement that is later put into the bone
        // transform, or the bone search would look around another point.
        pivot = placed * pivot;
    }
    const Bone* bone = BoneOf(m_skeleton->GetBones(), GetHelperBoneID(parent, pivot));
    if (!bone) return;
    Matrix4 m = Matrix4::IDENTITY;
    m = bone->m_transformMatrix;
    m.setTrans(bone->m_boneSpaceTranslation);
    // Order matters: a point goes through the bone first, then placed, then the transform of p3.
    if (p2 && p3) m = (p3->GetBoneTransform() * placed) * m;
    part->SetBoneTransform(m, false);
}

// ---- springs ------------------------------------------------------------------

void SkeletonAnimationController::updateSpring(float dt) {
    if (!m_entity) return;
    // Sub-steps keep the integration stable after a slow frame; a stall is
    // not made up for beyond the last sub-steps.
    int steps = dt > kMaxSpringStep ? static_cast<int>(std::ceil(dt / kMaxSpringStep)) : 1;
    float step = dt;
    if (steps > 1) {
        steps = std::min(steps, kMaxSpringSteps);
        step = std::min(dt / static_cast<float>(steps), kMaxSpringStep);
    }
    for (SubEntity* part : m_entity->GetParts()) {
        const SubMesh* sm = part ? part->GetSubMesh() : nullptr;
        if (!sm || sm->m_geometry.springCount == 0 || !sm->m_geometry.springs) continue;
        for (int i = 0; i < steps; ++i) {
            // The force must be set anew in each sub-step, because calculateForceVertices uses it
            // up and clears it.
            calculateForce(part, step);
            calculateForceVertices(part, step);
        }
    }
}

int32_t SkeletonAnimationController::calculateForce(SubEntity* part, float dt) {
    (void)dt;
    SVertexInfluence** influences = part ? part->GetVertexInfluences() : nullptr;
    SPhysicalProperty* state = part && influences ? part->GetPhysicalProperties() : nullptr;
    if (!state) return 0;
    const int n = part->GetVertexCount();
    for (int i = 0; i < n; ++i) {
        const float s = SpringWeight(influences, i);
        // The pull is multiplied by s here and divided by s in the integration, so the weight
        // cancels: with s = 0.5, y is -0.4905, and -0.4905 / 0.5 gives -0.981 again.
        if (s > 0.0f) state[i].extra = Vector3(0.0f, -0.981f * s, -0.49f * s);
    }
    return 0;
}

// Moves the free vertices, then pulls the springs towards their rest length. Results go both to
// the part's buffer and to the state, which carries the motion to the next step.
int32_t SkeletonAnimationController::calculateForceVertices(SubEntity* part, float dt) {
    if (!part) return 0;
    SVertexInfluence** influences = part->GetVertexInfluences();
    const SubMesh* sm = part->GetSubMesh();
    float* buffer = part->GetVertexBuffer();
    SPhysicalProperty* state = part->GetPhysicalProperties();
    if (!sm || !buffer || !state) return 0;
    const int n = part->GetVertexCount();
    for (int i = 0; i < n; ++i) {
        SPhysicalProperty& p = state[i];
        const float s = SpringWeight(influences, i);
        const Vector3 c = p.position;
        // Verlet step: the velocity is not stored but is the way from previous to position, damped
        // to 99 percent per step. From 0.9 to 1.0 the next place is 1.099 plus the force term.
        // Vertices with no spring weight take the place found in the buffer, which also keeps the
        // division by s away from zero.
        const Vector3 next = s > 0.0f ? c + (c - p.previous) * 0.99f + p.extra * (dt * dt / s) : At(buffer, i);
        p.previous = c;
        p.position = next;
        Put(buffer, i, next);
        p.extra = Vector3(0, 0, 0);
    }
    const GeometryRecord& g = sm->m_geometry;
    // Correcting one spring can stretch its neighbours again, so the list is run through twice to
    // bring them closer together.
    for (int pass = 0; pass < 2; ++pass)
        for (int k = 0; k < g.springCount; ++k) {
            const SSpring& spring = g.springs[k];
            const int a = spring.first, b = spring.second;
            // A spring naming a vertex outside the part is damaged data.
            if (a < 0 || b < 0 || a >= n || b >= n) continue;
            const Vector3 d = At(buffer, b) - At(buffer, a);
            const float length = d.Length();
            if (!(length > 0.0f)) continue;
            // The share of d to take away: length 3 with rest length 2 gives 1/3, so d * f is one
            // unit. Two free ends move half a unit each towards one another; a single free end
            // moves the whole unit. A spring that is too short gives a negative f and pushes
            // apart.
            const float f = (length - spring.restLength) / length;
            const bool freeA = SpringWeight(influences, a) > 0.0f, freeB = SpringWeight(influences, b) > 0.0f;
            Vector3 moveA(0, 0, 0), moveB(0, 0, 0);
            if (freeA && freeB) {
                moveA = d * (f * 0.5f);
                moveB = d * (-f * 0.5f);
            } else if (freeB) {
                moveB = d * -f;
            } else if (freeA) {
                moveA = d * f;
            } else {
                continue;
            }
            if (freeA) {
                // The state must follow the buffer, or the next step would start from the
                // uncorrected place. previous stays as it is, so the correction also changes the
                // velocity.
                state[a].position = At(buffer, a) + moveA;
                Put(buffer, a, state[a].position);
            }
            if (freeB) {
                state[b].position = At(buffer, b) + moveB;
                Put(buffer, b, state[b].position);
            }
        }
    return 0;
}

}  // namespace VokD3D
