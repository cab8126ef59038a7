/*
 * Sorts the interface names under /sys/class/net and returns the first with a wireless folder or a
 * device path that runs through a PCI bus.
 */
#include "platform/NetAdapters.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace vokplat {

namespace {
const char* const kNetClass = "/sys/class/net";
}

std::string FirstPciOrWirelessAdapter() {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> names;
    for (fs::directory_iterator it(kNetClass, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const fs::path dir = fs::path(kNetClass) / name;
        std::error_code e1, e2;
        if (fs::exists(dir / "wireless", e1)) return name;
        // Follows the link to the real device path, such as one holding "/pci0000:00/"; an
        // interface without a device entry sets e2 and is passed over.
        const fs::path device = fs::canonical(dir / "device", e2);
        if (!e2 && device.string().find("/pci") != std::string::npos) return name;
    }
    return {};
}

}  // namespace vokplat
