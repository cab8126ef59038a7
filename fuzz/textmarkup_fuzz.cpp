// Marked-up game text through the scene's text layout and byte
// classification: [switches][icon size][rectangle width][caret][GBK text].
// The layout must stay inside the text and the quads made for it, and the
// classification must write one mask byte per text byte and a terminator,
// whatever the markup.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/render/MultiMediaDriverBase.h"
#include "engine/foundation/render/TextInfo.h"
#include "engine/scene/Entity.h"
#include "engine/scene/TextLayout.h"

using namespace VokD3D;

namespace {

// A font of fixed metrics whose glyph cache moves the pen as a real one
// does, with icons of the input's size and one icon reference.
class MetricsDriver : public CMultiMediaDriverBase {
public:
    int iconSize = 0;
    bool GetFrontWH(unsigned long& w, unsigned long& h) override {
        w = h = 12;
        return true;
    }
    bool GetTextScale(float& s) override {
        s = 1.0f;
        return true;
    }
    bool GetTextureWH(unsigned long& w, unsigned long& h) override {
        w = h = 256;
        return true;
    }
    bool GetTextSize(const char*, int length, SIZE* size) override {
        size->cx = length == 2 ? 12 : 6;
        size->cy = 12;
        return true;
    }
    bool Char2Texture(char* text, unsigned short, int& x, int& y) override {
        const auto c = static_cast<unsigned char>(text[0]);
        x = c % 16 * 12;
        y = c / 16 * 12;
        return true;
    }
    bool SetTextVertices(float& x, float& y, float, int, int, int, float, RECT, unsigned long, unsigned long,
                         unsigned long, bool, bool, bool) override {
        y -= 2.0f;
        ++glyphs;
        return true;
    }
    int GetIconSize() override { return iconSize; }
    bool GetIconIDFromFile(const char* file, int& id, int& length) override {
        // The driver reads a terminated copy: strlen is safe here.
        if (std::strncmp(file, "img", 3) != 0) return false;
        id = 1;
        length = static_cast<int>(std::strlen(file)) + 5;  // more than there is
        return true;
    }
    size_t glyphs = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = [] {
        PLog(0)->SetPrjName("", false);
        return true;
    }();
    (void)quiet;
    if (size < 4) return 0;
    MetricsDriver driver;
    driver.iconSize = static_cast<int>(data[1]) - 8;
    STextInfo record;
    const size_t length = std::min(size - 4, STextInfo::kTextBytes);
    std::memcpy(record.text, data + 4, length);
    record.wrap = data[0] & 1;
    record.offsetX = static_cast<float>(data[0] >> 4);
    record.rect.left = 5;
    record.rect.top = 7;
    record.rect.right = 5 + data[2] * 2;
    record.rect.bottom = (data[0] & 2) ? 9 : 300;
    record.caret = data[3] == 255 ? -1 : data[3];
    record.blink = (data[0] & 4) ? 1 : 0;

    const int n = static_cast<int>(record.Length());
    Mesh mesh(nullptr, "", "fuzz");
    if (!BuildTextQuads(&mesh, n + 2)) abort();
    Entity entity(nullptr, "text", &mesh, 1, 0, 0, 0, false);
    record.entity = &entity;
    TextLayout layout(&driver, 640.0f, 480.0f);
    layout.Layout(&record);
    layout.Layout(&record);  // again, as every pass does
    if (mesh.GetSubMeshCount() > n + 2) abort();

    std::string mask(static_cast<size_t>(n) + 1, '?');
    if (layout.Conversion(mask.data(), mask.size(), record.text)) {
        if (mask[static_cast<size_t>(n)] != 0) abort();
        for (int i = 0; i < n; ++i)
            if (!std::strchr("tTrc[]i", mask[static_cast<size_t>(i)]) || mask[static_cast<size_t>(i)] == 0) abort();
    }
    record.entity = nullptr;
    return 0;
}
