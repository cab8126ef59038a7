#pragma once

namespace VokD3D {

// Root of the engine root, resource packages and controllers.
class IBase {
public:
    IBase() = default;
    virtual ~IBase() = default;
    int m_nBaseWord = 0;
};

}  // namespace VokD3D
