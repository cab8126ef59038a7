// Scene nodes: the child ring, the propagating setters and the lazy world
// matrix. The transform checks run against Eigen over random trees, the
// propagation against a literal recursive model of the walk.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <map>
#include <memory>
#include <random>
#include <vector>

#include "engine/scene/Node.h"

using namespace VokD3D;

namespace {

// A node that records its own destruction.
class ProbeNode : public TNode {
public:
    explicit ProbeNode(std::vector<int>* destroyed = nullptr) : m_destroyed(destroyed) {}
    // The derived destructor body runs before TNode's own, so a node records its id before the
    // base class deletes its children. A parent therefore comes ahead of its child in the list.
    ~ProbeNode() override {
        if (m_destroyed) m_destroyed->push_back(GetId());
    }
    // The override counts calls in place of the base class's work, so a test can tell how often an
    // update asked for normals.
    int normalCalls = 0;
    void TransformNormal() override { ++normalCalls; }

private:
    // Not owned. When set, the vector must outlive the probe, which writes to it while being
    // destroyed; null turns recording off.
    std::vector<int>* m_destroyed;
};

// Lists the children in ring order, starting at the first child. The ring has no null end, so the
// walk stops on coming back to its start; a childless node gives an empty list.
std::vector<INode*> Children(INode* n) {
    std::vector<INode*> out;
    INode* c = n->GetFirstChild();
    if (!c) return out;
    INode* it = c;
    do {
        out.push_back(it);
        // The back link is checked at each step, since an unlink that repaired just the forward
        // direction would still give the right order.
        EXPECT_EQ(it->GetNext()->GetPrev(), it);
        it = it->GetNext();
    } while (it != c);
    return out;
}

// The tolerance is absolute near zero and relative for large entries: with tol 1e-4 an expected 9
// may be off by 1e-3. Both sides are indexed row first, with the translation in column 3.
void ExpectMatrixNear(const Matrix4& a, const Eigen::Matrix4f& b, float tol) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) EXPECT_NEAR(a[i][j], b(i, j), tol * (1.0f + std::fabs(b(i, j)))) << i << "," << j;
}

}  // namespace

TEST(SceneNodeTree, RingLinksUnlinksAndRefusesCycles) {
    auto root = std::make_unique<TNode>();
    TNode *a = new TNode, *b = new TNode, *c = new TNode;
    EXPECT_GT(b->GetId(), a->GetId());
    EXPECT_TRUE(root->AttachChild(a));
    // Linking from the child's side must give the same result as AttachChild, so b has to land
    // between a and c.
    EXPECT_TRUE(b->SetParent(root.get()));
    EXPECT_TRUE(root->AttachChild(c));
    EXPECT_FALSE(root->AttachChild(nullptr));
    EXPECT_EQ(Children(root.get()), (std::vector<INode*>{a, b, c}));
    EXPECT_TRUE(c->IsLastChild());
    EXPECT_FALSE(a->IsLastChild());

    // Cycles: the node itself, its parent, its grandparent.
    TNode* d = new TNode;
    EXPECT_TRUE(a->AttachChild(d));
    EXPECT_FALSE(d->AttachChild(d));
    EXPECT_FALSE(d->AttachChild(a));
    EXPECT_FALSE(d->AttachChild(root.get()));
    EXPECT_EQ(d->GetParent(), a);

    // Re-attaching moves the node from its old ring.
    EXPECT_TRUE(c->AttachChild(d));
    // d was the only child of a, so moving it must leave a with a null first child and not a
    // pointer into the other ring.
    EXPECT_TRUE(Children(a).empty());
    EXPECT_EQ(a->GetFirstChild(), nullptr);

    // Unlinking the first child advances the parent's first child.
    EXPECT_TRUE(a->Unlink());
    EXPECT_FALSE(a->Unlink());
    EXPECT_EQ(root->GetFirstChild(), b);
    EXPECT_EQ(Children(root.get()), (std::vector<INode*>{b, c}));
    // An unlinked node is a ring of one, linked to itself, so its links stay usable without null
    // checks.
    EXPECT_EQ(a->GetNext(), a);
    // The root no longer reaches a after the unlink, so the test has to delete it; b, c and d go
    // with the root.
    delete a;
}

