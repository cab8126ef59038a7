/*
 * Passes creation to the given factory; a missing factory and a refused type both give null.
 */
#include "engine/controllers/ControllerFactory.h"

namespace VokD3D {

IController* CreateController(IControllerFactory* factory, unsigned type, int argument) {
    return factory ? factory->Create(type, argument) : nullptr;
}

}  // namespace VokD3D
