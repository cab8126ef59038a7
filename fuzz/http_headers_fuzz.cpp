// Response headers come from any server: each line of the input is read as
// a status line, a header and the values the downloads take from headers.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/data/web/HttpHeaders.h"

using namespace VokD3D;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        long status = -1;
        if (ParseStatusLine(line, status) && (status < 0 || status > 999)) std::abort();
        std::string name, value;
        if (SplitHeaderLine(line, name, value)) {
            SContentRange r = ParseContentRange(value);
            if (r.present && !r.unsatisfied && (r.first > r.last || (r.totalKnown && r.last >= r.total))) std::abort();
            if (!r.present && (r.first || r.last || r.total)) std::abort();
            uint64_t length = 0;
            ParseContentLength(value, length);
        }
        start = end + 1;
    }
    return 0;
}
