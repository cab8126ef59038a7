/*
 * Turns window messages into a list of key entries, newest first, and tests the game's key sets
 * against that list. ProcKeyMessage names the key, and KeyDown files an entry for each set that
 * lists it, or one without a set when no set takes it. KeyCondition matches entries with a set's
 * trigger and marks them seen; SetKeyEndState marks those whose key is already up. TimerAdjust
 * relies on these marks, as it ages only seen entries, and it finds releases by asking the input
 * source. PointAdjust refreshes the cursor position that new entries record.
 */
#include "game/runtime/sensing/VokInput.h"

#include <algorithm>
#include <array>

#include "engine/foundation/core/Log.h"
#include "game/data/ResRecords.h"
#include "game/runtime/base/KeyStr.h"
#include "platform/GameWindow.h"
#include "platform/KeyInput.h"

namespace VokD3D {

namespace {

// One row links a key name to its virtual-key code; GetVKCodeFromEks searches the rows by name,
// and ReverseMap indexes them by code.
struct KeyVk {
    int32_t key;
    int32_t vk;
};

// Key names and the virtual keys they are tested with.
constexpr KeyVk kKeyMap[] = {
    {EKS_MOUSE_LEFT, 1}, {EKS_MOUSE_RIGHT, 2}, {EKS_MOUSE_CENTER, 4},
    {EKS_KB_ESCAPE, 27}, {EKS_KB_1, 49}, {EKS_KB_2, 50}, {EKS_KB_3, 51}, {EKS_KB_4, 52},
    {EKS_KB_5, 53}, {EKS_KB_6, 54}, {EKS_KB_7, 55}, {EKS_KB_8, 56}, {EKS_KB_9, 57},
    {EKS_KB_0, 48}, {EKS_KB_MINUS, 189}, {EKS_KB_BACK, 8}, {EKS_KB_TAB, 9},
    {EKS_KB_Q, 81}, {EKS_KB_W, 87}, {EKS_KB_E, 69}, {EKS_KB_R, 82}, {EKS_KB_T, 84},
    {EKS_KB_Y, 89}, {EKS_KB_U, 85}, {EKS_KB_I, 73}, {EKS_KB_O, 79}, {EKS_KB_P, 80},
    {EKS_KB_RETURN, 13}, {EKS_KB_LCONTROL, 162}, {EKS_KB_A, 65}, {EKS_KB_S, 83},
    {EKS_KB_D, 68}, {EKS_KB_F, 70}, {EKS_KB_G, 71}, {EKS_KB_H, 72}, {EKS_KB_J, 74},
    {EKS_KB_K, 75}, {EKS_KB_L, 76}, {EKS_KB_SEMICOLON, 186}, {EKS_KB_LSHIFT, 160},
    {EKS_KB_Z, 90}, {EKS_KB_X, 88}, {EKS_KB_C, 67}, {EKS_KB_V, 86}, {EKS_KB_B, 66},
    {EKS_KB_N, 78}, {EKS_KB_M, 77}, {EKS_KB_PLUS, 187}, {EKS_KB_COMMA, 188},
    {EKS_KB_PERIOD, 190}, {EKS_KB_WAVE, 192}, {EKS_KB_L_BREACKET, 219},
    {EKS_KB_DIVIDE_UP, 220}, {EKS_KB_R_BREACKET, 221}, {EKS_KB_INVERTED, 222},
    {EKS_KB_SLASH, 191}, {EKS_KB_RSHIFT, 161}, {EKS_KB_MULTIPLY, 106},
    {EKS_KB_LMENU, 164}, {EKS_KB_SPACE, 32}, {EKS_KB_CAPITAL, 20}, {EKS_KB_F1, 112},
    {EKS_KB_F2, 113}, {EKS_KB_F3, 114}, {EKS_KB_F4, 115}, {EKS_KB_F5, 116},
    {EKS_KB_F6, 117}, {EKS_KB_F7, 118}, {EKS_KB_F8, 119}, {EKS_KB_F9, 120},
    {EKS_KB_F10, 121}, {EKS_KB_NUMLOCK, 144}, {EKS_KB_SCROLL, 145},
    {EKS_KB_NUMPAD7, 103}, {EKS_KB_NUMPAD8, 104}, {EKS_KB_NUMPAD9, 105},
    {EKS_KB_SUBTRACT, 109}, {EKS_KB_NUMPAD4, 100}, {EKS_KB_NUMPAD5, 101},
    {EKS_KB_NUMPAD6, 102}, {EKS_KB_ADD, 107}, {EKS_KB_NUMPAD1, 97}, {EKS_KB_NUMPAD2, 98},
    {EKS_KB_NUMPAD3, 99}, {EKS_KB_NUMPAD0, 96}, {EKS_KB_DECIMAL, 110}, {EKS_KB_F11, 122},
    {EKS_KB_F12, 123}, {EKS_KB_RCONTROL, 163}, {EKS_KB_DIVIDE, 111}, {EKS_KB_SYSRQ, 44},
    {EKS_KB_RMENU, 165}, {EKS_KB_PAUSE, 19}, {EKS_KB_HOME, 36}, {EKS_KB_UP, 38},
    {EKS_KB_PRIOR, 33}, {EKS_KB_LEFT, 37}, {EKS_KB_RIGHT, 39}, {EKS_KB_END, 35},
    {EKS_KB_DOWN, 40}, {EKS_KB_NEXT, 34}, {EKS_KB_INSERT, 45}, {EKS_KB_DELETE, 46},
    {EKS_KB_LWIN, 91}, {EKS_KB_RWIN, 92}, {EKS_KB_APPS, 93}, {EKS_KB_SLEEP, 95},
};

// The reverse of the keyboard rows, by virtual key; the sided modifier codes
// never arrive in a message, so they are not in it.
const std::array<int32_t, 256>& ReverseMap() {
    // Built once, on the first call; codes without a row stay EKS_SEPARATOR.
    static const std::array<int32_t, 256> table = [] {
        std::array<int32_t, 256> t;
        t.fill(EKS_SEPARATOR);
        for (const KeyVk& k : kKeyMap) {
            // Codes up to 4 are mouse buttons, which arrive in messages of their own.
            if (k.vk <= 4 || (k.vk >= 160 && k.vk <= 165)) continue;
            t[size_t(k.vk)] = k.key;
        }
        return t;
    }();
    return table;
}

bool IsWheel(int32_t key) { return key == EKS_MOUSE_SCROLL_UP || key == EKS_MOUSE_SCROLL_DN; }

// Held outside the list's own timing: wheel steps and Print Screen have no
// release the system reports.
bool IsMomentary(int32_t key) { return IsWheel(key) || key == EKS_KB_SYSRQ; }

// The set's entry for `key`: the last of them when the set lists a key
// twice, so the earlier one never counts.
int LastEntryOf(const SKeySet& set, int32_t key) {
    int found = -1;
    // Clamped so that a count larger than the array never reads past its end.
    const uint32_t n = std::min(set.keyCount, SKeySet::kMaxKeys);
    for (uint32_t i = 0; i < n; ++i)
        if (set.keys[i].key == key) found = int(i);
    return found;
}

int FirstEntryOf(const SKeySet& set, int32_t key) {
    const uint32_t n = std::min(set.keyCount, SKeySet::kMaxKeys);
    for (uint32_t i = 0; i < n; ++i)
        if (set.keys[i].key == key) return int(i);
    return -1;
}

class PlatformInputSource final : public IVokInputSource {
public:
    // Code 0 and the -1 of an unmapped key count as up and never reach the platform.
    bool IsVirtualKeyDown(int32_t vk) override { return vk > 0 && vokplat::VirtualKeyDown(uint32_t(vk)); }
    bool ReadCursor(HWND window, bool screen, int32_t& x, int32_t& y) override {
        auto* w = static_cast<vokplat::GameWindow*>(window);
        // Read into locals, so x and y keep their values when the handle is no game window or the
        // read fails.
        int cx = 0, cy = 0;
        if (!vokplat::IsGameWindow(w) || !vokplat::ReadGameWindowCursor(w, screen, &cx, &cy)) return false;
        x = cx;
        y = cy;
        return true;
    }
    void WarpCursor(HWND window, bool screen, int32_t x, int32_t y) override {
        auto* w = static_cast<vokplat::GameWindow*>(window);
        if (vokplat::IsGameWindow(w)) vokplat::WarpGameWindowCursor(w, screen, x, y);
    }
};

}  // namespace

std::unique_ptr<IVokInputSource> MakePlatformInputSource() { return std::make_unique<PlatformInputSource>(); }

CVokInput::CVokInput() : m_source(MakePlatformInputSource()) {}
CVokInput::~CVokInput() = default;

void CVokInput::SetSource(std::unique_ptr<IVokInputSource> source) {
    m_source = source ? std::move(source) : MakePlatformInputSource();
}

void CVokInput::Init(HWND window, bool fullScreen, int width, int height, unsigned short keySetCount,
                     const SKeySet* keySets) {
    m_hWnd = window;
    m_bFullScreen = fullScreen;
    m_nWidth = width;
    m_nHeight = height;
    // Entries name sets of the table they were recorded for.
    ReleaseKey();
    // A null table forces the count to 0, so loops over the count never touch the pointer. The
    // table is not copied and must stay alive while it is set here.
    m_nKeySetCount = keySets ? keySetCount : 0;
    m_psKeySets = keySets;
}

void CVokInput::SetWndWH(bool fullScreen, int width, int height) {
    m_bFullScreen = fullScreen;
    m_nWidth = width;
    m_nHeight = height;
}

void CVokInput::SetPickViewWH(int width, int height) {
    m_nPickViewWidth = width;
    m_nPickViewHeight = height;
}

// Only stores the point; the cursor moves at the next PointAdjust, which calls CursorReset while
// the lock is on.
void CVokInput::LockCursor(int32_t x, int32_t y) {
    m_bCursorLock = true;
    m_nLockX = x;
    m_nLockY = y;
}

// Gives -1 for a name without a row, such as a wheel step, and SystemKeyDown then answers false.
int32_t CVokInput::GetVKCodeFromEks(int32_t key) {
    for (const KeyVk& k : kKeyMap)
        if (k.key == key) return k.vk;
    return -1;
}

int32_t CVokInput::GetEksFromVKCode(uint32_t vk, int64_t flags) {
    // Keeps the scan code and, at 256, the extended-key flag from bit 24. Left Control gives 29,
    // but right Control gives 29 + 256 = 285 and so gets the right-hand name. The mask drops the
    // Alt, previous-state and transition bits above.
    const uint32_t scan = uint32_t(uint64_t(flags) >> 16) & 0xFFF;
    switch (vk) {
        case 16: return scan == 42 ? EKS_KB_LSHIFT : EKS_KB_RSHIFT;
        case 17: return scan == 29 ? EKS_KB_LCONTROL : EKS_KB_RCONTROL;
        case 18: return scan == 56 ? EKS_KB_LATL : EKS_KB_RATL;
        default: return vk < 256 ? ReverseMap()[vk] : EKS_SEPARATOR;
    }
}

int CVokInput::ProcKeyMessage(HWND, uint32_t message, uint32_t w, int64_t flags) {
    // Positions come from the last cursor reading, not from the message's own parameters.
    const int32_t x = m_pointer.x, y = m_pointer.y;
    const bool pickView = m_nPickViewWidth > 0 || m_nPickViewHeight > 0;
    const int32_t areaW = pickView ? m_nPickViewWidth : m_nWidth;
    const int32_t areaH = pickView ? m_nPickViewHeight : m_nHeight;
    // Limits the left button only. The far edges are outside: a width of 800 accepts x from 0 to
    // 799.
    const bool inside = x >= 0 && x < areaW && y >= 0 && y < areaH;
    switch (message) {
        case VOKMSG_KEYDOWN:
        case VOKMSG_SYSKEYDOWN:
            // Print Screen comes only on release; auto-repeat adds nothing.
            if (w == 44 || (uint64_t(flags) & (1u << 30))) return 0;
            KeyDown(GetEksFromVKCode(w, flags), x, y, 0, false);
            return 1;
        case VOKMSG_KEYUP:
        case VOKMSG_SYSKEYUP:
            // Other key releases are ignored here, since TimerAdjust polls for them.
            if (w != 44) return 0;
            KeyDown(EKS_KB_SYSRQ, x, y, 0, false);
            return 1;
        case VOKMSG_LBUTTONDOWN:
            if (inside) {
                // The entry is filed at the last reading, then PointAdjust moves its current
                // position to a fresh one, so the press point and the current point can differ
                // from the start.
                KeyDown(EKS_MOUSE_LEFT, x, y, 0, false);
                PointAdjust();
                m_nLeftButton = 1;
            }
            return 1;
        case VOKMSG_LBUTTONDBLCLK:
            if (inside) KeyDown(EKS_MOUSE_LEFT, x, y, 0, true);
            return 1;
        case VOKMSG_RBUTTONDOWN:
            KeyDown(EKS_MOUSE_RIGHT, x, y, 0, false);
            return 1;
        case VOKMSG_MBUTTONDOWN:
            KeyDown(EKS_MOUSE_CENTER, x, y, 0, false);
            return 1;
        case VOKMSG_LBUTTONUP:
        case VOKMSG_RBUTTONUP:
        case VOKMSG_MBUTTONUP:
            return 1;
        case VOKMSG_MOUSEWHEEL: {
            // The step is the signed high word: 0xFF880000 gives -120, which files a scroll-down
            // entry with value 120 and leaves -120 in the pointer.
            const int32_t step = int16_t(uint16_t(w >> 16));
            if (step > 0) KeyDown(EKS_MOUSE_SCROLL_UP, x, y, step, false);
            else if (step < 0) KeyDown(EKS_MOUSE_SCROLL_DN, x, y, -step, false);
            // Stays readable until the next PointAdjust sets it back to 0.
            m_pointer.wheel = step;
            return 1;
        }
        default:
            return 0;
    }
}

// A key listed by two sets gets two entries, so each set times its own. Without a key-set table
// the press is dropped.
void CVokInput::KeyDown(int32_t key, int32_t x, int32_t y, int32_t value, bool doubleClick) {
    if (!m_psKeySets) return;
    bool taken = false, noneAdded = false;
    for (int32_t s = 0; s < int32_t(m_nKeySetCount); ++s) {
        const SKeySet& set = m_psKeySets[s];
        if (InKeySet(set, key)) {
            AddKey(s, key, x, y, value, doubleClick);
            taken = true;
        }
        // A set that lists EKS_NOKEY with its switch on also takes keys it does not name. One
        // press adds at most one such entry, to the first such set in table order that has no
        // entry yet.
        if (!IsWheel(key) && !noneAdded && set.noKeySwitch && FirstEntryOf(set, EKS_NOKEY) >= 0) {
            if (AddNoneKey(s, key, x, y, value, doubleClick)) noneAdded = taken = true;
        }
    }
    if (!taken) AddKey(-1, key, x, y, value, doubleClick);
}

bool CVokInput::InKeySet(const SKeySet& set, int32_t key) const {
    const int i = FirstEntryOf(set, key);
    if (i < 0) return false;
    return key != EKS_NOKEY || set.noKeySwitch;
}

// Runs before each insert, so a full list drops to 255 and the new entry brings it back to 256.
// The search starts at the back, where the oldest entries are.
void CVokInput::MakeRoom() {
    if (m_entries.size() < kMaxEntries) return;
    for (auto it = m_entries.end(); it != m_entries.begin();) {
        --it;
        if (it->released) {
            m_entries.erase(it);
            return;
        }
    }
    m_entries.pop_back();
}

void CVokInput::AddKey(int32_t set, int32_t key, int32_t x, int32_t y, int32_t value, bool doubleClick) {
    MakeRoom();
    SKeyInfo info;
    info.keySet = set;
    info.key = info.actualKey = key;
    info.pressX = info.curX = x;
    info.pressY = info.curY = y;
    info.value = value;
    info.doubleClick = doubleClick;
    m_entries.push_front(info);
}

bool CVokInput::AddNoneKey(int32_t set, int32_t actualKey, int32_t x, int32_t y, int32_t value, bool doubleClick) {
    // Any entry of the set blocks this, including one KeyDown has just filed for a listed key.
    for (const SKeyInfo& e : m_entries)
        if (e.keySet == set) return false;
    AddKey(set, EKS_NOKEY, x, y, value, doubleClick);
    // AddKey put the new entry at the front with EKS_NOKEY as both names. The real key must
    // replace actualKey, because EKS_NOKEY has no virtual key and the entry would look released at
    // once.
    m_entries.front().actualKey = actualKey;
    return true;
}

int32_t CVokInput::SetIndex(const SKeySet& set) const {
    // Sets are told apart by address, so a copy of a table set gets -1. No entry is credited to
    // it, and if it lists keys its condition never holds.
    if (!m_psKeySets || &set < m_psKeySets || &set >= m_psKeySets + m_nKeySetCount) return -1;
    return int32_t(&set - m_psKeySets);
}

bool CVokInput::KeyCondition(int index) {
    if (!m_psKeySets || index < 0 || index >= int(m_nKeySetCount)) {
        if (!m_bLoggedBadSet) {
            m_bLoggedBadSet = true;
            PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_ERROR,
                            "key condition %d names no key set of the game (%u sets); it does not hold", index,
                            unsigned(m_nKeySetCount));
        }
        return false;
    }
    return KeyCondition(m_psKeySets[index]);
}

