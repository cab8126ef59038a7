// Every operation of the driver interface with the answer callers rely on
// when an implementation has nothing to do: the fixed answers of the
// operations that never do work (Check 0, PresentScene true, CreateSound
// null, ...), and a neutral answer (false, null, 0, the texture failure
// handle) for the operations a real implementation fills in. What needs no
// device is done here for every implementation: contexts, the colour text,
// the stored environment pointers and the pick ray. The Irrlicht driver and
// the recording driver of the tests both build on it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/foundation/render/MultiMediaDriver.h"

namespace VokD3D {

class CMultiMediaDriverBase : public IMultiMediaDriver {
public:
    // The handle the texture loaders answer on failure (all bits set).
    static inline void* const kFailedTexture = reinterpret_cast<void*>(~static_cast<uintptr_t>(0));

    CMultiMediaDriverBase() = default;
    ~CMultiMediaDriverBase() override;
    CMultiMediaDriverBase(const CMultiMediaDriverBase&) = delete;
    CMultiMediaDriverBase& operator=(const CMultiMediaDriverBase&) = delete;

    // Every operation of the interface, with the default answer the list
    // gives (or a body of its own in MultiMediaDriverBase.cpp).
#define VOK_DRIVER_OP(Ret, Name, Params, Args, Const, ...) Ret Name Params Const override;
#include "engine/foundation/render/DriverOps.inc"

    // The two pointers SetJNIEnv stored; nothing else reads them.
    void* GetEnvironment(int which) const { return which == 0 ? m_environment[0] : m_environment[1]; }
    // Contexts handed out by CreateContext and not yet deleted.
    size_t ContextCount() const { return m_contexts.size(); }

protected:
    // Frees every context still held (the driver owns what it hands out).
    void FreeContexts();

private:
    void* m_environment[2] = {nullptr, nullptr};
    std::vector<D3DContext*> m_contexts;
    char m_emptyText[1] = {0};
};

// Six hexadecimal digits (red, green, blue) to 0x00RRGGBB; null or empty
// text, or a character outside 0-9/A-F/a-f among the first six, gives
// 0xFFFFFFFF. Only the first six characters are read.
unsigned long ColorFromHexText(const char* text);

}  // namespace VokD3D
