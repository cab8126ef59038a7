// A client's login message and the server's version file: byte 0 picks the
// form (even: the login message as it arrives on the wire; odd: the version
// file's bytes). The login check answers one of its four results whatever
// the items hold, and a message carrying the server's own versions passes;
// the version file gives at most 16 bytes, zero-filled.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "net/transport/MsgLink.h"
#include "net/transport/VokNetMsg.h"

using namespace VokNet;
using vokfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("login");
    static auto msg = std::make_unique<CVokNetMsg>();
    if (size < 1) return 0;
    std::vector<uint8_t> body(data + 1, data + size);
    if (data[0] % 2 == 0) {
        if (!msg->ReadWire(body.data(), body.size())) return 0;
        const int r = CheckLoginItems(*msg, kProgramVersion, "data.1");
        Check(r == 0 || r == -10 || r == -11 || r == -13, "login check answered outside its results");
        // The same message's items taken as the server's versions pass.
        char program[kNetVersionItemMax + 1] = {}, dataVersion[kNetVersionItemMax + 1] = {};
        msg->BNetGetMsgBegin();
        if (msg->m_head.itemCount >= 2 && msg->BNetGetMsgData(program, kNetVersionItemMax) &&
            msg->BNetGetMsgData(dataVersion, kNetVersionItemMax))
            Check(CheckLoginItems(*msg, program, dataVersion) == 0, "a login with the server's versions refused");
        return 0;
    }
    const std::string path = folder.path + "/version.dat";
    Check(vokfuzz::WriteFile(path, body.data(), body.size()), "version file not written");
    char version[17];
    std::memset(version, 0x55, sizeof version);
    ReadDataVersionFile(path.c_str(), version);
    Check(version[16] == 0, "version not terminated");
    const size_t expected = body.size() > 10 ? std::min<size_t>(16, body.size() - 10) : 0;
    if (expected) Check(std::memcmp(version, body.data() + 10, expected) == 0, "version is not the file's bytes");
    for (size_t i = expected; i < 16; ++i) Check(version[i] == 0, "version not zero-filled");
    return 0;
}
