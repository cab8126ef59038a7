// The database server's message reader: any bytes as one wire message
// (header and items) from a connection, over the stored game of the tests
// and a SQLite file. A message is answered, refused or closes its
// connection; nothing reads past it and nothing crashes.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "net/dbserver/DBServerHost.h"
#include "tests/net/dbserver/DBServerGame.h"
#include "tests/support/TestPaths.h"

namespace {

VokDBServer::CDBServerHost& TheHost() {
    static vokfuzz::RunFolder folder("dbserver");
    static VokDBServer::CDBServerHost* host = [] {
        std::string json = folder.path + "/game.json";
        std::ofstream(json) << voktest::DBServerGameDescription();
        std::string cmd = "python3 '" + voktest::SourcePath("tools/make_gamedata.py") + "' '" + folder.path + "' '" +
                          json + "' > /dev/null";
        vokfuzz::Require(std::system(cmd.c_str()) == 0);
        // Cheap hashes and no waits between guesses: every password check an
        // input starts is answered before the next input.
        std::ofstream(folder.path + "/db.ini")
            << "[DBServer]\nHashRounds=1000\nLoginDelayMs=0\n[Store]\nKind=sqlite\nFile=fuzz.sqlite\n";
        auto* h = new VokDBServer::CDBServerHost();
        VokDBServer::SDBHostOptions options;
        options.iniPath = folder.path + "/db.ini";
        options.ugdPath = folder.path + "/g/main.ugd";
        options.listen = false;
        std::string error;
        vokfuzz::Require(h->Start(options, error));
        vokfuzz::Require(h->Server().AddAccount("acc", "pw", 1000));
        return h;
    }();
    return *host;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    VokDBServer::CDBServerHost& host = TheHost();
    host.HandleWire(data, size);
    // The answers of the checks it started go through their own path, and
    // the hashing thread is idle when the program ends.
    std::vector<VokDBServer::SDBAnswer> answers;
    while (host.Server().Waiting()) host.Server().Poll(answers, std::chrono::milliseconds(100));
    return 0;
}
