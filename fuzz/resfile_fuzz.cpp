// Resource, scene and server files as plain data (the coded form only adds
// the codec, fuzzed on its own): every reader refuses bad input cleanly and
// what it accepts holds together.
#include <cstdint>
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "game/data/DataFile.h"
#include "game/data/ResData.h"

using namespace VokD3D;

// Gives the same bytes to the three loaders of one CResData: LoadRes, first for the header only
// and then in full, LoadGsc and LoadUgi. The data is opened again before each load, so each starts
// from the beginning whatever the last one consumed. An accepted scene also goes out to disk and
// into a second CResData for comparison.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("resfile");
    static CVokDataFile* file = new CVokDataFile;
    static CVokDataFile* out = new CVokDataFile;
    CResData res;

    for (bool headerOnly : {true, false}) {
        if (!file->ReadOpenFromMemoryFile(data, uint32_t(size), false)) return 0;
        bool ok = res.LoadRes(*file, headerOnly);
        // Tested before the result is looked at, so the position is held to the data's size for
        // refused input too.
        vokfuzz::Check(file->GetPt() <= file->GetSize(), "the resource reader ran past the data");
        if (!ok) {
            // res is shared by both passes, so a refused full load must also drop anything the
            // header pass left.
            vokfuzz::Check(res.m_keySets.empty() && res.m_entities.empty() && res.m_title.empty(),
                           "a refused resource file kept tables");
            continue;
        }
        for (const SKeySet& k : res.m_keySets) vokfuzz::Check(k.keyCount <= SKeySet::kMaxKeys, "eleven keys");
        vokfuzz::Check(res.m_renderer.extra.size() == res.m_renderer.extraLength, "renderer data");
        for (const SEntity& e : res.m_entities)
            vokfuzz::Check(IsConfinedFileName(e.file1) && IsConfinedFileName(e.file2), "a name left the folder");
    }

    if (file->ReadOpenFromMemoryFile(data, uint32_t(size), false)) {
        if (res.LoadGsc(*file)) {
            vokfuzz::Check(!res.m_sceneData.empty(), "a scene without scene data");
            // What was read writes out and reads back the same.
            size_t entities = res.m_gateEntities.size(), scenes = res.m_sceneData.size();
            std::string path = folder.path + "/scene.gsc";
            vokfuzz::Check(out->WriteOpenUnconfined(path.c_str(), false) == 1, "open for writing");
            vokfuzz::Check(res.WriteGsc(*out), "write the scene");
            // Closed first because the same object then opens the file for reading.
            vokfuzz::Check(out->WriteClose() == 1, "close the scene");
            vokfuzz::Check(out->ReadOpenUnconfined(path.c_str(), false) == 1, "read the scene again");
            CResData again;
            // A failed reload is let through only when the form is 1, and the counts are compared
            // only for form 2.
            vokfuzz::Check(again.LoadGsc(*out) || again.GetGscForm() == 1, "the written scene is refused");
            if (again.GetGscForm() == 2)
                vokfuzz::Check(again.m_gateEntities.size() == entities && again.m_sceneData.size() == scenes,
                               "the written scene reads back otherwise");
        } else {
            vokfuzz::Check(res.m_gateEntities.empty() && res.m_sceneData.empty(), "a refused scene kept tables");
        }
    }

    if (file->ReadOpenFromMemoryFile(data, uint32_t(size), false)) {
        if (res.LoadUgi(*file)) {
            size_t total = 0;
            // Each line counts two bytes more for its line end: lines of 3 and 5 bytes make 5 + 7
            // = 12, so the input must have at least 12.
            for (const std::string& line : res.m_ugiLines) total += line.size() + 2;
            vokfuzz::Check(total <= size, "lines longer than the text");
        } else {
            // Length is the one ground for refusal allowed here; a text of kMaxUgiText bytes or
            // fewer has to be accepted.
            vokfuzz::Check(res.m_ugiLines.empty() && size > CResData::kMaxUgiText, "a refused text");
        }
    }
    return 0;
}
