// The driver interface's contract without a device: the factory table, the
// fixed answers callers rely on, the colour-text rule and contexts.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/render/RenderRecords.h"
#include "engine/foundation/render/MultiMediaDriverBase.h"
#include "engine/foundation/driver_irr/IrrlichtDriver.h"
#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"

using namespace VokD3D;

namespace {

// Counts its living instances through the given pointer, which lets the tests tell a driver that
// was deleted from one that only left its slot.
class Counted : public CMultiMediaDriverBase {
public:
    explicit Counted(int* live) : m_live(live) { ++*m_live; }
    ~Counted() override { --*m_live; }

private:
    int* m_live;
};

// The creator receives just a width and a height, so the counter has to be reachable without an
// argument.
int g_live = 0;
IMultiMediaDriver* CreateCounted(int, int) { return new Counted(&g_live); }

// The table outlives a single test, so the fixture installs the counting creator and afterwards
// empties all eight slots. The final count of zero then shows that each driver created was also
// deleted.
class DriverTableTest : public ::testing::Test {
protected:
    void SetUp() override { SetMultiMediaDriverCreator(CreateCounted); }
    void TearDown() override {
        // Slots that are already empty give null here, which the release call ignores.
        for (int i = 0; i < 8; ++i) ReleaseMultiMediaDriver(GetMultiMediaDriverSlot(i));
        // Null brings back the default creator, so later tests do not get counting drivers.
        SetMultiMediaDriverCreator(nullptr);
        EXPECT_EQ(g_live, 0);
    }
};

TEST_F(DriverTableTest, EightSlotsThenNullAndAFreedSlotIsReused) {
    std::vector<IMultiMediaDriver*> made;
    for (int i = 0; i < 8; ++i) {
        made.push_back(CreateMultiMediaDriver(800, 600));
        ASSERT_NE(made.back(), nullptr);
        // Each new driver lands in the lowest free slot, so the loop index is also the slot
        // number.
        EXPECT_EQ(GetMultiMediaDriverSlot(i), made.back());
    }
    // The ninth request must fail before the creator runs, otherwise the count would rise to nine
    // with nobody owning the extra driver.
    EXPECT_EQ(CreateMultiMediaDriver(800, 600), nullptr);
    EXPECT_EQ(g_live, 8) << "a full table creates nothing";

    // A slot in the middle is freed so that reuse can be told from appending at the end: the next
    // driver must fill slot 2.
    ReleaseMultiMediaDriver(made[2]);
    EXPECT_EQ(GetMultiMediaDriverSlot(2), nullptr);
    EXPECT_EQ(g_live, 7);
    IMultiMediaDriver* again = CreateMultiMediaDriver(800, 600);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetMultiMediaDriverSlot(2), again);
}

TEST_F(DriverTableTest, ReleaseIgnoresNullAndDeletesDriversOutsideTheTable) {
    ReleaseMultiMediaDriver(nullptr);
    // Built directly, so it never enters the table. Release has to delete it all the same, which
    // takes the count from one back to zero.
    auto* stray = new Counted(&g_live);
    EXPECT_EQ(g_live, 1);
    ReleaseMultiMediaDriver(stray);
    EXPECT_EQ(g_live, 0);
}

TEST(DriverFactory, DefaultCreatorMakesTheIrrlichtDriverWithoutADevice) {
    RegisterIrrlichtDriver();
    // With no creator set, the factory falls back to the registered Irrlicht driver.
    SetMultiMediaDriverCreator(nullptr);
    IMultiMediaDriver* d = CreateMultiMediaDriver(640, 480);
    ASSERT_NE(d, nullptr);
    auto* irr = dynamic_cast<CMultiMediaDriverIrr*>(d);
    ASSERT_NE(irr, nullptr);
    EXPECT_EQ(irr->GetDevice(), nullptr) << "the device opens in Initialize";
    unsigned long w = 0, h = 0;
    // The outputs that are not wanted are passed as null and skipped. The size comes from the
    // creation call, as no device is open yet.
    EXPECT_TRUE(d->GetDisplayMode(nullptr, &w, &h, nullptr, nullptr, nullptr));
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 480u);
    // Without a device nothing draws and frames fail.
    EXPECT_FALSE(d->BeginScene());
    EXPECT_FALSE(d->EndScene());
    // Render has no result to check; the call only has to return without a device.
    RenderOperation op;
    d->Render(op, nullptr, nullptr);
    // The handle is an invented number that belongs to no window, so opening the device on it must
    // fail.
    EXPECT_FALSE(d->Initialize(reinterpret_cast<HWND>(0x1234))) << "not a window of ours";
    // Also frees the table slot for tests that run later.
    ReleaseMultiMediaDriver(d);
}

