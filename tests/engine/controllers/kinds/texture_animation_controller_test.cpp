// The texture animation controller: scrolling by the tick, scale and
// rotation per frame, the stepped mode, its parameter file with the section
// spelt two ways, and the matrices it writes against an Eigen oracle.
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <memory>

#include "engine/controllers/kinds/TextureAnimationController.h"
#include "engine/foundation/render/RenderRecords.h"
#include "tests/engine/controllers/kinds/KindScene.h"

using namespace VokD3D;
using voktest::KindScene;

namespace {

// Drives a texture animation controller through ticks set by hand and compares its offsets,
// scales, rotations and written matrices with expected values. The fixture adds one square part,
// sets its material type before the first update and puts the controller on the entity. A test
// then sets entry words by index and calls At, which stores the tick and updates with a delta of
// 0, so scrolling can come only from the tick. Results are read back from entry 0 and from the
// part's material, whose first texture matrix is checked against an independent 3x3 composition.
struct Scrolled {
    explicit Scrolled(int entries = 1, int materialType = 0) {
        e = s.Add({KindScene::Square()}, "base.tga");
        e->GetSubEntity(0)->GetMaterial()->type = materialType;
        c = new TextureAnimationController(entries);
        c->SetControlObject(e, nullptr);
        EXPECT_TRUE(e->SetController(c));
    }
    void At(uint32_t tick) {
        s.tick = tick;
        c->PreUpdate(0.0f);
    }
    Material& M() { return *e->GetSubEntity(0)->GetMaterial(); }

    KindScene s;
    Entity* e;
    TextureAnimationController* c;
};

// The texture matrix of an offset, a scale about the texture centre and a
// rotation, composed in homogeneous 2-D coordinates.
Eigen::Matrix3d Oracle(double u, double v, double su, double sv, double degrees) {
    // Scale is skipped when both factors are 0; if only one is 0, the division below has no finite
    // result. The offsets 0.5 - 0.5 / s keep the centre fixed: for su = 2, x = 0.5 gives 0.25 +
    // 0.25 = 0.5.
    Eigen::Matrix3d scale = Eigen::Matrix3d::Identity();
    if (su != 0 || sv != 0) {
        scale(0, 0) = 1 / su;
        scale(1, 1) = 1 / sv;
        scale(0, 2) = 0.5 - 0.5 / su;
        scale(1, 2) = 0.5 - 0.5 / sv;
    }
    Eigen::Matrix3d shift = Eigen::Matrix3d::Identity();
    shift(0, 2) = u;
    shift(1, 2) = v;
    Eigen::Matrix3d turn = Eigen::Matrix3d::Identity();
    if (degrees != 0) {
        const double a = degrees * 0.017453292, c = std::cos(a), s = std::sin(a);
        // Filled row by row. This takes the centre (0.5, 0.5) to the origin, and nothing here
        // moves it back. A zero angle skips the block, so then the centre stays where it is.
        turn << c, -s, -0.5 * c + 0.5 * s, s, c, -0.5 * s - 0.5 * c, 0, 0, 1;
    }
    // The product acts on column vectors from the right: turn first, then scale, then shift. The
    // offset is therefore not divided by the scale.
    return shift * scale * turn;
}

// The 2-D translation sits in column 2, not column 3, so the upper 3x3 block of the engine matrix
// is compared directly with the oracle. Of the fourth row and column only the corner is checked,
// and it must be exactly 1.
void ExpectMatrix(const Matrix4& m, const Eigen::Matrix3d& want) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[r][c], want(r, c), 1e-5) << r << "," << c;
    EXPECT_EQ(m[3][3], 1.0f);
}

