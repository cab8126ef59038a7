// Scene nodes. INode is the bare tree element (parent, first child, a
// circular ring of siblings, an id); TNode adds a name and a transform kept
// in two frames with a bone matrix between them, a lazily rebuilt world
// matrix with its inverse, and two boxes.
//
// A node never combines its transform with its parent's at rebuild time.
// Instead every propagating setter writes its value into the node, its whole
// subtree and the siblings that follow it, so a child holds copies of its
// ancestors' own-frame values and differs only where it was given values of
// its own (its axis frame, its bone). A point p of the model reaches the
// world as TRS(own) x bone x TRS(axis) x p.
#pragma once
#include <cstdint>

#include "engine/foundation/core/EngineString.h"
#include "engine/foundation/math/AxisAlignedBox.h"
#include "engine/foundation/math/Matrix4.h"
#include "engine/foundation/math/Quaternion.h"
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class INode {
public:
    INode();
    INode(const INode&) = delete;
    INode& operator=(const INode&) = delete;
    // Unlinks the node from its parent, then destroys its children (and so
    // the whole subtree).
    virtual ~INode();

    // Takes the node out of its parent's ring; false when it had no parent.
    bool Unlink();
    // Links child as the last child of this node, unlinking it from its
    // former parent. Refused (false) for a null child, for the node itself
    // and for any ancestor of this node: a cycle would make propagation and
    // destruction endless.
    bool AttachChild(INode* child);
    // The same seen from the child.
    bool SetParent(INode* parent) { return parent ? parent->AttachChild(this) : false; }

    INode* GetParent() const { return m_parent; }
    INode* GetFirstChild() const { return m_firstChild; }
    INode* GetPrev() const { return m_prev; }
    INode* GetNext() const { return m_next; }
    int32_t GetId() const { return m_id; }
    // True when the node has a parent and is the last child in its ring.
    bool IsLastChild() const { return m_parent && m_next == m_parent->m_firstChild; }
    // True when node is this node or one of its ancestors.
    bool IsSelfOrAncestor(const INode* node) const;

private:
    INode* m_parent = nullptr;
    INode* m_firstChild = nullptr;
    INode* m_prev;
    INode* m_next;
    int32_t m_id;
};

class TNode : public INode {
public:
    TNode();
    ~TNode() override;

    // Propagating: the node, its subtree and the siblings that follow it.
    // The child and sibling calls go through the virtual slot.
    virtual bool Translate(const Vector3& v);
    virtual bool Translate(float x, float y, float z) { return Translate(Vector3(x, y, z)); }
    // Called by a rebuild after a scale change.
    virtual void TransformNormal() {}
    virtual void AxisTranslate(const Vector3& v);
    virtual void AxisTranslate(float x, float y, float z) { AxisTranslate(Vector3(x, y, z)); }
    // Rebuilds the world matrix (GetTransform).
    virtual void Update() { GetTransform(); }

    const Vector3& GetTranslate() const { return m_translate; }
    const Quaternion& GetRotate() const { return m_rotate; }
    const Vector3& GetScale() const { return m_scale; }
    // The angles (degrees) of the last RotateOwn with three angles.
    const float* GetOwnAngles() const { return m_ownAngles; }
    const Vector3& GetAxisTranslate() const { return m_axisTranslate; }
    const Quaternion& GetAxisRotate() const { return m_axisRotate; }
    const Vector3& GetAxisScale() const { return m_axisScale; }
    const Vector3& GetOrignAxisTranslate() const { return m_origAxisTranslate; }
    const Quaternion& GetOrignAxisRotate() const { return m_origAxisRotate; }
    const Vector3& GetOrignAxisScale() const { return m_origAxisScale; }
    const Vector3& GetPivot() const { return m_pivot; }
    bool IsBillBoard() const { return m_billboard; }
    bool IsLockScale() const { return m_lockScale; }
    String GetName() const { return m_name; }
    const String& GetNameRef() const { return m_name; }
    Matrix4 GetBoneTransform() const { return m_bone; }
    int32_t GetLinkMode() const { return m_linkMode; }
    void SetLinkMode(int32_t mode) { m_linkMode = mode; }
    TNode* GetHelper() const { return m_helper; }
    // The scale LockScale kept; the world matrix uses it while locked.
    const Vector3& GetLockedScale() const { return m_lockedScale; }
    float GetBoundingBoxScale() const { return m_boxScale; }

    // World matrix, rebuilt first when a frame changed.
    const Matrix4& GetTransform();
    // The inverse is taken only when asked for: most rebuilds never need it.
    const Matrix4& GetInversTransform() {
        GetTransform();
        if (m_inverseDirty) {
            m_inverseWorld = m_world.inverse();
            m_inverseDirty = false;
        }
        return m_inverseWorld;
    }
    // The world matrix the node would have with this own-frame translation
    // and scale, everything else as it is; the node (and whatever the
    // propagating setters would reach) is left untouched.
    Matrix4 TransformWith(const Vector3& translate, const Vector3& scale);
    // Takes the own frame (its scale times scaleFactor, component by
    // component), the bone and the axis frame of another node, so that its
    // world matrix follows that node's; this node alone, nothing propagates.
    void TakeFrameOf(const TNode& other, const Vector3& scaleFactor);
    const AxisAlignedBox& GetBox() {
        GetTransform();
        return m_box;
    }
    const AxisAlignedBox& GetOrigBox() const { return m_modelBox; }

