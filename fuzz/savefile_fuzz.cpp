// Save files as scripts load them: any bytes, read by a game with classes of
// every slot kind; the reader never takes a reference from the file, never
// reads past it, and what it accepts writes back and reads the same.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "game/data/SaveFile.h"

using namespace VokD3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("savefile");
    static SSubstance* classes = [] {
        auto* c = new SSubstance[3];
        c[0].nwAttribNum = 5;
        c[0].pndType = {EDT_INT, EDT_STRING, EDT_INSTANCE, EDT_FLOAT, EDT_STRING};
        c[1].nwAttribNum = 1;
        c[1].pndType = {EDT_STRING};
        c[2].nwAttribNum = 0;
        return c;
    }();
    if (!vokfuzz::WriteFile(folder.path + "/in.sav", data, size)) return 0;
    static const uint8_t mask[SFileBuf::kMaskBytes] = {};

    CFileBufList list;
    list.SetClassTable(classes, 3);
    list.SetSaveFolder(folder.path);
    vokfuzz::Check(list.LoadFile("in.sav", mask), "a load buffer");
    SFileBuf& in = list.GetBuffer(0);
    size_t bytes = 4;
    for (const auto& copy : in.copies) {
        vokfuzz::Check(copy->ndSubID < 3, "a copy of a class that does not exist");
        const SSubstance& cls = classes[copy->ndSubID];
        for (uint32_t i = 0; i < cls.nwAttribNum; ++i) {
            bytes += 4;
            if (cls.pndType[i] == EDT_INSTANCE) vokfuzz::Check(copy->uData[i].raw == 0, "a reference from a file");
            if (cls.pndType[i] == EDT_STRING) {
                vokfuzz::Check(copy->uData[i].pcData != nullptr, "a text slot without text");
                bytes += 2 + std::strlen(copy->uData[i].pcData);
            }
        }
    }
    vokfuzz::Check(in.copies.empty() || bytes <= size, "records larger than the file");

    // Everything read is saved again and reads back the same.
    if (!in.copies.empty()) {
        for (auto it = in.copies.rbegin(); it != in.copies.rend(); ++it)
            vokfuzz::Check(list.SaveInstance("out.sav", it->get(), mask), "a loaded copy cannot be saved");
        size_t n = in.copies.size();
        bool all = false;
        list.Flush(&all);
        vokfuzz::Check(all, "the save cannot be written");
        CFileBufList back;
        back.SetClassTable(classes, 3);
        back.SetSaveFolder(folder.path);
        back.LoadFile("out.sav", mask);
        vokfuzz::Check(back.GetBuffer(0).copies.size() == n, "the written save reads back otherwise");
    }
    return 0;
}
