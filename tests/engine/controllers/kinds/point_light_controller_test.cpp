// The point light controller: the light's life cycle over updates, what
// reaches the driver's light slot, and a light the scene deletes under it.
#include <gtest/gtest.h>

#include <memory>

#include "engine/controllers/kinds/Controllers.h"
#include "engine/controllers/kinds/PointLightController.h"
#include "tests/engine/scene/PickScene.h"

using namespace VokD3D;
using voktest::PickScene;

namespace {

// A crate in view of the camera with a point light controller in its slot.
struct LitCrate {
    explicit LitCrate(float lifetime = 0.0f) {
        s.scene.SetCurrentCamera(s.MakeCamera(0, Vector3(0, 5, 20), Vector3(0, 0, 0)));
        crate = s.AddModel("crate", 1, {voktest::Box("box", Vector3(-1, 0, -1), Vector3(1, 2, 1))});
        ctl = new PointLightController;
        ctl->SetControlObject(crate, nullptr);
        EXPECT_TRUE(crate->SetController(ctl));
        ctl->SetParam(Vector3(0, 3, 0), Color4(0.1f, 0.2f, 0.3f, 0.9f), Color4(1, 0.5f, 0.25f, 0.9f),
                      Color4(0.5f, 0.5f, 0.5f, 1), 12.0f, 1.0f, 0.1f, 0.01f, lifetime, 7.0f);
    }
    PickScene s;
    Entity* crate;
    PointLightController* ctl;
};

TEST(PointLightController, IdentityAndParameterCopy) {
    ControllerFactory factory;
    std::unique_ptr<IController> made(factory.Create(CONTROLLER_POINT_LIGHT, 0));
    auto* kind = ControllerCast<IPointLightController>(made.get());
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->GetType(), 17u);
    EXPECT_STREQ(kind->GetName(), "PointLight");
    EXPECT_EQ(made->Clone(nullptr), nullptr);

    // A copy lights the way the original does.
    LitCrate a(0.0f);
    auto* copy = new PointLightController;
    copy->SetControlObject(a.crate, nullptr);
    a.ctl->CopyParam(*copy);
    a.ctl->Enable(true);
    copy->Enable(true);
    ASSERT_NE(copy->GetLight(), nullptr);
    const S_LIGHT& x = a.ctl->GetLight()->GetDescription();
    const S_LIGHT& y = copy->GetLight()->GetDescription();
    EXPECT_EQ(x.position, y.position);
    EXPECT_EQ(x.diffuse, y.diffuse);
    EXPECT_EQ(x.range, y.range);
    EXPECT_EQ(x.attenuation2, y.attenuation2);
    delete copy;
    EXPECT_EQ(a.s.scene.GetLightCount(), 1);
}

TEST(PointLightController, LightPushedOnEnableWithoutAlpha) {
    LitCrate c;
    EXPECT_EQ(c.ctl->GetLight(), nullptr);  // binding creates nothing
    c.crate->Translate(Vector3(2, 0, -1));
    c.ctl->Enable(true);
    Light* light = c.ctl->GetLight();
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->GetType(), uint32_t(LIGHT_POINT));
    const S_LIGHT& d = light->GetDescription();
    EXPECT_EQ(d.position, Vector3(2, 3, -1));
    EXPECT_EQ(d.ambient, Color4(0.1f, 0.2f, 0.3f, 0));
    EXPECT_EQ(d.diffuse, Color4(1, 0.5f, 0.25f, 0));
    EXPECT_EQ(d.range, 12.0f);
    EXPECT_EQ(d.attenuation0, 1.0f);
    EXPECT_EQ(d.attenuation1, 0.1f);
    EXPECT_EQ(d.attenuation2, 0.01f);
    // In view: it got a hardware light, and the driver holds the values.
    ASSERT_GE(light->GetSlot(), 0);
    EXPECT_EQ(c.s.driver.lights[light->GetSlot()].position, Vector3(2, 3, -1));
}

TEST(PointLightController, LifetimeOverUpdates) {
    struct Case {
        float lifetime, step;
        int removedAt;  // update that removes the light; 0: never within 8
    } cases[] = {
        {2.0f, 0.5f, 4},                                     // elapsed reaches 2.0 at the fourth
        {1.2f, 0.5f, 3},  {0.5f, 0.5f, 1}, {0.0f, 0.5f, 0},  // endless
        {-1.0f, 0.5f, 0},                                    // endless too
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << k.lifetime << " in steps of " << k.step);
        LitCrate c(k.lifetime);
        c.ctl->Enable(true);
        for (int update = 1; update <= 8; ++update) {
            c.crate->Translate(Vector3(float(update), 0, 0));
            c.crate->PreUpdate(k.step);
            const bool gone = k.removedAt != 0 && update >= k.removedAt;
            ASSERT_EQ(c.ctl->GetLight() == nullptr, gone) << "update " << update;
            EXPECT_EQ(c.s.scene.GetLightCount(), gone ? 0 : 1);
            if (!gone) {
                EXPECT_EQ(c.ctl->GetLight()->GetDescription().position, Vector3(float(update), 3, 0));
            }
        }
        EXPECT_EQ(c.ctl->IsWanted(), k.removedAt == 0);
    }
}

