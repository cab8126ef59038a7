// Server ini sections for the tests that start vokserver.
#pragma once

#include <initializer_list>
#include <string>

#include "platform/Process.h"

namespace voktest {

// Link sections given as "Section=KeyPrefix", each pointing at a free
// loopback port that nobody answers, so the server opens its listener
// without any of those peers.
inline std::string UnansweredLinks(std::initializer_list<const char*> links) {
    std::string ini;
    for (const char* s : links) {
        const std::string pair = s;
        const std::string section = pair.substr(0, pair.find('=')), key = pair.substr(pair.find('=') + 1);
        ini += "[" + section + "]\n" + key + "Ip=127.0.0.1\n" + key + "Port=" +
               std::to_string(vokplat::FindFreeLoopbackPort()) + "\n";
    }
    return ini;
}

}  // namespace voktest
