// Where controllers come from. The controller subsystem installs its factory
// into each scene manager it serves; until then (and in tests that install
// none) every creation answers null, which the scene treats as an allocation
// failure.
#pragma once
#include "engine/controllers/ControllerKinds.h"

namespace VokD3D {

class IControllerFactory {
public:
    virtual ~IControllerFactory() = default;
    // A new controller of the type (reference count 0), or null. argument is
    // the constructor's one value where the kind takes one (the entry count
    // of a texture animation, the variant of a light map), else 0.
    virtual IController* Create(unsigned type, int argument) = 0;
};

// A controller from the factory; null when there is no factory.
IController* CreateController(IControllerFactory* factory, unsigned type, int argument = 0);

// Creates a controller of the type and hands it back as the kind's
// interface; null (and nothing leaked) when none was made or the factory made
// something else.
template <class Kind>
Kind* CreateControllerAs(IControllerFactory* factory, unsigned type, int argument = 0) {
    IController* made = CreateController(factory, type, argument);
    Kind* kind = ControllerCast<Kind>(made);
    if (made && !kind) delete made;
    return kind;
}

}  // namespace VokD3D
