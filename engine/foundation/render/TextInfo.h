// One two-dimensional text as the display layer hands it to the scene every
// frame, and as the scene keeps it in its text pool together with the entity
// that carries the laid-out quads. The driver's caret calls take it too,
// which is why it lives beside the driver interface.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/foundation/render/MultiMediaDriver.h"

namespace VokD3D {

class Entity;
class Texture;

struct STextInfo {
    // The text comes from game data: it need not be terminated within the
    // buffer, so every reader goes through Length().
    static constexpr size_t kTextBytes = 2048;
    static constexpr size_t kCallerNameBytes = 32;

    char text[kTextBytes] = {};              // GBK with markup
    uint8_t callerByte = 0;                  // the display layer's; copied only
    uint16_t fontId = 0;                     // index into the font table, 0..31
    RECT rect;                               // layout area in window pixels, y down
    uint8_t wrap = 0;                        // non-zero: break lines at the right edge
    float offsetX = 0.0f, offsetY = 0.0f;    // added to left and top for the pen
    float z = 0.0f;                          // depth of the text entity
    int32_t caret = -1;                      // byte index of the caret; -1 none
    char callerName[kCallerNameBytes] = {};  // the display layer's; copied only
    int32_t callerValue = 0;                 // the display layer's; copied only
    uint8_t drawn = 0;                       // handed in since the last ResetText
    Entity* entity = nullptr;                // carries the laid-out quads
    Texture* savedTexture = nullptr;         // slot-0 texture the owned one replaced
    Texture* ownedTexture = nullptr;         // points at the font's glyph page
    uint8_t layout = 0;                      // lay out at the next orthographic pass
    uint8_t blink = 0;                       // caret shown (1) or hidden (0)
    uint32_t blinkTick = 0;                  // tick of the last blink change
    STextInfo* prev = nullptr;               // pool links
    STextInfo* next = nullptr;
    STextInfo* activePrev = nullptr;  // the scene's active text list
    STextInfo* activeNext = nullptr;

    // Bytes of text before its terminator, at most kTextBytes.
    size_t Length() const { return strnlen(text, kTextBytes); }
    // Copies at most kTextBytes - 1 bytes of a terminated text and
    // terminates; null gives the empty text.
    void SetText(const char* value) {
        std::memset(text, 0, sizeof text);
        if (value) std::memcpy(text, value, strnlen(value, kTextBytes - 1));
    }
};

// Link access of the active text list.
struct STextInfoActiveLink {
    static STextInfo*& Prev(STextInfo* r) { return r->activePrev; }
    static STextInfo*& Next(STextInfo* r) { return r->activeNext; }
};

}  // namespace VokD3D
