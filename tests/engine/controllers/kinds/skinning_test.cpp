// Software skinning and spring vertices against computations written here:
// Eigen sums over random skeletons, weights and bone ids, and a literal
// Verlet step with its two relaxation passes.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <random>
#include <vector>

#include "engine/controllers/kinds/SkeletonAnimationController.h"
#include "engine/foundation/math/Matrix3.h"
#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/scene/SubEntity.h"
#include "tests/engine/controllers/kinds/SkinnedFixtures.h"

using namespace VokD3D;
using voktest::SkinnedScene;
using voktest::SkinPart;
using voktest::SkinVertex;

namespace {

using Vec = Eigen::Vector3f;

Vec E(const Vector3& v) { return Vec(v.x, v.y, v.z); }
// The buffers hold x, y, z per vertex without gaps, so vertex 3 starts at float 9.
Vec At(const float* p, int i) { return Vec(p[i * 3], p[i * 3 + 1], p[i * 3 + 2]); }

// Random rotations and translations straight into the bones' skinning state.
void PoseRandomly(Skeleton& skeleton, std::mt19937& rng) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (Bone* bone : skeleton.GetBones()) {
        // The last component lies between 0.5 and 2.5, so the quaternion never comes near zero
        // length and can be normalised.
        Quaternion q(u(rng), u(rng), u(rng), u(rng) + 1.5f);
        q.Normalize();
        // The skinning state is written directly, without playing an animation, so the skinning
        // code can be checked apart from the mixer. The quaternion is converted to a matrix on
        // assignment.
        bone->m_transformMatrix = q;
        bone->m_boneSpaceTranslation = Vector3(3 * u(rng), 3 * u(rng), 3 * u(rng));
    }
}

// Expected results for one pose. The constructor copies the bones, so build it after the pose is
// set; later bone changes do not reach it.
struct Oracle {
    std::vector<Eigen::Matrix3f> r;
    std::vector<Vec> t;
    explicit Oracle(const Skeleton& s) {
        for (const Bone* b : s.GetBones()) {
            Eigen::Matrix3f m;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) m(i, j) = b->m_transformMatrix[i][j];
            r.push_back(m);
            t.push_back(E(b->m_boneSpaceTranslation));
        }
    }
    // The same limits that the engine must keep: with 30 bones, id 29 counts while 30 and -1 do
    // not.
    bool Valid(int id) const { return id >= 0 && id < static_cast<int>(r.size()); }
    // The sum is not divided by the weights that counted, so a vertex with invalid ids is drawn
    // towards the origin, and one without a valid pair lands on it.
    Vec Position(const SkinVertex& v) const {
        Vec sum = Vec::Zero();
        for (auto [id, w] : v.weights)
            if (Valid(id)) sum += w * (r[id] * E(v.position) + t[id]);
        return sum;
    }
    // Normals take the rotation only, never the translation. The scale is applied after
    // normalising, so the result has unit length only when the scale leaves it so.
    Vec Normal(const SkinVertex& v, const Vec& scale) const {
        Vec sum = Vec::Zero();
        for (auto [id, w] : v.weights)
            if (Valid(id)) sum += w * (r[id] * E(v.normal));
        // When the weights cancel, the normal from the data is used, as there is no length to
        // divide by. The Vec cast gives both branches one type, since Eigen would otherwise leave
        // the quotient as an unevaluated expression.
        const Vec unit = sum.norm() > 0 ? Vec(sum / sum.norm()) : E(v.normal);
        return unit.cwiseProduct(scale);
    }
};

