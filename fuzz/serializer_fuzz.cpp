// The data reader over package entries and files.
//
// An input that starts like a ZIP archive is opened as a resource package
// and its likely entries extracted and read. Any other input is
// [script length][script][payload]: the payload goes into a package entry
// (stored or deflated) and into a file, and the script's reads must give the
// same results from both sources.
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/Pack.h"
#include "engine/foundation/io/Serializer.h"

using namespace VokD3D;

namespace {

constexpr int kBuffer = 65536;

using vokfuzz::WriteFile;

// The run's folder, with "/" at its end and a "pk" folder for the package.
const std::string& Folder() {
    static vokfuzz::RunFolder folder("serializer");
    static const std::string path = [] {
        std::filesystem::create_directories(folder.path + "/pk");
        return folder.path + "/";
    }();
    return path;
}

bool WriteZip(const std::string& path, const uint8_t* data, size_t size, bool deflated) {
    zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!z) return false;
    zip_fileinfo info{};
    bool ok = zipOpenNewFileInZip64(z, "Dir\\Data.BIN", &info, nullptr, 0, nullptr, 0, nullptr,
                                    deflated ? Z_DEFLATED : 0, deflated ? 6 : 0, 0) == ZIP_OK;
    if (ok) ok = zipWriteInFileInZip(z, data, static_cast<unsigned>(size)) == ZIP_OK;
    if (ok) ok = zipCloseFileInZip(z) == ZIP_OK;
    return zipClose(z, nullptr) == ZIP_OK && ok;
}

// One read of the script: the result and what it produced.
struct Step {
    bool ok = false;
    std::string value;
};

Step Run(CSerializer& s, uint8_t op, uint8_t arg) {
    Step r;
    switch (op % 6) {
    case 0: {
        int v = 0;
        r.ok = s.ReadInt(&v);
        r.value.assign(reinterpret_cast<char*>(&v), 4);
        break;
    }
    case 1: {
        float v = 0;
        r.ok = s.ReadFloat(&v);
        r.value.assign(reinterpret_cast<char*>(&v), 4);
        break;
    }
    case 2: {
        uint16_t v[16] = {};
        r.ok = s.ReadShorts(v, arg % 17);
        r.value.assign(reinterpret_cast<char*>(v), sizeof v);
        break;
    }
    case 3: {
        char v[256] = {};
        r.ok = s.ReadBytes(v, arg);
        r.value.assign(v, sizeof v);
        break;
    }
    case 4: r.ok = s.ReadString(r.value); break;
    default: r.ok = s.ReadBytes(nullptr, 0); break;
    }
    return r;
}

void ReadArchive(const uint8_t* data, size_t size) {
    const std::string& folder = Folder();
    if (!WriteFile(folder + "pk/resource.zip", data, size)) return;
    CPack pack;
    if (pack.Open("pk/", "resource.zip", kBuffer, kBuffer, folder.c_str()) != 1) return;
    static const uint8_t script[] = {4, 0, 0, 1, 2, 9, 3, 40, 4, 0, 0, 0};
    for (const char* name : {"a", "data.bin", "dir/data.bin", "Dir\\Data.BIN", "b"}) {
        CSerializer s;
        if (!s.OpenFromPack(&pack, name)) continue;
        for (size_t i = 0; i + 1 < sizeof script; i += 2) Run(s, script[i], script[i + 1]);
    }
}

void CompareSources(const uint8_t* data, size_t size) {
    size_t scriptLen = data[0] % 64;
    if (1 + scriptLen > size) scriptLen = size - 1;
    const uint8_t* script = data + 1;
    const uint8_t* payload = script + scriptLen;
    size_t payloadLen = size - 1 - scriptLen;
    if (payloadLen == 0 || payloadLen >= static_cast<size_t>(kBuffer)) return;

    const std::string& folder = Folder();
    bool deflated = scriptLen > 0 && (script[0] & 0x80);
    if (!WriteFile(folder + "payload.bin", payload, payloadLen) ||
        !WriteZip(folder + "pk/resource.zip", payload, payloadLen, deflated))
        abort();

    CPack pack;
    if (pack.Open("pk/", "resource.zip", kBuffer, kBuffer, folder.c_str()) != 1) abort();
    CSerializer fromPack, fromFile;
    if (!fromPack.OpenFromPack(&pack, "dir/data.bin")) abort();
    if (!fromFile.Open((folder + "payload.bin").c_str(), true)) abort();
    for (size_t i = 0; i < scriptLen; i += 2) {
        uint8_t arg = i + 1 < scriptLen ? script[i + 1] : 0;
        Step a = Run(fromPack, script[i], arg);
        Step b = Run(fromFile, script[i], arg);
        if (a.ok != b.ok || (a.ok && a.value != b.value)) {
            fprintf(stderr, "package and file disagree at script step %zu (op %u)\n", i / 2, script[i] % 6);
            abort();
        }
    }
    // Whatever remains reads the same too.
    std::string restA(static_cast<size_t>(pack.GetRemaining()), '\0');
    if (!fromPack.ReadBytes(restA.data(), static_cast<int>(restA.size()))) abort();
    std::string restB(restA.size(), '\0');
    if (!fromFile.ReadBytes(restB.data(), static_cast<int>(restB.size())) || restA != restB) abort();
    char extra;
    if (fromFile.ReadBytes(&extra, 1) || fromPack.ReadBytes(&extra, 1)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (size >= 4 && data[0] == 'P' && data[1] == 'K') ReadArchive(data, size);
    else CompareSources(data, size);
    return 0;
}
