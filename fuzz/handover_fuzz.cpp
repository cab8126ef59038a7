// The launcher's hand-over readers: the first byte picks the reader, the
// rest is its input (a block, or arguments split at NUL bytes). Whatever
// comes in, a taken login id or ticket fits its field, a taken address is
// a valid one and reads back the same, and a consumed block hands over
// neither address nor ticket again.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "shell/HandOver.h"

using namespace vokshell;

namespace {

void CheckLogin(const SLoginHandOver& l) {
    vokfuzz::Check(FitsLoginField(l.loginId), "a login id that does not fit was taken");
    vokfuzz::Check(FitsLoginField(l.ticket), "a ticket that does not fit was taken");
}

std::string Text(const SGateAddress& g) {
    return std::to_string(g.ip >> 24) + "." + std::to_string(g.ip >> 16 & 255) + "." + std::to_string(g.ip >> 8 & 255) +
           "." + std::to_string(g.ip & 255) + ":" + std::to_string(g.port);
}

void CheckGate(const SGateAddress& g) {
    if (!g.port) return;
    vokfuzz::Check(g.port <= 65535, "a port out of range was taken");
    SGateAddress again;
    vokfuzz::Check(ParseGateAddress(Text(g), again) && again.ip == g.ip && again.port == g.port,
                   "a taken address does not read back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t kind = data[0] % 3;
    ++data;
    --size;
    if (kind == 0) {
        CheckLogin(ParseHandOverText(data, size));
        const std::string logged = HandOverTextForLog(data, size);
        vokfuzz::Check(logged.size() <= kHandOverTextBytes + 8, "the logged text grew past its bound");
    } else if (kind == 1) {
        std::vector<uint8_t> block(data, data + size);
        const SPlinthor got = ReadPlinthor(block.data(), block.size());
        CheckLogin(got.login);
        CheckGate(got.gate);
        ConsumePlinthor(block.data(), block.size());
        const SPlinthor again = ReadPlinthor(block.data(), block.size());
        vokfuzz::Check(!again.gate.Set() && again.login.ticket.empty(), "a consumed block hands over again");
    } else {
        std::vector<std::string> args;
        std::string cur;
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == 0) {
                args.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(char(data[i]));
            }
        }
        args.push_back(cur);
        const SCommandLine cl = ParseCommandLine(args);
        CheckGate(cl.gate);
        vokfuzz::Check(!cl.fromLink || cl.iniPath.empty(), "a game link named an ini");
        SGateAddress g;
        if (ParseGameLink(cur, g)) CheckGate(g);
    }
    return 0;
}
