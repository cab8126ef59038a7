// The tables of a game's resource file (UGS: renderer, key sets, views,
// spaces, cameras, animations, entities, lights, fonts, UI controls, cursors),
// scene file (GSC: scene entities and scene data, new and old form) and
// server file (UGI: text lines). The game-data object holds one and the
// display, the UI and the runtime read its tables.
//
// UGS (coded): tag "VOK.1.011"+NUL (10), id (16), title text[260], second
// text[260], renderer header (20) and its extra data, then for key sets,
// views, spaces (count only), cameras, animations, entities, lights, fonts,
// UI controls and cursors (text[260] each) a u16 count and the records.
// GSC (coded): u16 count + entities (596 each), u16 count + scene data (576
// each); the old form (plain byte 4 is 255) has 600-byte entities and 56-byte
// scene records. UGI (plain): lines ended by "\r\n".
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/data/ResRecords.h"

namespace VokD3D {

class CVokDataFile;

class CResData {
public:
    static constexpr const char* kTag = "VOK.1.011";
    static constexpr uint32_t kTagBytes = 10;
    static constexpr uint32_t kIdBytes = 16;
    static constexpr uint32_t kMaxUgiText = 200000;

    // Rewrites a file name of a record in place (260-byte field); false
    // refuses the name and with it the file. The default keeps the name and
    // refuses only names that would leave the data folder (absolute paths,
    // drive letters, "..").
    using FileNameAdjuster = std::function<bool(char* name, size_t capacity)>;
    void SetFileNameAdjuster(FileNameAdjuster adjuster) { m_adjust = std::move(adjuster); }

    // Reads the resource file up to the key sets, and with headerOnly unset
    // the rest. Any damage refuses the file: false, the tables left empty
    // (the full-screen flag is kept).
    bool LoadRes(CVokDataFile& file, bool headerOnly);
    // Reads a scene file in either form; false (both GSC tables empty) for a
    // damaged file or one without scene data.
    bool LoadGsc(CVokDataFile& file);
    bool LoadOldGsc(CVokDataFile& file);
    // Splits the server file's text into its lines; false for a text over
    // kMaxUgiText bytes (the list stays empty).
    bool LoadUgi(CVokDataFile& file);
    // Writes the new scene form into the file's plain buffer.
    bool WriteGsc(CVokDataFile& file) const;

    void ModifyGateEntitySize(uint32_t n);
    void ModifySceneDataSize(uint32_t n);
    void ClearGscData();
    void ClearResData();
    void ClearUgiData() { m_ugiLines.clear(); }

    // 1 when the last scene file was of the old form, 2 for the new form.
    int GetGscForm() const { return m_gscForm; }

    // Checked look-ups of the indices the records store.
    const SAnimation* AnimationAt(uint32_t index) const;
    const SSpace* SpaceAt(uint32_t index) const;
    const SFont* FontAt(uint32_t index) const;
    // The entity a scene record names: the entity table below 10,000, the
    // scene entities from there; null for 0 and numbers past the tables.
    const SEntity* EntityForNumber(uint32_t number) const;

    // UGS
    uint8_t m_gameId[kIdBytes] = {};
    std::string m_title;
    std::string m_secondText;
    SRenderer m_renderer;
    uint16_t m_baseWidth = 0;
    uint16_t m_baseHeight = 0;
    std::vector<SKeySet> m_keySets;
    std::vector<SDIView> m_views;
    std::vector<SSpace> m_spaces;
    std::vector<SCamera> m_cameras;
    std::vector<SAnimation> m_animations;
    std::vector<SEntity> m_entities;
    std::vector<SLight> m_lights;
    std::vector<SFont> m_fonts;
    std::vector<SUICtrl> m_uiCtrls;
    std::vector<std::string> m_cursors;
    // GSC
    std::vector<SEntity> m_gateEntities;
    std::vector<SSceneData> m_sceneData;
    // UGI
    std::vector<std::string> m_ugiLines;

private:
    bool Adjust(char* name) const;
    bool ReadRest(CVokDataFile& file);
    bool LoadNewGsc(CVokDataFile& file);

    FileNameAdjuster m_adjust;
    int m_gscForm = 0;
};

// The default check of record file names: relative and without "..".
bool IsConfinedFileName(const char* name);

}  // namespace VokD3D