TEST(SceneNodeTree, DestroyingANodeTakesItsSubtreeAndClosesTheRing) {
    // Declared before the root so that it is destroyed after it: the second probe is still
    // attached at the end of the test and writes its id here.
    std::vector<int> destroyed;
    TNode root;
    auto* first = new ProbeNode(&destroyed);
    auto* second = new ProbeNode(&destroyed);
    auto* grandchild = new ProbeNode(&destroyed);
    root.AttachChild(first);
    root.AttachChild(second);
    first->AttachChild(grandchild);
    // The ids are copied first because both nodes are gone after the delete.
    const int firstId = first->GetId(), grandId = grandchild->GetId();
    delete first;
    EXPECT_EQ(destroyed, (std::vector<int>{firstId, grandId}));
    EXPECT_EQ(root.GetFirstChild(), second);
    EXPECT_EQ(second->GetNext(), second);
    EXPECT_EQ(second->GetPrev(), second);
}

TEST(SceneNodeTransform, FreshNodeIsIdentityWithNullBox) {
    TNode n;
    EXPECT_EQ(n.GetTransform(), Matrix4::IDENTITY);
    EXPECT_EQ(n.GetInversTransform(), Matrix4::IDENTITY);
    EXPECT_TRUE(n.GetBox().IsNull());
    EXPECT_FLOAT_EQ(n.GetOrigBox().GetMin().x, 1e10f);
}

TEST(SceneNodePropagation, TranslateReachesLaterSiblingsAndTheirSubtrees) {
    TNode root;
    TNode *a = new TNode, *b = new TNode, *c = new TNode, *bChild = new TNode, *aChild = new TNode;
    root.AttachChild(a);
    root.AttachChild(b);
    root.AttachChild(c);
    b->AttachChild(bChild);
    a->AttachChild(aChild);
    EXPECT_TRUE(b->Translate(1, 2, 3));
    const Vector3 v(1, 2, 3);
    EXPECT_EQ(b->GetTranslate(), v);
    EXPECT_EQ(bChild->GetTranslate(), v);
    EXPECT_EQ(c->GetTranslate(), v);
    EXPECT_EQ(a->GetTranslate(), Vector3::ZERO);
    EXPECT_EQ(aChild->GetTranslate(), Vector3::ZERO);
    EXPECT_EQ(root.GetTranslate(), Vector3::ZERO);

    // Same value on the node: false and nothing reaches the children, even a
    // child holding another value.
    bChild->Translate(9, 9, 9);
    EXPECT_FALSE(b->Translate(1, 2, 3));
    EXPECT_EQ(bChild->GetTranslate(), Vector3(9, 9, 9));
}

TEST(SceneNodePropagation, BillboardStopsAtANodeThatAlreadyHoldsIt) {
    TNode root;
    TNode* child = new TNode;
    root.AttachChild(child);
    root.SetBillBoard(true);
    EXPECT_TRUE(child->IsBillBoard());
    // The child now differs from the root, so a walk that wrongly went past the root would be seen
    // to set it again.
    child->SetBillBoard(false);
    root.SetBillBoard(true);  // root already true: stops there
    EXPECT_FALSE(child->IsBillBoard());
}

TEST(SceneNodePropagation, SiblingFlagOfAxisRotateAndBoneCoversSubtreeOnly) {
    TNode root;
    TNode *a = new TNode, *b = new TNode, *a1 = new TNode, *a2 = new TNode;
    root.AttachChild(a);
    root.AttachChild(b);
    a->AttachChild(a1);
    a->AttachChild(a2);
    Matrix4 bone = Matrix4::IDENTITY;
    bone.setTrans(Vector3(5, 0, 0));
    a->SetBoneTransform(bone, false);
    EXPECT_EQ(a2->GetBoneTransform(), bone);  // subtree, with its later siblings
    EXPECT_EQ(b->GetBoneTransform(), Matrix4::IDENTITY);
    // a already holds this bone, yet the call must still reach b: unlike Translate, this setter
    // may not stop at a node with an equal value.
    a->SetBoneTransform(bone, true);
    EXPECT_EQ(b->GetBoneTransform(), bone);

    a->AxisRotate(Vector3(0, 1, 0), 0.5f, false);
    // a2 is not the first child, so it gets the turn only if the walk goes on from a1 to its
    // sibling, even with the flag false.
    EXPECT_NE(a2->GetAxisRotate(), Quaternion::IDENTITY);
    EXPECT_EQ(b->GetAxisRotate(), Quaternion::IDENTITY);
}

