// A recording driver with a font of fixed metrics, for the scene's text
// tests: cells of 16 x 16 pixels on a 256 x 256 page, one-byte characters 8
// pixels wide and two-byte ones 16, and a glyph cache that moves the pen's y
// up by a fixed amount as a real one places the glyph's baseline. Every
// call is still recorded.
#pragma once
#include <string>

#include "tests/support/RecordingDriver.h"

namespace voktest {

class TextDriver : public RecordingDriver {
public:
    static constexpr unsigned long kCell = 16;
    static constexpr unsigned long kPage = 256;
    static constexpr float kBaseline = 3.0f;  // what SetTextVertices takes off y

    int iconSize = 20;
    // When set, GetIconIDFromFile recognises a text that starts with it.
    std::string iconReference;
    int iconReferenceId = 7;
    bool fontSelected = false;
    // Stand-ins for the glyph page and for sound handles.
    int page = 0;
    int soundHandle = 0;

    bool GetFrontWH(unsigned long& width, unsigned long& height) override {
        RecordingDriver::GetFrontWH(width, height);
        width = height = kCell;
        return true;
    }
    bool GetTextScale(float& scale) override {
        RecordingDriver::GetTextScale(scale);
        scale = 1.0f;
        return true;
    }
    bool GetTextureWH(unsigned long& width, unsigned long& height) override {
        RecordingDriver::GetTextureWH(width, height);
        width = height = kPage;
        return true;
    }
    bool GetTextSize(const char* text, int length, VokD3D::SIZE* size) override {
        RecordingDriver::GetTextSize(text, length, size);
        size->cx = length == 2 ? 16 : 8;
        size->cy = 16;
        return true;
    }
    // The cell of a one-byte character is its code's place on a 16 x 16
    // grid; a two-byte character takes the place of its second byte.
    bool Char2Texture(char* text, unsigned short code, int& x, int& y) override {
        RecordingDriver::Char2Texture(text, code, x, y);
        const auto* b = reinterpret_cast<const unsigned char*>(text);
        const unsigned c = b[0] >= 0x80 ? b[1] : b[0];
        x = static_cast<int>(c % 16 * kCell);
        y = static_cast<int>(c / 16 * kCell);
        return true;
    }
    bool SetTextVertices(float& x, float& y, float depth, int a, int b, int c, float scale, VokD3D::RECT rect,
                         unsigned long colour, unsigned long shadowColour, unsigned long borderColour, bool shadow,
                         bool border, bool underline) override {
        RecordingDriver::SetTextVertices(x, y, depth, a, b, c, scale, rect, colour, shadowColour, borderColour, shadow,
                                         border, underline);
        // The pen as handed in leads the recorded arguments.
        auto& args = calls.back().args;
        args.insert(args.begin(), {static_cast<double>(x), static_cast<double>(y)});
        y -= kBaseline;
        return true;
    }
    int GetIconSize() override {
        RecordingDriver::GetIconSize();
        return iconSize;
    }
    bool GetIconIDFromFile(const char* file, int& id, int& frames) override {
        RecordingDriver::GetIconIDFromFile(file, id, frames);
        if (iconReference.empty() || std::string(file).rfind(iconReference, 0) != 0) return false;
        id = iconReferenceId;
        frames = static_cast<int>(iconReference.size());
        return true;
    }
    bool SetFont(void* font) override {
        RecordingDriver::SetFont(font);
        fontSelected = font != nullptr;
        return true;
    }
    void* GetFontTexture() override {
        RecordingDriver::GetFontTexture();
        return fontSelected ? &page : nullptr;
    }
    void* CreateSound(const char* file, bool is3D, int flags) override {
        RecordingDriver::CreateSound(file, is3D, flags);
        return &soundHandle;
    }
};

}  // namespace voktest
