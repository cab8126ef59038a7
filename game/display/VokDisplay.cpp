/*
 * Expands the operation list into default bodies that only return each operation's failure value,
 * so a display overrides just what it provides; the water question goes through GetSpecialInfo.
 */
#include "game/display/VokDisplay.h"

namespace VokD3D {

namespace {
template <class... T>
void Unused(const T&...) {}
}  // namespace

IVokDisplay::~IVokDisplay() = default;

bool IVokDisplay::WaterAt(float x, float y, float z, float& ground, float& surface) {
    float g = 0, s = 0;
    int kind = -1;
    GetSpecialInfo(x, y, z, g, s, kind);
    // The caller's ground and surface are left untouched on false.
    if (kind != kWaterGroup) return false;
    ground = g;
    surface = s;
    return true;
}

#define VOK_DISPLAY_OP(Ret, Name, Params, Args, Answer) \
    Ret IVokDisplay::Name Params {                      \
        Unused Args;                                    \
        return Answer;                                  \
    }
#include "game/display/DisplayOps.inc"

}  // namespace VokD3D
