// The event commands that drive what the player sees: display objects bound
// to instance attributes, cameras, the scene's environment, drawn texts,
// volume, the window, screenshots, media, the web overlay and the in-game UI
// controls. Everything goes out through the display interface, the sensing
// layer and the UI seam; nothing here knows the display object itself.
#include <cmath>
#include <cstring>
#include <memory>

#include "engine/foundation/core/Log.h"
#include "game/runtime/events/VokEvent.h"
#include "platform/PathResolver.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;
constexpr uint32_t kKindUI = 39;
constexpr uint32_t kKindCamera = 44;
constexpr uint32_t kKindDisplay = 45;
// All bits set, so cast to int it is -1, the value CmdUI tests a control against.
constexpr uint32_t kNoObject = 0xFFFFFFFFu;
constexpr uint16_t kNoItemValue = 0xFFFF;
// Objects of the display's own list that servers may still move.
constexpr int32_t kServerKeyFloor = 10000;

enum : int32_t {
    kCmdSoundBond = 219,
    kCmdTranslate = 234,
    kCmdTarget = 235,
    kCmdRotate = 236,
    kCmdScale = 237,
    kCmdMirror = 238,
    kCmdRelease = 239,
};

// Evaluated texts belong to the caller and must go back through FreeText, so plain delete or free
// won't do; the deleter covers the early returns too.
struct TextDeleter {
    void operator()(char* text) const { FreeText(text); }
};
using OwnedText = std::unique_ptr<char, TextDeleter>;

// Folds only text, so prefix must be given in lower case. A text shorter than prefix fails at its
// terminator, since 0 never equals a prefix character. Neither pointer may be null.
bool CaseStartsWith(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        char c = *text;
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != *prefix) return false;
    }
    return true;
}

}  // namespace

uint16_t CVokEvent::UICoordinate(float value) {
    // Truncated toward zero and cut to 16 bits; a float past any integer
    // type would make the conversion undefined, so the cut is taken on the
    // float, which holds every whole number it stands for exactly.
    if (!std::isfinite(value)) return 0;
    // fmod keeps the sign of its first argument, hence the shift for negatives: -1.5 becomes -1,
    // then 65535, while 70000 becomes 4464. The result lies in 0 to 65535, which the last cast
    // holds.
    double whole = std::fmod(std::trunc(double(value)), 65536.0);
    if (whole < 0) whole += 65536.0;
    return uint16_t(whole);
}

// Answers kNoIndex both past the end of the list and for an item without a value, so commands can
// ask for fixed positions without counting the items first.
int32_t CVokEvent::ItemExpress(const SEvent& event, size_t k) {
    if (k >= event.items.size() || event.items[k].valueExpress == kNoItemValue) return kNoIndex;
    return event.items[k].valueExpress;
}

// Evaluates on each call, so a command should read an item once and keep the result. An absent
// item gives 0, the same as a script that wrote 0.
int32_t CVokEvent::ItemInt(const SEvent& event, size_t k) {
    int32_t express = ItemExpress(event, k);
    if (express == kNoIndex) return 0;
    UVokData v{};
    ExecExpID(EDT_INT, v, express);
    return v.nData;
}

float CVokEvent::ItemFloat(const SEvent& event, size_t k) {
    int32_t express = ItemExpress(event, k);
    if (express == kNoIndex) return 0.0f;
    UVokData v{};
    ExecExpID(EDT_FLOAT, v, express);
    return v.fData;
}

// The caller owns the result and wraps it in OwnedText; null means the item is absent or its
// evaluation left no text.
char* CVokEvent::ItemText(const SEvent& event, size_t k) {
    int32_t express = ItemExpress(event, k);
    if (express == kNoIndex) return nullptr;
    UVokData v{};
    ExecExpID(EDT_STRING, v, express);
    return v.pcData;
}