// Counts hits for each listed key from this set's own entries, then asks that every listed key has
// one and, unless noKeySwitch is on, that no unlisted key is down.
bool CVokInput::KeyCondition(const SKeySet& set) {
    const int32_t self = SetIndex(set);
    const uint32_t n = std::min(set.keyCount, SKeySet::kMaxKeys);
    uint32_t hits[SKeySet::kMaxKeys] = {};
    for (SKeyInfo& e : m_entries) {
        // Entries without a set have no condition of their own to wait for, so any test lets
        // TimerAdjust age them.
        if (e.keySet < 0) {
            e.seen = true;
            continue;
        }
        if (e.keySet != self || self < 0) continue;
        if (e.key == EKS_MOUSE_LEFT && (!e.adjust || (set.trigger == EKS_UP && e.consumed))) continue;
        e.seen = true;
        const int j = LastEntryOf(set, e.key);
        if (j < 0) continue;
        const SKeySetEntry& k = set.keys[j];
        const bool down = e.released == 0;
        switch (set.trigger) {
            case EKS_UP:
                if (!down) ++hits[j];
                break;
            case EKS_DBCLICK:
                if (!e.doubleClick) break;
                [[fallthrough]];
            case EKS_DOWN:
                // A fresh press has held 0 and ignores timeHigh. With timeLow 0 and timeHigh 200,
                // held 0 to 199 counts; with both at 0, only held 0 does.
                if (down && e.held >= k.timeLow && (e.held == 0 || e.held < k.timeHigh)) {
                    ++hits[j];
                    e.consumed = false;
                }
                break;
            // Both limits are exclusive. With timeLow 100, timeHigh 500 and timeStep 50, held 200
            // counts because (200 - 100) % 50 is 0, while 210 and 100 itself do not.
            case EKS_TIME:
                // A period of 0 counts on every tick inside the window rather
                // than dividing by it.
                if (down && k.timeLow < e.held && e.held < k.timeHigh &&
                    (set.timeStep == 0 || (e.held - k.timeLow) % set.timeStep == 0)) {
                    ++hits[j];
                    e.consumed = false;
                }
                break;
            default:
                break;
        }
    }
    // A set that lists no keys passes this loop.
    for (uint32_t i = 0; i < n; ++i)
        if (hits[i] == 0) return false;
    if (set.noKeySwitch) return true;
    // Looks at the whole list, so a key filed for another set, or for none, also spoils the
    // condition while it is down.
    for (const SKeyInfo& e : m_entries) {
        if (e.key == EKS_NOKEY || e.released) continue;
        if (FirstEntryOf(set, e.key) < 0) return false;
    }
    return true;
}

