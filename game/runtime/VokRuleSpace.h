// One rule space of a loaded game: its variables, classes, expressions and
// stories. The loaders fill it; until a game is loaded it is empty.
#pragma once
#include <cstdint>

namespace VokD3D {

class CVokRuleSpace {
public:
    CVokRuleSpace() = default;
    CVokRuleSpace(const CVokRuleSpace&) = delete;
    CVokRuleSpace& operator=(const CVokRuleSpace&) = delete;

    // Every rule space carries the run mode it was loaded for, rule space 0
    // included.
    int32_t m_eNetType = 0;
};

}  // namespace VokD3D
