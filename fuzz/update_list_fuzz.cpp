// Update lists and echo replies come from the network: the readers take any
// bytes and keep their promises.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "game/data/web/IniReader.h"
#include "game/data/web/LineProbe.h"

using namespace VokD3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<SIniEntry> entries;
    CIniReader::ParseText(text, entries);
    for (const auto& e : entries) {
        vokfuzz::Check(e.mark == ' ' || e.mark == '#' || e.mark == ';', "mark");
        vokfuzz::Check(e.key.find('=') == std::string::npos, "key ends at the first =");
        vokfuzz::Check(e.key.size() + e.value.size() <= size, "entry within the text");
    }
    for (bool ip : {false, true})
        for (bool id : {false, true}) IsEchoReplyTo(data, size, ip, 0x1234, 1, id);
    return 0;
}