TEST(Skinning, PositionsNormalsAndBoxesAgainstEigen) {
    // A fixed seed gives the same run of cases each time, so a failing round can be repeated.
    std::mt19937 rng(45);
    std::uniform_real_distribution<float> u(-2.0f, 2.0f);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Between 1 and 7 bones; the single bone of round 0 leaves most random ids invalid.
        const int bones = 1 + round % 7;
        SkinnedScene s(bones);
        PoseRandomly(*s.skeleton, rng);
        std::vector<SkinPart> parts(2);
        for (SkinPart& part : parts) {
            for (int i = 0; i < 60; ++i) {
                SkinVertex v;
                v.position = Vector3(u(rng), u(rng), u(rng));
                v.normal = Vector3(u(rng), u(rng), u(rng) + 0.01f);
                // 0 to 4 pairs, with ids from -3 to bones + 2 and weights from 0.1 to 0.9 that
                // need not add up to 1.
                const int influences = static_cast<int>(rng() % 5);
                for (int k = 0; k < influences; ++k)
                    // Ids below 0 and past the skeleton are in the data too.
                    v.weights.push_back({static_cast<int>(rng() % (bones + 6)) - 3, 0.1f + 0.4f * std::abs(u(rng))});
                part.vertices.push_back(v);
            }
            // Weights that cancel: the blended normal has no length.
            part.vertices.push_back({{1, 2, 3}, {0, 0, 1}, {{0, 1.0f}, {0, -1.0f}}});
        }
        Entity* entity = s.AddEntity(parts);
        // An uneven scale on one part shows that the scale enters its normals but neither its
        // skinned positions nor its box.
        entity->GetSubEntity(1)->Scale(1.0f, 2.0f, 0.5f);
        SkeletonAnimationController ctl;
        ctl.SetControlObject(entity, nullptr);
        ctl.BindSkeleton(s.skeleton.get());
        ctl.updatePhysique();

        const Oracle oracle(*s.skeleton);
        // A default Eigen box is empty, so the first extend sets both corners.
        Eigen::AlignedBox3f whole;
        for (int p = 0; p < 2; ++p) {
            SubEntity* part = entity->GetSubEntity(p);
            const Vec scale = E(part->GetScale());
            const float* positions = part->GetVertexBuffer();
            const float* normals = part->GetNormalBuffer();
            Eigen::AlignedBox3f box;
            for (size_t i = 0; i < parts[p].vertices.size(); ++i) {
                const Vec want = oracle.Position(parts[p].vertices[i]);
                // isApprox compares relative to the vectors' size, which is too strict near the
                // origin, where vertices without a valid influence land. The absolute distance
                // covers those.
                EXPECT_TRUE(At(positions, static_cast<int>(i)).isApprox(want, 1e-4f) ||
                            (At(positions, static_cast<int>(i)) - want).norm() < 1e-4f)
                    << "part " << p << " vertex " << i;
                const Vec normal = oracle.Normal(parts[p].vertices[i], scale);
                EXPECT_LT((At(normals, static_cast<int>(i)) - normal).norm(), 1e-4f) << "part " << p << " vertex " << i;
                // The box grows from the expected positions, so vertices that fall to the origin
                // widen it too.
                box.extend(want);
            }
            EXPECT_LT((E(part->GetOrigBox().GetMin()) - box.min()).norm(), 1e-4f);
            EXPECT_LT((E(part->GetOrigBox().GetMax()) - box.max()).norm(), 1e-4f);
            whole.extend(box);
        }
        // The entity's box is the union of its parts' boxes.
        EXPECT_LT((E(entity->GetOrigBox().GetMin()) - whole.min()).norm(), 1e-4f);
        EXPECT_LT((E(entity->GetOrigBox().GetMax()) - whole.max()).norm(), 1e-4f);
    }
}