TEST(SceneNodeTransform, AxisRotateNearZeroResetsToIdentity) {
    struct Case {
        float x, y, z;
        bool identity;
    } cases[] = {{0, 0, 0, true}, {0, 0, 1e-7f, true}, {0, 0, 0.001f, false}};
    for (const auto& c : cases) {
        TNode n;
        // Starts from a rotation other than identity, so that an identity result proves a reset
        // and not an untouched node.
        n.AxisRotateAbs(30, 40, 50);
        n.AxisRotate(c.x, c.y, c.z);
        const Quaternion q = n.GetAxisRotate();
        if (c.identity) EXPECT_EQ(q, Quaternion::IDENTITY) << c.z;
        else EXPECT_NE(q, Quaternion::IDENTITY) << c.z;
    }
}

TEST(SceneNodeTransform, RotateAbsByAnglesReturnsFalseForTheStoredAngles) {
    TNode n;
    EXPECT_FALSE(n.RotateAbs(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(n.RotateAbs(0.0f, 90.0f, 0.0f));
    EXPECT_FALSE(n.RotateAbs(0.0f, 90.0f, 0.0f));
    // Y by 90 degrees turns +x to -z.
    const Vector3 p = n.GetTransform() * Vector3(1, 0, 0);
    // Turning by 90 degrees gives x' = cos 90 = 0 and z' = -sin 90 = -1. The tolerance is needed
    // as the float cosine is not exactly zero.
    EXPECT_NEAR(p.x, 0, 1e-5);
    EXPECT_NEAR(p.z, -1, 1e-5);
}

TEST(SceneNodeTransform, SetBoxIsReplacedByTheTransformedModelBoxAtTheNextChange) {
    TNode n;
    n.SetOrigBox(AxisAlignedBox(0, 0, 0, 1, 1, 1));
    // Settles the pending update first, so that the Translate below is what replaces the box set
    // by hand.
    n.GetTransform();
    n.SetBox(AxisAlignedBox(-50, -50, -50, 50, 50, 50));
    n.Translate(10, 0, 0);
    EXPECT_EQ(n.GetBox().GetMin(), Vector3(10, 0, 0));
    EXPECT_EQ(n.GetBox().GetMax(), Vector3(11, 1, 1));

    // The box scale shows only after the next change of transform.
    n.SetBoundingBoxScale(2.0f);
    EXPECT_EQ(n.GetBox().GetMax(), Vector3(11, 1, 1));
    n.Translate(0, 0, 0);
    // Back at the origin, the unit box times 2 ends at 2. Scaling about the box's centre would
    // have ended at 1.5, so the scale works from the origin.
    EXPECT_EQ(n.GetBox().GetMax(), Vector3(2, 2, 2));
}

TEST(SceneNodeTransform, LockScaleKeepsTheSizeWhilePositionFollowsTheScale) {
    TNode locked, free;
    for (TNode* n : {&locked, &free}) {
        n->AxisTranslate(1, 0, 0);  // a part placed one unit out
        n->Scale(2.0f);
    }
    // The lock has to follow Scale(2), as it keeps the size in force at that moment. The later
    // scale of 4 still moves the part from 1 to 4 units out.
    locked.LockScale(true);
    locked.Scale(4.0f);
    free.Scale(4.0f);
    const Matrix4& l = locked.GetTransform();
    const Matrix4& f = free.GetTransform();
    EXPECT_FLOAT_EQ(l[0][0], 2.0f);  // size as when locked
    EXPECT_FLOAT_EQ(f[0][0], 4.0f);
    EXPECT_FLOAT_EQ(l[0][3], f[0][3]);  // position as for the unlocked node
    EXPECT_FLOAT_EQ(l[0][3], 4.0f);
}

TEST(SceneNodeTransform, ScaleMarksNormalsForOneCallOfTransformNormal) {
    ProbeNode n;
    // Clears what a fresh node has pending; the count of 0 shows that an update without a scale
    // change leaves normals alone.
    n.GetTransform();
    EXPECT_EQ(n.normalCalls, 0);
    n.Scale(2.0f);
    n.GetTransform();
    n.GetTransform();
    EXPECT_EQ(n.normalCalls, 1);
}

// ---- oracles --------------------------------------------------------------

namespace {

// Builds translation * rotation * scale, so a column vector is scaled first and moved last.
// Eigen's quaternion constructor takes w first, whereas Quaternion takes it last.
Eigen::Matrix4f Trs(const Vector3& t, const Quaternion& r, const Vector3& s) {
    Eigen::Affine3f a =
        Eigen::Translation3f(t.x, t.y, t.z) * Eigen::Quaternionf(r.w, r.x, r.y, r.z) * Eigen::Scaling(s.x, s.y, s.z);
    return a.matrix();
}

Quaternion RandomQuaternion(std::mt19937& rng) {
    std::normal_distribution<float> n;
    Eigen::Quaternionf q(n(rng), n(rng), n(rng), n(rng));
    q.normalize();
    return Quaternion(q.x(), q.y(), q.z(), q.w());
}

// The walk of the propagating setters written literally as the recursion
// it is: self, then the first child, then (not being the last child) the
// next sibling; a node that already holds the value stops there.
void ModelTranslate(TNode* n, const Vector3& v, std::map<TNode*, Vector3>& model) {
    // Stopping here also cuts off the later siblings. With children a, b, c at 0, 2, 0, setting a
    // to 2 ends at b and leaves c at 0. The caller must have entered every node in the map, as a
    // lookup would otherwise insert one.
    if (model[n] == v) return;
    model[n] = v;
    if (n->GetFirstChild()) ModelTranslate(static_cast<TNode*>(n->GetFirstChild()), v, model);
    // The last child's next link leads back to the first child, and a root has no siblings, so
    // both end the walk.
    if (n->GetParent() && !n->IsLastChild()) ModelTranslate(static_cast<TNode*>(n->GetNext()), v, model);
}

}  // namespace

TEST(SceneNodeOracle, PropagationMatchesTheRecursiveWalkOverRandomTrees) {
    std::mt19937 rng(1234);
    for (int round = 0; round < 40; ++round) {
        auto root = std::make_unique<TNode>();
        std::vector<TNode*> nodes{root.get()};
        const int count = 2 + rng() % 30;
        for (int i = 1; i < count; ++i) {
            auto* n = new TNode;
            // The parent is drawn from nodes already in the tree, so each attach succeeds without
            // a cycle and the root ends up owning them all.
            nodes[rng() % nodes.size()]->AttachChild(n);
            nodes.push_back(n);
        }
        std::map<TNode*, Vector3> model;
        for (TNode* n : nodes) model[n] = Vector3::ZERO;
        for (int step = 0; step < 20; ++step) {
            TNode* n = nodes[rng() % nodes.size()];
            // Just three values are drawn, so nodes often hold the new value already and the early
            // stop is exercised.
            const Vector3 v(float(rng() % 3), 0, 0);
            ModelTranslate(n, v, model);
            n->Translate(v);
            // The whole tree is compared after each step, and the first difference ends the test,
            // since later steps would build on states that no longer agree.
            for (TNode* m : nodes) ASSERT_EQ(m->GetTranslate(), model[m]) << "round " << round << " step " << step;
        }
    }
}

TEST(SceneNodeOracle, WorldMatrixInverseAndBoxAgainstEigen) {
    std::mt19937 rng(99);
    // Scales stay at 0.2 or above, which keeps the matrices invertible.
    std::uniform_real_distribution<float> u(-10, 10), pos(0.2f, 3.0f);
    for (int round = 0; round < 200; ++round) {
        TNode root;
        TNode* part = new TNode;
        root.AttachChild(part);
        const Vector3 t(u(rng), u(rng), u(rng)), s(pos(rng), pos(rng), pos(rng));
        const Vector3 at(u(rng), u(rng), u(rng)), as(pos(rng), pos(rng), pos(rng));
        const Quaternion r = RandomQuaternion(rng), ar = RandomQuaternion(rng);
        Matrix4 bone;
        bone.MakeTransform(Vector3(u(rng), u(rng), u(rng)), Vector3(1, 1, 1), RandomQuaternion(rng));
        // The part is already attached, so the root's three setters copy the same own frame to it.
        // That is why the expected matrix holds Trs(t, r, s) once and no separate parent matrix.
        root.Translate(t);
        root.RotateAbs(r);
        root.Scale(s);
        part->AxisTranslate(at);
        part->AxisRotateAbs(ar);
        part->AxisScale(as);
        part->SetBoneTransform(bone, true);
        // The low corner falls in -20..0 and the high one in 0..20, so minimum and maximum are in
        // order on each axis.
        const AxisAlignedBox model(u(rng) - 10, u(rng) - 10, u(rng) - 10, u(rng) + 10, u(rng) + 10, u(rng) + 10);
        part->SetOrigBox(model);

        Eigen::Matrix4f b;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) b(i, j) = bone[i][j];
        // Read from the right: the axis frame places the model point, the bone moves it, and the
        // node's own frame comes last.
        const Eigen::Matrix4f expected = Trs(t, r, s) * b * Trs(at, ar, as);
        ExpectMatrixNear(part->GetTransform(), expected, 1e-4f);
        // The inverse gets a looser tolerance because small scales magnify rounding: 0.2 * 0.2 =
        // 0.04 turns into a factor of 25.
        ExpectMatrixNear(part->GetInversTransform(), expected.inverse(), 2e-3f);
        // The root holds the same own frame and no axis frame.
        ExpectMatrixNear(root.GetTransform(), Trs(t, r, s), 1e-4f);

        // Box: the bounds of the eight transformed corners.
        Eigen::Vector3f lo = Eigen::Vector3f::Constant(1e30f), hi = -lo;
        for (int c = 0; c < 8; ++c) {
            const Vector3 mn = model.GetMin(), mx = model.GetMax();
            // Each bit of c picks the maximum or minimum on one axis: c = 5 takes maximum x,
            // minimum y and maximum z.
            Eigen::Vector4f p(c & 1 ? mx.x : mn.x, c & 2 ? mx.y : mn.y, c & 4 ? mx.z : mn.z, 1);
            const Eigen::Vector4f w = expected * p;
            lo = lo.cwiseMin(w.head<3>());
            hi = hi.cwiseMax(w.head<3>());
        }
        const AxisAlignedBox& box = part->GetBox();
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(box.GetMin()[k], lo[k], 1e-3f * (1 + std::fabs(lo[k])));
            EXPECT_NEAR(box.GetMax()[k], hi[k], 1e-3f * (1 + std::fabs(hi[k])));
        }
    }
}

