// The display's set-up and a few frames on the recording driver with a
// hostile client ini and hostile game tables. The input is the ini text, a
// zero byte, then the tables and the operations to run:
//   u16 window width, u16 window height, u8 view count, views of 16 bytes
//   (u32 kind, u16 order, left, top, width, height, value), u8 camera count,
//   cameras of 44 bytes (u32 kind, f32 far, near, fov, position and target,
//   u32 space), then operations of one code byte and its arguments.
// Every count the ini gives stays within its table, the views within four,
// and no frame reads past a record.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/SceneManager.h"
#include "fuzz/FuzzSupport.h"
#include "game/display/D3DScense.h"
#include "platform/Platform.h"
#include "tests/support/RecordingDriver.h"

using namespace VokD3D;

namespace {

struct Reader {
    const uint8_t* p;
    size_t n;
    bool More() const { return n > 0; }
    template <class T>
    T Take() {
        T v{};
        if (n < sizeof(T)) {
            n = 0;
            return v;
        }
        std::memcpy(&v, p, sizeof(T));
        p += sizeof(T);
        n -= sizeof(T);
        return v;
    }
};

IMultiMediaDriver* MakeRecording(int w, int h) { return new voktest::RecordingDriver(w, h); }

uint32_t g_now = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("display");
    static bool clock = [] {
        vokplat::SetTickSource([] { return g_now; });
        return true;
    }();
    (void)clock;
    const uint8_t* zero = size ? static_cast<const uint8_t*>(std::memchr(data, 0, size)) : nullptr;
    const size_t iniBytes = zero ? static_cast<size_t>(zero - data) : size;
    const std::string ini = folder.path + "/client.ini";
    vokfuzz::Require(vokfuzz::WriteFile(ini, data, iniBytes));
    Reader in{zero ? zero + 1 : data + size, zero ? size - iniBytes - 1 : 0};

    SRenderer renderer;
    renderer.width = in.Take<uint16_t>();
    renderer.height = in.Take<uint16_t>();
    std::vector<SDIView> views(in.Take<uint8_t>());
    for (SDIView& v : views) {
        v.kind = in.Take<uint32_t>();
        v.order = in.Take<uint16_t>();
        v.left = in.Take<uint16_t>();
        v.top = in.Take<uint16_t>();
        v.width = in.Take<uint16_t>();
        v.height = in.Take<uint16_t>();
        v.value = in.Take<uint16_t>();
    }
    std::vector<SCamera> cameras(in.Take<uint8_t>());
    for (SCamera& c : cameras) {
        c.kind = in.Take<uint32_t>();
        c.farPlane = in.Take<float>();
        c.nearPlane = in.Take<float>();
        c.fov = in.Take<float>();
        for (float& f : c.position) f = in.Take<float>();
        for (float& f : c.target) f = in.Take<float>();
        c.value = in.Take<uint32_t>();
    }
    std::vector<SSpace> spaces(2);

    CEngine::ResetFirstDisplayFlag();
    CD3DScense display;
    display.SetMultiMediaDriverCreator(MakeRecording);
    display.SetIniFile(ini.c_str());
    display.SetMem(static_cast<ENetType>(0), &renderer);
    char path[260] = "";
    display.Init(reinterpret_cast<HWND>(1), path, static_cast<uint16_t>(views.size()), views.data(),
                 static_cast<uint16_t>(spaces.size()), spaces.data(), 0, nullptr,
                 static_cast<uint16_t>(cameras.size()), cameras.data(), 0, nullptr, 0, nullptr, 10000, 0, nullptr, 0,
                 nullptr, false, false);
    vokfuzz::Check(display.m_nCutKNum >= 0 && display.m_nCutKNum <= 20, "[CutK] count past its table");
    vokfuzz::Check(display.m_nCutDNum >= 0 && display.m_nCutDNum <= 20, "[CutD] count past its table");
    vokfuzz::Check(display.Replacements().size() <= CD3DScense::kMaxReplacements, "unbounded replacements");
    vokfuzz::Check(display.m_nViewNum <= CD3DScense::kMaxViews, "more than four views");
    if (!display.CreateView()) return 0;

    float distance = 0, xz = 0, y = 0;
    for (int ops = 0; in.More() && ops < 64; ++ops) {
        switch (in.Take<uint8_t>() % 6) {
        case 0: {
            const uint8_t view = in.Take<uint8_t>();
            display.ModifyCamera(view, in.Take<uint8_t>());
            break;
        }
        case 1:
            g_now += in.Take<uint8_t>();
            vokfuzz::Check(display.Render() >= -1, "a frame's answer");
            break;
        case 2: {
            const uint16_t w = in.Take<uint16_t>();
            display.ResizeView(false, false, w, in.Take<uint16_t>(), 32);
            break;
        }
        case 3:
            display.SetCameraAdjustParam(in.Take<uint8_t>(), 10.0f, 0, distance, xz, y);
            break;
        case 4: {
            const int view = in.Take<int8_t>();
            const int w = in.Take<int16_t>();
            display.SetPickTerrainRect(view, w, in.Take<int16_t>());
            break;
        }
        default:
            display.Reset();
            break;
        }
    }
    if (display.GetSceneManager()) display.GetSceneManager()->Reset();
    return 0;
}