TEST(Skinning, WeightsAndBoneIds) {
    // Bone 1 sits at x = 2, bone 2 at y = 4; 30 bones in all.
    struct Case {
        const char* what;
        std::vector<std::pair<int, float>> weights;
        Vector3 expected;
    } cases[] = {
        {"halfway between two bones", {{1, 0.5f}, {2, 0.5f}}, {1, 2, 0}},
        {"bone 40 of 30 adds nothing and the rest is not renormalised", {{1, 0.5f}, {40, 0.5f}}, {1, 0, 0}},
        {"a negative id adds nothing", {{-1, 0.5f}, {2, 0.5f}}, {0, 2, 0}},
        {"a bone id of the count adds nothing", {{30, 1.0f}}, {0, 0, 0}},
        {"no influence pairs", {}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkinnedScene s(30);
        s.skeleton->GetBone(1)->m_boneSpaceTranslation = Vector3(2, 0, 0);
        s.skeleton->GetBone(2)->m_boneSpaceTranslation = Vector3(0, 4, 0);
        SkinPart part;
        // The vertex lies at the origin, so rotations add nothing and the result is the weighted
        // sum of the translations: 0.5 * 2 = 1 in x and 0.5 * 4 = 2 in y.
        part.vertices.push_back({{0, 0, 0}, {0, 1, 0}, c.weights});
        part.vertices.push_back({{0, 0, 0}, {0, 1, 0}, {{1, 1.0f}}});
        Entity* entity = s.AddEntity({part});
        SkeletonAnimationController ctl;
        ctl.SetControlObject(entity, nullptr);
        ctl.BindSkeleton(s.skeleton.get());
        SubEntity* sub = entity->GetSubEntity(0);
        // The result counts the vertices written. It is 2 in each row, so a vertex without a valid
        // pair is still written, as zero, and the one after it is not skipped.
        ASSERT_EQ(ctl.calculateVertices(sub, sub->GetVertexBuffer()), 2);
        const float* out = sub->GetVertexBuffer();
        EXPECT_NEAR(out[0], c.expected.x, 1e-6f);
        EXPECT_NEAR(out[1], c.expected.y, 1e-6f);
        EXPECT_NEAR(out[2], c.expected.z, 1e-6f);
    }
}

TEST(Skinning, MissingDataWritesNothing) {
    SkinnedScene s(2);
    SkinPart noInfluence;
    noInfluence.vertices.push_back({{1, 1, 1}, {0, 1, 0}, {}});
    noInfluence.vertices[0].noInfluence = true;
    SkinPart noNormals = voktest::OneVertexOnBone0();
    noNormals.normals = false;
    Entity* entity = s.AddEntity({noInfluence, noNormals});
    SkeletonAnimationController ctl;
    ctl.SetControlObject(entity, nullptr);
    SubEntity* first = entity->GetSubEntity(0);
    SubEntity* second = entity->GetSubEntity(1);
    // The 7s mark the buffer, so that any write would show.
    float out[3] = {7, 7, 7};
    // -1 reports that no skeleton is bound; 0, further down, means that the call ran but had
    // nothing to write.
    EXPECT_EQ(ctl.calculateVertices(first, out), -1);  // no skeleton yet
    EXPECT_EQ(ctl.calculateNormals(first, out), -1);
    ctl.BindSkeleton(s.skeleton.get());
    EXPECT_EQ(ctl.calculateVertices(first, out), 0);
    EXPECT_EQ(out[0], 7.0f);
    // This part does have influences, so here the null output alone stops the write.
    EXPECT_EQ(ctl.calculateVertices(second, nullptr), 0);
    second->GetNormalBuffer();
    EXPECT_EQ(ctl.calculateNormals(second, out), 0);
}

TEST(Skinning, EntityKeepsItsBoxWhenNoPartIsSkinned) {
    SkinnedScene s(2);
    SkinPart rigid;
    rigid.vertices.push_back({{1, 1, 1}, {0, 1, 0}, {}});
    rigid.vertices[0].noInfluence = true;
    Entity* entity = s.AddEntity({rigid});
    // A box that could not come from the single vertex at (1, 1, 1), so recomputing it would be
    // noticed.
    const AxisAlignedBox before(-3, -2, -1, 1, 2, 3);
    entity->SetOrigBox(before);
    SkeletonAnimationController ctl;
    ctl.SetControlObject(entity, nullptr);
    ctl.BindSkeleton(s.skeleton.get());
    // No part adds to the union here. Storing that empty union would leave the entity without a
    // box.
    ctl.updatePhysique();
    EXPECT_FALSE(entity->GetOrigBox().IsNull());
    EXPECT_EQ(E(entity->GetOrigBox().GetMin()), E(before.GetMin()));
    EXPECT_EQ(E(entity->GetOrigBox().GetMax()), E(before.GetMax()));
}

TEST(Skinning, HelperBoneOfTheNearestVertex) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, float>> nearWeights;
        // The two vertices sit at x = 0 and x = 10, so a point at 0.1 picks the first and one at 9
        // the second.
        Vector3 point;
        // Equal weights keep the earlier pair, so the order of the pairs in the data matters. 0 is
        // also the answer for a vertex without pairs, so it does not prove that bone 0 was found.
        int bone;
    } cases[] = {
        {"largest weight", {{3, 0.2f}, {5, 0.7f}, {6, 0.1f}}, {0.1f, 0, 0}, 5},
        {"first of equal weights", {{4, 0.5f}, {2, 0.5f}}, {0.1f, 0, 0}, 4},
        {"no positive weight: the first bone", {{6, 0.0f}, {1, -0.5f}}, {0.1f, 0, 0}, 6},
        {"the other vertex is nearer", {{3, 1.0f}}, {9.0f, 0, 0}, 1},
        {"no pairs", {}, {0.1f, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkinnedScene s(8);
        SkinPart part;
        part.vertices.push_back({{0, 0, 0}, {0, 1, 0}, c.nearWeights});
        part.vertices.push_back({{10, 0, 0}, {0, 1, 0}, {{1, 1.0f}}});
        Entity* entity = s.AddEntity({part});
        SkeletonAnimationController ctl;
        // Neither a skeleton nor an entity is bound: the lookup needs only the part's own vertices
        // and weights.
        EXPECT_EQ(ctl.GetHelperBoneID(entity->GetSubEntity(0), c.point), c.bone);
    }
}

TEST(Skinning, ABoneBoundPartFollowsTheStrongestBoneOfItsParentsNearestVertex) {
    SkinnedScene s(4);
    // The sine and cosine of 22.5 degrees, which already make a unit quaternion.
    s.skeleton->GetBone(2)->m_transformMatrix = Quaternion(0, 0, 0.3826834f, 0.9238795f);
    s.skeleton->GetBone(2)->m_boneSpaceTranslation = Vector3(1, 2, 3);
    SkinPart body;
    body.name = "body";
    // Bone 2 wins here with 0.7 against 0.3, and the far vertex hangs on bone 3, so picking the
    // wrong vertex or the wrong weight gives another transform.
    body.vertices.push_back({{0.1f, 0, 0}, {0, 1, 0}, {{1, 0.3f}, {2, 0.7f}}});
    body.vertices.push_back({{5, 0, 0}, {0, 1, 0}, {{3, 1.0f}}});
    SkinPart hand;
    hand.name = "hand";
    hand.nodeOnly = 1;
    hand.parent = 0;
    SkinPart sword;
    sword.name = "sword";
    sword.nodeOnly = 1;
    // The parent is an index into the list given to AddEntity: 1 is the hand, which thereby gets
    // the child that it has to carry.
    sword.parent = 1;
    SkinPart loose = hand;  // no child: nothing to carry
    loose.name = "loose";
    Entity* entity = s.AddEntity({body, hand, sword, loose});
    SubEntity* handPart = entity->GetSubEntity(1);
    SubEntity* loosePart = entity->GetSubEntity(3);
    ASSERT_EQ(handPart->GetParent(), entity->GetSubEntity(0));
    ASSERT_NE(handPart->GetFirstChild(), nullptr);
    SkeletonAnimationController ctl;
    ctl.SetControlObject(entity, nullptr);
    ctl.BindSkeleton(s.skeleton.get());
    // No vertices are written, hence 0 and no output buffer; the result is the transform stored on
    // the part.
    EXPECT_EQ(ctl.calculateVertices(handPart, nullptr), 0);
    const Matrix4 m = handPart->GetBoneTransform();
    const Bone* bone = s.skeleton->GetBone(2);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[i][j], bone->m_transformMatrix[i][j], 1e-6f);
        // The translation is the fourth column. Indexing from the address of x relies on x, y and
        // z lying next to each other.
        EXPECT_NEAR(m[i][3], (&bone->m_boneSpaceTranslation.x)[i], 1e-6f);
    }
    ctl.calculateVertices(loosePart, nullptr);
    EXPECT_EQ(loosePart->GetBoneTransform(), Matrix4::IDENTITY);
}

