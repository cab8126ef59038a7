// Object-name files: the reader refuses inconsistent files with nothing kept,
// and a table it accepted writes a file that reads back the same.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "game/data/ObjName.h"

using namespace VokD3D;

// Loads the input into a CObjName table, checks that names can be fetched by index and found by
// text, then changes the table, writes it and loads the result into a second one. Both tables are
// built from the same rule path and folder, so the second reads what the first wrote.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("objname");
    static const std::string rule = folder.path + "/main.ugr";
    static bool made = std::filesystem::create_directories(folder.path + "/Temp");
    (void)made;
    if (!vokfuzz::WriteFile(folder.path + "/Temp/main.view", data, size)) return 0;

    CObjName table("fuzz", nullptr, EID_VIEW, rule.c_str(), "Temp", true, false);
    uint32_t count = 0;
    if (!table.ReadLastObjInfo(count, 0)) {
        vokfuzz::Check(table.GetCount() == 0 && table.GetPoolUsed() == 0, "a refused file kept names");
        return 0;
    }
    vokfuzz::Check(table.GetCount() <= table.GetCapacity(), "more names than the kind holds");
    std::vector<std::string> names;
    for (uint32_t i = 0; i < table.GetCount(); ++i) {
        const char* n = table.GetObjName(i);
        vokfuzz::Check(n != nullptr, "a read name is missing");
        names.emplace_back(n);
        uint32_t at = 0;
        // The index found may be lower than i, because an equal name can stand earlier: with a, b,
        // a, the lookup for index 2 may answer 0.
        vokfuzz::Check(table.CmpObjName(n, at) && at <= i, "a read name is not found");
    }
    // An empty table has no entry 0 to delete. The result of the add is not needed, since the
    // comparison below takes the table as it then stands.
    if (table.GetCount() > 0) {
        table.DeleteObjName(0);
        table.AddObjName("again");
    }
    vokfuzz::Check(table.WriteObjInfo(), "the table cannot be written");
    CObjName back("fuzz", nullptr, EID_VIEW, rule.c_str(), "Temp", true, false);
    vokfuzz::Check(back.ReadLastObjInfo(count, 0), "the written file is refused");
    vokfuzz::Check(back.GetCount() == table.GetCount(), "the written file reads back otherwise");
    for (uint32_t i = 0; i < back.GetCount(); ++i)
        vokfuzz::Check(std::strcmp(back.GetObjName(i), table.GetObjName(i)) == 0, "a name changed");
    return 0;
}