// Word 3 is the U speed, in texture widths per 10 s. 2500 ms at speed 1 gives 0.25, and at speed
// 2, 7500 ms gives 1.5 widths, of which 0.5 remains. In the last case 4000000001 ms leaves 1 ms
// after whole periods, hence 0.0001; floats of that size lie 256 apart.
TEST(TextureAnimationController, ScrollFollowsTheTick) {
    struct Case {
        const char* what;
        float translateU;
        int materialType;
        uint32_t tick;
        float offset;
    } cases[] = {
        {"a quarter after 2.5 s", 1.0f, 0, 2500, 0.25f},
        {"back after 10 s", 1.0f, 0, 10000, 0.0f},
        {"type 6 five times slower", 1.0f, 6, 2500, 0.05f},
        {"negative speeds give offsets in -1..0", -1.0f, 0, 2500, -0.25f},
        {"two widths per period", 2.0f, 0, 7500, 0.5f},
        // A float tick would lose milliseconds here.
        {"after days the scroll keeps its milliseconds", 1.0f, 0, 4000000001u, 0.0001f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Scrolled s(1, k.materialType);
        s.c->SetEntryWord(0, 3, k.translateU);
        s.At(k.tick);
        EXPECT_NEAR(s.c->GetEntry(0).offsetU, k.offset, 1e-5f);
        EXPECT_EQ(s.M().textureMatrixOn, 1);
        ExpectMatrix(s.M().textureMatrix[0], Oracle(k.offset, 0, 1, 1, 0));
    }
}

// Words 1, 5 and 7 are the U maximum, the U step and the rotation step. The U scale starts at 1:
// three steps of 0.25 give 1.75 and four give exactly 2, which is kept because only a value above
// the maximum restarts at 1. 37 turns of 10 degrees make 370, which wraps to 10.
TEST(TextureAnimationController, ScaleAndRotationStepPerFrame) {
    struct Case {
        const char* what;
        float scaleU, maxU, rotate;
        int frames;
        float currentScaleU, rotation;
    } cases[] = {
        {"scale grows per frame", 0.25f, 2.0f, 0, 3, 1.75f, 0},
        {"scale at its maximum stays", 0.25f, 2.0f, 0, 4, 2.0f, 0},
        {"scale past its maximum goes back to 1", 0.25f, 2.0f, 0, 5, 1.0f, 0},
        {"rotation wraps past 360", 0, 1.0f, 10, 37, 1.0f, 10},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Scrolled s;
        s.c->SetEntryWord(0, 1, k.maxU);
        s.c->SetEntryWord(0, 5, k.scaleU);
        s.c->SetEntryWord(0, 6, 0.0f);
        s.c->SetEntryWord(0, 7, k.rotate);
        // The tick is the same in each pass, so these values must advance by the number of updates
        // and not by elapsed time.
        for (int f = 0; f < k.frames; ++f) s.At(100);
        EXPECT_FLOAT_EQ(s.c->GetEntry(0).currentScaleU, k.currentScaleU);
        EXPECT_FLOAT_EQ(s.c->GetEntry(0).rotation, k.rotation);
        ExpectMatrix(s.M().textureMatrix[0], Oracle(0, 0, k.currentScaleU, 1, k.rotation));
    }
}

TEST(TextureAnimationController, MatricesMatchTheOracle) {
    struct Case {
        float u, v, su, sv, degrees;
    } cases[] = {
        {0, 0, 1, 1, 0},     {0, 0, 2, 2, 0}, {0.3f, -0.2f, 1, 1, 0}, {0, 0, 1, 1, 30}, {0.1f, 0.7f, 1.5f, 0.5f, 275},
        {-0.4f, 0, 3, 1, 90}};
    for (const Case& k : cases) {
        Matrix4 m;
        m.Make2DTextureTransform(Vector2(k.u, k.v), Vector2(k.su, k.sv), k.degrees);
        SCOPED_TRACE(k.degrees);
        ExpectMatrix(m, Oracle(k.u, k.v, k.su, k.sv, k.degrees));
    }
}

TEST(TextureAnimationController, SteppedScrollHoldsAtEachStep) {
    // One width per 10 s, steps of a quarter held for 1 s, two steps.
    Scrolled s;
    s.c->SetEntryWord(0, 3, 1.0f);
    // The arguments used here are the step count, the hold time in seconds and the step width. The
    // offset follows the tick up to base + 0.25 and is held there: at 2600 it would be 0.26 but
    // stays 0.25. By 3600 the hold is over, so a step is used up and the base moves to 0.25, yet
    // that update still writes the held offset. At 3700 the offset jumps to the tick's own 0.37,
    // so time spent holding is not made up for.
    s.c->SetStepParam(2, 1.0f, 0.25f, 0);
    struct Step {
        uint32_t tick;
        float u;
        int steps;
        float base;
    } steps[] = {
        {0, 0.0f, 2, 0.0f},     {1000, 0.1f, 2, 0.0f},   {2500, 0.25f, 2, 0.0f},
        {2600, 0.25f, 2, 0.0f}, {3600, 0.25f, 1, 0.25f}, {3700, 0.37f, 1, 0.25f},
        {5000, 0.5f, 1, 0.25f}, {5100, 0.5f, 1, 0.25f},  {6200, 0.5f, 0, 0.5f},
    };
    for (const Step& k : steps) {
        SCOPED_TRACE(k.tick);
        s.At(k.tick);
        EXPECT_NEAR(s.c->GetEntry(0).offsetU, k.u, 1e-5f);
        EXPECT_EQ(s.c->GetStepCount(), k.steps);
        EXPECT_NEAR(s.c->GetStepBase(), k.base, 1e-6f);
    }
    // Run out: nothing changes any more, not even the matrix.
    s.M().textureMatrix[0][0][2] = 42.0f;
    s.At(9000);
    EXPECT_EQ(s.M().textureMatrix[0][0][2], 42.0f);
    EXPECT_NEAR(s.c->GetEntry(0).offsetU, 0.5f, 1e-5f);

    // A clone scrolls freely.
    Entity* other = s.s.Add({KindScene::Square()}, "base.tga");
    // The copy is made after the steps ran out and does not take over that state. The tick is
    // still 9000, so it scrolls to 0.9 while its source stays at 0.5.
    std::unique_ptr<IController> copy(s.c->Clone(other));
    ASSERT_NE(copy, nullptr);
    copy->PreUpdate(0.0f);
    EXPECT_NEAR(other->GetSubEntity(0)->GetMaterial()->textureMatrix[0][0][2], 0.9f, 1e-5f);
}

TEST(TextureAnimationController, HoldTimeZeroNeverSteps) {
    Scrolled s;
    s.c->SetEntryWord(0, 3, 1.0f);
    s.c->SetStepParam(5, 0.0f, 0.25f, 1);
    s.At(3700);
    EXPECT_NEAR(s.c->GetEntry(0).offsetU, 0.37f, 1e-5f);
    EXPECT_EQ(s.c->GetStepCount(), 5);
}

// The entity has one part, so entries 1 and 2 name parts that do not exist. Entry 0 must still
// scroll beside them.
TEST(TextureAnimationController, MissingPartsAndMaterialsArePassedOver) {
    Scrolled s(3);
    s.c->SetEntryPart(1, 7);
    s.c->SetEntryPart(2, -1);
    s.c->SetEntryWord(0, 3, 1.0f);
    s.At(2500);
    EXPECT_NEAR(s.c->GetEntry(0).offsetU, 0.25f, 1e-5f);
    // Words outside 1..7 and entries outside the count change nothing.
    s.c->SetEntryWord(0, 8, 5.0f);
    s.c->SetEntryWord(3, 3, 5.0f);
    s.c->SetEntryPart(-1, 0);
    EXPECT_EQ(s.c->GetEntry(0).translateU, 1.0f);
}

// MaxScaleV is read only from the section spelt Textureanimation, the other keys from
// TextureAnimation. In a file that opens, an absent ScaleU becomes 0 and an absent MaxScaleV
// becomes 1. When the file cannot be opened, the constructed values stay, including a ScaleU of 1.
TEST(TextureAnimationController, ParameterFiles) {
    struct Case {
        const char* what;
        const char* text;
        float translateU, scaleU, maxU, maxV;
    } cases[] = {
        {"section TextureAnimation only: MaxScaleV stays 1",
         "[TextureAnimation]\nTranslateU=0.5\nScaleU=0.1\nMaxScaleU=3\nMaxScaleV=4\n", 0.5f, 0.1f, 3.0f, 1.0f},
        {"MaxScaleV under its own section",
         "[TextureAnimation]\nTranslateU=0.5\nMaxScaleU=3\n[Textureanimation]\nMaxScaleV=4\n", 0.5f, 0.0f, 3.0f, 4.0f},
        {"a missing file keeps the values", nullptr, 0.0f, 1.0f, 1.0f, 1.0f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Scrolled s;
        const std::string file = k.text ? s.s.Params("tex.ini", k.text) : "absent.ini";
        s.c->SetControlObject(s.e, file.c_str());
        const auto& e = s.c->GetEntry(0);
        EXPECT_FLOAT_EQ(e.translateU, k.translateU);
        EXPECT_FLOAT_EQ(e.scaleU, k.scaleU);
        EXPECT_FLOAT_EQ(e.maxScaleU, k.maxU);
        EXPECT_FLOAT_EQ(e.maxScaleV, k.maxV);
    }
}

}  // namespace
