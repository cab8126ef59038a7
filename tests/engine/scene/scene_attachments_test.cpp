// Attachment on its own: an attachment object over space lists of the
// test's, with entities of no scene, so the space-list bookkeeping and the
// 2-D attach list are seen without a scene manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <list>
#include <memory>
#include <vector>

#include "engine/scene/Camera.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneAttachments.h"

using namespace VokD3D;

namespace {

constexpr int kSpaces = 3;

struct Spaces {
    std::list<Entity*> lists[kSpaces];
    SceneAttachments attach{lists, kSpaces};
    // Entities the test owns: deleted at the end unless the test deleted
    // them through the attachments.
    std::vector<std::unique_ptr<Entity>> owned;

    Entity* Make(const char* name, int space) {
        owned.push_back(std::make_unique<Entity>(nullptr, name, nullptr, space, 0, 7, 7, true));
        Entity* e = owned.back().get();
        if (space >= 0 && space < kSpaces) lists[space].push_back(e);
        return e;
    }
    int In(int space, Entity* e) const {
        return static_cast<int>(std::count(lists[space].begin(), lists[space].end(), e));
    }
    ~Spaces() {
        // Children go with their parents: unhang every child first.
        for (auto& e : owned)
            if (e) e->Unlink();
    }
};

}  // namespace

TEST(SceneAttachmentsAlone, AttachedEntitiesLeaveTheirSpaceListAndComeBack) {
    Spaces s;
    Entity* parent = s.Make("parent", 0);
    Entity* child = s.Make("child", 2);
    ASSERT_TRUE(s.attach.Attach(parent, child, "", 0, false, nullptr));
    EXPECT_EQ(child->GetParent(), parent);
    EXPECT_EQ(s.In(2, child), 0);
    EXPECT_EQ(s.In(0, parent), 1);
    EXPECT_TRUE(s.attach.Attach(parent, child, nullptr, 0, false, nullptr)) << "already there";

    // Cycles, self-attachment, nulls and missing parts are refused.
    EXPECT_FALSE(s.attach.Attach(child, parent, "", 0, false, nullptr));
    EXPECT_FALSE(s.attach.Attach(parent, parent, "", 0, false, nullptr));
    EXPECT_FALSE(s.attach.Attach(nullptr, child, "", 0, false, nullptr));
    EXPECT_FALSE(s.attach.Attach(parent, nullptr, "", 0, false, nullptr));
    Entity* other = s.Make("other", 1);
    EXPECT_FALSE(s.attach.Attach(other, child, "no such part", 0, false, nullptr));

    ASSERT_TRUE(s.attach.Detach(child));
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(s.In(2, child), 1);
    EXPECT_FALSE(s.attach.Detach(child)) << "hangs under nothing";
    EXPECT_FALSE(s.attach.Detach(nullptr));
    s.attach.MarkAttach(child, false);
    EXPECT_EQ(s.In(2, child), 1) << "listed once";

    // An entity of a space the lists do not have is left alone.
    Entity* stray = s.Make("stray", kSpaces);
    s.attach.MarkAttach(stray, false);
    s.attach.MarkAttach(stray, true);
    for (const auto& list : s.lists) EXPECT_EQ(std::count(list.begin(), list.end(), stray), 0);

    // Coming back also takes the entity off the marked list.
    s.attach.MarkedAttached().push_back(child);
    s.attach.MarkAttach(child, true);
    s.attach.MarkAttach(child, false);
    EXPECT_TRUE(s.attach.MarkedAttached().empty());
}

TEST(SceneAttachmentsAlone, OnlyATwoDimensionalCameraOfTheChildsSpaceFillsThe2DList) {
    Spaces s;
    Camera flat(nullptr, "2d"), deep(nullptr, "3d");
    flat.SetMode(Camera::MODE_2D);
    flat.SetSpaceId(1);
    deep.SetSpaceId(1);
    Entity* panel = s.Make("panel", 1);
    Entity* icon = s.Make("icon", 1);
    Entity* far = s.Make("far", 2);

    ASSERT_TRUE(s.attach.Attach(panel, icon, "", 0, false, &deep));
    EXPECT_TRUE(s.attach.TwoDAttached().empty());
    ASSERT_TRUE(s.attach.Detach(icon));
    ASSERT_TRUE(s.attach.Attach(panel, far, "", 0, false, &flat));
    EXPECT_TRUE(s.attach.TwoDAttached().empty()) << "another space";

    ASSERT_TRUE(s.attach.Attach(panel, icon, "", 0, false, &flat));
    Entity* other = s.Make("other", 1);
    ASSERT_TRUE(s.attach.Attach(other, icon, "", 0, false, &flat));
    EXPECT_EQ(s.attach.TwoDAttached(), std::vector<Entity*>{icon}) << "listed once";
    ASSERT_TRUE(s.attach.Detach(icon));
    EXPECT_TRUE(s.attach.TwoDAttached().empty()) << "a free entity leaves the list";

    // The list's entities are deleted with it.
    ASSERT_TRUE(s.attach.Attach(panel, icon, "", 0, false, &flat));
    for (auto& e : s.owned)
        if (e.get() == icon) e.release();
    s.attach.RemoveAll2DAttachlist();
    EXPECT_TRUE(s.attach.TwoDAttached().empty());
    EXPECT_EQ(panel->GetFirstChild(), far);
}
