// The recording driver that headless tests draw through.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engine/foundation/render/RenderRecords.h"
#include "tests/support/RecordingDriver.h"

using namespace VokD3D;
using voktest::RecordingDriver;

namespace {

// Stand-in arguments for any operation of the driver interface: numbers
// count up from 1 so each argument is told apart, pointers point into
// buffers larger than anything an operation reads (matrices, light colours,
// texts, file lists).
struct SampleArguments {
    float floats[64] = {};
    int ints[64] = {};
    char text[512] = "sample.png";
    char files[4][512] = {};
    void* slots[4] = {};
    const void* constSlots[4] = {};
    Color4 colours[16];
    // Backing for pointer types that have no branch of their own in Get: zeroed, and aligned to 16
    // so it can be viewed as various structures.
    alignas(16) unsigned char raw[4096] = {};
    Material material;
    RenderOperation op;
    S_LIGHT light;
    float outFloat = 0;
    int outInt = 0;
    long outLong = 0;
    unsigned long outULong = 0;
    void* outHandle = nullptr;
    E_MATERIAL_TYPE outType = EMT_ENGINE_SOLID;
    // Shared by successive Get calls on one object, so the numbers differ within an operation; a
    // second operation on the same object would carry on counting.
    int next = 1;

    SampleArguments() {
        for (int i = 0; i < 64; ++i) floats[i] = ints[i] = i + 1;
    }

    // Chooses the sample from the parameter type at compile time. Reference parameters are tested
    // first because T drops the reference: a float& must yield outFloat, not a fresh number cast
    // to float. Two parameters of one reference type share the same member.
    template <class P>
    P Get() {
        using T = std::remove_cv_t<std::remove_reference_t<P>>;
        if constexpr (std::is_lvalue_reference_v<P>) {
            if constexpr (std::is_same_v<T, float>) return outFloat;
            else if constexpr (std::is_same_v<T, int>) return outInt;
            else if constexpr (std::is_same_v<T, long>) return outLong;
            else if constexpr (std::is_same_v<T, unsigned long>) return outULong;
            else if constexpr (std::is_same_v<T, void*>) return outHandle;
            else if constexpr (std::is_same_v<T, E_MATERIAL_TYPE>) return outType;
            else if constexpr (std::is_same_v<T, Material>) return material;
            else if constexpr (std::is_same_v<T, RenderOperation>) return op;
            else return light;  // S_LIGHT, the last reference parameter type
        } else if constexpr (std::is_same_v<T, bool>) {
            // Handled ahead of the arithmetic branch, which would also accept bool and turn any
            // non-zero count into true. Here 1 gives true, 2 false, 3 true, and the count still
            // advances.
            return next++ % 2 == 1;
        } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T>) {
            return static_cast<T>(next++);
        } else if constexpr (std::is_same_v<T, RECT>) {
            return RECT{next++, next++, next++, next++};
        } else if constexpr (std::is_same_v<T, POINT>) {
            return POINT{next++, next++};
        } else if constexpr (std::is_same_v<T, Color4>) {
            return Color4(0.25f, 0.5f, 0.75f, 1.0f);
        } else if constexpr (std::is_same_v<T, char*> || std::is_same_v<T, const char*>) {
            return text;
        } else if constexpr (std::is_same_v<T, const char(*)[512]>) {
            return files;
        } else if constexpr (std::is_same_v<T, float*> || std::is_same_v<T, const float*>) {
            return floats;
        } else if constexpr (std::is_same_v<T, int*> || std::is_same_v<T, const int*>) {
            return ints;
        } else if constexpr (std::is_same_v<T, void**>) {
            return slots;
        } else if constexpr (std::is_same_v<T, const void**>) {
            return constSlots;
        } else if constexpr (std::is_same_v<T, Color4*>) {
            return colours;
        } else if constexpr (std::is_same_v<T, Material*>) {
            return &material;
        } else {
            // Stops the build when an operation gains a by-value parameter type with no branch
            // above, instead of letting the cast below misread it. A plain void* also ends up
            // here.
            static_assert(std::is_pointer_v<T>);
            return reinterpret_cast<T>(raw);
        }
    }
};

