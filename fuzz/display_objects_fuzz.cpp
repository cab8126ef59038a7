// Display objects made, moved and removed from a hostile entity table on the
// recording driver. The input is:
//   u8 entity count (at most 32), each: u16 space, u8 object group, u8 cut
//   type, u8 flags (1: the first name fills its field, 2: the second does),
//   f32 offset x, y, z, u32 default animation, f32 panel width and height,
//   u8 length and bytes of the first name, u8 length and bytes of the second;
//   u8 space count (at most 12), each: i8 view, i8 camera;
//   u8 slot count of the instance (at most 16), each: u8 type, u16 value;
//   then operations of one code byte and their arguments.
// The run folder holds a sound, an image and an effect file the names may
// point at. After every operation the lists hold what they count, and every
// engine object that points back names a live record.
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
#include "game/data/Instance.h"
#include "game/display/D3DScense.h"
#include "platform/Platform.h"
#include "tests/support/RecordingDriver.h"

using namespace VokD3D;

namespace {

// A cursor over the input in which p and n move together. Running out is not an error: reads past
// the end give zeros, so the tables and operations below need no length checks of their own.
struct Reader {
    const uint8_t* p;
    size_t n;
    bool More() const { return n > 0; }
    template <class T>
    T Take() {
        T v{};
        // A value that does not fit drops the tail instead of using part of it. With 3 bytes left,
        // Take<float> gives 0 and sets n to 0, so More() turns false and the operation loop ends.
        if (n < sizeof(T)) {
            n = 0;
            return v;
        }
        // The input has no alignment to rely on, so the bytes are copied out rather than read
        // through a cast pointer.
        std::memcpy(&v, p, sizeof(T));
        p += sizeof(T);
        n -= sizeof(T);
        return v;
    }
    // Copies the smallest of the length byte and what is left, so at most 255 bytes, which the
    // field has to have room for. With fill, the rest becomes 'x' up to the last byte, so the
    // field has no ending zero unless the copied bytes hold one; without it the rest stays as it
    // was.
    void Name(char (&field)[kFileNameBytes], bool fill) {
        const size_t length = Take<uint8_t>();
        const size_t k = length < n ? length : n;
        std::memcpy(field, p, k);
        p += k;
        n -= k;
        if (fill) std::memset(field + k, 'x', sizeof field - k);
    }
};

IMultiMediaDriver* MakeRecording(int w, int h) { return new voktest::RecordingDriver(w, h); }

// The time the tick source reports. Only operation 6 moves it, so the time between frames comes
// from the input and not from the machine.
uint32_t g_now = 0;

// Counts the linked records and adds their addresses to live. The walk stops one past list.count,
// so a list linked into a ring ends too: with a count of 3 it returns 4, and the caller's
// comparison fails instead of looping forever.
size_t Walk(const SListHeader& list, std::set<const SEntityInstance*>& live) {
    size_t n = 0;
    for (SEntityInstance* r = ListHead(list); r && n <= list.count; r = r->psNext, ++n) live.insert(r);
    return n;
}

// Both lists have to be walked before the entities are looked at, because an entity may belong to
// a record of either. The user data is only compared as an address, never followed, so a stale
// pointer is reported without being read.
void CheckLists(CD3DScense& display, SInstance& instance) {
    std::set<const SEntityInstance*> live;
    vokfuzz::Check(Walk(display.OwnList(), live) == display.OwnList().count, "own list count");
    vokfuzz::Check(Walk(instance.displayObjects, live) == instance.displayObjects.count, "instance list count");
    SceneManager* scene = display.GetSceneManager();
    for (int space = 0; scene && space < SceneManager::kSpaces; ++space)
        for (Entity* e : scene->GetSpaceList(space))
            if (e->GetUserData())
                vokfuzz::Check(live.count(static_cast<SEntityInstance*>(e->GetUserData())) != 0,
                               "an entity points at a record that is gone");
}

// The n-th record of the two lists, or null.
SEntityInstance* Nth(CD3DScense& display, SInstance& instance, uint8_t n) {
    // The index runs on from the display's own list into the instance's: with 2 own records, n = 3
    // gives the instance's second. The cast gives both elements one type, which the braced list
    // needs.
    for (const SListHeader* list : {&display.OwnList(), static_cast<const SListHeader*>(&instance.displayObjects)})
        for (SEntityInstance* r = ListHead(*list); r; r = r->psNext)
            if (n-- == 0) return r;
    return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("display_objects");
    // Runs once per process: the files and the tick source then serve every input.
    static bool ready = [] {
        vokplat::SetTickSource([] { return g_now; });
        auto write = [](const std::string& name, const char* text) {
            std::filesystem::create_directories(std::filesystem::path(folder.path + "/" + name).parent_path());
            vokfuzz::Require(vokfuzz::WriteFile(folder.path + "/" + name, reinterpret_cast<const uint8_t*>(text),
                                                std::strlen(text)));
        };
        write("sound/hit.wav", "RIFF");
        write("ui/back.bmp", "x");
        write("effects/x.cce", "");
        // The temporary string lives until the call returns, so its c_str() stays good while the
        // file is written.
        write("client.ini", ("[Video]\nbloom = 0\n[Resource]\nRoot = " + folder.path + "\n").c_str());
        return true;
    }();
    (void)ready;
    Reader in{data, size};

    // The remainder keeps the count within 0 to 32; a byte of 40 gives 7 entities. The space index
    // of each is not limited, so it may lie past the space table.
    std::vector<SEntity> entities(in.Take<uint8_t>() % 33);
    for (SEntity& e : entities) {
        e.spaceIndex = in.Take<uint16_t>();
        e.objGroup = in.Take<uint8_t>();
        e.cutType = in.Take<uint8_t>();
        const uint8_t flags = in.Take<uint8_t>();
        for (float& f : e.offset) f = in.Take<float>();
        e.defaultAnimation = in.Take<uint32_t>();
        e.panelWidth = in.Take<float>();
        e.panelHeight = in.Take<float>();
        in.Name(e.file1, flags & 1);
        in.Name(e.file2, flags & 2);
    }
    std::vector<SSpace> spaces(in.Take<uint8_t>() % 13);
    for (SSpace& s : spaces) {
        // Signed, so the view and camera numbers can be negative as well as past the one view and
        // two cameras set up below.
        s.value0 = in.Take<int8_t>();
        s.value1 = in.Take<int8_t>();
    }
    const uint16_t slots = in.Take<uint8_t>() % 17;
    auto instance = MakeInstanceRecord(true, slots);
    std::vector<uint32_t> types(slots);
    for (uint16_t i = 0; i < slots; ++i) {
        types[i] = in.Take<uint8_t>();
        instance->Slot(i)->ndData = in.Take<uint16_t>();
    }
    // The instance borrows this array. The vector is not resized afterwards, so the pointer holds
    // while the operations run.
    instance->pndType = types.data();

    SRenderer renderer;
    renderer.width = 320;
    renderer.height = 240;
    std::vector<SDIView> views(1);
    views[0].kind = 2;
    views[0].value = 1;
    std::vector<SCamera> cameras(2);
    cameras[0].kind = 184;
    cameras[0].farPlane = 100.0f;
    cameras[0].nearPlane = 0.5f;
    cameras[0].fov = 45.0f;
    cameras[1].kind = 183;
    cameras[1].farPlane = 60.0f;
    cameras[1].nearPlane = 0.3f;
    cameras[1].value = 1;
    std::vector<SFont> fonts(2);

    CEngine::ResetFirstDisplayFlag();
    // Declared outside the block so that it outlives the display, whose scene keeps a pointer to
    // it.
    FlatTerrainFactory flat(16, 4.0f);
    {
        CD3DScense display;
        display.SetMultiMediaDriverCreator(MakeRecording);
        display.SetIniFile((folder.path + "/client.ini").c_str());
        display.SetMem(static_cast<ENetType>(0), &renderer);
        char path[260] = "";
        display.Init(reinterpret_cast<HWND>(1), path, 1, views.data(), static_cast<uint16_t>(spaces.size()),
                     spaces.empty() ? nullptr : spaces.data(), 0, nullptr, 2, cameras.data(),
                     static_cast<uint16_t>(entities.size()), entities.empty() ? nullptr : entities.data(), 2,
                     fonts.data(), 10000, 0, nullptr, 0, nullptr, false, false);
        // Without a view no operation is run; the lines after this use the scene manager without
        // testing it.
        if (!display.CreateView()) return 0;
        display.GetSceneManager()->Seams().SetTerrainFactory(&flat);

        for (int ops = 0; in.More() && ops < 96; ++ops) {
            const uint8_t code = in.Take<uint8_t>();
            SEntityInstance* r = nullptr;
            switch (code % 14) {
            case 0:
                display.GetEntityInstance(r, nullptr, in.Take<uint16_t>());
                break;
            case 1:
                display.GetEntityInstance(r, instance.get(), in.Take<uint8_t>());
                break;
            case 2:
                display.AutoDestroyEntityInstance(in.Take<uint8_t>() & 1 ? instance.get() : nullptr,
                                                  in.Take<uint16_t>());
                break;
            case 3:
                display.DestroyEntityInstance(Nth(display, *instance, in.Take<uint8_t>()));
                break;
            case 4: {
                r = Nth(display, *instance, in.Take<uint8_t>());
                // Raw bits, so infinities and NaN get through too. Declarators are evaluated left
                // to right, which keeps x, y, z in input order.
                const float x = in.Take<float>(), y = in.Take<float>(), z = in.Take<float>();
                const uint8_t which = in.Take<uint8_t>();
                // One byte picks the call and, for Translate, its last argument: 9 gives 9 % 3 =
                // 0, so Translate, with 9 >> 2 = 2.
                if (which % 3 == 0) display.Translate(r, x, y, z, nullptr, which >> 2);
                else if (which % 3 == 1) display.Rotate(r, x, y, z, nullptr);
                else display.Scale(r, x, y, z, nullptr);
                break;
            }
            case 5: {
                r = Nth(display, *instance, in.Take<uint8_t>());
                // Takes the engine objects away through the scene, not through the display, so the
                // record stays listed while its entities go. CheckLists then expects the counts to
                // hold all the same.
                if (r && r->pcEntity.Get()) display.GetSceneManager()->RemoveEntity(r->pcEntity.Get());
                if (r && r->pcEffEntity.Get()) display.GetSceneManager()->RemoveEntity(r->pcEffEntity.Get());
                break;
            }
            case 6:
                // Time moves before the frame is drawn; a step of 0 gives a second frame at the
                // same time.
                g_now += in.Take<uint8_t>();
                display.Render();
                break;
            case 7:
                display.Reset();
                break;
            case 8:
                display.CreateTerrain("T", "terrain\\t.ter", 0);
                break;
            case 9:
                display.AutoDestroyEntityNoneInstance(in.Take<uint8_t>() & 1);
                break;
            case 10: {
                // Arguments of one call may be evaluated in any order, so the view is taken in its
                // own statement to stay the first byte.
                const uint8_t view = in.Take<uint8_t>();
                display.ModifyCamera(view, in.Take<uint8_t>());
                break;
            }
            case 11: {
                uint32_t numbers[17];
                // From 0 to 17, which just fits the array and can be one more than the 16 slots an
                // instance may have.
                const uint8_t count = in.Take<uint8_t>() % 18;
                for (uint8_t i = 0; i < count; ++i) numbers[i] = in.Take<uint8_t>();
                display.AutoCreateEntityInstance(instance.get(), in.Take<uint8_t>(), count, numbers, nullptr);
                break;
            }
            case 12: {
                // Either may be null, and both may be the same record. Detach comes last, so the
                // calls between run while any link Attach made still stands.
                SEntityInstance* a = Nth(display, *instance, in.Take<uint8_t>());
                SEntityInstance* b = Nth(display, *instance, in.Take<uint8_t>());
                display.Attach(a, b, nullptr, in.Take<uint8_t>(), false);
                display.Target(a, b);
                display.SetColor(a, in.Take<uint32_t>(), nullptr, false);
                display.GetValue(b, static_cast<E_ENTITY_VALUE_FLAG>(in.Take<uint8_t>() % 4));
                const float rate = in.Take<float>(), second = in.Take<float>();
                display.Effect2DRate(a, rate, second);
                display.GetVisionActionBreak(a, in.Take<uint8_t>() & 1);
                display.Detach(b);
                break;
            }
            default: {
                char names[3][260];
                // Starts at 0 so that the check below also holds if the call leaves it untouched,
                // as it might for a null record.
                int count = 0;
                display.GetEntityTextureRes(Nth(display, *instance, in.Take<uint8_t>()), names, count, 3);
                vokfuzz::Check(count >= 0 && count <= 3, "names past the capacity");
                break;
            }
            }
            CheckLists(display, *instance);
        }
        // The instance goes before the display: its records go through the
        // display first.
        for (uint32_t key = 0; key < 256; ++key) display.AutoDestroyEntityInstance(instance.get(), key);
        // The instance lives on after the display, which ends with this block. A record that none
        // of the keys 0 to 255 removed would still be counted here.
        vokfuzz::Check(instance->displayObjects.count == 0, "records left with the instance");
        // Empties the scene while the display and the terrain factory both still exist.
        display.GetSceneManager()->Reset();
    }
    return 0;
}