// ---- fixed answers ----------------------------------------------------------

class FixedAnswers : public ::testing::Test {
protected:
    CMultiMediaDriverBase base;
    // Calls go through the interface, as callers make them, while the concrete object serves for
    // extras such as ContextCount. It is declared after the object it refers to and must stay so.
    IMultiMediaDriver& d = base;
};

TEST_F(FixedAnswers, DeviceQueriesReportAHealthyDevice) {
    EXPECT_EQ(d.Check(), 0) << "0: the frame goes on; no device loss is ever reported";
    EXPECT_EQ(d.Reset(), 0);
    EXPECT_EQ(d.QueryFeature(EVDF_ENGINE_MIP_MAP), 1u);
    EXPECT_EQ(d.GetAdapterCount(), 1u);
    EXPECT_EQ(d.GetDeviceCount(0), 1u);
    // There is one adapter, yet index 5 is accepted. Every index gives the same record, so callers
    // need no range check but cannot tell adapters apart either.
    const ADAPTERINFO& a = d.GetAdapterInfo(5);
    EXPECT_EQ(&a, &d.GetAdapterInfo(0)) << "one static record for any index";
    EXPECT_EQ(a.vendorId, 0u);
    EXPECT_EQ(d.GetDeviceInfo(3, 4).type, 0u);
    EXPECT_EQ(d.GetCurrentContext(), nullptr);
    EXPECT_EQ(d.GetErrorString(), nullptr);
    EXPECT_EQ(d.GetIconSize(), 0);
    EXPECT_EQ(d.GetNumTextureUnits(), 0u);
    EXPECT_EQ(d.GetNumVertices(), 0u);
    EXPECT_EQ(d.GetMatrix(0), nullptr);
    EXPECT_EQ(d.GetSoundState(nullptr), 0);
    EXPECT_EQ(d.GetVolume(), 100);
    EXPECT_EQ(d.GetDefaulTextColor(), 0xFF000000UL);
    char* mouse = d.GetMouseStr(3);
    ASSERT_NE(mouse, nullptr);
    EXPECT_STREQ(mouse, "");
}

