// Typed reads of an effect-parameter stream for the builders of effects.
// The stream comes from files: a read that fails (it would pass the end of
// the file's bytes, or a text is too long) makes the reader fail for good,
// so a builder checks once after a group of reads and keeps what it applied
// before. Reals arrive as doubles; one that is not finite or does not fit a
// float reads as 0, and an integer made from a real is cut to the int range.
#pragma once
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/foundation/assets/EffectParamterParser.h"
#include "engine/foundation/math/Color4.h"
#include "engine/foundation/math/Vector3.h"

namespace VokD3D {

class EffectReader {
public:
    explicit EffectReader(CEffectParamterParser& parser) : m_parser(parser) {}

    bool Ok() const { return m_ok; }
    CEffectParamterParser& Parser() { return m_parser; }

    int32_t Int() {
        int32_t v = 0;
        if (m_ok && (!m_parser.ReadInt(&v) || Past())) Fail();
        return m_ok ? v : 0;
    }
    float Real() {
        double v = 0.0;
        if (m_ok && (!m_parser.ReadReal(&v) || Past())) Fail();
        if (!m_ok || !std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) return 0.0f;
        return static_cast<float>(v);
    }
    // A real truncated towards zero.
    int32_t TruncatedInt() {
        double v = 0.0;
        if (m_ok && (!m_parser.ReadReal(&v) || Past())) Fail();
        if (!m_ok || !std::isfinite(v)) return 0;
        if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
        if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
        return static_cast<int32_t>(v);
    }
    uint8_t Byte() {
        uint8_t v = 0;
        if (m_ok && (!m_parser.ReadByte(&v) || Past())) Fail();
        return m_ok ? v : 0;
    }
    template <size_t N>
    bool Path(char (&out)[N]) {
        out[0] = 0;
        if (m_ok && (!m_parser.ReadPath(out, N) || Past())) Fail();
        return m_ok;
    }
    // A text of any length the file can hold (with the parser's folder
    // prefix), for names kept as strings rather than in fixed fields.
    bool Text(std::string& out) {
        out.clear();
        if (!m_ok) return false;
        m_text.resize(CEffectParamterParser::kDataSize + 2 * 260 + 1);
        if (!m_parser.ReadPath(m_text.data(), m_text.size()) || Past()) {
            Fail();
            return false;
        }
        out.assign(m_text.data());
        return true;
    }
    Vector3 Vec3() {
        const float x = Real(), y = Real(), z = Real();
        return Vector3(x, y, z);
    }
    Color4 Colour() {
        const float r = Real(), g = Real(), b = Real(), a = Real();
        return Color4(r, g, b, a);
    }
    void Fail() { m_ok = false; }

private:
    // The parser's buffer is zero past the file's bytes; a value taken from
    // there was never written by the file.
    bool Past() const { return m_parser.GetCursor() > m_parser.GetDataSize(); }

public:
private:
    CEffectParamterParser& m_parser;
    bool m_ok = true;
    std::vector<char> m_text;
};

}  // namespace VokD3D
