// The one door through which the engine reaches the screen and the speakers.
#pragma once

namespace VokD3D {

using HWND = void*;

class IMultiMediaDriver {
public:
    virtual ~IMultiMediaDriver() = default;

    // Device
    virtual bool Initialize(HWND window) = 0;
    virtual void Release() = 0;
    virtual bool SelectAdapterDevice(unsigned int adapter, unsigned int device) = 0;
    virtual bool SetDisplayMode(HWND window, unsigned int width, unsigned int height, bool fullScreen,
                                unsigned int bits, bool flag) = 0;
    virtual bool GetDisplayMode(HWND window, unsigned long* width, unsigned long* height, bool* fullScreen,
                                unsigned long* bits, bool* flag) = 0;
    virtual void* CreateContext(HWND window) = 0;
    virtual bool DeleteContext(void** context) = 0;
    virtual void* GetCurrentContext() = 0;
    virtual bool SetCurrentContext(void* context) = 0;
    virtual HWND GetCurrentWindow() = 0;

    // Frame state used by the engine root
    virtual void ClearColor(float r, float g, float b, float a) = 0;
    virtual void ClearStencil(int value) = 0;
    virtual void Viewport(int x, int y, int width, int height, float minZ, float maxZ) = 0;
    virtual bool SetMipmap(bool on) = 0;
};

// The driver table: at most 8 drivers at once. The creator makes the
// platform's driver; tests and headless tools install their own.
using MultiMediaDriverCreator = IMultiMediaDriver* (*)(int width, int height);
void SetMultiMediaDriverCreator(MultiMediaDriverCreator creator);
IMultiMediaDriver* CreateMultiMediaDriver(int width, int height);
void ReleaseMultiMediaDriver(IMultiMediaDriver* driver);

}  // namespace VokD3D
