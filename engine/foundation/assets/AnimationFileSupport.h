// Helpers shared by the skeleton and animation file readers.
#pragma once
#include <climits>
#include <cstdio>
#include <string>

#include "engine/foundation/io/Pack.h"

namespace VokD3D {

// Bytes left in whatever the reader reads from: the open file or the entry a
// package has just extracted. Counts in a file are checked against this
// before anything is allocated for them.
inline long RemainingReadBytes(FILE* file, const CPack* pack) {
    if (file) {
        long at = ftell(file);
        if (at < 0 || fseek(file, 0, SEEK_END) != 0) return 0;
        long end = ftell(file);
        if (fseek(file, at, SEEK_SET) != 0 || end < at) return 0;
        return end - at;
    }
    return pack ? pack->GetRemaining() : 0;
}

// The text after the last "." of a name, lower-cased; empty without one.
inline std::string LowerExtension(const char* name) {
    std::string s = name ? name : "";
    size_t dot = s.rfind('.');
    if (dot == std::string::npos) return std::string();
    std::string ext = s.substr(dot + 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// Longest bone name a skeleton file may carry: names travel through the
// 260-byte name buffers of the scene and the display layer.
constexpr int kMaxBoneNameBytes = 255;

}  // namespace VokD3D
