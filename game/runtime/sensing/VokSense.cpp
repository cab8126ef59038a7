// The sensing layer's operations: view changes, cursors, the per-frame
// mouse and pick update, scene placement, texts and overlay requests.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "engine/foundation/core/Log.h"
#include "game/data/DataFile.h"
#include "game/data/Instance.h"
#include "game/display/EntityInstance.h"
#include "game/runtime/sensing/VokSense.h"
#include "platform/PathResolver.h"

namespace VokD3D {

namespace {

// Turns what the display knows about the scene into answers for the runtime, and passes resizes,
// texts, cursors and overlays on to the display or the shell's hooks. Working renders a frame and
// then calls UpdateFuncInfo, which asks the display what lies under the mouse and stores it in
// m_senseFrame for the layers above. ResizeInfo only stores a request; ScreenResize later carries
// it out through ResizeView. The display pointer may be null, so each use of it is guarded.
// Instances are held as bare pointers, which ForgetSensedInstance has to clear before an instance
// goes away.
constexpr uint32_t kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
constexpr uint32_t kVariableInstance = 0xFFFFFFFFu;
// Position and action-code slots a placed instance needs.
constexpr uint32_t kSlotNetState = 1, kSlotX = 7, kSlotY = 8, kSlotZ = 9, kSlotAction = 10, kSlotTargetY = 13;
// "[实例网络新建]": the instance is new to the network.
constexpr int32_t kNetStateNew = 57;

// The longest prefix of `text` of at most `limit` bytes that does not end
// inside a double-byte character.
size_t CutOnCharacter(const char* text, size_t limit) {
    size_t n = 0;
    for (const char* p = text; *p;) {
        // A byte from 0x81 up takes the next byte with it, unless that is the closing NUL, which
        // must not be stepped over. With two double-byte characters and a limit of 3, n reaches 2,
        // the next step would make 4, and the result is 2.
        const size_t step = (uint8_t(*p) >= 0x81 && p[1]) ? 2 : 1;
        if (n + step > limit) break;
        n += step;
        p += step;
    }
    return n;
}

uint32_t NowMs() {
    using namespace std::chrono;
    // The cut to 32 bits wraps after about 49.7 days. Only differences of two readings are
    // meaningful, and unsigned subtraction keeps those right across one wrap.
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool HasSlot(const SSubstance& cls, uint32_t slot) { return cls.TypeOf(slot) != uint32_t(EDT_ABSENT); }

}  // namespace

// The null UI is there from the start because UI() dereferences m_ui without a check. The move
// object gets the address of the display pointer, since the display itself is only set later
// through SetDisplay.
CVokSense::CVokSense() : m_ui(std::make_unique<NullVokUI>()) { m_move.SetDisplaySource(&m_pDisplay); }

CVokSense::~CVokSense() { FreeCursors(); }

void CVokSense::FreeCursors() {
    for (vokplat::SystemCursor* c : m_cursors) vokplat::FreeSystemCursor(c);
    m_cursors.clear();
}

void CVokSense::LoadAllCursor() {
    // The old handles go first; the assign below would otherwise overwrite the only pointers to
    // them.
    FreeCursors();
    const std::vector<std::string>& names = ResData().m_cursors;
    // The cap keeps the cast to int below from overflowing.
    const size_t count = std::min<size_t>(names.size(), 0x7FFFFFFF);
    // Every entry starts null and keeps its place, so a cursor that fails to load does not shift
    // the numbers of those after it.
    m_cursors.assign(count, nullptr);
    SetCursorCount(static_cast<int>(count));
    m_nCurCursor = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::string& name = names[i];
        if (name.empty()) continue;
        // The check comes before the read, so a name that leads out of the folder is never opened.
        if (!vokplat::IsConfinedRelative(name)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "cursor %u: the name %s leaves the game's folder; not loaded",
                            unsigned(i), name.c_str());
            continue;
        }
        // From the game's package when it has one.
        CVokDataFile file;
        if (!ReadGameFile(file, name.c_str())) {
            PLog(0)->Output(kSinks, LOG_ERROR, "cursor %u: %s could not be read", unsigned(i), name.c_str());
            continue;
        }
        vokplat::CursorImage image;
        std::string error;
        if (!vokplat::ReadCursorFile(file.GetPlainData(), file.GetSize(), image, &error)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "cursor %u: %s is not a cursor file: %s", unsigned(i), name.c_str(),
                            error.c_str());
            continue;
        }
        // Without a window system (servers, tests) the image is all there is.
        m_cursors[i] = vokplat::CreateSystemCursor(image);
    }
}