TEST_F(FixedAnswers, TrueFalseAndNullAnswers) {
    // Each call is paired with its name so that a failure in the loop below says which method
    // changed its answer. The lambdas capture the fixture and run only in that loop.
    std::vector<std::pair<const char*, std::function<bool()>>> alwaysTrue = {
        {"SelectAdapterDevice", [&] { return d.SelectAdapterDevice(0, 0); }},
        {"SetCurrentContext", [&] { return d.SetCurrentContext(nullptr); }},
        {"BeginBloom", [&] { return d.BeginBloom(); }},
        {"EndBloom", [&] { return d.EndBloom(); }},
        {"IsRendering", [&] { return d.IsRendering(); }},
        {"PresentScene", [&] { return d.PresentScene(true); }},
        {"SaveTexturetoFile", [&] { return d.SaveTexturetoFile("x.bmp", nullptr); }},
        {"FillLightMapTex", [&] { return d.FillLightMapTex(nullptr, nullptr); }},
        {"GetLightMapTex", [&] { return d.GetLightMapTex(nullptr, nullptr); }},
        {"AddDirtyRectToTexture", [&] { return d.AddDirtyRectToTexture(nullptr, 0, 0, 1, 1); }},
        {"UpdateTexture", [&] { return d.UpdateTexture(nullptr, nullptr); }},
        {"BeginStencilShadow", [&] { return d.BeginStencilShadow(false); }},
        {"SetCursor", [&] { return d.SetCursor("c.cur", 0, 0, 0); }},
        {"SetCursorPosition", [&] { return d.SetCursorPosition(1, 2); }},
        {"ShowCursor", [&] { return d.ShowCursor(false); }},
        {"UnProject", [&] { return d.UnProject(0, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
        {"TranslateText", [&] { return d.TranslateText(nullptr, "a"); }},
        {"SetActive", [&] { return d.SetActive(false); }},
        {"SetEnable", [&] { return d.SetEnable(false); }},
        {"IsActive", [&] { return d.IsActive(); }},
        {"IsEnable", [&] { return d.IsEnable(); }},
        {"IsMipMap", [&] { return d.IsMipMap(); }},
        {"IsPlaying", [&] { return d.IsPlaying(nullptr); }},
        {"D3DCoInitialize", [&] { return d.D3DCoInitialize(); }},
    };
    for (auto& [name, call] : alwaysTrue) EXPECT_TRUE(call()) << name;

    int caret = 0;
    EXPECT_FALSE(d.CheckTextureHollow(nullptr, 1, 1));
    int id = 0, frames = 0;
    EXPECT_FALSE(d.GetIconIDFromFile("i.ico", id, frames));
    EXPECT_FALSE(d.MoveCaret(nullptr, 1, caret, false));

    // These creation calls answer null, unlike CreateTextureFromFile, whose failure value is
    // checked in the next test. A caller has to know which of the two it is testing for.
    EXPECT_EQ(d.CreateTextureFromFiles("a", nullptr, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(d.CreateTextureFromMemoryFiles(nullptr, nullptr, 0, 0, 0, nullptr, 0, 0, 0, nullptr), nullptr);
    EXPECT_EQ(d.CreateTexture(4, 4, 0u), nullptr);
    EXPECT_EQ(d.CreateTexture(4, 4, 0xFFFFFFFFUL, 0u), nullptr);
    EXPECT_EQ(d.ComputeNormalMap(nullptr, 1), nullptr);
    EXPECT_EQ(d.CreateSound("a.wav", false, 0), nullptr) << "engine sound objects stay silent";
}

TEST_F(FixedAnswers, NeutralAnswersOfTheOperationsADeviceFillsIn) {
    unsigned long w = 7, h = 7;
    E_MATERIAL_TYPE type = EMT_ENGINE_SOLID;
    // A failed load returns a special pointer that is not null, so a plain null check would take
    // it for a texture.
    EXPECT_EQ(d.CreateTextureFromFile("a.png", w, h, type, 0), CMultiMediaDriverBase::kFailedTexture);
    // All bits are set: 0xFFFFFFFF with 32-bit pointers and sixteen F digits with 64-bit ones.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(CMultiMediaDriverBase::kFailedTexture), ~static_cast<uintptr_t>(0));
    // Zero would be a valid light index, so -1 stands for no free light.
    EXPECT_EQ(d.GetFreeLight(), -1);
    EXPECT_FALSE(d.Initialize(nullptr));
    EXPECT_EQ(d.GetCurrentWindow(), nullptr);
}

// The driver keeps a list of the contexts it made. Deleting looks the pointer up there, and
// whatever is still listed is freed along with the driver.
TEST_F(FixedAnswers, ContextsAreOwnedByTheDriver) {
    void* a = d.CreateContext(nullptr);
    void* b = d.CreateContext(nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a, b);
    EXPECT_EQ(base.ContextCount(), 2u);
    // Takes the address of the caller's pointer so that it can be cleared too, which leaves no
    // dangling copy in that variable.
    EXPECT_TRUE(d.DeleteContext(&a));
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(base.ContextCount(), 1u);
    // Any address that did not come from CreateContext will do. It must be neither freed nor
    // cleared, and since the answer is true regardless, the return value does not tell whether
    // something was deleted.
    void* foreign = &base;
    EXPECT_TRUE(d.DeleteContext(&foreign)) << "always true";
    EXPECT_EQ(foreign, &base) << "a context not made here is left alone";
    EXPECT_TRUE(d.DeleteContext(nullptr));
    // b is freed with the driver (checked by the leak sanitizer).
}

TEST_F(FixedAnswers, EnvironmentPointersAreStored) {
    int a = 0, b = 0;
    d.SetJNIEnv(&a, &b);
    EXPECT_EQ(base.GetEnvironment(0), &a);
    EXPECT_EQ(base.GetEnvironment(1), &b);
}

// The first six characters must all be hex digits and become 0x00RRGGBB; further characters are
// ignored, so "FF8000AA" gives 0x00FF8000 and not an alpha of AA. Shorter or malformed text gives
// 0xFFFFFFFF, which no valid colour can equal because its top byte is zero. The cases with a space
// and a minus sign are six long, so they fail on the digits and not on the length.
TEST(ColourText, SixHexDigitsGiveRgbWithAlphaZero) {
    struct Case {
        const char* text;
        unsigned long expected;
    } cases[] = {
        {"ff8000", 0x00FF8000UL}, {"FF8000AA", 0x00FF8000UL}, {"000000", 0x00000000UL},
        {"aBcDeF", 0x00ABCDEFUL}, {"ff80", 0xFFFFFFFFUL},     {"", 0xFFFFFFFFUL},
        {"ff80g0", 0xFFFFFFFFUL}, {"12 456", 0xFFFFFFFFUL},   {"-12345", 0xFFFFFFFFUL},
    };
    CMultiMediaDriverBase d;
    for (const Case& c : cases) {
        // The method takes a pointer to writable characters, so the literal is copied first.
        std::string copy = c.text;
        EXPECT_EQ(d.GetColorFromStr(copy.data()), c.expected) << '"' << c.text << '"';
    }
    EXPECT_EQ(d.GetColorFromStr(nullptr), 0xFFFFFFFFUL);
}

// ---- pick ray ------------------------------------------------------------

TEST(PickRay, CentreOfTheScreenLooksAlongTheView) {
    CMultiMediaDriverBase d;
    // Perspective with P[0][0] = 2 and P[1][1] = 4, camera at (1, 2, 3)
    // looking down -z (engine view: translation by -eye).
    float projection[16] = {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1, -1, 0, 0, 1, 0};
    // The translation sits in the last column, at indices 3, 7 and 11. With no rotation, the
    // inverse of moving by (-1, -2, -3) puts the eye at (1, 2, 3).
    float view[16] = {1, 0, 0, -1, 0, 1, 0, -2, 0, 0, 1, -3, 0, 0, 0, 1};
    float origin[3] = {}, direction[3] = {};
    // Pixel (50, 50) of 100 by 100 gives 2*50/100 - 1 = 0 on both axes, so the projection scales
    // drop out and only the depth part of the direction is left.
    d.PickRay(50, 50, 100, 100, origin, direction, projection, view);
    EXPECT_FLOAT_EQ(origin[0], 1.0f);
    EXPECT_FLOAT_EQ(origin[1], 2.0f);
    EXPECT_FLOAT_EQ(origin[2], 3.0f);
    EXPECT_FLOAT_EQ(direction[0], 0.0f);
    EXPECT_FLOAT_EQ(direction[1], 0.0f);
    EXPECT_FLOAT_EQ(direction[2], -1.0f) << "into the screen is -z in the engine's world";

    // The right edge: vx = (2*100/100 - 1) / 2 = 0.5; the top edge: vy = 1/4.
    d.PickRay(100, 0, 100, 100, origin, direction, projection, view);
    EXPECT_FLOAT_EQ(direction[0], 0.5f);
    EXPECT_FLOAT_EQ(direction[1], 0.25f);
    EXPECT_FLOAT_EQ(direction[2], -1.0f) << "not normalised";
}

// An all-zero view has no inverse, so the eye falls back to the world origin instead of the ray
// filling with invalid numbers.
TEST(PickRay, SingularViewIsTakenAsIdentityAndNullOutputsAreIgnored) {
    CMultiMediaDriverBase d;
    // With scales of 1 the direction is the pixel's normalised position: x = 2*0/10 - 1 = -1, and
    // y = 1 because screen rows count downwards.
    float projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float zero[16] = {};
    // Starting values that no expected result shares, so an output that was never written shows
    // up.
    float origin[3] = {9, 9, 9}, direction[3] = {9, 9, 9};
    d.PickRay(0, 0, 10, 10, origin, direction, projection, zero);
    EXPECT_FLOAT_EQ(origin[0], 0.0f);
    EXPECT_FLOAT_EQ(direction[0], -1.0f);
    EXPECT_FLOAT_EQ(direction[1], 1.0f);
    EXPECT_FLOAT_EQ(direction[2], 1.0f);
    // With one output null the call does nothing at all: the valid direction array must also keep
    // its sevens.
    float untouched[3] = {7, 7, 7};
    d.PickRay(0, 0, 10, 10, nullptr, untouched, projection, zero);
    EXPECT_FLOAT_EQ(untouched[0], 7.0f);
}

}  // namespace
