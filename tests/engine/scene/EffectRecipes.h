// Values of effect-file recipes for tools/make_effect.py, as JSON text.
#pragma once
#include <string>

#include "tests/support/ResourceFixtures.h"

namespace voktest {

inline std::string I(int v) { return "[\"int\", " + std::to_string(v) + "]"; }
inline std::string R(double v) { return "[\"real\", " + std::to_string(v) + "]"; }
inline std::string B(int v) { return "[\"byte\", " + std::to_string(v) + "]"; }
inline std::string P(const std::string& s) { return "[\"path\", " + JsonString(s) + "]"; }
// n reals of value v, comma-separated.
inline std::string Reals(int n, double v) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? ", " : "") + R(v);
    return out;
}

}  // namespace voktest
