// The level's scene loaded from hostile tables on the recording driver. The
// input is:
//   u8 game entity count (at most 16) and u8 scene entity count (at most 8),
//   each definition: u16 space, u8 object group, u8 file pick (see kFiles);
//   u8 animation count (at most 6), each: u8 skeleton pick, u8 animation pick;
//   u8 record count (at most 48), each: u32 entity number, u8 placement,
//   u8 object group, f32 position, rotation and scale (x, y, z each),
//   u8 skeleton pick, u8 animation pick, f32 speed, u32 effect;
//   then operations of one code byte and their arguments.
// After every operation each engine object that points back names a live
// record of the scene's array or of the display's own list.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "engine/scene/Entity.h"
#include "engine/scene/FlatTerrain.h"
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

// What a definition's second file or a record's animation files may name:
// a panel, a missing model, terrains, a ".ctl", folders, nothing, and a
// name that fills its whole field.
const char* const kFiles[] = {"",           "ui\\back.bmp", "models\\none.tms", "terrain\\t.ter", "terrain\\c.cmp",
                              "door.ctl",   "sound\\",      "effects\\x.cce",   "walk.caf",       "hero.csf"};
constexpr size_t kFileCount = sizeof kFiles / sizeof kFiles[0];

void Pick(char (&field)[kFileNameBytes], uint8_t pick) {
    if (pick == 0xFF) {
        std::memset(field, 'x', sizeof field);  // no terminator inside the field
        return;
    }
    std::snprintf(field, sizeof field, "%s", kFiles[pick % kFileCount]);
}

IMultiMediaDriver* MakeRecording(int w, int h) { return new voktest::RecordingDriver(w, h); }

uint32_t g_now = 0;
uint32_t Clock(void*) { return g_now += 37; }

void CheckBackPointers(CD3DScense& display) {
    std::set<const void*> live;
    for (SEntityInstance* r = ListHead(display.OwnList()); r; r = r->psNext) live.insert(r);
    for (uint16_t i = 0; display.m_psSceneEntityIns && i < display.m_nSceneDataNum; ++i)
        live.insert(&display.m_psSceneEntityIns[i]);
    SceneManager* scene = display.GetSceneManager();
    for (int space = 0; scene && space < SceneManager::kSpaces; ++space)
        for (Entity* e : scene->GetSpaceList(space))
            if (e->GetUserData() && !e->IsDeleted())
                vokfuzz::Check(live.count(e->GetUserData()) != 0, "an entity points at a record that is gone");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("scene_load");
    static bool ready = [] {
        vokplat::SetTickSource([] { return g_now; });
        auto write = [](const std::string& name, const char* text) {
            std::filesystem::create_directories(std::filesystem::path(folder.path + "/" + name).parent_path());
            vokfuzz::Require(vokfuzz::WriteFile(folder.path + "/" + name, reinterpret_cast<const uint8_t*>(text),
                                                std::strlen(text)));
        };
        write("ui/back.bmp", "x");
        write("effects/x.cce", "");
        write("client.ini", ("[Video]\nbloom = 0\n[Resource]\nRoot = " + folder.path + "\n").c_str());
        return true;
    }();
    (void)ready;
    Reader in{data, size};

    std::vector<SEntity> entities(in.Take<uint8_t>() % 17), sceneEntities(in.Take<uint8_t>() % 9);
    for (std::vector<SEntity>* table : {&entities, &sceneEntities})
        for (SEntity& e : *table) {
            e.spaceIndex = in.Take<uint16_t>();
            e.objGroup = in.Take<uint8_t>();
            Pick(e.file2, in.Take<uint8_t>());
            if (std::strncmp(e.file2, "ui\\", 3) == 0) Pick(e.file1, 1), e.file2[0] = '\0';
        }
    std::vector<SAnimation> animations(in.Take<uint8_t>() % 7);
    for (SAnimation& a : animations) {
        Pick(a.skeletonFile, in.Take<uint8_t>());
        Pick(a.animationFile, in.Take<uint8_t>());
        a.speed = 1.0f;
    }
    std::vector<SSceneData> records(in.Take<uint8_t>() % 49);
    for (SSceneData& d : records) {
        d.entity = in.Take<uint32_t>();
        d.placement = in.Take<uint8_t>();
        d.objGroup = in.Take<uint8_t>();
        for (float* v : {d.position, d.rotation, d.scale})
            for (int i = 0; i < 3; ++i) v[i] = in.Take<float>();
        Pick(d.skeletonFile, in.Take<uint8_t>());
        Pick(d.animationFile, in.Take<uint8_t>());
        d.animationSpeed = in.Take<float>();
        d.animationEffect = in.Take<uint32_t>();
    }

    SRenderer renderer;
    renderer.width = 320;
    renderer.height = 240;
    std::vector<SDIView> views(1);
    views[0].kind = 2;
    views[0].value = 1;
    std::vector<SSpace> spaces(3);
    std::vector<SCamera> cameras(1);
    cameras[0].kind = 184;
    cameras[0].farPlane = 100.0f;
    cameras[0].nearPlane = 0.5f;
    cameras[0].fov = 45.0f;
    std::vector<SFont> fonts(2);

    CEngine::ResetFirstDisplayFlag();
    FlatTerrainFactory flat(16, 4.0f);
    const int mode = in.Take<uint8_t>() & 1;
    {
        CD3DScense display;
        display.SetMultiMediaDriverCreator(MakeRecording);
        display.SetIniFile((folder.path + "/client.ini").c_str());
        display.SetMem(static_cast<ENetType>(mode), &renderer);
        char path[260] = "";
        display.Init(reinterpret_cast<HWND>(1), path, 1, views.data(), 3, spaces.data(),
                     static_cast<uint16_t>(animations.size()), animations.empty() ? nullptr : animations.data(), 1,
                     cameras.data(), static_cast<uint16_t>(entities.size()),
                     entities.empty() ? nullptr : entities.data(), 2, fonts.data(), 10000,
                     static_cast<uint16_t>(sceneEntities.size()), sceneEntities.empty() ? nullptr : sceneEntities.data(),
                     static_cast<uint16_t>(records.size()), records.empty() ? nullptr : records.data(), false, false);
        if (!display.CreateView()) return 0;
        display.GetSceneManager()->Seams().SetTerrainFactory(&flat);
        display.SetLoadClock(Clock, nullptr);

        for (int ops = 0; in.More() && ops < 32; ++ops) {
            const uint8_t code = in.Take<uint8_t>();
            switch (code % 5) {
            case 0:
                display.StartLoadScene(0, 0, 0, 0, (code & 0x80) != 0);
                break;
            case 1:
                display.ModifySceneEntityInsSize(in.Take<uint8_t>() % 64);
                break;
            case 2: {
                const uint16_t j = in.Take<uint8_t>();
                if (display.m_psSceneEntityIns && j < display.m_nSceneDataNum)
                    display.Animation(&display.m_psSceneEntityIns[j], in.Take<uint8_t>() % 8, 1.0f, in.Take<float>(),
                                      in.Take<uint8_t>() % 8, in.Take<float>(), in.Take<int8_t>(), 0, 0, 0);
                break;
            }
            case 3:
                display.SetSoundEntityTrackID(in.Take<uint16_t>(), in.Take<uint8_t>());
                break;
            default:
                g_now += in.Take<uint8_t>();
                display.ProcessDeletion();
                display.Render();
                break;
            }
            CheckBackPointers(display);
        }
        display.GetSceneManager()->Reset();
    }
    return 0;
}
