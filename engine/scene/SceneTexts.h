// Scene text: the fonts of the scene, the pooled text records handed in by
// the display layer each frame, found again through a hash of every key, and
// the upkeep the orthographic pass runs (retiring, laying out, pointing the
// text entities at their glyph pages). The scene manager owns one and
// forwards to it; the scene lends the driver and the resource manager and
// makes and removes the text entities.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/foundation/core/Pool.h"
#include "engine/foundation/render/TextInfo.h"

namespace VokD3D {

class CVokFont;
class SceneManager;
class TextLayout;

class SceneTexts {
public:
    static constexpr int kFonts = 32;
    static constexpr int kTextRecordsPerBlock = 100;
    static constexpr int kTextBlocks = 16;

    // Reads nothing from the scene until it is used.
    explicit SceneTexts(SceneManager& scene);
    // Retires the texts still active and drops the text layout object.
    ~SceneTexts();
    SceneTexts(const SceneTexts&) = delete;
    SceneTexts& operator=(const SceneTexts&) = delete;

    // Registers a font id 0..31 once (the first registration keeps the
    // entry); the first call makes the text layout object.
    void AddFont(unsigned char id, const char* name, unsigned long size, unsigned long weight, unsigned long flags);
    // Forgets every font entry; the fonts stay with the resource manager.
    void DelAllFont();
    // Null for an id outside 0..31.
    CVokFont* GetFont(int id) const { return id >= 0 && id < kFonts ? m_fonts[id] : nullptr; }
    // Forgets the entry and hands its font over (null for none), so a font
    // given back to the resource manager is not drawn with again.
    CVokFont* TakeFont(int id) {
        if (id < 0 || id >= kFonts) return nullptr;
        CVokFont* font = m_fonts[id];
        m_fonts[id] = nullptr;
        return font;
    }
    // Submits one text for this frame. A record matches on every key (text,
    // font, rectangle, offsets and z); only its caret may change.
    void RenderText(STextInfo* text);
    // Clears the drawn flag of every active text (end of the display frame).
    void ResetText();
    // False before the first AddFont.
    bool ConversionText(char* out, size_t outSize, const char* text);
    // Retires the texts not handed in, lays out the flagged ones with their
    // fonts and points every text entity at its glyph page.
    void UpdateTexts();
    // Retires every active text.
    void RemoveAllTexts();
    // Between scenes: every text retired, the layout object gone, the fonts
    // given back to the resource manager and forgotten.
    void Release();
    // Nothing until the text layout object exists.
    void SetWindows(float width, float height);

    void SetProjectPath(const char* path) { m_projectPath = path ? path : ""; }
    const std::string& GetProjectPath() const { return m_projectPath; }
    TextLayout* GetTextLayout() const { return m_textLayout; }
    STextInfo* GetFirstActiveText() const { return m_activeTexts.head; }
    int GetActiveTextCount() const { return m_activeTexts.count; }

private:
    // Takes one active record out (entity, textures, pool).
    void RetireText(STextInfo* record);

    SceneManager& m_scene;
    CVokFont* m_fonts[kFonts] = {};
    TextLayout* m_textLayout = nullptr;
    TPool<STextInfo> m_textPool;
    CDLink<STextInfo, STextInfoActiveLink> m_activeTexts;
    // The active records by the hash of their keys, so that matching a
    // submitted text does not walk the whole list.
    std::unordered_multimap<uint64_t, STextInfo*> m_textIndex;
    std::string m_projectPath;
};

}  // namespace VokD3D
