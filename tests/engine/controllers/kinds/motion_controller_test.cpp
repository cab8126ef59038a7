// The motion controller: the speed and axis it keeps, its parameter file,
// and which nodes turn.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/controllers/kinds/MotionController.h"
#include "tests/engine/controllers/kinds/KindScene.h"

using namespace VokD3D;
using voktest::KindScene;
using voktest::Triangle;

namespace {

constexpr float kPi = 3.14159265f;

// The angle a node's axis frame has turned by.
float Turned(const TNode& n) { return 2.0f * std::acos(std::min(1.0f, std::fabs(n.GetAxisRotate().w))); }

// Speeds are given in degrees and kept in radians, axes are brought to unit length: (0, 2, 0)
// becomes (0, 1, 0), and (3, 0, 4) with length 5 becomes (0.6, 0, 0.8). A zero axis has no length
// to divide by and must stay zero. Keys absent from the file leave 5 degrees, the z axis and an
// empty name.
TEST(MotionController, ParametersAndFiles) {
    struct Case {
        const char* what;
        const char* text;  // null: SetParam (90, 0, 2, 0, "wheel")
        float speed;
        Vector3 axis;
        const char* key;
    } cases[] = {
        {"set directly", nullptr, kPi / 2, Vector3(0, 1, 0), "wheel"},
        {"every key", "[Motion]\nRotate=90\nSubEntityKeyName=wheel\nAxisX=3\nAxisY=0\nAxisZ=4\n", kPi / 2,
         Vector3(0.6f, 0, 0.8f), "wheel"},
        {"an empty file section keeps the defaults", "[Motion]\nOther=1\n", 5 * kPi / 180, Vector3(0, 0, 1), ""},
        {"a zero axis stays zero", "[Motion]\nRotate=10\nAxisX=0\nAxisY=0\nAxisZ=0\n", 10 * kPi / 180, Vector3(0, 0, 0),
         ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        KindScene s;
        Entity* e = s.Add({KindScene::Square()});
        MotionController c;
        // The string from Params is a temporary that lives until the call returns, long enough for
        // the file to be read during binding.
        if (k.text) c.SetControlObject(e, s.Params("motion.ini", k.text).c_str());
        else c.SetParam(90, 0, 2, 0, "wheel");
        EXPECT_NEAR(c.GetSpeed(), k.speed, 1e-5f);
        EXPECT_NEAR(c.GetAxis().x, k.axis.x, 1e-6f);
        EXPECT_NEAR(c.GetAxis().y, k.axis.y, 1e-6f);
        EXPECT_NEAR(c.GetAxis().z, k.axis.z, 1e-6f);
        EXPECT_EQ(c.GetKeyName(), k.key);
    }
}

// At 90 degrees a second, half a second turns a node by 45 degrees, kPi / 4. A key turns the parts
// whose names contain it and leaves the entity still; one that matches no part turns nothing,
// rather than falling back to the whole entity.
TEST(MotionController, WhatTurns) {
    struct Case {
        const char* what;
        float degrees;
        const char* key;
        float whole, front, back, body;
    } cases[] = {
        {"the whole entity", 90, "", kPi / 4, kPi / 4, kPi / 4, kPi / 4},
        {"the wheels only", 90, "wheel", 0, kPi / 4, kPi / 4, 0},
        {"case-sensitive key", 90, "Wheel", 0, 0, 0, 0},
        {"speed 0 turns nothing", 0, "", 0, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        KindScene s;
        Entity* e = s.Add({Triangle("wheel_front", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                           Triangle("wheel_back", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}),
                           Triangle("body", {0, 0, 0}, {1, 0, 0}, {0, 1, 0})});
        auto* c = new MotionController;
        c->SetControlObject(e, nullptr);
        c->SetParam(k.degrees, 0, 1, 0, k.key);
        ASSERT_TRUE(e->SetController(c));
        e->PreUpdate(0.5f);
        // Turned gives the size of the angle, not its direction. Near zero acos is steep: a w one
        // float step below 1 already reads as about 0.0007, so an unturned node needs w at exactly
        // 1 to pass.
        EXPECT_NEAR(Turned(*e), k.whole, 1e-4f);
        EXPECT_NEAR(Turned(*e->GetSubEntity(0)), k.front, 1e-4f);
        EXPECT_NEAR(Turned(*e->GetSubEntity(1)), k.back, 1e-4f);
        EXPECT_NEAR(Turned(*e->GetSubEntity(2)), k.body, 1e-4f);
    }
}

}  // namespace