// Takes the first operand as it stands in the expression instead of evaluating the whole. No
// expression, a failed lookup and an empty one give -1.
int32_t CVokEvent::FirstItemValue(int32_t express) {
    SRunOperate first;
    uint32_t count = 0;
    if (express == kNoIndex || !GetExpOprt(express, &first, 1, count) || count == 0) return -1;
    return first.value.nData;
}

// Finds a control id in two ways. An expression whose first operand is of kind kKindUI names the
// control itself; otherwise the expression is resolved to an instance attribute and the id is read
// from that slot. An unresolved path or a missing slot gives kNoObject.
unsigned CVokEvent::GetEditCtrlObjAttrID(int32_t express) {
    SRunOperate first;
    uint32_t count = 0;
    if (express != kNoIndex && GetExpOprt(express, &first, 1, count) && count > 0 && first.type == kKindUI)
        return first.value.ndData;
    SInstance* instance = nullptr;
    uint32_t attribute = 0;
    if (!GetVisionObjAttrID(express, instance, attribute) || !instance) return kNoObject;
    const UVokData* held = instance->Slot(attribute);
    return held ? held->ndData : kNoObject;
}

// Operands and text are evaluated before the object kind is looked at, so their expressions run
// even when the command ends up doing nothing. The result is true on every path.
bool CVokEvent::Transform(SEvent& event) {
    const float a = OperandFloat(event, 1), b = OperandFloat(event, 2), c = OperandFloat(event, 3);
    OwnedText owned(EventText(event));
    const char* text = owned ? owned.get() : "";
    // Only the low byte travels on: an argument of 0x102 arrives as 2.
    const uint8_t low = uint8_t(event.argument & 0xFF);
    switch (event.objectType) {
    case kKindDisplay: {
        SInstance* i = nullptr;
        uint32_t at = 0;
        // The result is not tested because a null instance is a legal answer: at is then the key
        // of an object in the display's own list, the case CmdTransform lets through on a server.
        GetVisionObjAttrID(event.objectExpress, i, at);
        if (!m_pDisplay) return true;
        switch (event.command) {
        case kCmdTranslate: m_pDisplay->ActTranslate(i, at, a, b, c, text, low); break;
        case kCmdTarget: m_pDisplay->ActTarget(i, at, a, b, c); break;
        case kCmdRotate: m_pDisplay->ActRotate(i, at, a, b, c, text); break;
        case kCmdScale: m_pDisplay->ActScale(i, at, a, b, c, text, low); break;
        case kCmdMirror: m_pDisplay->ActMirror(i, at, a, b, c, text); break;
        case kCmdRelease: m_pDisplay->AutoDestroyEntityInstance(i, at); break;
        case kCmdSoundBond: m_pDisplay->ActVisionSoundBond(i, at); break;
        default: break;
        }
        return true;
    }
    case kKindCamera: {
        if (!m_pDisplay) return true;
        const uint32_t camera = uint32_t(FirstItemValue(event.objectExpress));
        switch (event.command) {
        case kCmdTranslate: m_pDisplay->CameraTranslate(camera, a, b, c); break;
        case kCmdTarget: m_pDisplay->CameraTarget(camera, a, b, c); break;
        case kCmdRotate: m_pDisplay->CameraRotate(camera, a, b, c); break;
        case kCmdSoundBond: m_pDisplay->CameraSoundBond(camera); break;
        default: break;
        }
        return true;
    }
    case kKindUI: {
        const unsigned control = GetEditCtrlObjAttrID(event.objectExpress);
        // The command number is not consulted, so whichever transform was asked for, a UI control
        // gets this one call. UICoordinate wraps the operands to 16 bits.
        if (control != kNoObject) UI().UITransalte(int(control), UICoordinate(a), UICoordinate(b), UICoordinate(c));
        return true;
    }
    default: return true;
    }
}

bool CVokEvent::CmdTransform(SEvent& event) {
    if (m_eNetType == NET_CLIENT) return Transform(event);
    // A server moves only the display's own objects that stand for the
    // scene, never one of an instance.
    if (event.command != kCmdTranslate || event.objectType != kKindDisplay) return true;
    SInstance* i = nullptr;
    uint32_t key = 0;
    // A resolved instance rules the object out, as does a key of 10000 or less; 10001 is the first
    // to pass. Keys with the top bit set turn negative in the cast and are refused too.
    if (!GetVisionObjAttrID(event.objectExpress, i, key) || i || int32_t(key) <= kServerKeyFloor) return true;
    return Transform(event);
}

