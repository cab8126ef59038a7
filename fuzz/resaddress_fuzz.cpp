// The address service's answer: any bytes are read strictly. An accepted
// answer names a non-zero first address and a port 1-65535, and printing
// it back as text reads back the same; anything else leaves all three 0.
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "game/runtime/web/VokWeb.h"

using vokfuzz::Check;

namespace {

std::string Dotted(uint32_t ip) {
    char buf[20];
    std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", (ip >> 24) & 0xFF, (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
    return buf;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // The percent encoding of any text keeps only unreserved bytes and
    // escapes.
    for (char c : VokD3D::PercentEncode(text))
        Check((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '.' ||
                  c == '_' || c == '~' || c == '%',
              "encoded bytes");
    uint32_t ip1 = 1, ip2 = 1;
    int32_t port = 1;
    if (!VokD3D::ParseResAddress(text, ip1, ip2, port)) {
        Check(ip1 == 0 && ip2 == 0 && port == 0, "a refused answer sets nothing");
        return 0;
    }
    Check(ip1 != 0 && port >= 1 && port <= 65535, "an accepted answer is usable");
    const std::string again =
        Dotted(ip1) + ":" + (ip2 ? Dotted(ip2) + ":" : std::string()) + std::to_string(port);
    uint32_t a = 0, b = 0;
    int32_t p = 0;
    Check(VokD3D::ParseResAddress(again, a, b, p) && a == ip1 && b == ip2 && p == port, "the answer reads back");
    return 0;
}
