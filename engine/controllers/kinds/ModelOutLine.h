// The outline pass of a model: each part is drawn once more, pushed away
// from the eye, enlarged and filled with one colour, so that a rim of that
// colour shows round the model. The entity's effect method 6 makes it; the
// perspective pass collects and draws it for near entities. It has no
// per-frame work of its own.
//
// The pass never changes what it draws: the colour goes into a scratch copy
// (a part's colour array belongs to its mesh, shared by every entity over
// it), and the enlarged placement is a matrix computed for the draw, not a
// move of the node (the propagating setters would reach its later siblings
// and whatever hangs below it).
#pragma once
#include <cstdint>
#include <vector>

#include "engine/controllers/ControllerKinds.h"
#include "engine/foundation/math/Matrix4.h"

namespace VokD3D {

class Entity;
class RenderObject;
class SceneManager;

class ModelOutLine : public IModelOutLine {
public:
    static constexpr float kPushDistance = 0.8f;
    static const Vector3 kScaleFactors;

    const char* GetName() const override { return "ModelOutLine"; }
    // Binds the entity and takes its slot 23; the text is not used.
    void SetControlObject(IObject* object, const char* text) override;
    // A bound controller takes the scene's outline colour, whatever the
    // arguments; an unbound one takes the arguments.
    void SetColor(const Color4& colour) override;
    // Refills the node list: every part whose name holds no "light", or the
    // entity itself when it has no parts. Nothing without a camera, an
    // entity or a scene, or while inactive.
    void CollectNodes(float dt, Camera* camera) override;
    // Draws the outline of every collected node through the driver's
    // outline draw.
    void Render() override;

    // The placement of a node's outline: its translation pushed away from
    // the eye (not at all for a node at the eye) plus the scene's offset,
    // its scale enlarged.
    static Vector3 OutlineTranslation(const Vector3& translate, const Vector3& eye, const Vector3& offset);
    static Vector3 OutlineScale(const Vector3& scale);
    // The world matrix the node's outline is drawn with.
    Matrix4 OutlineTransform(RenderObject* node) const;

    const Color4& GetColor() const { return m_colour; }
    const Vector3& GetEye() const { return m_eye; }
    void SetActive(bool on) { m_active = on; }
    // The collected nodes, resolved now (a part gone since is left out).
    std::vector<RenderObject*> GetNodes() const;

private:
    RenderObject* Resolve(int index) const;

    // -1 is the entity itself, others index its parts: resolved at each
    // draw, so a model whose parts were released never draws a stale one.
    std::vector<int> m_nodes;
    SceneManager* m_scene = nullptr;
    Entity* m_entity = nullptr;
    bool m_active = true;
    Vector3 m_eye;
    Color4 m_colour{0, 0, 0, 0};
    // The outline colour for every vertex: grows to the largest part, kept.
    std::vector<uint32_t> m_colours;
};

}  // namespace VokD3D