bool CVokEvent::CmdDisplayBond(SEvent& event) {
    UVokData view{}, camera{};
    if (event.viewExpress != kNoIndex) ExecExpID(EDT_INT, view, event.viewExpress);
    if (event.objectExpress != kNoIndex) ExecExpID(EDT_INT, camera, event.objectExpress);
    BondView(view.ndData, camera.ndData);
    return true;
}

// The object expression picks the form: when present it is the cursor to set and the operands are
// not evaluated; when absent the two operands go to the cursor lock.
bool CVokEvent::CmdSetCursor(SEvent& event) {
    if (event.objectExpress != kNoIndex) {
        UVokData cursor{};
        ExecExpID(EDT_INT, cursor, event.objectExpress);
        SetRHCursor(cursor.nData);
        return true;
    }
    Input().LockCursor(OperandInt(event, 1), OperandInt(event, 2));
    return true;
}

bool CVokEvent::CmdDrawText(SEvent& event) {
    if (m_eNetType != NET_CLIENT) return true;
    OwnedText text(EventText(event));
    if (!text || !*text.get()) return true;
    UVokData view{}, font{};
    if (event.viewExpress != kNoIndex) ExecExpID(EDT_INT, view, event.viewExpress);
    if (event.objectExpress != kNoIndex) ExecExpID(EDT_INT, font, event.objectExpress);
    // Without items the text gets the whole render area. As soon as there is one item all four
    // edges come from the list, and absent ones are 0, not the default: items 10 and 20 alone give
    // {10, 20, 0, 0}.
    int32_t rect[4] = {0, 0, ResData().m_renderer.width, ResData().m_renderer.height};
    if (!event.items.empty())
        for (size_t k = 0; k < 4; ++k) rect[k] = ItemInt(event, k);
    ActDrawText(view.ndData, font.ndData, text.get(), rect[0], rect[1], rect[2], rect[3], OperandInt(event, 1),
                OperandInt(event, 2), OperandInt(event, 3), event.argument);
    return true;
}

bool CVokEvent::CmdEnvironment(SEvent& event) {
    const int32_t first = OperandInt(event, 1), second = OperandInt(event, 2), factor = OperandInt(event, 3);
    // The third operand is in hundredths: 50 reaches the display as 0.5.
    if (m_pDisplay) m_pDisplay->SetEnvironmentState(first, second, float(factor) * 0.01f);
    return true;
}

// Items come in pairs, entity number then name; a trailing odd item is dropped. The old object is
// destroyed first, so a list with a bad entity number leaves it gone with no group in its place.
bool CVokEvent::CmdVisionGroup(SEvent& event) {
    SInstance* i = nullptr;
    uint32_t at = 0;
    GetVisionObjAttrID(event.objectExpress, i, at);
    if (!m_pDisplay) return true;
    m_pDisplay->AutoDestroyEntityInstance(i, at);
    const size_t n = event.items.size() / 2;
    std::vector<uint32_t> entities(n);
    // owned holds the texts until the display call is over; names is the bare pointer view of the
    // same texts that the call takes. An absent name stays null there.
    std::vector<OwnedText> owned(n);
    std::vector<char*> names(n);
    bool known = true;
    for (size_t k = 0; k < n; ++k) {
        entities[k] = uint32_t(ItemInt(event, 2 * k));
        owned[k].reset(ItemText(event, 2 * k + 1));
        names[k] = owned[k].get();
        // Entity 0 counts as unknown, like any number past the table. The loop goes on after a bad
        // one, so the remaining expressions are still evaluated.
        if (entities[k] == 0 || entities[k] >= ResData().m_entities.size()) known = false;
    }
    if (!known) return true;
    m_pDisplay->AutoCreateEntityInstance(i, at, uint32_t(n), entities.data(), names.data());
    // The group now stands for the attribute; only a display slot is reset.
    if (i && i->pndType && at < i->nwSlotCount && i->pndType[at] == EDT_DISPLAY) i->uData[at].raw = 0;
    return true;
}