void CVokSense::PrepareWordFilter() {
    if (!m_shell.prepareWordFilter) return;
    CVokDataFile file;
    if (!ReadGameFile(file, kWordListFile)) {
        // The hook is called even without a list, so that words from an earlier game do not stay
        // in force.
        m_shell.prepareWordFilter(nullptr, 0);
        return;
    }
    // The bytes belong to the local file object, so the hook has to finish with them or copy them
    // before it returns.
    m_shell.prepareWordFilter(reinterpret_cast<const char*>(file.GetPlainData()), file.GetSize());
}

vokplat::SystemCursor* CVokSense::CursorHandle(int n) const {
    // Both limits are tested because SetCursorCount is public and can set a count larger than the
    // table of handles.
    if (n < 0 || n >= m_nCursorCount || size_t(n) >= m_cursors.size()) return nullptr;
    return m_cursors[size_t(n)];
}

void CVokSense::ResizeView(bool fullScreen, bool centred, unsigned width, unsigned height, unsigned mode) {
    SRenderer& renderer = MutableResData().m_renderer;
    // centred is not compared, so a call that differs from the record in that alone changes
    // nothing.
    if (fullScreen == (renderer.fullScreen != 0) && width == renderer.width && height == renderer.height &&
        mode == renderer.value5)
        return;
    if (m_pDisplay) m_pDisplay->ResizeView(fullScreen, centred, width, height, mode);
    // These values come from the record, not from the arguments, so the display must have updated
    // it first.
    m_input.SetWndWH(renderer.fullScreen != 0, renderer.width, renderer.height);
    renderer.value10 = 1;
    m_nViewResized = 1;
}

void CVokSense::ResizeInfo(bool fullScreen, bool centred, unsigned width, unsigned height, unsigned mode) {
    m_pendingResize = PendingResize{true, fullScreen, centred, width, height, mode};
}

void CVokSense::ScreenResize() {
    if (!m_pendingResize.pending) return;
    const PendingResize r = m_pendingResize;
    // Cleared before the resize runs, so a new request made during it stays pending instead of
    // being wiped out.
    m_pendingResize.pending = false;
    ResizeView(r.fullScreen, r.centred, r.width, r.height, r.mode);
}

void CVokSense::BondView(unsigned view, unsigned camera) {
    CResData& res = MutableResData();
    if (camera >= res.m_cameras.size()) {
        // Logged once per object, since a script may repeat the same bad call every frame.
        if (!m_bLoggedCamera) {
            m_bLoggedCamera = true;
            PLog(0)->Output(kSinks, LOG_ERROR, "display_bond: camera %u is not one of the game's %u cameras", camera,
                            unsigned(res.m_cameras.size()));
        }
        return;
    }
    // A game without binding records skips this step, and a record number out of range is only
    // logged; in both cases the display still gets the new camera.
    if (!res.m_spaces.empty()) {
        const uint32_t record = res.m_cameras[camera].value;
        if (record < res.m_spaces.size()) {
            res.m_spaces[record].value0 = int32_t(view);
            res.m_spaces[record].value1 = int32_t(camera);
        } else {
            PLog(0)->Output(kSinks, LOG_ERROR, "display_bond: camera %u names binding %u of %u", camera, record,
                            unsigned(res.m_spaces.size()));
        }
    }
    if (m_pDisplay) m_pDisplay->ModifyCamera(view, camera);
}

void CVokSense::UpdateFuncInfo() {
    if (!m_pDisplay) return;
    const SPointerState& pointer = m_input.Pointer();
    const POINT mouse{pointer.x, pointer.y};
    SSenseFrame& f = m_senseFrame;
    // The last frame's point is saved before MouseSceneXYZ overwrites it. If x goes from 10 to
    // 12.5, dx becomes 2.5.
    const float px = f.x, py = f.y, pz = f.z;
    m_pDisplay->ProcessPick(mouse);
    m_pDisplay->MouseSceneXYZ(f.x, f.y, f.z, mouse);
    f.dx = f.x - px;
    f.dy = f.y - py;
    f.dz = f.z - pz;
    uint32_t view = 0;
    // When the mouse is over no view, f.view keeps the last one found.
    if (m_pDisplay->MouseView(view, mouse)) f.view = int32_t(view);

    const uint32_t start = NowMs();
    // Cleared first, so a frame that picks nothing, or picks an entity without a usable instance,
    // does not keep the previous frame's instance.
    f.picked = nullptr;
    if (SEntityInstance* picked = m_pDisplay->m_sPick.psEntityIns) {
        SInstance* instance = picked->psInstance;
        // Neither an inactive instance nor a rule space's variable instance
        // counts as picked.
        if (instance && instance->ucActState != 0 && instance->ndSubID != kVariableInstance) f.picked = instance;
    }
    m_pDisplay->m_nPickTime = int32_t(NowMs() - start);

    int fps = 0, visited = 0, objects = 0, triangles = 0, cells = 0;
    m_pDisplay->GetRenderInfo(fps, visited, objects, triangles, cells);
    m_pDisplay->m_nFPS = fps;
    f.entities = visited;
    f.renderEntities = objects;
    f.renderPolygons = triangles;
    f.terrainCells = cells;
    m_input.ResetScenePosAdjustFlag();
}

