// Answers of web servers: a form request's answer is classified, and a
// download's "OK<path>" answer names the folder of the requested file.
// Input: byte 0 is the length of the requested file's name, the name, then
// the answer. The folder is what lies between "OK" and the name, and only
// an answer that names the file gives one.
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "game/data/web/AsyncGetHttpFile.h"
#include "game/data/web/HttpRequest.h"

using namespace VokD3D;
using vokfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t nameLength = std::min<size_t>(data[0], size - 1);
    const std::string name(reinterpret_cast<const char*>(data + 1), nameLength);
    const std::string answer(reinterpret_cast<const char*>(data + 1 + nameLength), size - 1 - nameLength);

    const int32_t kind = CHttpRequest::ClassifyAnswer(answer);
    Check(kind == HTTPREQ_OK || kind == HTTPREQ_BAD_ACCOUNT || kind == HTTPREQ_BAD_VERSION ||
              kind == HTTPREQ_OTHER_ANSWER,
          "answer classified outside its kinds");
    Check((kind == HTTPREQ_OK) == (answer.compare(0, 2, "OK") == 0), "an OK answer not classified OK");

    std::string folder = "stale";
    const bool named = CAsyncGetHttpFile::DownloadPathOfAnswer(answer, name, folder);
    if (!named) {
        Check(folder.empty(), "a refused answer left a folder");
        return 0;
    }
    Check(kind == HTTPREQ_OK && !name.empty(), "a folder from an answer that is not OK");
    Check(answer.compare(2, folder.size(), folder) == 0, "the folder is not the answer's text");
    Check(answer.compare(2 + folder.size(), name.size(), name) == 0, "the name does not follow the folder");
    Check(folder.find(name) == std::string::npos, "the folder holds the name: not its first place");
    return 0;
}