bool CVokEvent::CmdModifyTexture(SEvent& event) {
    SInstance* i = nullptr;
    uint32_t at = 0;
    GetVisionObjAttrID(event.objectExpress, i, at);
    OwnedText first(ItemText(event, 0));
    OwnedText text(EventText(event));
    // The script word NULL, in capitals, means no name and goes as a null pointer, just like an
    // absent item.
    const char* name = first && std::strcmp(first.get(), "NULL") != 0 ? first.get() : nullptr;
    const int32_t mode = ItemInt(event, 1);
    const float f2 = ItemFloat(event, 2), f3 = ItemFloat(event, 3), f4 = ItemFloat(event, 4), f5 = ItemFloat(event, 5);
    const int32_t last = ItemInt(event, 6);
    if (m_pDisplay) m_pDisplay->ActModifyTexture(i, at, name, text ? text.get() : nullptr, mode, f2, f3, f4, f5, last);
    return true;
}

bool CVokEvent::CmdVisionArea(SEvent& event) {
    SInstance* i = nullptr;
    uint32_t at = 0;
    GetVisionObjAttrID(event.objectExpress, i, at);
    const int32_t v0 = ItemInt(event, 0), v1 = ItemInt(event, 1), v2 = ItemInt(event, 2), v3 = ItemInt(event, 3);
    if (!m_pDisplay) return true;
    // 223 selects the first call; any other number routed to this handler takes the second.
    if (event.command == 223) m_pDisplay->ActVisionArea(i, at, v0, v1, v2, v3);
    else m_pDisplay->ActVisionViewArea(i, at, v0, v1, v2, v3);
    return true;
}

bool CVokEvent::CmdVisible(SEvent& event) {
    SInstance* i = nullptr;
    uint32_t at = 0;
    GetVisionObjAttrID(event.objectExpress, i, at);
    OwnedText text(EventText(event));
    // Here a missing text stays null, where Transform would send an empty string.
    if (m_pDisplay) m_pDisplay->ActSetVisible(i, at, text ? text.get() : nullptr, uint8_t(event.argument & 0xFF));
    return true;
}

bool CVokEvent::CmdAttach(SEvent& event) {
    // Items 0 and 2 name the instances the paths of items 1 and 3 start
    // from; they are evaluated in the order the script wrote them.
    UVokData ignored{};
    if (ItemExpress(event, 0) != kNoIndex) ExecExpID(EDT_INSTANCE, ignored, ItemExpress(event, 0));
    SInstance* ia = nullptr;
    uint32_t aa = 0;
    GetVisionObjAttrID(ItemExpress(event, 1), ia, aa);
    if (ItemExpress(event, 2) != kNoIndex) ExecExpID(EDT_INSTANCE, ignored, ItemExpress(event, 2));
    SInstance* ib = nullptr;
    uint32_t ab = 0;
    GetVisionObjAttrID(ItemExpress(event, 3), ib, ab);
    OwnedText name(ItemText(event, 4));
    if (!name || !m_pDisplay) return true;
    // The argument goes out twice, as its low byte and as a flag. They can disagree: 256 gives
    // byte 0 with the flag true.
    m_pDisplay->ActAttach(ia, aa, ib, ab, name.get(), uint8_t(event.argument & 0xFF), event.argument != 0);
    return true;
}

bool CVokEvent::CmdDetach(SEvent& event) {
    SInstance* i = nullptr;
    uint32_t at = 0;
    GetVisionObjAttrID(ItemExpress(event, 1), i, at);
    if (m_pDisplay) m_pDisplay->ActDetach(i, at);
    return true;
}

