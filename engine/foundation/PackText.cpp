/*
 * Answers every request for a package entry's text with a log line and false, leaving the output
 * string untouched.
 */
#include <string>

#include "engine/foundation/Log.h"

namespace VokD3D {

class CPack;

bool ReadPackEntryText(CPack*, const char* name, std::string&, size_t) {
    PLog(0)->Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_3D, "no package reader for \"%s\"", name ? name : "");
    return false;
}

}  // namespace VokD3D