    // Plain setters: this node only.
    void SetName(const String& name) { m_name = name; }
    void SetPivot(const Vector3& pivot) { m_pivot = pivot; }
    // The next rebuild replaces it with the model box transformed.
    void SetBox(const AxisAlignedBox& box);
    void SetOrigBox(const AxisAlignedBox& box);
    // Shows at the next rebuild; sets no dirty flag.
    void SetBoundingBoxScale(float s);
    // The axis frame a part was built with (read by attachment).
    void SetOrignAxis(const Vector3& t, const Quaternion& r, const Vector3& s) {
        m_origAxisTranslate = t;
        m_origAxisRotate = r;
        m_origAxisScale = s;
    }

    // Propagating setters (angles marked deg in degrees, else radians).
    bool Scale(float x, float y, float z);
    void Scale(const Vector3& s);
    void Scale(float s) { Scale(Vector3(s, s, s)); }
    void RotateAbs(const Quaternion& q);
    void RotateOwn(const Quaternion& q);
    void RotateAbs(const Vector3& axis, float radians);
    bool RotateAbs(float xDeg, float yDeg, float zDeg);
    bool RotateOwn(float xDeg, float yDeg, float zDeg);
    void Rotate(const Quaternion& q);
    void Rotate(const Vector3& axis, float radians);
    void Rotate(float xDeg, float yDeg, float zDeg);
    void Picth(float deg);
    void Yaw(float deg);
    void Roll(float deg);
    void PicthAbs(float deg);
    void YawAbs(float deg);
    void RollAbs(float deg);
    void AxisScale(float x, float y, float z) { AxisScale(Vector3(x, y, z)); }
    void AxisScale(const Vector3& s);
    void AxisScale(float s) { AxisScale(Vector3(s, s, s)); }
    void AxisRotateAbs(const Quaternion& q);
    void AxisRotateAbs(const Vector3& axis, float radians);
    void AxisRotateAbs(float xDeg, float yDeg, float zDeg);
    void AxisRotate(const Quaternion& q);
    void AxisRotate(float xDeg, float yDeg, float zDeg);
    void AxisPicth(float deg);
    void AxisYaw(float deg);
    void AxisRoll(float deg);
    void AxisPicthAbs(float deg);
    void AxisYawAbs(float deg);
    void AxisRollAbs(float deg);
    // Stops at the first node that already holds the value.
    void SetBillBoard(bool on);
    void LockScale(bool on);
    void SetHelper(TNode* node);
    // siblings chooses whether the siblings that follow are reached; the
    // subtree is always covered.
    void AxisRotate(const Vector3& axis, float radians, bool siblings);
    void SetBoneTransform(const Matrix4& bone, bool siblings);

    // The next TNode of the propagation walk (first child; next sibling).
    TNode* FirstChildNode() const { return static_cast<TNode*>(GetFirstChild()); }
    TNode* NextSiblingNode() const { return !GetParent() || IsLastChild() ? nullptr : static_cast<TNode*>(GetNext()); }

protected:
    // Applies f to this node, its subtree and its later siblings; f returns
    // false to stop at that node (its subtree and later siblings untouched).
    template <class F>
    void Propagate(F&& f);

    String m_name;
    int32_t m_linkMode = 0;
    AxisAlignedBox m_box;
    AxisAlignedBox m_modelBox;
    Vector3 m_pivot;
    Matrix4 m_boxScaleMatrix = Matrix4::IDENTITY;
    float m_boxScale = 1.0f;
    bool m_normalsDirty = false;
    bool m_billboard = false;
    Vector3 m_translate;
    Vector3 m_scale{1, 1, 1};
    Vector3 m_lockedScale{1, 1, 1};
    Quaternion m_rotate = Quaternion::IDENTITY;
    float m_absAngles[3] = {0, 0, 0};
    float m_ownAngles[3] = {0, 0, 0};
    Matrix4 m_world = Matrix4::IDENTITY;
    Matrix4 m_inverseWorld = Matrix4::IDENTITY;
    bool m_transformDirty = false;
    Vector3 m_axisTranslate;
    Vector3 m_origAxisTranslate;
    Vector3 m_axisScale{1, 1, 1};
    Vector3 m_origAxisScale{1, 1, 1};
    Quaternion m_axisRotate = Quaternion::IDENTITY;
    Quaternion m_origAxisRotate = Quaternion::IDENTITY;
    Matrix4 m_bone = Matrix4::IDENTITY;
    Matrix4 m_axisMatrix = Matrix4::IDENTITY;
    bool m_axisDirty = false;
    bool m_axisIdentity = true;  // the axis matrix is the identity: no product needed
    bool m_inverseDirty = false;
    bool m_lockScale = false;
    TNode* m_helper = nullptr;
};

}  // namespace VokD3D
