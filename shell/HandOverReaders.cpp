/*
 * Gathers the gate address, login id and ticket for start-up by passing one gate record and one
 * login record through up to three sources. The shared text block is tried on each call, the
 * launcher's block when the id or the ticket is still missing, and the settings file when the gate
 * or the id is. Refused fields are logged and the next source gets its turn. The installed hook
 * takes the same path, starting from the host's gate text.
 */
#include "shell/HandOverReaders.h"

#include <cerrno>

#include "engine/foundation/core/Log.h"
#include "game/runtime/base/SharedMemory.h"
#include "platform/SharedMemory.h"
#include "shell/Regist.h"

namespace vokshell {

using VokD3D::LOG_ERROR;
using VokD3D::LOG_INFO;
using VokD3D::PLog;

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;

void LogRefusals(const std::vector<std::string>& refused) {
    for (const std::string& r : refused) PLog(0)->Output(kSinks, LOG_ERROR, "start-up: %s", r.c_str());
}

// The highest byte comes first, so 0x7F000001 gives 127.0.0.1.
std::string DottedIp(uint32_t ip) {
    return std::to_string(ip >> 24) + "." + std::to_string(ip >> 16 & 255) + "." + std::to_string(ip >> 8 & 255) + "." +
           std::to_string(ip & 255);
}

void ReadTextBlock(const SHandOverNames& names, SLoginHandOver& login) {
    vokplat::SharedBlock block;
    const int e = vokplat::OpenSharedBlock(names.textBlock.c_str(), 1, block);
    if (e == EACCES)
        PLog(0)->Output(kSinks, LOG_ERROR, "shared memory %s refused: not this user's or writable by others",
                        names.textBlock.c_str());
    // Any failure to open becomes a null pointer with size 0, so the log line and the parser run
    // the same way with or without a block.
    const uint8_t* bytes = e == 0 ? static_cast<const uint8_t*>(block.view) : nullptr;
    const size_t size = e == 0 ? block.size : 0;
    // The text carries the ticket: the log gets it without.
    PLog(0)->Output(kSinks, LOG_INFO, "%s", HandOverTextForLog(bytes, size).c_str());
    SLoginHandOver got = ParseHandOverText(bytes, size);
    LogRefusals(got.refused);
    // The fields are taken one by one, so an id may arrive here without a ticket; the caller then
    // goes on to the launcher's block.
    if (!got.loginId.empty()) login.loginId = got.loginId;
    if (!got.ticket.empty()) login.ticket = got.ticket;
    vokplat::CloseSharedBlock(block);
}

void ReadLauncherBlock(const SHandOverNames& names, SGateAddress& gate, SLoginHandOver& login) {
    VokD3D::CSharedMemory memory;
    if (memory.Open(names.launcherBlock.c_str()) != 0) return;
    auto* bytes = static_cast<uint8_t*>(memory.GetMem());
    const size_t size = memory.GetSize();
    const SPlinthor got = ReadPlinthor(bytes, size);
    LogRefusals(got.login.refused);
    if (got.readable) {
        if (got.gate.Set()) gate = got.gate;
        // Id and ticket are taken as a pair, so this id never goes with a ticket from the text
        // block. A ticket without an id is ignored.
        if (!got.login.loginId.empty()) {
            login.loginId = got.login.loginId;
            login.ticket = got.login.ticket;
        }
        // Runs for a readable block even when its login was not taken. It has to come after the
        // copies above and before Close, since bytes points into the block.
        ConsumePlinthor(bytes, size);
    }
    memory.Close();
}

void ReadSettings(const SHandOverNames& names, const std::string& application, SGateAddress& gate,
                  SLoginHandOver& login) {
    CRegist settings;
    if (!names.settingsRoot.empty()) settings.SetRoot(names.settingsRoot);
    settings.SetKey(names.company.c_str(), application.c_str());
    if (!gate.Set()) {
        std::string ip, port;
        if (settings.GetKeyValue("UnitIP", ip) && settings.GetKeyValue("UnitPort", port)) {
            SGateAddress read;
            if (ParseGateAddress(ip.substr(0, 16) + ":" + port, read)) gate = read;
            else
                PLog(0)->Output(kSinks, LOG_ERROR, "start-up: the settings' gate %s:%s is not an address", ip.c_str(),
                                port.c_str());
        }
    }
    // The id alone decides: an id found earlier without a ticket stays without one, and when the
    // id is empty both fields are replaced.
    if (login.loginId.empty()) {
        std::string id, ticket;
        settings.GetKeyValue("UserHandle", id);
        if (settings.GetKeyValue("OneTimePwd", ticket) && !ticket.empty()) {
            // Used once: a ticket left in the file could be replayed.
            settings.SetKeyValue("OneTimePwd", "");
        }
        if (!id.empty() && !FitsLoginField(id)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "start-up: the settings' login id does not fit its field");
            id.clear();
        }
        if (!ticket.empty() && !FitsLoginField(ticket)) {
            PLog(0)->Output(kSinks, LOG_ERROR, "start-up: the settings' ticket does not fit its field");
            ticket.clear();
        }
        login.loginId = id;
        login.ticket = ticket;
    }
}

}  // namespace

VokD3D::SLauncherHandOver ReadLauncherHandOver(const SHandOverNames& names, const std::string& application,
                                               const SGateAddress& given) {
    SGateAddress gate = given;
    SLoginHandOver login;
    ReadTextBlock(names, login);
    if (login.loginId.empty() || login.ticket.empty()) ReadLauncherBlock(names, gate, login);
    // ReadSettings tests gate and id again for itself, so being called for one does not replace
    // the other.
    if (!gate.Set() || login.loginId.empty()) ReadSettings(names, application, gate, login);

    VokD3D::SLauncherHandOver out;
    if (gate.Set()) {
        out.gateIp = gate.ip;
        out.gatePort = gate.port;
    }
    out.loginId = login.loginId;
    out.ticket = login.ticket;
    PLog(0)->Output(kSinks, LOG_INFO, "start-up: gate %s:%u, login id \"%s\", %s", DottedIp(out.gateIp).c_str(),
                    unsigned(out.gatePort), out.loginId.c_str(), out.ticket.empty() ? "no ticket" : "a ticket");
    return out;
}

void InstallHandOverReader(VokD3D::SVokShellHooks& hooks, SHandOverNames names) {
    // The hook owns its copy of the names, so it can run after the caller's are gone. Empty gate
    // text is no error: the gate starts unset and the sources may fill it.
    hooks.readHandOver = [names = std::move(names)](const std::string& application, const std::string& gateText) {
        SGateAddress gate;
        if (!gateText.empty() && !ParseGateAddress(gateText, gate))
            PLog(0)->Output(kSinks, LOG_ERROR, "start-up: not a gate address (a.b.c.d:port): %s", gateText.c_str());
        return ReadLauncherHandOver(names, application, gate);
    };
}

}  // namespace vokshell
