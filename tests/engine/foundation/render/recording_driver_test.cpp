// The recording driver that headless tests draw through, and the engine
// root driving a driver through the factory.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/foundation/root/Engine.h"
#include "engine/foundation/render/RenderRecords.h"
#include "tests/support/RecordingDriver.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;
using voktest::RecordingDriver;

namespace {

TEST(RecordingDriver, RecordsCallsInOrderWithTheirArguments) {
    RecordingDriver d;
    d.ClearColor(1, 0.5f, 0, 1);
    d.Viewport(0, 0, 640, 480, 0, 1);
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    d.SetMatrix(2, m);
    d.Play("a.wav", 0, false, false);
    EXPECT_EQ(d.OpNames(), (std::vector<std::string>{"ClearColor", "Viewport", "SetMatrix", "Play"}));
    EXPECT_EQ(d.Last("Viewport")->args, (std::vector<double>{0, 0, 640, 480, 0, 1}));
    EXPECT_EQ(d.Last("SetMatrix")->args.size(), 17u) << "kind and sixteen elements";
    EXPECT_EQ(d.Last("Play")->texts, std::vector<std::string>{"a.wav"});
    EXPECT_EQ(d.clearColour, 0xFFFF7F00u);
    EXPECT_TRUE(d.matrixSet[2]);
    EXPECT_EQ(d.CountOf("SetMatrix"), 1);
    EXPECT_EQ(d.Last("Render"), nullptr);
    d.ClearLog();
    EXPECT_TRUE(d.calls.empty());
}

TEST(RecordingDriver, KeepsTheInterfacesFixedAnswers) {
    RecordingDriver d;
    IMultiMediaDriver& i = d;
    EXPECT_EQ(i.Check(), 0);
    EXPECT_TRUE(i.PresentScene(false));
    EXPECT_EQ(i.CreateSound("s.wav", true, 0), nullptr);
    EXPECT_EQ(i.GetVolume(), 100);
    char hex[] = "00ff00";
    EXPECT_EQ(i.GetColorFromStr(hex), 0x0000FF00UL);
    EXPECT_EQ(d.CountOf("Check"), 1);
}

TEST(RecordingDriver, DrawnRecordsAreDeepCopies) {
    RecordingDriver d;
    ASSERT_TRUE(d.Initialize(reinterpret_cast<HWND>(0x10)));
    ASSERT_TRUE(d.BeginScene());
    std::vector<float> positions = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    std::vector<float> uv = {0, 0, 1, 0, 0, 1};
    std::vector<uint32_t> colours = {1, 2, 3};
    std::vector<uint16_t> indices = {0, 1, 2};
    RenderOperation op;
    op.vertexFormat = VERTEX_POSITION | VERTEX_TEXCOORD | VERTEX_COLOUR;
    op.vertexCount = 3;
    op.positions = positions.data();
    op.texCoordSetCount = 1;
    op.texCoordSizes[0] = 2;
    op.texCoords[0] = uv.data();
    op.colours = colours.data();
    op.indexed = 1;
    op.indexCount = 3;
    op.indices = indices.data();
    Material material;
    material.type = 8;
    material.id = 4;
    float world[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    d.Render(op, &material, world);
    positions[0] = 99;
    colours[0] = 99;
    material.type = 0;

    ASSERT_EQ(d.draws.size(), 1u);
    const voktest::DrawnRecord& r = d.draws[0];
    EXPECT_TRUE(r.accepted);
    EXPECT_EQ(r.op, "Render");
    EXPECT_EQ(r.positions[0], 0.0f);
    EXPECT_EQ(r.colours[0], 1u);
    EXPECT_EQ(r.texCoords.size(), 6u);
    EXPECT_EQ(r.indices, indices);
    EXPECT_EQ(r.material.type, 8);
    EXPECT_EQ(r.material.id, 4) << "the copy keeps the caller's saved type";
    EXPECT_TRUE(r.hasWorld);
    EXPECT_EQ(r.world[0], 2.0f);
    EXPECT_TRUE(r.inFrame);
    EXPECT_EQ(d.matrices[0][0], 2.0f) << "Render sets the world transform";

    RenderOperation empty;
    d.Render(empty, nullptr, nullptr);
    EXPECT_FALSE(d.draws.back().accepted) << "the checks a real driver makes";
    EXPECT_TRUE(d.SetIrrLKRender(op, nullptr, world));
    EXPECT_EQ(d.draws.back().op, "SetIrrLKRender");
    d.RenderPrimitive(op);
    EXPECT_EQ(d.draws.back().op, "RenderPrimitive");
    EXPECT_TRUE(d.EndScene());
    EXPECT_EQ(d.GetNumFaces(), 3u) << "three accepted triangles in the frame";
}

TEST(RecordingDriver, LightsBehaveAsTheRealDriversSlots) {
    RecordingDriver d;
    S_LIGHT light;
    light.range = 7;
    EXPECT_EQ(d.GetFreeLight(), 0);
    d.SetLight(0, light);
    EXPECT_EQ(d.GetFreeLight(), 1);
    EXPECT_TRUE(d.lightOn[0]);
    EXPECT_EQ(d.lights[0].range, 7.0f);
    d.DisableLight(0);
    EXPECT_EQ(d.GetFreeLight(), 0);
    d.SetLight(9, light);
    EXPECT_EQ(d.Last("SetLight")->args[0], 9.0);
}

TEST(RecordingDriver, TexturesLoadFakeHandles) {
    RecordingDriver d;
    d.AddTexture("Skin.PNG", 128, 32);
    d.AddMissingTexture("gone.tga");
    unsigned long w = 0, h = 0;
    E_MATERIAL_TYPE kind = EMT_ENGINE_SOLID;
    void* skin = d.CreateTextureFromFile("skin.png", w, h, kind, 0);
    ASSERT_NE(skin, CMultiMediaDriverBase::kFailedTexture);
    EXPECT_EQ(w, 128u);
    EXPECT_EQ(h, 32u);
    EXPECT_EQ(kind, EMT_ENGINE_ALPHA_CHANNEL);
    unsigned long qw = 0, qh = 0;
    d.GetTextureInfo(skin, &qw, &qh);
    EXPECT_EQ(qw, 128u);
    EXPECT_EQ(d.CreateTextureFromFile("gone.tga", w, h, kind, 0), CMultiMediaDriverBase::kFailedTexture);

    kind = EMT_ENGINE_SOLID;
    char bytes[4] = {1, 2, 3, 4};
    void* fromMemory = d.CreateTextureFromMemoryFile("x.tga", bytes, 4, w, h, kind, 0);
    EXPECT_EQ(kind, EMT_ENGINE_ADD_COLOR);
    EXPECT_EQ(w, 64u) << "unknown names load at 64 x 64";
    d.unknownTexturesLoad = false;
    EXPECT_EQ(d.CreateTextureFromFile("other.bmp", w, h, kind, 0), CMultiMediaDriverBase::kFailedTexture);
    d.IrrDropTexture(fromMemory);
    ASSERT_NE(d.FindTexture(fromMemory), nullptr);
    EXPECT_TRUE(d.FindTexture(fromMemory)->dropped);
    EXPECT_EQ(d.FindTexture(&d), nullptr);
}

TEST(RecordingDriver, FramesNeedAnInitializedRunningDevice) {
    RecordingDriver d;
    EXPECT_FALSE(d.BeginScene());
    d.Initialize(nullptr);
    EXPECT_TRUE(d.BeginScene());
    EXPECT_TRUE(d.EndScene());
    d.deviceRunning = false;
    EXPECT_FALSE(d.BeginScene());
    EXPECT_FALSE(d.EndScene());
    EXPECT_EQ(d.framesPresented, 1);
    d.ScreenShot("shot.bmp");
    EXPECT_EQ(d.screenshots, std::vector<std::string>{"shot.bmp"});
}

// ---- the engine root over the factory --------------------------------------

class EngineDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("engine.ini", "[Video]\nmipmap=1\n");
        ASSERT_TRUE(engine.SetIniFile(dir.file("engine.ini").c_str()));
        ASSERT_EQ(engine.Initialize(false), 0);
        // The client form needs the resource packages; the display path
        // only needs the flag and a driver from the factory.
        engine.m_bClient = true;
        ASSERT_TRUE(engine.SetDefaultDriver(true));
        driver = dynamic_cast<RecordingDriver*>(engine.GetMultiMediaDriver());
        ASSERT_NE(driver, nullptr);
    }

