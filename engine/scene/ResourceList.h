// The lists of resource files web mode still has to fetch, which entities
// and sound objects keep: tagged ("[list1]" and so on), lower-cased names.
#pragma once
#include <vector>

#include "engine/foundation/core/EngineString.h"

namespace VokD3D {

// The name lower-cased, with everything up to and including "[null]" gone:
// the form two entries are compared in.
String ResourceListKey(const char* name);
// The name lower-cased and cut after its last "]", behind `tag`; appended
// unless an equal entry is there. False for an empty name or a duplicate.
bool AddToResourceList(std::vector<String>& list, const char* name, const char* tag);
// Whether an entry equals the name (compared by ResourceListKey).
bool ResourceListHas(const std::vector<String>& list, const char* name);

}  // namespace VokD3D
