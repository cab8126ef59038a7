// The database server of the zone and entry servers.
//
//   vokdbserver [--port-file FILE] SERVER.ini GAME.ugd
//   vokdbserver --add-account NAME SERVER.ini GAME.ugd   (password on stdin)
//
// SERVER.ini names [DBServer] DBServerIp/DBServerPort (port 0: any free
// port, printed and written to --port-file) and LinkSecret (the secret every
// server linking to it logs in with; without one it refuses to start),
// [Project] ProjectID and the [Store]: Kind sqlite (File, a name in the ini's folder, default
// vokdb.sqlite) or postgresql (Conninfo). It runs until SIGINT or SIGTERM.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>

#include "game/functions/ex/VokExFunc.h"
#include "net/dbserver/DBServerHost.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

int Usage() {
    std::fprintf(stderr,
                 "usage: vokdbserver [--port-file FILE] SERVER.ini GAME.ugd\n"
                 "       vokdbserver --add-account NAME SERVER.ini GAME.ugd  (password on standard input)\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string portFile, account;
    int a = 1;
    for (; a + 1 < argc && argv[a][0] == '-' && argv[a][1] == '-'; a += 2) {
        if (std::strcmp(argv[a], "--port-file") == 0) portFile = argv[a + 1];
        else if (std::strcmp(argv[a], "--add-account") == 0) account = argv[a + 1];
        else return Usage();
    }
    if (argc - a != 2) return Usage();
    VokDBServer::SDBHostOptions options;
    options.iniPath = argv[a];
    options.ugdPath = argv[a + 1];
    options.listen = account.empty();
    // The zone server's own function library, so that the games it runs load here too.
    options.funcFactory = &VokD3D::ExFuncFactory();
    std::string password;
    if (!account.empty() && !std::getline(std::cin, password)) {
        std::fprintf(stderr, "vokdbserver: no password on standard input\n");
        return 1;
    }
    VokDBServer::CDBServerHost host;
    std::string error;
    if (!host.Start(options, error)) {
        std::fprintf(stderr, "vokdbserver: %s\n", error.c_str());
        return 1;
    }
    if (!account.empty()) {
        if (!host.Server().AddAccount(account, password)) {
            std::fprintf(stderr, "vokdbserver: the account could not be stored\n");
            return 1;
        }
        std::fprintf(stderr, "vokdbserver: account %s stored\n", account.c_str());
        return 0;
    }
    if (!portFile.empty()) {
        FILE* f = std::fopen(portFile.c_str(), "w");
        if (!f) {
            std::fprintf(stderr, "vokdbserver: cannot write %s\n", portFile.c_str());
            return 1;
        }
        std::fprintf(f, "%u\n", host.Port());
        std::fclose(f);
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    std::printf("vokdbserver: listening on port %u\n", host.Port());
    std::fflush(stdout);
    while (!g_stop)
        if (host.Step() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Servers stopped with this one save their players as they go: their
    // last saves are read and kept, not dropped. It goes once every linked
    // server has closed its link (at most 2 s).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end)
        if (host.Step() == 0) {
            if (host.Links() == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    return 0;
}