    voktest::TempDir dir;
    RecordingDriver::InstallAsFactory factory;
    CEngine engine;
    RecordingDriver* driver = nullptr;
};

TEST_F(EngineDisplayTest, SetDisplayOpensTheDisplayThroughTheDriver) {
    HWND window = reinterpret_cast<HWND>(0x42);
    EXPECT_EQ(engine.SetDisplay(window, 1024, 768, 32, false), 0);
    EXPECT_EQ(driver->OpNames(), (std::vector<std::string>{"SetDisplayMode", "CreateContext", "SetCurrentContext",
                                                           "Viewport", "ClearColor", "ClearStencil", "SetMipmap"}));
    EXPECT_EQ(driver->Last("SetDisplayMode")->args, (std::vector<double>{1024, 768, 0, 32, 1}));
    EXPECT_EQ(driver->Last("Viewport")->args, (std::vector<double>{0, 0, 1024, 768, 0, 1}));
    EXPECT_EQ(driver->clearColour, 0xFF000000u);
    EXPECT_TRUE(driver->mipmap);
    EXPECT_EQ(driver->ContextCount(), 1u);
}

TEST_F(EngineDisplayTest, ToggleFullScreenRecreatesTheContext) {
    HWND window = reinterpret_cast<HWND>(0x42);
    ASSERT_TRUE(driver->Initialize(window));
    ASSERT_EQ(engine.SetDisplay(window, 800, 600, 32, false), 0);
    driver->ClearLog();
    EXPECT_TRUE(engine.ToggleFullScreen(false));
    EXPECT_EQ(driver->OpNames(), (std::vector<std::string>{"GetCurrentWindow", "GetDisplayMode", "GetCurrentContext",
                                                           "DeleteContext", "SelectAdapterDevice", "SetDisplayMode",
                                                           "CreateContext", "SetCurrentContext"}));
    // The contexts stay the driver's and go with it (no leak at shutdown).
    EXPECT_EQ(driver->ContextCount(), 2u);
}

}  // namespace