bool CVokInput::SystemKeyDown(int32_t key) {
    const int32_t vk = GetVKCodeFromEks(key);
    return vk > 0 && m_source->IsVirtualKeyDown(vk);
}

// Lets TimerAdjust end entries whose key is already up even if no condition tested them. Unseen
// entries still held down keep waiting for KeyCondition.
void CVokInput::SetKeyEndState() {
    for (SKeyInfo& e : m_entries) {
        if (IsMomentary(e.key)) {
            e.seen = true;
            e.consumed = false;
        } else if (!SystemKeyDown(e.actualKey)) {
            // Must read seen before the next line sets it, so that only entries seen earlier have
            // consumed cleared here.
            if (e.seen && e.adjust) e.consumed = false;
            e.seen = true;
        }
    }
}

void CVokInput::ResetScenePosAdjustFlag() {
    for (SKeyInfo& e : m_entries)
        if (e.seen) e.adjust = true;
}

// An ordinary key found up gets released = 1 and stays until at least the next call, so an EKS_UP
// set has a chance to see it.
void CVokInput::TimerAdjust(uint32_t ms) {
    PointAdjust();
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        SKeyInfo& e = *it;
        if (!e.seen || (e.key == EKS_MOUSE_LEFT && (!e.adjust || e.consumed))) {
            ++it;
            continue;
        }
        // No release can be polled for these, so they end in the first pass that finds them seen
        // and may be erased in that same pass.
        if (IsMomentary(e.key) && e.released == 0) e.released = 1;
        if (e.released) {
            e.released += ms;
            it = DelKey(it);
            continue;
        }
        if (SystemKeyDown(e.actualKey)) e.held += ms;
        else e.released = 1;
        ++it;
    }
}

