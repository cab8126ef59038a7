// The input layer of the runtime: the game window's keys and mouse turned
// into key entries named by key names, the cursor and its motion, and the
// key conditions the rules test against the game's key sets.
//
// Messages come in Windows form (message number, word and long parameter)
// because the game's tables are written in those codes; the platform turns
// window-system events into them at one place (platform/KeyInput). What the
// layer asks of the window system itself (is a key down, where is the
// cursor, put the cursor there) goes through an input source, which tests
// replace.
#pragma once
#include <cstdint>
#include <list>
#include <memory>

#include "game/display/VokDisplay.h"

namespace VokD3D {

struct SKeySet;

// Message numbers the input layer takes.
enum EVokInputMessage : uint32_t {
    VOKMSG_KEYDOWN = 0x0100,
    VOKMSG_KEYUP = 0x0101,
    VOKMSG_SYSKEYDOWN = 0x0104,
    VOKMSG_SYSKEYUP = 0x0105,
    VOKMSG_LBUTTONDOWN = 0x0201,
    VOKMSG_LBUTTONUP = 0x0202,
    VOKMSG_LBUTTONDBLCLK = 0x0203,
    VOKMSG_RBUTTONDOWN = 0x0204,
    VOKMSG_RBUTTONUP = 0x0205,
    VOKMSG_MBUTTONDOWN = 0x0207,
    VOKMSG_MBUTTONUP = 0x0208,
    VOKMSG_MOUSEWHEEL = 0x020A,
};

// What the input layer asks of the window system. Positions are client
// coordinates of the window unless `screen` is set (full screen, where the
// two are the same).
class IVokInputSource {
public:
    virtual ~IVokInputSource() = default;
    // Whether the key or mouse button with this virtual-key code is down now.
    virtual bool IsVirtualKeyDown(int32_t vk) = 0;
    // The cursor's position; false (and nothing written) when it cannot be read.
    virtual bool ReadCursor(HWND window, bool screen, int32_t& x, int32_t& y) = 0;
    virtual void WarpCursor(HWND window, bool screen, int32_t x, int32_t y) = 0;
};

// The source over the game window of platform/: keyboard and mouse state
// and the cursor of the window the handle names (a handle that is not a
// live game window reads nothing).
std::unique_ptr<IVokInputSource> MakePlatformInputSource();

// The pointer as the input layer keeps it for the rules: the cursor in the
// game window, its motion since the last reading, the last wheel step, a
// remembered point (nothing sets it; it stays 0, so built-ins 61 and 62
// give the plain position) and eleven auxiliary values (9999, "none").
struct SPointerState {
    int32_t x = 0, y = 0;
    int32_t dx = 0, dy = 0;
    int32_t wheel = 0;
    int32_t rememberedX = 0, rememberedY = 0;
    float aux[11] = {9999.0f, 9999.0f, 9999.0f, 9999.0f, 9999.0f, 9999.0f,
                     9999.0f, 9999.0f, 9999.0f, 9999.0f, 9999.0f};
};

// One entry of the pressed-key list.
struct SKeyInfo {
    int32_t keySet = -1;     // index into the key-set table; -1 for none
    int32_t key = 0;         // the key name the entry stands for (317 for "nokey")
    int32_t actualKey = 0;   // the key pressed
    int32_t pressX = 0, pressY = 0;
    int32_t curX = 0, curY = 0;
    int32_t value = 0;       // the wheel step for wheel keys
    uint32_t held = 0;       // ms down
    uint32_t released = 0;   // 0 while down, then 1 + ms since found up
    bool seen = false;
    bool doubleClick = false;
    bool consumed = false;
    bool adjust = true;
};

class CVokInput {
public:
    // More entries than this are never kept: a host that does not render
    // never times entries out, so the oldest released (else the oldest)
    // entry makes room.
    static constexpr size_t kMaxEntries = 256;

    CVokInput();
    ~CVokInput();

    // Replaces the window-system source; null puts the platform's back.
    void SetSource(std::unique_ptr<IVokInputSource> source);

    void Init(HWND window, bool fullScreen, int width, int height, unsigned short keySetCount,
              const SKeySet* keySets);
    void SetWndWH(bool fullScreen, int width, int height);
    void SetPickViewWH(int width, int height);

    // 1 when the message was taken, else 0.
    int ProcKeyMessage(HWND window, uint32_t message, uint32_t w, int64_t flags);
    // Key set `index` of the table; false (logged once) past the table.
    bool KeyCondition(int index);
    bool KeyCondition(const SKeySet& set);
    void SetKeyEndState();
    void TimerAdjust(uint32_t ms);
    void ResetScenePosAdjustFlag();
    void ReleaseKey();
    // The "set_cursor" event's lock: the cursor is put back at (x, y) at
    // every reading until the zone clears the lock before the next tick.
    void LockCursor(int32_t x, int32_t y);
    void ClearCursorLock() { m_bCursorLock = false; }
    bool CursorLocked() const { return m_bCursorLock; }

    static int32_t GetVKCodeFromEks(int32_t key);
    static int32_t GetEksFromVKCode(uint32_t vk, int64_t flags);

    SPointerState& Pointer() { return m_pointer; }
    const std::list<SKeyInfo>& Entries() const { return m_entries; }
    HWND Window() const { return m_hWnd; }
    bool FullScreen() const { return m_bFullScreen; }
    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    int PickViewWidth() const { return m_nPickViewWidth; }
    int PickViewHeight() const { return m_nPickViewHeight; }
    unsigned short KeySetCount() const { return m_nKeySetCount; }
    const SKeySet* KeySets() const { return m_psKeySets; }
    bool LeftButtonFlag() const { return m_nLeftButton != 0; }
    int32_t LockX() const { return m_nLockX; }
    int32_t LockY() const { return m_nLockY; }

    // Internal steps, open to the tests that check them.
    void KeyDown(int32_t key, int32_t x, int32_t y, int32_t value, bool doubleClick);
    bool InKeySet(const SKeySet& set, int32_t key) const;
    void AddKey(int32_t set, int32_t key, int32_t x, int32_t y, int32_t value, bool doubleClick);
    // False when the set already has an entry.
    bool AddNoneKey(int32_t set, int32_t actualKey, int32_t x, int32_t y, int32_t value, bool doubleClick);
    // Removes the entry when its time is up; the next entry either way.
    std::list<SKeyInfo>::iterator DelKey(std::list<SKeyInfo>::iterator entry);
    void PointAdjust();
    void CursorReset();

private:
    bool SystemKeyDown(int32_t key);
    void MakeRoom();
    int32_t SetIndex(const SKeySet& set) const;

    std::unique_ptr<IVokInputSource> m_source;
    bool m_bCursorLock = false;
    int32_t m_nLockX = 512, m_nLockY = 384;
    SPointerState m_pointer;
    uint32_t m_nLeftButton = 0;
    HWND m_hWnd = nullptr;
    bool m_bFullScreen = false;
    unsigned short m_nKeySetCount = 0;
    const SKeySet* m_psKeySets = nullptr;
    int m_nWidth = 0, m_nHeight = 0;
    int m_nPickViewWidth = 0, m_nPickViewHeight = 0;
    std::list<SKeyInfo> m_entries;  // newest first
    bool m_bLoggedBadSet = false;
};

}  // namespace VokD3D
