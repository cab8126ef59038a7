// A scene that shows texts through the fixed-metrics text driver: a
// resource root with the placeholder texture of text entities, an 800 x 600
// window and font 0 registered. Submit hands a text in, Pass runs the text
// upkeep of one orthographic pass and ends the frame.
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/assets/Mesh.h"
#include "engine/foundation/render/TextInfo.h"
#include "engine/scene/Entity.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/TextLayout.h"
#include "tests/engine/scene/TextDriver.h"
#include "tests/support/StockResourceManager.h"
#include "tests/support/TestSupport.h"

namespace voktest {

// One laid-out quad as the mesh holds it.
struct TextQuad {
    float left = 0, right = 0, top = 0, bottom = 0;
    float u0 = 0, u1 = 0, v0 = 0, v1 = 0;
    uint32_t colour = 0;
};

// One glyph as the driver got it: the pen handed in and the arguments.
struct QueuedGlyph {
    float x = 0, y = 0;
    int cellX = 0, cellY = 0, width = 0;
    float lineHeight = 0;
    long rect[4] = {};
    uint32_t colour = 0, borderColour = 0, shadowColour = 0;
    bool border = false, shadow = false, newBatch = false;
};

inline VokD3D::STextInfo MakeText(const std::string& text, long left = 10, long top = 20, long right = 400,
                                  long bottom = 300) {
    VokD3D::STextInfo t;
    std::memcpy(t.text, text.data(), std::min(text.size(), sizeof t.text));
    t.rect.left = left;
    t.rect.top = top;
    t.rect.right = right;
    t.rect.bottom = bottom;
    return t;
}

class TextScene {
public:
    static constexpr float kWindowHeight = 600.0f;

    TextScene() {
        dir.write("ui/def_text.png", "placeholder");
        resources.SetResourceRoot(dir.path().c_str());
        resources.SetMultiMediaDriver(&driver);
        scene.SetDriver(&driver);
        scene.SetResourceManager(&resources);
        scene.SetDisplaySettings(800, 600, 32, false);
        scene.AddFont(0, "face", 16, 0, 0);
    }
    ~TextScene() { scene.Reset(); }

    // Hands the text in and runs one pass; the record that shows it.
    VokD3D::STextInfo* Show(VokD3D::STextInfo t) {
        scene.RenderText(&t);
        driver.ClearLog();
        scene.UpdateTexts();
        scene.ResetText();
        return Find(t);
    }
    VokD3D::STextInfo* Show(const std::string& text) { return Show(MakeText(text)); }

    VokD3D::STextInfo* Find(const VokD3D::STextInfo& t) const {
        for (VokD3D::STextInfo* r = scene.GetFirstActiveText(); r; r = r->activeNext)
            if (std::memcmp(r->text, t.text, sizeof t.text) == 0) return r;
        return nullptr;
    }

    static std::vector<TextQuad> Quads(const VokD3D::STextInfo* r) {
        std::vector<TextQuad> out;
        if (!r || !r->entity || !r->entity->GetMesh()) return out;
        VokD3D::Mesh* mesh = r->entity->GetMesh();
        for (int q = 0; q < mesh->GetSubMeshCount(); ++q) {
            const VokD3D::GeometryRecord& g = mesh->GetSubMesh(q)->m_geometry;
            TextQuad t;
            // Right-top, left-top, right-bottom, left-bottom.
            t.right = g.positions[0];
            t.top = g.positions[1];
            t.left = g.positions[3];
            t.bottom = g.positions[7];
            t.u1 = g.texCoords[0][0];
            t.v0 = g.texCoords[0][1];
            t.u0 = g.texCoords[0][2];
            t.v1 = g.texCoords[0][5];
            t.colour = g.colours[0];
            out.push_back(t);
        }
        return out;
    }

    std::vector<QueuedGlyph> Glyphs() const {
        std::vector<QueuedGlyph> out;
        for (const DriverCall& c : driver.calls) {
            if (c.op != "SetTextVertices") continue;
            const auto& a = c.args;
            QueuedGlyph g;
            g.x = static_cast<float>(a[0]);
            g.y = static_cast<float>(a[1]);
            g.cellX = static_cast<int>(a[3]);
            g.cellY = static_cast<int>(a[4]);
            g.width = static_cast<int>(a[5]);
            g.lineHeight = static_cast<float>(a[6]);
            for (int k = 0; k < 4; ++k) g.rect[k] = static_cast<long>(a[7 + k]);
            g.colour = static_cast<uint32_t>(a[11]);
            g.borderColour = static_cast<uint32_t>(a[12]);
            g.shadowColour = static_cast<uint32_t>(a[13]);
            g.border = a[14] != 0;
            g.shadow = a[15] != 0;
            g.newBatch = a[16] != 0;
            out.push_back(g);
        }
        return out;
    }

    TempDir dir;
    TextDriver driver;
    StockResourceManager resources;
    VokD3D::SceneManager scene{nullptr};
};

}  // namespace voktest
