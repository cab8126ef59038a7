#include "game/display/VokDisplay.h"

namespace VokD3D {

namespace {
template <class... T>
void Unused(const T&...) {}
}  // namespace

IVokDisplay::~IVokDisplay() = default;

#define VOK_DISPLAY_OP(Ret, Name, Params, Args, Answer) \
    Ret IVokDisplay::Name Params {                      \
        Unused Args;                                    \
        return Answer;                                  \
    }
#include "game/display/DisplayOps.inc"

}  // namespace VokD3D
