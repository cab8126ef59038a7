// The machine's network adapters as the runtime asks for them: the name of
// the first one that sits on a PCI bus or has no wire.
#pragma once
#include <string>

namespace vokplat {

// Empty when no adapter qualifies or they cannot be listed. Adapters are
// looked at in name order, so the answer does not change between calls.
std::string FirstPciOrWirelessAdapter();

}  // namespace vokplat
