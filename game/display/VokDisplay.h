// The display interface: the one door through which the runtime, the script
// libraries, the in-game UI and the shell reach the 3-D scene. Its operations
// are listed in DisplayOps.inc in slot order; its data members are read and
// written by the runtime directly. CD3DScense (D3DScense.h) implements it;
// the tests' recording display (tests/support/FakeDisplay.h) stands in for it.
//
// Displays are made and found through the four exported functions at the
// end, over a table of eight slots; every caller of the system uses slot 0.
#pragma once
#include <cstdint>

#include "game/display/DisplayTypes.h"

namespace VokD3D {

class IVokDisplay {
public:
    virtual ~IVokDisplay();

    // Each operation answers its failure value unless an implementation
    // provides it.
#define VOK_DISPLAY_OP(Ret, Name, Params, Args, ...) virtual Ret Name Params;
#include "game/display/DisplayOps.inc"

    // Whether the object under the point is water (the group GetSpecialInfo
    // names 12), and then the ground under it and its surface, as
    // GetSpecialInfo gives them. The movement asks this every step; a
    // display that can tell "not water" without the ground's height may
    // answer it more cheaply. Not an operation of the list: every display
    // answers it through GetSpecialInfo unless it has a way of its own.
    virtual bool WaterAt(float x, float y, float z, float& ground, float& surface);
    static constexpr int kWaterGroup = 12;

    // ---- frame statistics ------------------------------------------------------
    int32_t m_nFPS = 0;
    // Per-view rectangles resolved against the window (Reset builds them);
    // null until then, and the runtime tests it before using view data.
    SViewRect* m_psViewRect = nullptr;
    int32_t m_nPickTime = 0;  // written by the runtime
    int32_t m_nDeletionTime = 0;
    // The last frame from its start to its presentation, less the two pass
    // times below.
    int32_t m_nRenderTime = 0;
    int32_t m_n3DTime = 0;
    int32_t m_n2DTime = 0;
    int32_t m_nCameraPickCount = 0;
    int32_t m_nMousePickCount = 0;

    // ---- what the runtime hands in ----------------------------------------------
    char m_szGamePath[260] = {};
    ENetType m_eNetType = kDisplayClientMode;
    HWND m_hWnd = nullptr;
    SRenderer* m_psRenderer = nullptr;
    // The game's static tables: borrowed from the game data, which keeps
    // them alive while the display exists; never freed here.
    uint16_t m_nViewNum = 0;
    SDIView* m_psView = nullptr;
    uint16_t m_nSpaceNum = 0;
    SSpace* m_psSpace = nullptr;
    uint16_t m_nAnimationNum = 0;
    SAnimation* m_psAnimation = nullptr;
    uint16_t m_nCameraNum = 0;
    SCamera* m_psCamera = nullptr;
    uint16_t m_nEntityNum = 0;  // entity number 0 is never used
    SEntity* m_psEntity = nullptr;
    uint16_t m_nFontNum = 0;
    SFont* m_psFont = nullptr;
    uint16_t m_nSceneEntityBase = 0;
    uint16_t m_nSceneEntityNum = 0;
    SEntity* m_psSceneEntity = nullptr;
    uint16_t m_nSceneDataNum = 0;
    SSceneData* m_psSceneData = nullptr;
    SPickInfo m_sPick;

    // ---- scene settings of the client ini (Init) -----------------------------------
    int32_t m_nObjSetNum = 0;
    float m_fPerFlyStep = 0.3f;
    // Added by the movement code to instance heights for scene height queries.
    float m_fAdjustH = 2.0f;
    float m_fLayerH = 2.0f;
    bool m_bWeb = false;
    // Inside a browser host: the view stays a window.
    bool m_bBrowserHosted = false;
    static constexpr int kCutValues = 20;
    int32_t m_nCutK[kCutValues] = {};
    int32_t m_nCutD[kCutValues] = {};
    int32_t m_nCutKNum = 0;
    int32_t m_nCutDNum = 0;
    SEntityInstance* m_psSceneEntityIns = nullptr;
    // Set by the in-game UI while one of its edit boxes has the focus.
    bool m_bTextInput = true;
    uint32_t m_nBaseViewHeight = 0;
    uint32_t m_nBaseViewWidth = 0;
};

constexpr int kDisplaySlots = 8;
constexpr int kDisplayVersion = 10000;

extern "C" {
// Slot outside 0..7: null. Empty slot: a new display, or null when it
// cannot be made. Filled slot: its display. Each display returned is one
// hold on it, given back by ReleaseVokDisplay.
IVokDisplay* InitVokDisplay(int index);
// The slot's display; null when empty or outside 0..7.
IVokDisplay* GetVokDisplay(int index);
// Gives back one hold on *display and nulls it; the last hold destroys the
// display and empties its slot. Answers the slot
// (8 when it was in none); 0 and nothing done for a null display.
int ReleaseVokDisplay(IVokDisplay** display);
int GetVokDisplayVer();
}

// What InitVokDisplay makes; tests install a maker of their own (null puts
// the display object back).
using DisplayMaker = IVokDisplay* (*)();
void SetDisplayMaker(DisplayMaker maker);

}  // namespace VokD3D