// The key's value in its set is how long a released entry lingers: with value 30 and 16 ms ticks,
// released 17 is kept and 33 is erased. Entries without a set go at once.
std::list<SKeyInfo>::iterator CVokInput::DelKey(std::list<SKeyInfo>::iterator entry) {
    if (entry->keySet >= 0 && m_psKeySets && entry->keySet < int32_t(m_nKeySetCount)) {
        const SKeySet& set = m_psKeySets[entry->keySet];
        const int j = FirstEntryOf(set, entry->key);
        if (j < 0 || !(set.keys[j].value < entry->released)) return std::next(entry);
    }
    return m_entries.erase(entry);
}

void CVokInput::PointAdjust() {
    int32_t x = m_pointer.x, y = m_pointer.y;
    // Must come before CursorReset, which moves the cursor and would wipe out the motion being
    // measured.
    const bool read = m_source->ReadCursor(m_hWnd, m_bFullScreen, x, y);
    if (m_bCursorLock) {
        // Motion is measured from the lock point, where the cursor goes back.
        CursorReset();
    }
    // Taken after any reset, so a failed read gives dx and dy of 0 and leaves a locked pointer at
    // the lock point.
    if (!read) {
        x = m_pointer.x;
        y = m_pointer.y;
    }
    // With the lock at (512, 384) and a reading of (520, 380), dx is 8 and dy is -4.
    m_pointer.dx = x - m_pointer.x;
    m_pointer.dy = y - m_pointer.y;
    m_pointer.x = x;
    m_pointer.y = y;
    m_pointer.wheel = 0;
    for (SKeyInfo& e : m_entries) {
        // A released entry keeps the last position it was given while down.
        if (e.released) continue;
        e.curX = x;
        e.curY = y;
    }
}

void CVokInput::CursorReset() {
    m_source->WarpCursor(m_hWnd, m_bFullScreen, m_nLockX, m_nLockY);
    // Stored along with the warp, so the jump back to the lock point is not itself counted as
    // motion.
    m_pointer.x = m_nLockX;
    m_pointer.y = m_nLockY;
}

void CVokInput::ReleaseKey() { m_entries.clear(); }

}  // namespace VokD3D
