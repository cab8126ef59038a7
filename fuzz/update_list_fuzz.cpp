// Update lists (their lines and the values of their file lines) and echo
// replies come from the network: the readers take any bytes and keep their
// promises.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "game/data/web/IniReader.h"
#include "game/data/web/LineProbe.h"
#include "game/data/web/WebResources.h"

using namespace VokD3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<SIniEntry> entries;
    CIniReader::ParseText(text, entries);
    for (const auto& e : entries) {
        vokfuzz::Check(e.mark == ' ' || e.mark == '#' || e.mark == ';', "mark");
        vokfuzz::Check(e.key.find('=') == std::string::npos, "key ends at the first =");
        vokfuzz::Check(e.key.size() + e.value.size() <= size, "entry within the text");
        // Each value as a "D"/"U" line: path before the first "|", checksum
        // after the last.
        std::string relative, crc;
        if (SplitUpdateListValue(e.value, relative, crc)) {
            vokfuzz::Check(relative.find('|') == std::string::npos && crc.find('|') == std::string::npos,
                           "a split part holds a |");
            vokfuzz::Check(e.value.compare(0, relative.size(), relative) == 0 &&
                               e.value.compare(e.value.size() - crc.size(), crc.size(), crc) == 0,
                           "split parts are not the value's ends");
        } else {
            vokfuzz::Check(e.value.find('|') == std::string::npos && relative.empty() && crc.empty(),
                           "a value with a | refused");
        }
    }
    for (bool ip : {false, true})
        for (bool id : {false, true}) IsEchoReplyTo(data, size, ip, 0x1234, 1, id);
    return 0;
}
