/*
 * Keeps the scene tree and computes each node's world matrix on demand. INode links the children
 * of a parent in a ring, and TNode adds the frame. A parent's matrix is not multiplied into its
 * children's; instead many TNode setters write the same value into the node, its descendants and
 * the siblings that follow it. Setters store values and raise dirty flags, and GetTransform later
 * rebuilds the matrix, the box and the normals from them. The world matrix is the own frame
 * (translate, scale, rotate) times the axis frame, which starts with the bone matrix.
 */
#include "engine/scene/Node.h"

#include <cmath>

#include "engine/foundation/math/Math.h"

namespace VokD3D {

namespace {
// Ids are never reused; the scene graph runs on the frame thread only.
int32_t g_nextNodeId = 0;

const Vector3 kX(1, 0, 0), kY(0, 1, 0), kZ(0, 0, 1);

Quaternion AngleAxis(float radians, const Vector3& axis) {
    Quaternion q;
    q.FromAngleAxis(radians, axis);
    return q;
}

Quaternion AngleAxisDeg(float degrees, const Vector3& axis) { return AngleAxis(Math::ToRadians(degrees), axis); }

// Exact comparison by component. A quaternion and its negation describe the same rotation but
// count as different here, which costs callers no more than a redundant write.
bool SameQuaternion(const Quaternion& a, const Quaternion& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
}  // namespace

// ---- INode ----------------------------------------------------------------

INode::INode() : m_prev(this), m_next(this), m_id(g_nextNodeId++) {}

// A node owns its children, so they must come from new. The loop ends only because each child's
// own destructor calls Unlink, which moves m_firstChild on to the next child or to null.
INode::~INode() {
    Unlink();
    while (m_firstChild) delete m_firstChild;  // each child unlinks itself
}

// Returns false for a node without a parent. A first child hands its place to the next sibling, or
// leaves null when the ring holds only itself. Afterwards the node is again a ring of one, the
// state AttachChild relies on when it adds a first child.
bool INode::Unlink() {
    if (!m_parent) return false;
    if (m_parent->m_firstChild == this) m_parent->m_firstChild = (m_next == this) ? nullptr : m_next;
    m_prev->m_next = m_next;
    m_next->m_prev = m_prev;
    m_prev = m_next = this;
    m_parent = nullptr;
    return true;
}

// Walks from this node up to the root, so the cost is the depth of the node in the tree.
bool INode::IsSelfOrAncestor(const INode* node) const {
    for (const INode* n = this; n; n = n->m_parent)
        if (n == node) return true;
    return false;
}

// Refuses null, the node itself and its ancestors, since any of the latter two would close a loop
// in the tree. The child is taken from its old parent first, so attaching it again to the same
// parent moves it to the end.
bool INode::AttachChild(INode* child) {
    if (!child || IsSelfOrAncestor(child)) return false;
    child->Unlink();
    child->m_parent = this;
    if (!m_firstChild) {
        m_firstChild = child;
        return true;
    }
    // The ring makes the first child's m_prev the last child, so appending needs no walk. With
    // children A and B, adding C sets C between B and A: B's next and A's prev both become C,
    // while m_firstChild stays A.
    INode* last = m_firstChild->m_prev;
    child->m_prev = last;
    child->m_next = m_firstChild;
    last->m_next = child;
    m_firstChild->m_prev = child;
    return true;
}

// ---- TNode ----------------------------------------------------------------

TNode::TNode() = default;
TNode::~TNode() = default;

// Visits this node, its descendants, and the siblings after it with theirs; siblings before it are
// not reached. Parents are handled before their children.
template <class F>
void TNode::Propagate(F&& f) {
    // The recursion into the first child is kept; the call on the next
    // sibling is the last step of each call, so it becomes the loop and a
    // node with thousands of parts does not need thousands of stack frames.
    for (TNode* n = this; n; n = n->NextSiblingNode()) {
        // A false answer skips this node's children and the rest of its sibling list, but not the
        // lists further up. For a parent with children A, B and C, false at B leaves out B's
        // children and C, and the walk goes on with the parent's next sibling.
        if (!f(n)) return;
        if (TNode* c = n->FirstChildNode()) c->Propagate(f);
    }
}

// Stores an absolute position, not an offset. An unchanged value ends the walk at that node, so
// its children and later siblings are not visited; the result tells whether this node changed.
bool TNode::Translate(const Vector3& v) {
    if (v == m_translate) return false;
    m_translate = v;
    m_transformDirty = true;
    if (TNode* c = FirstChildNode()) c->Translate(v);
    if (TNode* s = NextSiblingNode()) s->Translate(v);
    return true;
}

void TNode::AxisTranslate(const Vector3& v) {
    if (v == m_axisTranslate) return;
    m_axisTranslate = v;
    m_axisDirty = true;
    if (TNode* c = FirstChildNode()) c->AxisTranslate(v);
    if (TNode* s = NextSiblingNode()) s->AxisTranslate(v);
}

// Returns the cached matrix, rebuilt only when a frame flag is up. The order matters: the axis
// matrix goes into the world matrix, the scale lock corrects that, and the box uses the corrected
// result.
const Matrix4& TNode::GetTransform() {
    const bool dirty = m_transformDirty || m_axisDirty;
    if (m_axisDirty) {
        // The answer is kept in m_axisIdentity, because later calls with only the own frame
        // changed, and TransformWith, use it to skip the multiplication.
        m_axisIdentity = m_bone == Matrix4::IDENTITY && m_axisTranslate == Vector3::ZERO &&
                         m_axisScale == Vector3::UNIT_SCALE && m_axisRotate == Quaternion::IDENTITY;
        if (m_axisIdentity) m_axisMatrix = Matrix4::IDENTITY;
        else m_axisMatrix = m_bone * Matrix4().MakeTransform(m_axisTranslate, m_axisScale, m_axisRotate);
    }
    if (dirty) {
        m_world.MakeTransform(m_translate, m_scale, m_rotate);
        if (!m_axisIdentity) m_world = m_world * m_axisMatrix;
        m_inverseDirty = true;
    }
    if (m_lockScale) {
        // The size stays as it was when locked; the position still follows
        // the current scale.
        const Vector3 position = m_world.getTrans();
        // With translate x 10, scale 2, locked scale 1, axis translate x 3 and no rotation, the
        // first build puts the node at 10 + 2 * 3 = 16. The rebuild with the locked scale would
        // give 13, so the saved 16 is put back. When nothing was dirty, m_world already holds the
        // locked build.
        if (dirty) {
            m_world.MakeTransform(m_translate, m_lockedScale, m_rotate);
            if (!m_axisIdentity) m_world = m_world * m_axisMatrix;
        }
        m_world.setTrans(position);
        m_inverseDirty = true;
    }
    if (dirty) {
        // The box is always derived afresh from m_modelBox, so repeated updates do not let it
        // grow. The box scale stands to the right of m_world and so acts about the model's origin:
        // with 1.5, an extent of -2 to 2 becomes -3 to 3 before the world matrix is applied.
        if (!m_modelBox.IsNull()) {
            m_box = m_modelBox;
            m_box.Transform(m_boxScale == 1.0f ? m_world : m_world * m_boxScaleMatrix);
        } else if (!m_box.IsNull()) {
            m_box = m_modelBox;  // nothing to transform; skip the copy when already null
        }
    }
    m_transformDirty = false;
    m_axisDirty = false;
    if (m_normalsDirty) {
        TransformNormal();
        m_normalsDirty = false;
    }
    return m_world;
}

// Answers what the world matrix would be with another position and scale, keeping this node's
// rotation, axis frame and scale lock. The given values are not stored.
Matrix4 TNode::TransformWith(const Vector3& translate, const Vector3& scale) {
    GetTransform();  // brings the axis matrix up to date
    Matrix4 world;
    world.MakeTransform(translate, scale, m_rotate);
    if (!m_axisIdentity) world = world * m_axisMatrix;
    if (m_lockScale) {
        const Vector3 position = world.getTrans();
        world.MakeTransform(translate, m_lockedScale, m_rotate);
        if (!m_axisIdentity) world = world * m_axisMatrix;
        world.setTrans(position);
    }
    return world;
}

// Copies the frame inputs to this node alone, without its children. The factor works per component
// and also on the locked scale, so it holds whether or not the lock is on: (2, 2, 2) with factor
// (1, 0.5, 1) gives (2, 1, 2).
void TNode::TakeFrameOf(const TNode& other, const Vector3& scaleFactor) {
    m_translate = other.m_translate;
    m_rotate = other.m_rotate;
    m_scale = Vector3(other.m_scale.x * scaleFactor.x, other.m_scale.y * scaleFactor.y, other.m_scale.z * scaleFactor.z);
    m_lockScale = other.m_lockScale;
    m_lockedScale = Vector3(other.m_lockedScale.x * scaleFactor.x, other.m_lockedScale.y * scaleFactor.y,
                            other.m_lockedScale.z * scaleFactor.z);
    m_bone = other.m_bone;
    m_axisTranslate = other.m_axisTranslate;
    m_axisRotate = other.m_axisRotate;
    m_axisScale = other.m_axisScale;
    m_transformDirty = m_axisDirty = m_normalsDirty = true;
}

void TNode::SetBox(const AxisAlignedBox& box) {
    m_box = box;
    m_transformDirty = true;
}

// Sets the untransformed box that GetTransform turns into m_box on its next call.
void TNode::SetOrigBox(const AxisAlignedBox& box) {
    m_modelBox = box;
    m_transformDirty = true;
}

void TNode::SetBoundingBoxScale(float s) {
    if (s == m_boxScale) return;
    m_boxScaleMatrix[0][0] = m_boxScaleMatrix[1][1] = m_boxScaleMatrix[2][2] = s;
    m_boxScale = s;
}

// ---- own frame --------------------------------------------------------------

bool TNode::Scale(float x, float y, float z) {
    Vector3 s(x, y, z);
    if (s == m_scale) return false;
    Scale(s);
    return true;
}

// Unlike the rotation setters, this also raises m_normalsDirty, so the next GetTransform runs
// TransformNormal.
void TNode::Scale(const Vector3& s) {
    Propagate([&](TNode* n) {
        if (n->m_scale == s) return false;
        n->m_scale = s;
        n->m_normalsDirty = n->m_transformDirty = true;
        return true;
    });
}

void TNode::RotateAbs(const Quaternion& q) {
    Propagate([&](TNode* n) {
        if (SameQuaternion(n->m_rotate, q)) return false;
        n->m_rotate = q;
        n->m_transformDirty = true;
        return true;
    });
}

// Writes the rotation without comparing, so the walk reaches every following node even where a
// value already matches. The axis and radians form of RotateAbs goes through here too.
void TNode::RotateOwn(const Quaternion& q) {
    Propagate([&](TNode* n) {
        n->m_rotate = q;
        n->m_transformDirty = true;
        return true;
    });
}

void TNode::RotateAbs(const Vector3& axis, float radians) { RotateOwn(AngleAxis(radians, axis)); }

bool TNode::RotateAbs(float x, float y, float z) {
    if (x == m_absAngles[0] && y == m_absAngles[1] && z == m_absAngles[2]) return false;
    // The rightmost factor acts first: z, then y, then x about the fixed axes. For (90, 0, 90) the
    // z turn takes the X axis to Y and the x turn takes that to Z. Rotate with three angles
    // multiplies the other way round, and there the X axis ends at Y.
    const Quaternion q = AngleAxisDeg(x, kX) * AngleAxisDeg(y, kY) * AngleAxisDeg(z, kZ);
    Propagate([&](TNode* n) {
        if (x == n->m_absAngles[0] && y == n->m_absAngles[1] && z == n->m_absAngles[2]) return false;
        n->m_absAngles[0] = x;
        n->m_absAngles[1] = y;
        n->m_absAngles[2] = z;
        n->m_rotate = q;
        n->m_transformDirty = true;
        return true;
    });
    return true;
}

bool TNode::RotateOwn(float x, float y, float z) {
    const Quaternion q = AngleAxisDeg(x, kX) * AngleAxisDeg(y, kY) * AngleAxisDeg(z, kZ);
    Propagate([&](TNode* n) {
        n->m_ownAngles[0] = x;
        n->m_ownAngles[1] = y;
        n->m_ownAngles[2] = z;
        n->m_rotate = q;
        n->m_transformDirty = true;
        return true;
    });
    return true;
}

// Multiplying from the left adds the turn in fixed axes on top of the present rotation, so each
// node keeps its own orientation relative to the others.
void TNode::Rotate(const Quaternion& q) {
    Propagate([&](TNode* n) {
        n->m_rotate = q * n->m_rotate;
        n->m_transformDirty = true;
        return true;
    });
}

void TNode::Rotate(const Vector3& axis, float radians) { Rotate(AngleAxis(radians, axis)); }

void TNode::Rotate(float x, float y, float z) {
    Rotate(AngleAxisDeg(z, kZ) * AngleAxisDeg(y, kY) * AngleAxisDeg(x, kX));
}

// Turns about the node's own current axis, q(a, r·V)·r, or about a fixed
// world axis, q(a, V)·r.

#define VOK_TURN_OWN(NAME, AXIS)                                               \
    void TNode::NAME(float deg) {                                              \
        Propagate([&](TNode* n) {                                              \
            n->m_rotate = AngleAxisDeg(deg, n->m_rotate * AXIS) * n->m_rotate; \
            n->m_transformDirty = true;                                        \
            return true;                                                       \
        });                                                                    \
    }
// The axis does not depend on the node, so one quaternion serves the whole walk. The own-axis form
// has to build one per node, as each node's rotation gives a different axis.
#define VOK_TURN_FIXED(NAME, AXIS)                    \
    void TNode::NAME(float deg) {                     \
        const Quaternion q = AngleAxisDeg(deg, AXIS); \
        Propagate([&](TNode* n) {                     \
            n->m_rotate = q * n->m_rotate;            \
            n->m_transformDirty = true;               \
            return true;                              \
        });                                           \
    }
// Same formulas on m_axisRotate. Only m_axisDirty is raised, which is enough for GetTransform to
// rebuild both the axis and the world matrix.
#define VOK_AXIS_TURN_OWN(NAME, AXIS)                                                      \
    void TNode::NAME(float deg) {                                                          \
        Propagate([&](TNode* n) {                                                          \
            n->m_axisRotate = AngleAxisDeg(deg, n->m_axisRotate * AXIS) * n->m_axisRotate; \
            n->m_axisDirty = true;                                                         \
            return true;                                                                   \
        });                                                                                \
    }
#define VOK_AXIS_TURN_FIXED(NAME, AXIS)               \
    void TNode::NAME(float deg) {                     \
        const Quaternion q = AngleAxisDeg(deg, AXIS); \
        Propagate([&](TNode* n) {                     \
            n->m_axisRotate = q * n->m_axisRotate;    \
            n->m_axisDirty = true;                    \
            return true;                              \
        });                                           \
    }

// These turns add up and take degrees: Yaw(30) called twice turns by 60.
VOK_TURN_OWN(Picth, kX)
VOK_TURN_OWN(Yaw, kY)
VOK_TURN_OWN(Roll, kZ)
VOK_TURN_FIXED(PicthAbs, kX)
VOK_TURN_FIXED(YawAbs, kY)
VOK_TURN_FIXED(RollAbs, kZ)
VOK_AXIS_TURN_OWN(AxisPicth, kX)
VOK_AXIS_TURN_OWN(AxisYaw, kY)
VOK_AXIS_TURN_OWN(AxisRoll, kZ)
VOK_AXIS_TURN_FIXED(AxisPicthAbs, kX)
VOK_AXIS_TURN_FIXED(AxisYawAbs, kY)
VOK_AXIS_TURN_FIXED(AxisRollAbs, kZ)

// ---- axis frame -------------------------------------------------------------

void TNode::AxisScale(const Vector3& s) {
    Propagate([&](TNode* n) {
        if (n->m_axisScale == s) return false;
        n->m_axisScale = s;
        n->m_axisDirty = true;
        return true;
    });
}

void TNode::AxisRotateAbs(const Quaternion& q) {
    Propagate([&](TNode* n) {
        if (SameQuaternion(n->m_axisRotate, q)) return false;
        n->m_axisRotate = q;
        n->m_axisDirty = true;
        return true;
    });
}

void TNode::AxisRotateAbs(const Vector3& axis, float radians) {
    const Quaternion q = AngleAxis(radians, axis);
    Propagate([&](TNode* n) {
        n->m_axisRotate = q;
        n->m_axisDirty = true;
        return true;
    });
}

// Here x acts first, then y, then z, the reverse of the three-angle RotateAbs for the own frame.
void TNode::AxisRotateAbs(float x, float y, float z) {
    const Quaternion q = AngleAxisDeg(z, kZ) * AngleAxisDeg(y, kY) * AngleAxisDeg(x, kX);
    Propagate([&](TNode* n) {
        n->m_axisRotate = q;
        n->m_axisDirty = true;
        return true;
    });
}

void TNode::AxisRotate(const Quaternion& q) {
    Propagate([&](TNode* n) {
        n->m_axisRotate = q * n->m_axisRotate;
        n->m_axisDirty = true;
        return true;
    });
}

void TNode::AxisRotate(float x, float y, float z) {
    // Three angles of practically zero do not mean "no turn": they reset the axis rotation to
    // identity. A call such as (0, 0.5, 0) adds half a degree to what is there.
    const bool none = std::fabs(x) <= 1e-6f && std::fabs(y) <= 1e-6f && std::fabs(z) <= 1e-6f;
    Propagate([&](TNode* n) {
        if (none) {
            n->m_axisRotate = Quaternion::IDENTITY;
        } else {
            const float angles[3] = {x, y, z};
            const Vector3* axes[3] = {&kX, &kY, &kZ};
            // Each axis is taken from the rotation the previous pass has just updated, so the
            // turns are about the node's own moving axes, in the order x, y, z.
            for (int i = 0; i < 3; ++i)
                n->m_axisRotate = AngleAxisDeg(angles[i], n->m_axisRotate * *axes[i]) * n->m_axisRotate;
        }
        n->m_axisDirty = true;
        return true;
    });
}

// With siblings false the turn stays within this node and its descendants. Children are always
// called with true, since otherwise only the first child of each list would turn.
void TNode::AxisRotate(const Vector3& axis, float radians, bool siblings) {
    const Quaternion q = AngleAxis(radians, axis);
    m_axisRotate = q * m_axisRotate;
    m_axisDirty = true;
    if (TNode* c = FirstChildNode()) c->AxisRotate(axis, radians, true);
    if (siblings)
        if (TNode* s = NextSiblingNode()) s->AxisRotate(axis, radians, true);
}

// The bone matrix stands to the left of the axis translate, scale and rotate, so it acts after
// them and before the own frame. The siblings flag works as in AxisRotate.
void TNode::SetBoneTransform(const Matrix4& bone, bool siblings) {
    m_bone = bone;
    m_axisDirty = true;
    if (TNode* c = FirstChildNode()) c->SetBoneTransform(bone, true);
    if (siblings)
        if (TNode* s = NextSiblingNode()) s->SetBoneTransform(bone, true);
}

// ---- flags ------------------------------------------------------------------

void TNode::SetBillBoard(bool on) {
    Propagate([&](TNode* n) {
        if (n->m_billboard == on) return false;
        n->m_billboard = on;
        return true;
    });
}

// Each node freezes its own current scale, not that of the start node. Later Scale calls still
// change m_scale, which under the lock affects only the position.
void TNode::LockScale(bool on) {
    Propagate([&](TNode* n) {
        n->m_lockScale = on;
        n->m_lockedScale = n->m_scale;
        return true;
    });
}

// Stores the same pointer on each node reached and leaves the frames and dirty flags alone; null
// clears it.
void TNode::SetHelper(TNode* node) {
    Propagate([&](TNode* n) {
        n->m_helper = node;
        return true;
    });
}

}  // namespace VokD3D
