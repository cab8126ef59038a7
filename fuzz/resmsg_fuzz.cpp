// The resource server's messages as the web client's resource link hands
// them on, into the web state's download objects: whatever the items say,
// nothing is read past a message, every name a download object or the
// current package takes stays under the download folder, every URL fits a
// download object, and the link's state stays one of its three.
//
// Input: u8 id selector (the resource link's ids and one it does not know),
// then items until the input ends: u8 length, that many bytes (the last
// item takes what is left). No transfer is started (the download objects
// are kept busy) and a server change only ever points at the loopback.
#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "game/data/web/WebResources.h"
#include "game/runtime/events/VokEvent.h"
#include "net/data/VokNetData.h"
#include "platform/PathResolver.h"

namespace {

constexpr unsigned kIds[] = {1, 2, 3, 5, 148, 149, 150, 151, 152, 153, 154, 161, 163, 165, 199};

void Check(bool ok, const char* what) { vokfuzz::Check(ok, what); }

void CheckObject(const VokD3D::CAsyncGetHttpFile* d) {
    Check(d != nullptr, "a download object is gone");
    Check(vokplat::IsConfinedRelative(d->m_szFileName), "a download name leaves the download folder");
    Check(d->m_szUrl.size() <= VokD3D::CAsyncGetHttpFile::kUrlLimit, "a URL longer than a download object takes");
}

struct WebClient {
    explicit WebClient(const std::string& folder) {
        rt.SetNetType(VokD3D::NET_CLIENT);
        rt.SetWebMode(true);
        rt.SetProgramFolder((folder + "/").c_str());
        net = &VokNet::InstallNetData(rt);
        web.SetDataPath(folder + "/data");
        // Port 9 of the loopback: a link that never gets anywhere.
        web.m_nResLineIP1 = 0x7F000001u;
        web.m_nResSvrIP = 0x7F000001u;
        web.m_nResSvrPort = 9;
        net->SetWebResources(&web, nullptr);
    }
    VokD3D::CVokEvent rt;
    VokD3D::CWebResources web;
    VokNet::CVokNetData* net = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("resmsg");
    static WebClient* client = new WebClient(folder.path);
    if (size < 1) return 0;
    VokNet::CVokNetData& net = *client->net;
    VokD3D::CWebResources& web = client->web;
    if (!net.ResClient()) Check(net.ConnectToResSvr(), "the resource link cannot be started");
    web.GetMainDownload()->m_bReady = false;
    for (int i = 0; i < VokD3D::CWebResources::kResDownloads; ++i) web.GetResDownload(i)->m_bReady = false;

    const unsigned id = kIds[data[0] % (sizeof kIds / sizeof kIds[0])];
    VokNet::CVokNetMsg& m = *net.ResMsg();
    m.BNetAddMsgBegin(id);
    size_t at = 1;
    for (int item = 0; at < size; ++item) {
        size_t length = data[at++];
        if (length > size - at) length = size - at;
        uint8_t value[256];
        std::memcpy(value, data + at, length);
        at += length;
        // A server change leads to the loopback only.
        if (id == 161 && item == 0 && length == 4) value[3] = 0x7F;
        if (!m.BNetAddMsgData(0, int(length), value, 0)) break;
    }
    net.DispatchResMsg();

    CheckObject(web.GetMainDownload());
    for (int i = 0; i < VokD3D::CWebResources::kResDownloads; ++i) CheckObject(web.GetResDownload(i));
    const std::string cur = web.GetCurDat();
    Check(cur == "[null]" || vokplat::IsConfinedRelative(cur), "the package name leaves the download folder");
    const int32_t state = net.ResLinkState();
    Check(state >= 0 && state <= 2, "the link's state is none of its three");
    return 0;
}