// ---- springs ---------------------------------------------------------------------

struct Particle {
    // No velocity is stored: it is the difference between the two positions. A weight of 0 or less
    // pins the particle.
    Vec position, previous;
    float weight;
};

// One step as written: Verlet with damping for free vertices, pinned ones on
// their skinned place, then two passes over the springs.
void VerletStep(std::vector<Particle>& ps, const std::vector<Vec>& skinned, const std::vector<SSpring>& springs,
                float h) {
    // All particles move before any spring is relaxed, so the springs work on positions of the
    // same moment.
    for (size_t i = 0; i < ps.size(); ++i) {
        Particle& p = ps[i];
        // Kept because position is overwritten below, while previous must receive the old value,
        // for pinned particles too.
        const Vec c = p.position;
        if (p.weight > 0) {
            // The force grows with the weight and is divided by it again, so each free vertex gets
            // the same acceleration of (0, -0.981, -0.49).
            const Vec force(0, -0.981f * p.weight, -0.49f * p.weight);
            p.position = c + 0.99f * (c - p.previous) + force / p.weight * h * h;
        } else {
            p.position = skinned[i];
        }
        p.previous = c;
    }
    // Each spring sees the corrections of those before it, so the order of the springs and the
    // number of passes change the result.
    for (int pass = 0; pass < 2; ++pass)
        for (const SSpring& sp : springs) {
            Particle& a = ps[sp.first];
            Particle& b = ps[sp.second];
            const Vec d = b.position - a.position;
            const float len = d.norm();
            // A spring of zero length has no direction, and the next line would divide by zero.
            if (len <= 0) continue;
            // The share of d to take away: at length 1.5 and rest length 1 it is 1/3. Two free
            // ends then move 0.25 each, and the length is 1 again.
            const float k = (len - sp.restLength) / len;
            if (a.weight > 0 && b.weight > 0) {
                a.position += k / 2 * d;
                b.position -= k / 2 * d;
            } else if (a.weight <= 0 && b.weight > 0) {
                // A pinned end cannot give way, so the free one makes the whole correction. With
                // both ends pinned nothing moves.
                b.position -= k * d;
            } else if (b.weight <= 0 && a.weight > 0) {
                a.position += k * d;
            }
        }
}