bool CVokEvent::CmdChangeAction(SEvent& event) {
    SInstance* i = nullptr;
    uint32_t at = 0;
    if (!GetVisionObjAttrID(ItemExpress(event, 0), i, at)) return true;
    // Reading the items into locals fixes the order in which their expressions run, which C++
    // leaves open for call arguments. An unresolved object has already ended the command above.
    const uint32_t lead = uint32_t(ItemInt(event, 1));
    const int32_t leadMode = ItemInt(event, 2);
    const float leadSpeed = ItemFloat(event, 3), blend = ItemFloat(event, 4);
    const uint32_t main = uint32_t(ItemInt(event, 5));
    const int32_t mainMode = ItemInt(event, 6);
    const float mainSpeed = ItemFloat(event, 7);
    const int32_t loops = ItemInt(event, 8);
    if (m_pDisplay)
        m_pDisplay->ActAnimation(i, at, lead, leadMode, leadSpeed, blend, main, mainMode, mainSpeed, loops, 0);
    return true;
}

bool CVokEvent::CmdLightBond(SEvent& event) {
    SInstance* i = nullptr;
    uint32_t at = 0;
    if (!GetVisionObjAttrID(ItemExpress(event, 1), i, at)) return true;
    const int32_t n = ItemInt(event, 2);
    const std::vector<SLight>& lights = ResData().m_lights;
    // The sign is tested before the cast to size_t, and an empty table refuses every number. With
    // 4 lights, 0 to 3 pass.
    if (n < 0 || size_t(n) >= lights.size()) {
        PLog(0)->Output(kSinks, LOG_ERROR,
                        "light_bond: light %d is not one of the game's %u lights:UGD:%s 系统%d 故事ID%d", n,
                        unsigned(lights.size()), UgdPath(), CurRuleSpace(), CurStoryId());
        return true;
    }
    // The display gets a copy: nothing it does reaches the game's table.
    SLight light = lights[size_t(n)];
    const float f3 = ItemFloat(event, 3), f4 = ItemFloat(event, 4), f5 = ItemFloat(event, 5), f6 = ItemFloat(event, 6);
    if (m_pDisplay) m_pDisplay->ActAddPointLight(i, at, &light, f3, f4, f5, f6);
    return true;
}

bool CVokEvent::CmdSetVolume(SEvent& event) {
    const int32_t kind = OperandInt(event, 1), value = OperandInt(event, 2);
    if (m_pDisplay) m_pDisplay->SetVolume(kind, value);
    return true;
}

bool CVokEvent::CmdResetRender(SEvent& event) {
    const int32_t width = OperandInt(event, 1), height = OperandInt(event, 2), full = OperandInt(event, 3);
    // Only exactly 1 selects this form, and the given size is then ignored; any other value takes
    // width and height from the operands.
    if (full == 1) ResizeInfo(true, true, 0, 0, unsigned(m_nWindowType));
    else ResizeInfo(false, true, unsigned(width), unsigned(height), unsigned(m_nWindowType));
    return true;
}

bool CVokEvent::CmdShadowType(SEvent& event) {
    const int32_t method = OperandInt(event, 1);
    if (m_pDisplay) m_pDisplay->SetShadowMethod(method);
    return true;
}

bool CVokEvent::CmdCameraAdjust(SEvent& event) {
    const int32_t mode = OperandInt(event, 1);
    if (m_pDisplay) m_pDisplay->SetObjectMode(mode);
    return true;
}

bool CVokEvent::CmdUI(SEvent& event) {
    IVokUI& ui = UI();
    // Copy and paste need no control, so they return before the object expression is resolved.
    switch (event.command) {
    case 246: ui.OnCopy(); return true;
    case 247: ui.OnPaste(); return true;
    default: break;
    }
    // An unresolved control is -1. Show and set text drop it here; hide, focus, clear and add to
    // list pass it to the UI as it is.
    const int control = int(GetEditCtrlObjAttrID(event.objectExpress));
    switch (event.command) {
    case 240:
        if (control != -1) ui.Display(control, true);
        break;
    case 241: ui.Display(control, false); break;
    case 242: ui.SetFocus(control, 0, 0); break;
    case 243: {
        OwnedText text(EventText(event));
        if (text && control != -1) ui.SetString(control, text.get(), 0, 0);
        break;
    }
    case 244: ui.ClearString(control); break;
    case 245: {
        OwnedText text(EventText(event));
        ui.AddListString(control, text ? text.get() : nullptr);
        break;
    }
    default: break;
    }
    return true;
}

