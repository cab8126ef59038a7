// Render objects' defaults and the controller host: slot order, removal with
// reference counts, refused type ids, replacement, release at destruction.
#include <gtest/gtest.h>

#include "engine/controllers/ControllerFactory.h"
#include "engine/controllers/IObject.h"
#include "engine/foundation/render/RenderRecords.h"
#include "engine/scene/BoundingBox.h"
#include "engine/scene/RenderObject.h"
#include "tests/support/RecordingController.h"

using namespace VokD3D;
using voktest::ControllerJournal;
using voktest::RecordingController;
using voktest::RecordingControllerFactory;

namespace {
using Strings = std::vector<std::string>;
}

TEST(RenderObjectDefaults, APlainObjectAnswersEveryQueryWithItsDefault) {
    RenderObject o;
    Vector3 hit, normal;
    // A height of 7 shows that the refused queries leave the output alone; it is checked again
    // after them.
    float h = 7, angle = 0;
    String part;
    EXPECT_FALSE(o.PickSegment(0, 0, 0, 1, 1, 1, hit, &part, 0));
    EXPECT_FALSE(o.GetHeight(0, 0, h, 100, 0));
    EXPECT_FALSE(o.GetHeightNormal(0, 0, h, normal, 100));
    EXPECT_FALSE(o.GetHeightSlope(0, 0, h, angle));
    EXPECT_FALSE(o.IntersectSegment(0, 0, 0, 1, 1, 1, hit, normal));
    EXPECT_FALSE(o.IsSegmentBlocked(0, 0, 1, 1, 0, 0, 1, 0));
    EXPECT_FALSE(o.OverlapsHeight(0, 1));
    EXPECT_FLOAT_EQ(h, 7);
    // The default takes a null camera and answers 0.
    EXPECT_EQ(o.GetCameraDistanceSq(nullptr), 0.0f);
    EXPECT_EQ(o.GetController(5, true), nullptr);
    EXPECT_EQ(o.GetFaceCount(), 0);
    EXPECT_EQ(o.GetMaterial(), nullptr);
    EXPECT_EQ(o.FindByName("x"), nullptr);
    EXPECT_EQ(o.GetKindCode(), 2);
    EXPECT_TRUE(o.FindResFile("a", "b").empty());
    // Display state after construction.
    EXPECT_TRUE(o.IsVisible());
    EXPECT_TRUE(o.IsRender());
    EXPECT_FALSE(o.IsDeleted());
    EXPECT_FLOAT_EQ(o.GetTransparency(), 1.0f);
    EXPECT_EQ(o.GetObjectSet(), 7);
    EXPECT_EQ(o.GetPickMethod(), 5);
    EXPECT_EQ(o.GetSpaceId(), -1);
    EXPECT_EQ(o.GetSearchNode(), nullptr);
    // The storing defaults store.
    o.SetVisibleState(false, true);
    o.SetObjectSet(12);
    o.SetTransparency(0.5f);
    o.MarkDelete(true);
    EXPECT_FALSE(o.IsVisible());
    EXPECT_TRUE(o.IsKeep());
    EXPECT_EQ(o.GetObjectSet(), 12);
    EXPECT_FLOAT_EQ(o.GetTransparency(), 0.5f);
    EXPECT_TRUE(o.IsDeleted());
}

TEST(ControllerHost, RunsControllersInAscendingTypeWhateverTheOrderAdded) {
    // Declared before the host, so it outlives it: the host's destructor releases the controllers,
    // and they still write to the journal as they go.
    ControllerJournal journal;
    IObject host;
    // The host takes over the reference, so the test deletes none of these controllers.
    EXPECT_TRUE(host.SetController(new RecordingController(&journal, 3)));
    EXPECT_TRUE(host.SetController(new RecordingController(&journal, 1)));
    EXPECT_TRUE(host.SetController(new RecordingController(&journal, 23)));
    host.PreUpdate(0.5f);
    host.PostUpdate(0.25f);
    // Added as 3, 1, 23 but run as 1, 3, 23 in both loops, so the order comes from the type and
    // not from the time of adding.
    EXPECT_EQ(journal.entries,
              (Strings{"1 pre 0.5", "3 pre 0.5", "23 pre 0.5", "1 post 0.25", "3 post 0.25", "23 post 0.25"}));
}

