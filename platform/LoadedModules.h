// The shared objects mapped into the process, and keeping some mapped for
// the process's life whoever closes them.
#pragma once
#include <string>
#include <vector>

namespace vokplat {

// The shared objects mapped now, by the name they were loaded by (the
// program itself is left out).
std::vector<std::string> LoadedModules();
// Every shared object mapped now that `before` does not list stays mapped
// until the process ends, whoever closes it later; answers those it kept.
std::vector<std::string> KeepModulesLoadedSince(const std::vector<std::string>& before);
// Every shared object kept so far.
std::vector<std::string> KeptModules();

}  // namespace vokplat