// Calls an operation of signature void(P...) with sample arguments, taken
// left to right.
template <class Signature>
struct SampleCall;
// Matching on a function type unpacks a parenthesised parameter list into P, so the operation
// table can put its Params text straight after void.
template <class... P>
struct SampleCall<void(P...)> {
    template <class F>
    static void With(SampleArguments& s, F&& f) {
        // Braced initialisation evaluates the Get calls in order, which function arguments would
        // not promise, so the numbering doesn't depend on the compiler. std::tuple<P...> keeps
        // reference parameters as references into s.
        std::tuple<P...> arguments{s.Get<P>()...};
        std::apply(f, arguments);
    }
};

struct ListedOperation {
    const char* name;
    void (*call)(IMultiMediaDriver& driver, SampleArguments& samples);
};

// Every operation of the list, each called through the interface.
const std::vector<ListedOperation>& ListedOperations() {
    // Built on the first call and kept for the program's life, so the returned reference stays
    // valid. DriverOps.inc expands the macro for its entries, so an operation added there is
    // covered with no change here.
    static const std::vector<ListedOperation> ops = {
#define VOK_DRIVER_OP(Ret, Name, Params, Args, Const, ...)                                       \
    {#Name, [](IMultiMediaDriver& d, SampleArguments& s) {                                       \
         SampleCall<void Params>::With(s, [&](auto&... a) { static_cast<void>(d.Name(a...)); }); \
     }},
#include "engine/foundation/render/DriverOps.inc"
    };
    return ops;
}

TEST(RecordingDriver, RecordsEveryOperationOfTheInterfaceOnceUnderItsName) {
    for (const ListedOperation& op : ListedOperations()) {
        SCOPED_TRACE(op.name);
        // A new driver and new samples for each operation keep the log at a single entry and
        // restart the numbers at 1.
        RecordingDriver d;
        SampleArguments samples;
        op.call(d, samples);
        ASSERT_EQ(d.calls.size(), 1u);
        EXPECT_EQ(d.calls[0].op, op.name);
    }
}

TEST(RecordingDriver, RecordsArgumentsByKindOutputsLeftOut) {
    RecordingDriver d;
    IMultiMediaDriver& i = d;
    int marker = 0;
    void* handle = &marker;
    char file[] = "movie.avi";
    void* media = nullptr;
    long w = 0, h = 0;
    float x = 0, y = 0, z = 0;
    int hit = 0;
    // Arguments are sorted by kind, so order is kept within args, texts and handles but not
    // between them: the leading handle leaves args, and the bools appear as 1 and 0.
    i.SetDisplayMode(handle, 640, 480, true, 16, false);
    i.PlayMedia(file, 2, 1.5, media, w, h);
    i.DrawTextImage(RECT{1, 2, 3, 4}, 0.5f);
    i.SetCursorPoint(POINT{7, 8});
    i.IrrPick(10, 20, x, y, z, hit, 3, 4);
    // A null text is logged as (null), which keeps it distinct from an empty string and avoids
    // building a std::string from a null pointer.
    i.GetIrrSubMesh(nullptr, handle);
    struct {
        const char* op;
        std::vector<double> args;
        std::vector<std::string> texts;
        std::vector<const void*> handles;
    } expected[] = {
        {"SetDisplayMode", {640, 480, 1, 16, 0}, {}, {handle}},
        {"PlayMedia", {2, 1.5}, {"movie.avi"}, {}},
        {"DrawTextImage", {1, 2, 3, 4, 0.5}, {}, {}},
        {"SetCursorPoint", {7, 8}, {}, {}},
        {"IrrPick", {10, 20, 3, 4}, {}, {}},
        {"GetIrrSubMesh", {}, {"(null)"}, {handle}},
    };
    ASSERT_EQ(d.calls.size(), std::size(expected));
    for (size_t k = 0; k < std::size(expected); ++k) {
        SCOPED_TRACE(expected[k].op);
        EXPECT_EQ(d.calls[k].op, expected[k].op);
        EXPECT_EQ(d.calls[k].args, expected[k].args);
        EXPECT_EQ(d.calls[k].texts, expected[k].texts);
        EXPECT_EQ(d.calls[k].handles, expected[k].handles);
    }
}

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
    // Packed as alpha, red, green, blue: 0.5 * 255 = 127.5 is cut to 127, or 7F, and the full
    // channels give FF.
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
    // Opening the frame first is what sets inFrame on the draw and lets its triangles count in
    // GetNumFaces.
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
    // Changing the caller's data after the draw tells a copy from a kept pointer: a shallow record
    // would show 99 below.
    positions[0] = 99;
    colours[0] = 99;
    material.type = 0;

    ASSERT_EQ(d.draws.size(), 1u);
    // r refers into draws, and a later draw may move its elements, so the checks through r come
    // before the next Render.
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
    // Render, SetIrrLKRender and RenderPrimitive each add one triangle, 3 indices / 3; the
    // rejected empty operation adds none.
    EXPECT_EQ(d.GetNumFaces(), 3u) << "three accepted triangles in the frame";
}