TEST(PointLightController, SwitchingOff) {
    // Without a lifetime the light stays on and keeps following.
    LitCrate endless(0.0f);
    endless.ctl->Enable(true);
    endless.ctl->Enable(false);
    endless.crate->Translate(Vector3(0, 1, 0));
    endless.crate->PreUpdate(0.1f);
    ASSERT_NE(endless.ctl->GetLight(), nullptr);
    EXPECT_EQ(endless.ctl->GetLight()->GetDescription().position, Vector3(0, 4, 0));
    EXPECT_TRUE(endless.ctl->IsEnabled());

    // With one it goes at the next update, however little time passed.
    LitCrate timed(10.0f);
    timed.ctl->Enable(true);
    timed.ctl->Enable(false);
    timed.crate->PreUpdate(0.0f);
    EXPECT_EQ(timed.ctl->GetLight(), nullptr);
    EXPECT_EQ(timed.s.scene.GetLightCount(), 0);
    timed.crate->PreUpdate(1.0f);
    EXPECT_EQ(timed.ctl->GetLight(), nullptr);  // not wanted: not made again
}

TEST(PointLightController, ParametersWaitForTheNextEnable) {
    LitCrate c;
    c.ctl->Enable(true);
    c.ctl->SetParam(Vector3(0, 9, 0), Color4(0, 0, 0, 0), Color4(0, 0, 1, 0), Color4(0, 0, 0, 0), 3.0f, 2, 0, 0, 0, 0);
    c.crate->PreUpdate(0.1f);
    const S_LIGHT& d = c.ctl->GetLight()->GetDescription();
    // The update moves it (with the new offset) but pushes nothing else.
    EXPECT_EQ(d.position, Vector3(0, 9, 0));
    EXPECT_EQ(d.diffuse, Color4(1, 0.5f, 0.25f, 0));
    EXPECT_EQ(d.range, 12.0f);
    c.ctl->Enable(true);
    EXPECT_EQ(c.ctl->GetLight()->GetDescription().diffuse, Color4(0, 0, 1, 0));
    EXPECT_EQ(c.ctl->GetLight()->GetDescription().range, 3.0f);
}

TEST(PointLightController, SlotFollowsTheMovingCrate) {
    LitCrate c;
    c.ctl->Enable(true);
    const int slot = c.ctl->GetLight()->GetSlot();
    ASSERT_GE(slot, 0);
    for (int i = 1; i <= 4; ++i) {
        const Vector3 at(float(i), 0, -float(i));
        c.crate->Translate(at);
        c.crate->PreUpdate(0.05f);
        EXPECT_EQ(c.s.driver.lights[slot].position, at + Vector3(0, 3, 0));
    }
}

TEST(PointLightController, LightTheSceneDeletedComesBackWhileWanted) {
    // Every way the scene deletes its lights under the controller.
    struct Case {
        const char* name;
        void (*drop)(SceneManager&, Light*);
    } cases[] = {
        {"RemoveAllLights", [](SceneManager& s, Light*) { s.RemoveAllLights(); }},
        {"RemoveLight", [](SceneManager& s, Light* l) { s.RemoveLight(l); }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        LitCrate c(5.0f);
        c.ctl->Enable(true);
        c.crate->PreUpdate(1.0f);
        k.drop(c.s.scene, c.ctl->GetLight());
        EXPECT_EQ(c.ctl->GetLight(), nullptr);
        c.crate->Translate(Vector3(1, 0, 1));
        c.crate->PreUpdate(0.5f);
        ASSERT_NE(c.ctl->GetLight(), nullptr);
        EXPECT_EQ(c.s.scene.GetLightCount(), 1);
        const int slot = c.ctl->GetLight()->GetSlot();
        ASSERT_GE(slot, 0);
        EXPECT_EQ(c.s.driver.lights[slot].position, Vector3(1, 3, 1));
        // Made again with a fresh lifetime.
        EXPECT_EQ(c.ctl->GetElapsed(), 0.0f);
    }
    // Deleted after it expired: nothing comes back.
    LitCrate gone(0.5f);
    gone.ctl->Enable(true);
    gone.crate->PreUpdate(0.5f);
    gone.s.scene.RemoveAllLights();
    gone.crate->PreUpdate(0.5f);
    EXPECT_EQ(gone.s.scene.GetLightCount(), 0);
}

TEST(PointLightController, DestructionRemovesOnlyALightStillThere) {
    LitCrate c;
    c.ctl->Enable(true);
    Light* other = c.s.scene.CreateLight("other");
    c.crate->ReleaseController(CONTROLLER_POINT_LIGHT);
    ASSERT_EQ(c.s.scene.GetLightCount(), 1);
    EXPECT_EQ(c.s.scene.GetLight(0), other);

    // The scene emptied its table first: the controller's going touches
    // nothing freed (the sanitiser's check) and removes nobody else's light.
    LitCrate d;
    d.ctl->Enable(true);
    d.s.scene.RemoveAllLights();
    Light* kept = d.s.scene.CreateLight("kept");
    d.crate->ReleaseController(CONTROLLER_POINT_LIGHT);
    ASSERT_EQ(d.s.scene.GetLightCount(), 1);
    EXPECT_EQ(d.s.scene.GetLight(0), kept);
}

TEST(PointLightController, FullTableRetriedEveryUpdate) {
    LitCrate c;
    for (int i = 0; i < SceneManager::kLights; ++i) ASSERT_NE(c.s.scene.CreateLight("filler"), nullptr);
    c.ctl->Enable(true);
    EXPECT_EQ(c.ctl->GetLight(), nullptr);
    c.crate->PreUpdate(0.1f);
    EXPECT_EQ(c.ctl->GetLight(), nullptr);
    c.s.scene.RemoveLight(c.s.scene.GetLight(0));
    c.crate->PreUpdate(0.1f);
    ASSERT_NE(c.ctl->GetLight(), nullptr);
    EXPECT_EQ(c.ctl->GetLight()->GetDescription().position, Vector3(0, 3, 0));

    // Without a bound node nothing happens at all.
    PointLightController loose;
    loose.Enable(true);
    loose.PreUpdate(1.0f);
    EXPECT_EQ(loose.GetLight(), nullptr);
    EXPECT_FALSE(loose.IsWanted());
}

}  // namespace