class SpringTail : public ::testing::Test {
protected:
    void SetUp() override {
        // A pinned root on bone 0, then two free vertices of different
        // weights, hanging along +x; a third free one with no spring; a
        // spring naming a vertex that does not exist.
        SkinPart part;
        part.vertices.push_back({{0, 0, 0}, {0, 1, 0}, {{0, 1.0f}}, 0.0f});
        part.vertices.push_back({{1, 0, 0}, {0, 1, 0}, {{0, 1.0f}}, 2.0f});
        part.vertices.push_back({{2, 0.2f, 0}, {0, 1, 0}, {{0, 1.0f}}, 0.5f});
        part.vertices.push_back({{5, 5, 5}, {0, 1, 0}, {{0, 1.0f}}, 3.0f});
        // The last two springs name vertices 40 and -1, which a part of four vertices does not
        // have.
        springs = {{0, 1, 0, 1.0f}, {1, 2, 0, 1.0f}, {2, 40, 0, 1.0f}, {-1, 2, 0, 1.0f}};
        part.springs = springs;
        entity = s.AddEntity({part});
        ctl.SetControlObject(entity, nullptr);
        ctl.BindSkeleton(s.skeleton.get());
        for (const SkinVertex& v : part.vertices) {
            // Position and previous start equal, so the particles begin at rest.
            ps.push_back({E(v.position), E(v.position), v.springWeight});
            binds.push_back(E(v.position));
        }
        // The controller was given all four springs, the oracle only these two. They agree only if
        // the controller skips the other two.
        valid = {springs[0], springs[1]};
    }