TEST(RecordingDriver, LightsBehaveAsTheRealDriversSlots) {
    RecordingDriver d;
    S_LIGHT light;
    light.range = 7;
    // The lowest unused slot is returned: 0, then 1 while slot 0 is lit, then 0 again once it is
    // disabled.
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
    // Lookup ignores case, so skin.png finds the entry added as Skin.PNG. Width, height and kind
    // come back through the references.
    void* skin = d.CreateTextureFromFile("skin.png", w, h, kind, 0);
    // Failure is reported as kFailedTexture, so results are compared with that constant rather
    // than with null.
    ASSERT_NE(skin, CMultiMediaDriverBase::kFailedTexture);
    EXPECT_EQ(w, 128u);
    EXPECT_EQ(h, 32u);
    EXPECT_EQ(kind, EMT_ENGINE_ALPHA_CHANNEL);
    unsigned long qw = 0, qh = 0;
    d.GetTextureInfo(skin, &qw, &qh);
    EXPECT_EQ(qw, 128u);
    // A name added as missing fails even while unknown names still load.
    EXPECT_EQ(d.CreateTextureFromFile("gone.tga", w, h, kind, 0), CMultiMediaDriverBase::kFailedTexture);

    kind = EMT_ENGINE_SOLID;
    char bytes[4] = {1, 2, 3, 4};
    void* fromMemory = d.CreateTextureFromMemoryFile("x.tga", bytes, 4, w, h, kind, 0);
    EXPECT_EQ(kind, EMT_ENGINE_ADD_COLOR);
    EXPECT_EQ(w, 64u) << "unknown names load at 64 x 64";
    d.unknownTexturesLoad = false;
    EXPECT_EQ(d.CreateTextureFromFile("other.bmp", w, h, kind, 0), CMultiMediaDriverBase::kFailedTexture);
    // Dropping marks the entry but keeps it, so the handle can still be looked up afterwards and
    // its dropped flag read.
    d.IrrDropTexture(fromMemory);
    ASSERT_NE(d.FindTexture(fromMemory), nullptr);
    EXPECT_TRUE(d.FindTexture(fromMemory)->dropped);
    EXPECT_EQ(d.FindTexture(&d), nullptr);
}

TEST(RecordingDriver, FramesNeedAnInitializedRunningDevice) {
    RecordingDriver d;
    EXPECT_FALSE(d.BeginScene());
    EXPECT_TRUE(d.Initialize(nullptr));
    EXPECT_TRUE(d.BeginScene());
    EXPECT_TRUE(d.EndScene());
    // Stopping the device makes both calls refuse, and the presented count stays at 1 from the one
    // complete frame.
    d.deviceRunning = false;
    EXPECT_FALSE(d.BeginScene());
    EXPECT_FALSE(d.EndScene());
    EXPECT_EQ(d.framesPresented, 1);
    d.ScreenShot("shot.bmp");
    EXPECT_EQ(d.screenshots, std::vector<std::string>{"shot.bmp"});
}

}  // namespace