TEST(ControllerHost, RemovalReleasesOneReferenceAndDestroysAtZeroOrLess) {
    // The count drops by one on removal and the controller is destroyed when the result is zero or
    // less: 2 leaves 1 and survives, 1 leaves 0, and 0 leaves -1. The last case shows that a
    // disabled controller is released as well.
    struct Case {
        int count;
        bool enabled;
        bool destroyed;
    } cases[] = {{2, true, false}, {1, true, true}, {0, true, true}, {0, false, true}};
    for (const auto& c : cases) {
        ControllerJournal journal;
        auto* controller = new RecordingController(&journal, 5);
        controller->m_refCount = c.count;
        controller->Enable(c.enabled);
        // Sets a flag and nothing more; the host acts on it in its next loop.
        controller->SetRemove(true);
        {
            IObject host;
            host.SetController(controller);
            host.PostUpdate(0.1f);  // either loop releases
            EXPECT_EQ(host.GetHostController(5), nullptr);
            EXPECT_EQ(journal.Count("5 destroy"), c.destroyed ? 1 : 0) << c.count;
            // The release comes in place of the run, so a flagged controller gets no last update.
            EXPECT_EQ(journal.Count("5 post 0.1"), 0);
        }
        if (!c.destroyed) {
            // The inner block has already destroyed the host. A count of 1, and not 0, shows that
            // the emptied slot was not released a second time, and the remaining reference is the
            // test's to delete.
            EXPECT_EQ(controller->m_refCount, c.count - 1);
            EXPECT_EQ(journal.Count("5 destroy"), 0);  // the host's destructor no longer holds it
            delete controller;
        }
    }
}

TEST(ControllerHost, DisabledControllerStaysAndIsNotRun) {
    ControllerJournal journal;
    IObject host;
    auto* c = new RecordingController(&journal, 2);
    c->Enable(false);
    host.SetController(c);
    host.PreUpdate(1);
    // Disabling skips the run but keeps the slot, unlike the removal flag.
    EXPECT_EQ(host.GetHostController(2), c);
    EXPECT_TRUE(journal.entries.empty());
}

TEST(ControllerHost, RefusesIdsOutsideTheSlotsAndReleasesAReplacedOccupant) {
    ControllerJournal journal;
    {
        IObject host;
        // Valid ids run from 1 to 23. The values sit just outside both ends, far outside, and at
        // the largest unsigned number, which would be -1 if read as signed.
        for (unsigned bad : {0u, 24u, 100u, 0xFFFFFFFFu}) {
            // A controller on the stack works here because a refused one stays with the caller; if
            // the host accepted it, it would later delete an object it must not.
            RecordingController c(&journal, bad);
            EXPECT_FALSE(host.SetController(&c)) << bad;
        }
        EXPECT_FALSE(host.SetController(nullptr));
        // Reading with an id past the slots answers null as well.
        EXPECT_EQ(host.GetHostController(24), nullptr);

        auto* first = new RecordingController(&journal, 7);
        auto* second = new RecordingController(&journal, 7);
        host.SetController(first);
        // Releasing the occupant before storing would destroy the very controller being set, so
        // the same pointer has to be recognised.
        EXPECT_TRUE(host.SetController(first));  // the same again: kept
        EXPECT_EQ(journal.Count("7 destroy"), 0);
        host.SetController(second);
        EXPECT_EQ(journal.Count("7 destroy"), 1);  // the first, not lost
        EXPECT_EQ(host.GetHostController(7), second);
    }
    // The host's destructor released the second without a removal flag.
    EXPECT_EQ(journal.Count("7 destroy"), 2);
}

