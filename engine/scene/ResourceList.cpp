/*
 * Builds and searches lists of tagged names; AddToResourceList asks ResourceListHas first, which
 * compares both sides through ResourceListKey.
 */
#include "engine/scene/ResourceList.h"

namespace VokD3D {

String ResourceListKey(const char* name) {
    String s = String(name ? name : "").toLowerCase();
    const size_t at = s.find("[null]");
    // Skips the six characters of the marker: "[list1][NULL]A.dds" becomes "a.dds".
    if (at != std::string::npos) s = s.substr(at + 6);
    return s;
}

bool AddToResourceList(std::vector<String>& list, const char* name, const char* tag) {
    if (!name || !*name) return false;
    String lower = String(name).toLowerCase();
    const size_t bracket = lower.rfind(']');
    if (bracket != std::string::npos) lower = lower.substr(bracket + 1);
    // The tag keeps its case here, but the duplicate test ignores case.
    const String entry = String(tag ? tag : "") + lower;
    if (ResourceListHas(list, entry.c_str())) return false;
    list.push_back(entry);
    return true;
}

bool ResourceListHas(const std::vector<String>& list, const char* name) {
    const String wanted = ResourceListKey(name);
    for (const String& e : list)
        if (ResourceListKey(e.c_str()) == wanted) return true;
    return false;
}

}  // namespace VokD3D
