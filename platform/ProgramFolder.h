// Where the running program lies: the engine's resource root when its
// settings name none.
#pragma once
#include <string>

namespace vokplat {

// The folder of the running program, ending in "/"; empty when unknown.
std::string ProgramFolder();

}  // namespace vokplat
