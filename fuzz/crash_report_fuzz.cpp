// The crash report program's input: its argument vector and the files it
// zips (logs and the dump, which a damaged process wrote). The input's lines
// are the arguments; every argument that is no option names a file in a
// private folder whose bytes are that line. The mode and the zip's path are
// the harness's own (mode 2: zip only, no mail leaves the machine). The
// program answers 0 with a zip holding the files, or 1 when none could be
// zipped.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/Platform.h"
#include "shell/CrashHandler.h"

using namespace VokD3D;
using vokfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("crash_report");
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < size && lines.size() < 32; ++i) {
        if (data[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else if (data[i] != 0) {
            line.push_back(static_cast<char>(data[i]));
        }
    }
    if (!line.empty() && lines.size() < 32) lines.push_back(line);

    std::vector<std::string> args = {"vokcrashreport"};
    int files = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string& a = lines[i];
        if (a == "--mode" || a == "--zip") {
            ++i;  // the harness's own
            continue;
        }
        if (a == "--server" || a == "--address" || a == "--subject" || a == "--ca") {
            args.push_back(a);
            if (i + 1 < lines.size()) args.push_back(lines[++i]);
            continue;
        }
        // A file of the report, under the folder whatever its name says.
        std::string name = std::to_string(files++) + "_";
        for (char c : a) name.push_back(c == '/' ? '_' : c);
        name = name.substr(0, 200);
        const std::string path = folder.path + "/" + name;
        vokfuzz::WriteFile(path, reinterpret_cast<const uint8_t*>(a.data()), a.size());
        args.push_back(path);
    }
    const std::string zip = folder.path + "/report.zip";
    std::remove(zip.c_str());
    args.insert(args.end(), {"--mode", "2", "--zip", zip});
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    const int r = RunCrashReportProgram(static_cast<int>(argv.size()), argv.data());
    Check(r == 0 || r == 1, "the report program answered outside 0 and 1");
    Check(r == 1 || vokplat::FileExists(zip.c_str()), "no zip after a report");
    Check(r == 1 || files > 0, "a zip of no files");
    return 0;
}
