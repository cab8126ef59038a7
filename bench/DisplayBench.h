// What a display benchmark states about where it drew. On Mesa's software
// rasteriser the pixels are drawn either on the calling thread
// (LP_NUM_THREADS=0) or by worker threads; a benchmark's CPU time counts its
// own thread only, so the label says which, and the reports give that CPU
// time beside the wall time.
#pragma once
#include <cstdlib>
#include <string>

namespace vokbench {

// driverName: what the video driver calls itself (getName()), may be null.
inline std::string DisplayLabel(const wchar_t* driverName, bool opengl) {
    if (!opengl) return "null video driver";
    std::string label = "OpenGL";
    if (driverName) {
        label += " (";
        for (const wchar_t* c = driverName; *c; ++c) label += *c < 0x80 ? static_cast<char>(*c) : '?';
        label += ")";
    }
    const char* threads = std::getenv("LP_NUM_THREADS");
    label += threads ? std::string(", LP_NUM_THREADS=") + threads : ", llvmpipe worker threads (default)";
    return label;
}

}  // namespace vokbench
