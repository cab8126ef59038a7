// Parameter files: both readers over arbitrary bytes, in both line forms.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/foundation/config/ParamReader.h"
#include "fuzz/FuzzSupport.h"

using namespace VokD3D;

// Opens the same file with ParamReader and IniTable, once for each value of the form flag. The
// values read are not compared with anything; the calls only have to return without a bad access.
// Both readers are static, so each open also follows whatever the last input left in them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("paramreader");
    static const std::string path = folder.path + "/params.txt";
    if (!vokfuzz::WriteFile(path, data, size)) return 0;
    static ParamReader reader;
    static IniTable table;
    for (bool form : {true, false}) {
        if (reader.OpenUnconfined(path.c_str(), nullptr, form) == 0) {
            char s[256];
            int i;
            double d;
            for (int n = 0; n < 64; ++n) {
                // Copies are taken so that the arguments do not point into the reader while it
                // reads.
                std::string sec = reader.CurrentSection(), key = reader.CurrentKey();
                if (n % 3 == 0) reader.GetString(sec.c_str(), key.c_str(), s, "");
                else if (n % 3 == 1) reader.GetInt(sec.c_str(), key.c_str(), &i, 0);
                else reader.GetDouble(sec.c_str(), key.c_str(), &d, 0);
            }
        }
        if (table.Load(path.c_str(), form) == 0) {
            char s[256];
            table.GetString("A", "b", s, "");
        }
    }
    return 0;
}
