// The database server of the zone and entry servers.
//
//   vokdbserver [--port-file FILE] SERVER.ini GAME.ugd
//   vokdbserver --add-account NAME SERVER.ini GAME.ugd   (password on stdin)
//   vokdbserver --set-password NAME SERVER.ini GAME.ugd  (password on stdin)
//   vokdbserver --unlock ACCOUNT|ADDRESS [--port-file FILE] SERVER.ini GAME.ugd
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

const char kUsage[] =
    "usage: vokdbserver [--port-file FILE] SERVER.ini GAME.ugd\n"
    "       vokdbserver --add-account NAME SERVER.ini GAME.ugd   (password on standard input)\n"
    "       vokdbserver --set-password NAME SERVER.ini GAME.ugd  (password on standard input)\n"
    "       vokdbserver --unlock ACCOUNT|ADDRESS [--port-file FILE] SERVER.ini GAME.ugd\n";

int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

int Help() {
    std::fputs("vokdbserver: the database server of the zone and entry servers (docs/DBSERVER.md).\n\n", stdout);
    std::fputs(kUsage, stdout);
    std::fputs("\n"
               "  --port-file FILE      write the port it listens on to FILE (the ini's port 0: any free port)\n"
               "  --add-account NAME    add account NAME and end; an account that exists is refused\n"
               "  --set-password NAME   give the existing account NAME a new password and end\n"
               "  --unlock WHAT         ask the server the ini names, running, to lift the refusal of password\n"
               "                        attempts for account WHAT, or from client address WHAT (a.b.c.d);\n"
               "                        --port-file names the file the server wrote its port to\n"
               "SERVER.ini names [DBServer] DBServerIp, DBServerPort and LinkSecret, [Project] ProjectID\n"
               "and the [Store] (Kind=sqlite with File, or Kind=postgresql with Conninfo). It runs until\n"
               "SIGINT or SIGTERM.\n",
               stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int h = 1; h < argc; ++h)
        if (std::strcmp(argv[h], "--help") == 0 || std::strcmp(argv[h], "-h") == 0) return Help();
    std::string portFile, account, unlock;
    bool replace = false;
    int a = 1;
    for (; a + 1 < argc && argv[a][0] == '-' && argv[a][1] == '-'; a += 2) {
        if (std::strcmp(argv[a], "--port-file") == 0) {
            portFile = argv[a + 1];
        } else if (std::strcmp(argv[a], "--unlock") == 0) {
            unlock = argv[a + 1];
        } else if (std::strcmp(argv[a], "--add-account") == 0 || std::strcmp(argv[a], "--set-password") == 0) {
            if (!account.empty()) return Usage();
            account = argv[a + 1];
            replace = argv[a][2] == 's';
        } else {
            return Usage();
        }
    }
    if (argc - a != 2) return Usage();
    if (!unlock.empty()) {
        if (!account.empty()) return Usage();
        // The port file the running server wrote, when its ini asks for any port.
        int port = 0;
        if (!portFile.empty()) {
            FILE* f = std::fopen(portFile.c_str(), "r");
            if (!f || std::fscanf(f, "%d", &port) != 1 || port <= 0 || port > 65535) {
                if (f) std::fclose(f);
                std::fprintf(stderr, "vokdbserver: %s holds no port\n", portFile.c_str());
                return 1;
            }
            std::fclose(f);
        }
        bool lifted = false;
        std::string error;
        if (!VokDBServer::AskLiftRefusal(argv[a], argv[a + 1], port, unlock, lifted, error)) {
            std::fprintf(stderr, "vokdbserver: %s\n", error.c_str());
            return 1;
        }
        std::printf(lifted ? "vokdbserver: the refusal of %s is lifted\n" : "vokdbserver: %s was not refused\n",
                    unlock.c_str());
        return 0;
    }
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
        // Adding never changes a password behind the operator's back, and a
        // new password goes only to an account that is there.
        bool has = false;
        if (!host.Server().HasAccount(account, has)) {
            std::fprintf(stderr, "vokdbserver: the store could not be read\n");
            return 1;
        }
        if (has && !replace) {
            std::fprintf(stderr,
                         "vokdbserver: account %s exists; its password is unchanged (--set-password %s changes "
                         "it)\n",
                         account.c_str(), account.c_str());
            return 1;
        }
        if (!has && replace) {
            std::fprintf(stderr, "vokdbserver: no account %s (--add-account %s adds it)\n", account.c_str(),
                         account.c_str());
            return 1;
        }
        if (!host.Server().AddAccount(account, password)) {
            std::fprintf(stderr, "vokdbserver: the account could not be stored\n");
            return 1;
        }
        std::fprintf(stderr, replace ? "vokdbserver: account %s has a new password\n" : "vokdbserver: account %s stored\n",
                     account.c_str());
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
