// A real window with the Irrlicht driver opened in it, for the scene's
// display tests (Xvfb in CI); both are released with the object.
#pragma once
#include <string>

#include "engine/foundation/driver_irr/IrrlichtDriver.h"
#include "engine/foundation/render/MultiMediaDriver.h"
#include "platform/GameWindow.h"

namespace voktest {

struct DriverWindow {
    vokplat::GameWindow* window = nullptr;
    VokD3D::IMultiMediaDriver* driver = nullptr;

    DriverWindow() = default;
    DriverWindow(const DriverWindow&) = delete;
    DriverWindow& operator=(const DriverWindow&) = delete;

    // False (with the window's error in error) when either does not open.
    bool Open(const char* title, int width, int height, std::string& error) {
        vokplat::GameWindowOptions options;
        options.width = width;
        options.height = height;
        window = vokplat::CreateGameWindow(title, options);
        if (!window) {
            error = vokplat::LastWindowError();
            return false;
        }
        VokD3D::RegisterIrrlichtDriver();
        driver = VokD3D::CreateMultiMediaDriver(width, height);
        if (!driver || !driver->Initialize(window)) {
            error = "the driver did not open in the window";
            return false;
        }
        return true;
    }
    ~DriverWindow() {
        if (driver) {
            driver->Release();
            VokD3D::ReleaseMultiMediaDriver(driver);
        }
        if (window) vokplat::DestroyGameWindow(window);
    }
};

}  // namespace voktest
