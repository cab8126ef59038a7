// The engine ini (and later the client and server ini files) as read from
// disk: any bytes must read, answer lookups and write back without reading or
// writing past a record.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/foundation/config/ConfigFile.h"
#include "fuzz/FuzzSupport.h"

using namespace VokD3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("configfile");
    static const std::string path = folder.path + "/engine.ini";
    static const std::string copy = folder.path + "/again.ini";
    if (!vokfuzz::WriteFile(path, data, size)) return 0;
    ConfigFile ini;
    if (ini.ReadFile(path.c_str()) != 0) return 0;
    // Lookups of the keys the engine reads, and of names taken from the input.
    char text[256];
    int i = 0;
    double d = 0;
    float f = 0;
    bool b = false;
    ini.GetString("Video", "FontFile", text, "");
    vokfuzz::Check(strlen(text) < sizeof text, "a value longer than its buffer");
    ini.GetInt("Video", "bpp", &i, 32);
    ini.GetDouble("Video", "tLod", &d, 1.0);
    ini.GetFloat("Video", "ModelOutLineX", &f, 0.0f);
    ini.GetBool("Audio", "on", &b, false);
    std::string section(reinterpret_cast<const char*>(data), size < 12 ? size : 12);
    std::string key(reinterpret_cast<const char*>(data) + (size > 12 ? 12 : size), size > 24 ? 12 : 0);
    ini.GetString(section.c_str(), key.c_str(), text, "x");
    ini.SetInt("Video", "bpp", 24);
    ini.SetFloat("Video", "tLod", 0.5f);
    ini.SetString(section.c_str(), key.c_str(), "value");
    // What was written reads again (a key holding "[...]" may move later keys
    // into another section, as it would for the game's own reader).
    if (ini.WriteFile(copy.c_str()) == 0) {
        ConfigFile again;
        again.ReadFile(copy.c_str());
        again.GetString("Video", "bpp", text, "");
        vokfuzz::Check(strlen(text) < sizeof text, "a value longer than its buffer");
    }
    return 0;
}