TEST(ControllerFactorySeam, NoFactoryMeansNullAndTheRecordingFactoryMakesEachKind) {
    IControllerFactory* none = nullptr;
    // A null factory is accepted by both helpers, so a caller can do without controllers and needs
    // no check of its own.
    EXPECT_EQ(CreateController(none, CONTROLLER_SHADOW), nullptr);
    EXPECT_EQ(CreateControllerAs<IShadowController>(none, CONTROLLER_SHADOW), nullptr);
    RecordingControllerFactory factory;
    IShadowController* shadow = CreateControllerAs<IShadowController>(&factory, CONTROLLER_SHADOW);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->GetType(), CONTROLLER_SHADOW);
    shadow->RenderShadow();
    // The caller owns what the helper returns.
    delete shadow;
    // Asking for the wrong kind gives null and leaks nothing.
    EXPECT_EQ(CreateControllerAs<IShadowController>(&factory, CONTROLLER_MATERIAL), nullptr);
    // Makes the factory itself fail for this kind, and the helper passes the null on.
    factory.failing.insert(CONTROLLER_MODEL_OUTLINE);
    EXPECT_EQ(CreateControllerAs<IModelOutLine>(&factory, CONTROLLER_MODEL_OUTLINE), nullptr);
    EXPECT_EQ(factory.journal.With("14 "), (Strings{"14 create 0", "14 shadow render", "14 destroy"}));
    EXPECT_EQ(factory.journal.Count("1 destroy"), 1);
}

TEST(BoundingBoxLines, SetBoxWritesTwelveEdgesAsALineList) {
    BoundingBox box;
    RenderOperation op;
    box.GetRenderOperation(&op);
    // Until SetBox is called there are no vertices, and the operation reports itself as not
    // drawable.
    EXPECT_EQ(op.vertexCount, 0u);
    EXPECT_FALSE(op.IsDrawable());
    EXPECT_EQ(box.GetKind(), RO_KIND_BOUNDING_BOX);

    box.SetBox(AxisAlignedBox(0, 0, 0, 1, 2, 3));
    const float* v = box.GetLineVertices();
    const float first[6] = {0, 0, 0, 1, 0, 0}, last[6] = {0, 0, 3, 1, 0, 3};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(v[i], first[i]);
        // Twelve edges of two ends each make 24 vertices. The last edge starts at vertex 22, which
        // is float 66.
        EXPECT_EQ(v[22 * 3 + i], last[i]);
    }
    box.GetRenderOperation(&op);
    EXPECT_EQ(op.primitiveType, RENDER_LINE_LIST);
    EXPECT_EQ(op.vertexFormat, VERTEX_POSITION | VERTEX_COLOUR);
    EXPECT_EQ(op.vertexCount, 24u);
    EXPECT_EQ(op.colours[23], 0xFFFFFFFFu);
    EXPECT_FALSE(op.indexed);
    EXPECT_TRUE(op.IsDrawable());
    EXPECT_EQ(box.GetTransform(), Matrix4::IDENTITY);

    // Every edge is one of the box's edges: its ends differ in one axis.
    for (int e = 0; e < 12; ++e) {
        int differ = 0;
        // Each comparison adds 1 for an axis on which the ends differ. The last edge, from (0, 0,
        // 3) to (1, 0, 3), differs in x alone and gives 1; a diagonal would give 2 or 3.
        for (int k = 0; k < 3; ++k) differ += v[e * 6 + k] != v[e * 6 + 3 + k];
        EXPECT_EQ(differ, 1) << e;
    }

    Material* m = box.GetMaterial();
    // Boxes use one common material, so changing it through one box changes it for the others.
    EXPECT_EQ(m, &BoundingBox::SharedMaterial());
    EXPECT_EQ(m->type, 9);
    EXPECT_EQ(m->lighting, MATERIAL_STATE_OFF);
    EXPECT_EQ(m->fog, MATERIAL_STATE_OFF);
    EXPECT_FLOAT_EQ(m->diffuse.r, 255.0f);
    BoundingBox second;
    EXPECT_EQ(second.GetMaterial()->type, 9);
}

TEST(ViewportRecord, HoldsItsRectangle) {
    // The third to sixth arguments are the rectangle, x first and height last, which is why 10 and
    // 200 are read back below.
    Viewport vp(0, 0, 10, 20, 300, 200, 4);
    EXPECT_FLOAT_EQ(vp.GetX(), 10);
    EXPECT_FLOAT_EQ(vp.GetHeight(), 200);
    EXPECT_EQ(vp.GetCreatorValue(), 4);
    EXPECT_TRUE(vp.IsPartOfWindow());
}