TEST(SceneNodeOracle, TurnsMatchTheirDefinitions) {
    // Picth turns about the node's own current x axis; PicthAbs about world x;
    // Rotate(x, y, z) applies X, then Y, then Z in front.
    std::mt19937 rng(5);
    for (int round = 0; round < 50; ++round) {
        const Quaternion start = RandomQuaternion(rng);
        const float deg = float(rng() % 360) - 180.0f;
        const Eigen::Quaternionf s(start.w, start.x, start.y, start.z);
        const float a = deg * 0.017453292f;

        TNode own, fixed, composite;
        // The nodes are fresh, so turning each by start leaves exactly start as its rotation.
        for (TNode* n : {&own, &fixed, &composite}) n->RotateOwn(start);
        own.Picth(deg);
        fixed.PicthAbs(deg);
        composite.Rotate(deg, deg, deg);
        // The node's own x axis as it lies in the world after start. Turning about it in front of
        // s equals turning about plain x behind s.
        const Eigen::Vector3f ownAxis = s * Eigen::Vector3f::UnitX();
        const Eigen::Quaternionf eOwn = Eigen::AngleAxisf(a, ownAxis) * s;
        const Eigen::Quaternionf eFixed = Eigen::AngleAxisf(a, Eigen::Vector3f::UnitX()) * s;
        const Eigen::Quaternionf eComp = Eigen::AngleAxisf(a, Eigen::Vector3f::UnitZ()) *
                                         Eigen::AngleAxisf(a, Eigen::Vector3f::UnitY()) *
                                         Eigen::AngleAxisf(a, Eigen::Vector3f::UnitX()) * s;
        // q and -q are the same rotation, so the dot product of the unit quaternions may be near 1
        // or -1. It is the cosine of half the angle between them, so 1e-4 lets through about 1.6
        // degrees.
        auto same = [](const Quaternion& q, const Eigen::Quaternionf& e) {
            const float dot = q.x * e.x() + q.y * e.y() + q.z * e.z() + q.w * e.w();
            return std::fabs(std::fabs(dot) - 1.0f) < 1e-4f;
        };
        EXPECT_TRUE(same(own.GetRotate(), eOwn));
        EXPECT_TRUE(same(fixed.GetRotate(), eFixed));
        EXPECT_TRUE(same(composite.GetRotate(), eComp));
    }
}