    // Moves bone 0, skins, runs the springs for dt; the oracle follows with
    // the given sub-steps.
    void Frame(const Vector3& bone0, float dt, int steps, float h) {
        s.skeleton->GetBone(0)->m_boneSpaceTranslation = bone0;
        // Skinning has to run before the springs, because pinned vertices take their place from
        // it.
        ctl.updatePhysique();
        ctl.updateSpring(dt);
        std::vector<Vec> skinned;
        // Each vertex hangs on bone 0 alone with weight 1 and the bone is only moved, so its
        // skinned place is the bind position plus the translation.
        for (const Vec& b : binds) skinned.push_back(b + E(bone0));
        // The skinned places stay the same through the sub-steps of one frame, so a pinned vertex
        // jumps to its new place in the first of them.
        for (int i = 0; i < steps; ++i) VerletStep(ps, skinned, valid, h);
    }

    void Compare() {
        const float* out = entity->GetSubEntity(0)->GetVertexBuffer();
        for (size_t i = 0; i < ps.size(); ++i)
            EXPECT_LT((At(out, static_cast<int>(i)) - ps[i].position).norm(), 1e-4f) << "vertex " << i;
    }

    SkinnedScene s{2};
    Entity* entity = nullptr;
    SkeletonAnimationController ctl;
    std::vector<SSpring> springs, valid;
    std::vector<Particle> ps;
    std::vector<Vec> binds;
};

TEST_F(SpringTail, FollowsALiteralVerletStep) {
    ASSERT_TRUE(ctl.HasSpringParts());
    // The path ends where it began and is run eight times. Comparing after each frame catches a
    // drift in the frame where it starts.
    const Vector3 path[] = {{0, 0, 0}, {0.05f, 0, 0}, {0.1f, 0.02f, 0}, {0.1f, 0.05f, 0.01f}, {0, 0, 0}};
    for (int frame = 0; frame < 40; ++frame) {
        SCOPED_TRACE(frame);
        Frame(path[frame % 5], 0.02f, 1, 0.02f);
        Compare();
    }
}

TEST_F(SpringTail, AFreeVertexWithoutSpringsFallsAtTheGivenAcceleration) {
    Frame({0, 0, 0}, 0.02f, 1, 0.02f);
    Frame({0, 0, 0}, 0.02f, 1, 0.02f);
    const float* out = entity->GetSubEntity(0)->GetVertexBuffer();
    // Two steps from rest: a h^2 (1 + 1.99), whatever the weight.
    const float h2 = 0.02f * 0.02f;
    // Vertex 3 starts at float 9. The first step moves it by a h^2; the second keeps 0.99 of that
    // move and adds a h^2 again, which makes the 1.99.
    EXPECT_NEAR(out[9 + 1], 5.0f - 0.981f * h2 * 2.99f, 1e-6f);
    EXPECT_NEAR(out[9 + 2], 5.0f - 0.49f * h2 * 2.99f, 1e-6f);
}

TEST_F(SpringTail, ALongFrameIsCutIntoSteadySteps) {
    struct Case {
        // A frame is cut into equal steps: 0.1 s into 3 and 1 s into 30, each of 1/30 s.
        float dt;
        int steps;
        float h;
    } cases[] = {
        {0.1f, 3, 0.1f / 3},
        {1.0f, 30, 1.0f / 30},
        // A stall: the springs take the last second's worth of steps.
        {600.0f, SkeletonAnimationController::kMaxSpringSteps, SkeletonAnimationController::kMaxSpringStep},
    };
    // The rows share one fixture, so each goes on from the state that the row before it left, in
    // the controller and the oracle alike.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        Frame({0.2f, 0, 0}, c.dt, c.steps, c.h);
        Compare();
        const float* out = entity->GetSubEntity(0)->GetVertexBuffer();
        // The nine floats are the three vertices of the chain. The fourth has no spring to hold it
        // and simply goes on falling.
        for (int i = 0; i < 9; ++i) EXPECT_TRUE(std::isfinite(out[i]));
        // The chain stays about its rest length.
        EXPECT_LT((At(out, 1) - At(out, 0)).norm(), 1.5f);
    }
}

}  // namespace
