// The game's cursor files: static cursors (one image per size, with a hot
// spot) and animated ones (a RIFF list of such images; the first frame is
// shown). Read from bytes through a bounded cursor: short, inconsistent or
// oversized files are refused with a reason, never read past.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vokplat {

struct CursorImage {
    int width = 0, height = 0;
    int hotX = 0, hotY = 0;
    // Top row first, four bytes a pixel: R, G, B, A.
    std::vector<uint8_t> rgba;
};

// Images larger than this on either side are refused.
constexpr int kMaxCursorSide = 256;

// Reads the largest image of a cursor (or icon) file, or the first frame
// of an animated cursor. False with `error` set when the bytes are not one.
bool ReadCursorFile(const uint8_t* data, size_t size, CursorImage& out, std::string* error = nullptr);

// ---- cursors of the window system (need the game window's video system) ----
struct SystemCursor;
// Null when the window system is not there or refuses the image.
SystemCursor* CreateSystemCursor(const CursorImage& image);
// The system's busy cursor.
SystemCursor* CreateBusyCursor();
void FreeSystemCursor(SystemCursor* cursor);
// Makes the cursor the one shown; null shows the system's arrow.
void ShowSystemCursor(SystemCursor* cursor);

}  // namespace vokplat
