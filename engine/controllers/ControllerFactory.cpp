#include "engine/controllers/ControllerFactory.h"

namespace VokD3D {

namespace {
IControllerFactory* g_factory = nullptr;
}

IControllerFactory* SetControllerFactory(IControllerFactory* factory) {
    IControllerFactory* old = g_factory;
    g_factory = factory;
    return old;
}

IControllerFactory* GetControllerFactory() { return g_factory; }

IController* CreateController(unsigned type, int argument) {
    return g_factory ? g_factory->Create(type, argument) : nullptr;
}

}  // namespace VokD3D
