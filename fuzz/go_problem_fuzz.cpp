// A problem collection as LoadProblem reads it from the public folder the
// Go ini names: records of 761 bytes, picked by number. Byte 0 picks the
// problem number (counted from the end when its top bit is set); the rest
// is the collection file. Whatever the bytes, the count is the file's whole
// records, and a loaded problem leaves a navigable record.
#include <cstdint>
#include <memory>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "game/functions/go/GoRecord.h"

using namespace VokGo;
using vokfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("go_problem");
    static const std::string ini = [] {
        const std::string path = folder.path + "/go.ini";
        const std::string text = "[Go]\nPubpath=" + folder.path + "/\n";
        vokfuzz::WriteFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        return path;
    }();
    if (size < 1) return 0;
    // Type 2, table 0 names "Pendrix_Go_TIME.obj" under the public folder.
    Check(vokfuzz::WriteFile(folder.path + "/Pendrix_Go_TIME.obj", data + 1, size - 1), "collection not written");
    auto r = std::make_unique<CChessData>();
    r->SetIniPath(ini.c_str());
    const int number = data[0] & 0x80 ? -(data[0] & 0x7F) - 1 : data[0];
    int count = -1;
    const bool loaded = r->LoadProblem(2, 0, number, &count);
    Check(count == static_cast<int>((size - 1) / CChessData::kProblemSize), "count is not the whole records");
    if (!loaded) return 0;
    Check(r->Count() >= 0 && r->Count() <= CChessData::kMaxEntries, "entry count out of range");
    Check(r->Cursor() >= 0 && r->Cursor() <= r->Count(), "cursor outside the stream");
    r->ToEnd();
    r->ReplayToCursor();
    Check(r->Cursor() >= 0 && r->Cursor() <= r->Count(), "cursor outside the stream after replay");
    return 0;
}
