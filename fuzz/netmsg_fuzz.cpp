// Wire messages come straight off the network: the validator must accept
// exactly the messages whose items add up, and reading an accepted message
// must stay inside it and find every item it promised.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "net/transport/VokNetMsg.h"

using namespace VokNet;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder run("netmsg");
    static auto msg = std::make_unique<CVokNetMsg>();
    // An exactly sized copy, so a read past the input is caught.
    std::vector<uint8_t> in(data, data + size);
    const bool ok = msg->ReadWire(in.data(), in.size());
    if (size >= 20) {
        const size_t dataLength = size_t(in[18]) | size_t(in[19]) << 8;
        const unsigned count = unsigned(in[16]) | unsigned(in[17]) << 8;
        const bool shaped = size == 20 + dataLength && NetCheckItems(in.data() + 20, dataLength, count);
        vokfuzz::Check(ok == shaped, "validator and reader disagree");
    } else {
        vokfuzz::Check(!ok, "a message shorter than its header was taken");
    }
    if (!ok) return 0;

    msg->BNetGetMsgBegin();
    std::vector<uint8_t> out(kNetMsgItemArea);
    size_t total = 0;
    for (unsigned i = 0; i < msg->m_head.itemCount; ++i) {
        vokfuzz::Check(msg->BNetGetMsgData(out.data(), int(out.size())), "a promised item was not found");
        total += 4 + size_t(msg->m_lastItemLength);
    }
    vokfuzz::Check(msg->m_readState == 0 || msg->m_head.itemCount == 0, "items left after the count");
    vokfuzz::Check(total == msg->m_head.dataLength, "items do not add up");
    std::vector<uint8_t> back(msg->MsgSize());
    msg->WriteWire(back.data());
    vokfuzz::Check(back == in, "a message does not write back as it was read");
    return 0;
}
