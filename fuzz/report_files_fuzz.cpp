// What the crash report reads from files it did not write: the input is a
// launcher settings file exported in the REGEDIT4 form (every line a key,
// a value or empty; the ticket never written), and the bytes of a report
// file as the details dialog previews them (text, or a dump of one line per
// 16 bytes).
#include <strings.h>

#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "shell/RegistryExport.h"
#include "shell/ReportDialogs.h"

using namespace VokD3D;
using vokfuzz::Check;

namespace {

std::string ReadAll(const std::string& path) {
    std::string out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("report_files");
    const std::string settings = folder.path + "/settings.ini";
    const std::string reg = folder.path + "/out.reg";
    vokfuzz::WriteFile(settings, data, size);
    std::remove(reg.c_str());
    Check(ExportRegistryKey("HKCU\\Software\\VOK Game Studio\\game", reg.c_str(), settings.c_str()),
          "a readable settings file was not exported");
    const std::string text = ReadAll(reg);
    Check(text.rfind("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\VOK Game Studio\\game]\r\n", 0) == 0,
          "the export does not start with its header and key");
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        Check(end != std::string::npos, "an export line without its line end");
        const std::string line = text.substr(at, end - at);
        Check(line.find('\n') == std::string::npos && line.find('\r') == std::string::npos,
              "a line break inside an export line");
        Check(line.empty() || line == "REGEDIT4" || (line.front() == '[' && line.back() == ']') ||
                  (line.front() == '"' && line.find("\"=") != std::string::npos),
              "an export line that is no key, value or blank");
        for (unsigned char c : line) Check(c >= 0x20 && c != 0x7f, "a control byte in an export line");
        Check(strncasecmp(line.c_str(), "\"OneTimePwd\"=", 13) != 0, "the ticket was exported");
        at = end + 2;
    }

    const std::string bytes(reinterpret_cast<const char*>(data), size);
    LooksLikeText(bytes);
    const std::string dump = DumpBytes(bytes);
    size_t lines = 0;
    for (size_t i = 0; i + 1 < dump.size(); ++i) lines += dump[i] == '\r' && dump[i + 1] == '\n';
    Check(lines == (size + 15) / 16, "a dump line for other than 16 bytes");
    return 0;
}
