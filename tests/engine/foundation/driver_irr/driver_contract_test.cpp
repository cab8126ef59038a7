// The answers callers rely on, given alike by the recording driver of the
// tests and the Irrlicht driver (on its null device): a double that drifts
// from the real driver would let tests pass that the game would fail.
#include <gtest/gtest.h>

#include <memory>

#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "tests/support/RecordingDriver.h"

using namespace VokD3D;

namespace {

// Declared without a body: each driver under test has its own specialisation below, and a driver
// type added to the list without one would not link.
template <class Driver>
std::unique_ptr<CMultiMediaDriverBase> Make(int width, int height);

template <>
std::unique_ptr<CMultiMediaDriverBase> Make<voktest::RecordingDriver>(int width, int height) {
    auto driver = std::make_unique<voktest::RecordingDriver>(width, height);
    // Strict, as a disk without the file is: unknown textures fail.
    driver->unknownTexturesLoad = false;
    return driver;
}

template <>
std::unique_ptr<CMultiMediaDriverBase> Make<CMultiMediaDriverIrr>(int width, int height) {
    auto driver = std::make_unique<CMultiMediaDriverIrr>(width, height);
    // The null device needs no window and draws nothing, which is enough for answers that do not
    // depend on pixels.
    EXPECT_TRUE(driver->InitializeNullDevice());
    return driver;
}

// Each test gets a new driver of 320 by 240, held through the common base class, so a test can use
// only what both drivers offer.
template <class Driver>
class DriverContract : public ::testing::Test {
protected:
    std::unique_ptr<CMultiMediaDriverBase> driver = Make<Driver>(320, 240);
};

using Drivers = ::testing::Types<voktest::RecordingDriver, CMultiMediaDriverIrr>;
// Runs every test of the suite once for each type in the list.
TYPED_TEST_SUITE(DriverContract, Drivers);

TYPED_TEST(DriverContract, ContextsAreHandedOutAndTakenBack) {
    IMultiMediaDriver& d = *this->driver;
    void* a = d.CreateContext(nullptr);
    void* b = d.CreateContext(nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(d.GetCurrentContext(), nullptr) << "the engine root never deletes what this answers";
    // Takes the address of the handle so that it can clear it. A handle that is already null, and
    // a null address, count as success too, so callers may delete without asking first.
    EXPECT_TRUE(d.DeleteContext(&a));
    EXPECT_EQ(a, nullptr);
    void* none = nullptr;
    EXPECT_TRUE(d.DeleteContext(&none));
    EXPECT_TRUE(d.DeleteContext(nullptr));
}

TYPED_TEST(DriverContract, DisplayModeAnswersTheSizeItWasMadeWith) {
    unsigned long w = 0, h = 0;
    // Only the width and height are wanted; the other outputs may be null.
    EXPECT_TRUE(this->driver->GetDisplayMode(nullptr, &w, &h, nullptr, nullptr, nullptr));
    EXPECT_EQ(w, 320u);
    EXPECT_EQ(h, 240u);
}

TYPED_TEST(DriverContract, FixedAnswers) {
    IMultiMediaDriver& d = *this->driver;
    EXPECT_EQ(d.Check(), 0);
    // An array, not a literal, because the call takes text it could change. Six hexadecimal digits
    // give the colour.
    char colour[] = "FF8000";
    EXPECT_EQ(d.GetColorFromStr(colour), 0xFF8000UL);
    char bad[] = "FF80";
    // Text of the wrong length answers all bits set, which no six-digit colour can produce.
    EXPECT_EQ(d.GetColorFromStr(bad), 0xFFFFFFFFUL);
    // Checked first, because callers may use the answer as text without testing for null.
    ASSERT_NE(d.GetMouseStr(0), nullptr);
    EXPECT_STREQ(d.GetMouseStr(0), "");
}

TYPED_TEST(DriverContract, AMissingTextureAnswersTheFailureHandle) {
    // Start values for the outputs; only the returned handle is checked, so callers have to tell a
    // failure by that handle.
    unsigned long w = 7, h = 7;
    E_MATERIAL_TYPE type = EMT_ENGINE_SOLID;
    EXPECT_EQ(this->driver->CreateTextureFromFile("no/such/texture.png", w, h, type, 0),
              CMultiMediaDriverBase::kFailedTexture);
    EXPECT_EQ(this->driver->CreateTextureFromFile("", w, h, type, 0), CMultiMediaDriverBase::kFailedTexture);
}

}  // namespace