void CVokSense::ForgetSensedInstance(SInstance* instance) {
    if (!instance) return;
    // One instance can be both picked and watched, so the two pointers are tested separately.
    if (m_senseFrame.picked == instance) m_senseFrame.picked = nullptr;
    if (m_psWatchInstance == instance) m_psWatchInstance = nullptr;
}

void CVokSense::AdjustSceneY() {
    if (NetType() != NET_CLIENT || Substances().empty()) return;
    const uint32_t actorClass = ActorClass();
    Entity* hit = nullptr;
    for (uint32_t c = 0; c < Substances().size(); ++c) {
        if (c == actorClass) continue;
        SSubstance* cls = MutableSubstance(c);
        if (!HasSlot(*cls, kSlotX) || !HasSlot(*cls, kSlotY) || !HasSlot(*cls, kSlotZ) || !HasSlot(*cls, kSlotAction))
            continue;
        for (SInstance* s = cls->psHead; s; s = s->psNext) {
            // The slot count must reach past the highest slot used here, so at least 11 slots are
            // needed. A height of exactly 0 counts as not yet placed; any other height is left
            // alone.
            if (!s->uData || s->nwSlotCount <= kSlotAction || s->uData[kSlotY].fData != 0.0f) continue;
            float y = 0.0f;
            if (m_pDisplay) m_pDisplay->GetSceneY(s->uData[kSlotX].fData, s->uData[kSlotZ].fData, y, hit, 999.0f);
            s->uData[kSlotY].fData = y;
            if (HasSlot(*cls, kSlotNetState)) s->uData[kSlotNetState].nData = kNetStateNew;
        }
    }
    SSubstance* actors = MutableSubstance(actorClass);
    if (!actors) return;
    SInstance* own = SensedOwnActor();
    for (SInstance* s = actors->psHead; s; s = s->psNext) {
        // Slot 13 is the highest one written below, so an actor with fewer than 14 slots is
        // skipped.
        if (!s->uData || s->nwSlotCount <= kSlotTargetY) continue;
        const float x = s->uData[kSlotX].fData, z = s->uData[kSlotZ].fData;
        float terrain = 0.0f, y = s->uData[kSlotY].fData;
        bool haveTerrain = false;
        if (m_pDisplay) {
            haveTerrain = m_pDisplay->GetTerrainY(x, z, terrain);
            m_pDisplay->GetSceneY(x, z, y, hit, y + 0.5f);
        }
        // The higher surface wins: with the scene at 10 and the terrain at 12, the actor is put at
        // 12. Without a terrain answer the scene height stands.
        if (haveTerrain && terrain > y) y = terrain;
        s->uData[kSlotY].fData = y;
        s->uData[kSlotTargetY].fData = y;
        // Height and target height change for every actor here, but only the own actor's are
        // marked as modified.
        if (s == own) {
            MarkModified(s, kSlotY);
            MarkModified(s, kSlotTargetY);
        }
    }
}

void CVokSense::VokMsgBox(const char* text) {
    const char* t = text ? text : "";
    const std::string cut(t, CutOnCharacter(t, 259));
    // The text goes in as an argument, not as the format, so a percent sign in it is printed as it
    // stands.
    PLog(0)->Output(LOGSINK_MESSAGEBOX | LOGSINK_FILE, LOG_ERROR, "%s", cut.c_str());
}

void CVokSense::ActDrawText(unsigned first, unsigned font, const char* text, int left, int top, int width,
                            int height, int x, int y, int z, int hidden) {
    const size_t fonts = ResData().m_fonts.size();
    // Tested before the display, so a bad font number is also logged on a host that draws nothing.
    if (font >= fonts) {
        if (!m_bLoggedFont) {
            m_bLoggedFont = true;
            PLog(0)->Output(kSinks, LOG_ERROR, "drawtext: font %u is not one of the game's %u fonts", font,
                            unsigned(fonts));
        }
        return;
    }
    if (!m_pDisplay) return;
    STextInfo info;
    const char* t = text ? text : "";
    // One byte is held back for the NUL written after the copy.
    const size_t n = CutOnCharacter(t, STextInfo::kTextBytes - 1);
    std::memcpy(info.text, t, n);
    info.text[n] = 0;
    // Only the low byte is kept: 258 becomes 2.
    info.callerByte = uint8_t(first & 0xFF);
    info.fontId = uint16_t(font);
    // The record keeps width and height where a rectangle keeps its far
    // corner.
    info.rect = RECT{left, top, width, height};
    info.wrap = hidden == 0 ? 1 : 0;  // the visibility byte
    info.offsetX = float(x);
    info.offsetY = float(y);
    info.z = float(z);
    info.caret = -1;
    m_pDisplay->RenderText(&info);
}

