// Helpers shared by the skeleton and animation file readers.
#pragma once
#include <string>

namespace VokD3D {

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