// Writes the normalised form of text to name and says whether it stays inside its folder. name is
// filled on refusal as well, so callers must go by the result. command only labels the log line.
bool CVokEvent::ScriptFileName(const char* command, const char* text, std::string& name) {
    name = vokplat::NormalizeSlashes(text ? text : "");
    if (vokplat::IsConfinedRelative(name)) return true;
    PLog(0)->Output(kSinks, LOG_ERROR, "%s: \"%s\" is not a name inside its folder; refused:UGD:%s 系统%d 故事ID%d",
                    command, text ? text : "", UgdPath(), CurRuleSpace(), CurStoryId());
    return false;
}

bool CVokEvent::CmdScreenShot(SEvent& event) {
    OwnedText text(EventText(event));
    if (!text) return true;
    std::string name;
    // The display writes under its screenshot folder; a name that would
    // leave it is refused here as well, before the display sees it.
    if (!ScriptFileName("screen_shot", text.get(), name)) return true;
    // name served the check alone; the display receives the script's own spelling.
    if (m_pDisplay) m_pDisplay->ScreenShot(text.get());
    return true;
}

// Two checks run in turn: ScriptFileName judges the name as written, then ResolveUnderRoot turns
// it into the full path under the data folder and can still refuse it.
bool CVokEvent::CmdPlayMedia(SEvent& event) {
    OwnedText file(ItemText(event, 0));
    if (!file || !*file.get()) return true;
    const int32_t mode = ItemInt(event, 1), start = ItemInt(event, 2);
    std::string name, path;
    if (!ScriptFileName("play_media", file.get(), name)) return true;
    if (!vokplat::ResolveUnderRoot(DataDir()[0] ? DataDir() : ".", name, path)) {
        PLog(0)->Output(kSinks, LOG_ERROR, "play_media: \"%s\" leaves the data folder; refused", file.get());
        return true;
    }
    SInstance* i = nullptr;
    uint32_t at = kNoObject;
    if (event.objectType == kKindDisplay) GetVisionObjAttrID(event.objectExpress, i, at);
    // path is local, so its buffer lasts only as long as this call.
    if (m_pDisplay) m_pDisplay->ActPlayMedia(path.data(), mode, start, i, at);
    return true;
}

// No text expression hides the overlay, while one that yields an empty text does nothing.
// Otherwise the rectangle decides between the system browser and the overlay.
bool CVokEvent::CmdShowWeb(SEvent& event) {
    if (event.textExpress == kNoIndex) {
        HideHtml();
        return true;
    }
    OwnedText text(EventText(event));
    if (!text || !*text.get()) return true;
    const int32_t left = ItemInt(event, 0), top = ItemInt(event, 1), right = ItemInt(event, 2),
                  bottom = ItemInt(event, 3);
    SInstance* i = nullptr;
    uint32_t at = 0;
    if (event.objectType == kKindDisplay) GetVisionObjAttrID(event.objectExpress, i, at);
    // A rectangle without width or height selects the browser. That includes the case of no items,
    // where all four edges read as 0.
    if (left == right || top == bottom) {
        // The system browser is started on the address alone: only web
        // addresses, never a file, a program or another handler.
        if (!CaseStartsWith(text.get(), "http://") && !CaseStartsWith(text.get(), "https://")) {
            PLog(0)->Output(kSinks, LOG_ERROR, "show_web: only http and https addresses open the browser; refused");
            return true;
        }
        ShowInBrowser(text.get());
        return true;
    }
    ShowHtml(text.get(), left, top, right, bottom, i, at);
    return true;
}

}  // namespace VokD3D