bool CVokSense::ShowHtml(const char* url, int left, int top, int right, int bottom, SInstance* anchor,
                         unsigned slot) {
    const size_t length = url ? std::strlen(url) : 0;
    // A length equal to the field size is refused too, because the closing NUL needs a byte; 259
    // bytes is the longest that fits.
    if (length >= SHtmlRequest::kUrlBytes) {
        PLog(0)->Output(kSinks, LOG_ERROR, "show_web: an address of %u bytes does not fit (at most %u); not shown",
                        unsigned(length), unsigned(SHtmlRequest::kUrlBytes - 1));
        return false;
    }
    SHtmlRequest request;
    // The request's url starts zeroed, so the copy needs no NUL of its own, and a null or empty
    // url leaves it empty.
    if (length) std::memcpy(request.url, url, length);
    request.left = left;
    request.top = top;
    request.right = right;
    request.bottom = bottom;
    request.anchor = anchor;
    request.attribute = slot;
    // The result tells only that the address fitted: true is returned even when there is no window
    // or hook to show it.
    if (m_hWnd && m_shell.showHtml) m_shell.showHtml(m_hWnd, request);
    return true;
}

void CVokSense::HideHtml() {
    if (m_hWnd && m_shell.hideHtml) m_shell.hideHtml(m_hWnd);
}

bool CVokSense::ShowInBrowser(const char* url) {
    const size_t length = url ? std::strlen(url) : 0;
    // Unlike ShowHtml, an empty address is refused here, as there would be nothing to open.
    if (length == 0 || length >= SHtmlRequest::kUrlBytes) {
        PLog(0)->Output(kSinks, LOG_ERROR, "an address of %u bytes is not opened (1 to %u)", unsigned(length),
                        unsigned(SHtmlRequest::kUrlBytes - 1));
        return false;
    }
    SHtmlRequest request;
    std::memcpy(request.url, url, length);
    request.systemBrowser = true;
    // No window is required for the system's browser, so the hook may receive a null handle.
    if (m_shell.showHtml) m_shell.showHtml(m_hWnd, request);
    return true;
}

bool CVokSense::FuncIsMouseView(bool& inside, unsigned view, RECT rect) {
    inside = false;
    if (!m_pDisplay) return false;
    const SPointerState& p = m_input.Pointer();
    return m_pDisplay->IsMouseView(inside, view, rect, POINT{p.x, p.y});
}

bool CVokSense::FuncLinePick(SInstance*& instance, char name[260], float& x, float& y, float& z, unsigned short view,
                             float a, float b, float c, float d, float e, float f) {
    // Instance and name are reset before anything can fail, while x, y and z are written only on a
    // hit. A hit can still leave instance null, so callers must test it separately.
    instance = nullptr;
    if (name) name[0] = 0;
    if (!m_pDisplay) return false;
    SPickInfo pick;
    if (!m_pDisplay->GetShootlikeActionInfor(view, a, b + 0.088888f, c, d, e, f, pick)) return false;
    x = pick.vPoint.x;
    y = pick.vPoint.y;
    z = pick.vPoint.z;
    if (pick.psEntityIns) instance = pick.psEntityIns->psInstance;
    if (name && pick.szName[0]) {
        // The name parameter is really a plain pointer, so its size is not checked here; the
        // caller must provide the full 260 bytes.
        const size_t n = strnlen(pick.szName, sizeof pick.szName - 1);
        std::memcpy(name, pick.szName, n);
        name[n] = 0;
    }
    return true;
}

bool CVokSense::FuncMouseRectSel(std::vector<SInstance*>&, RECT) { return true; }

uint32_t CVokSense::Working() {
    while (!StopRequested()) {
        {
            // The inner block releases the section before the yield; held across it, the tick
            // could not get in between two frames.
            Guard section(*this);
            if (m_pDisplay) m_pDisplay->Render();
            UpdateFuncInfo();
        }
        // Lets the tick, waiting on the section, take its turn.
        std::this_thread::yield();
    }
    return 0;
}

}  // namespace VokD3D
