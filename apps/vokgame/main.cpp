// The game runtime's own host without a window: it starts a game from its
// ini as the client does, with no display, UI or network, runs a number of
// ticks on a stepped clock (so that a run repeats exactly), prints what the
// rules log and, at the end, every live instance of each class.
//
//     vokgame --headless --ticks N [--tick-ms M] [--pace-ms P]
//             [--display-journal FILE] [--road ACCOUNT:PASSWORD [--road-stay T] [--road-171]] INI
//
// --pace-ms sleeps P real milliseconds after each tick, so that a debugger
// attached through the debug link can watch the ticks go by; the game's own
// clock still moves by M a tick. A debugger started beside the game misses
// none of its ticks when the game's ini asks the runtime to wait for it
// ([Debug] "DebugStartWaitMs", docs/DEBUG_LINK.md).
//
// With --display-journal the game runs with a display that draws nothing
// and writes to FILE what the game shows (DisplayJournal.h), each tick
// headed by its number.
//
// With --road the client is networked: it logs in at the ini's login
// server and walks into the game and out (RoadDriver.h) on the real clock,
// sleeping M ms between ticks, and prints each net state. It stays T ticks
// in the game (10) before it logs out; with --road-171 it enters the zone
// by 171 (the server makes the actor) instead of 15.
//
// With --play the client is networked and its own rules walk the road:
// SCRIPT (PlayScript.h) presses the keys and types the texts a person
// would, the UI's boxes and lists are written to the display journal (or
// to standard output without one), and each net state is printed. The
// journal's ticks are headed "tick N at MS", MS the machine's steady clock
// in milliseconds. The run
// ends when the game exits (0) or the ticks run out (1).
//
// Paths in the ini are taken from the ini's folder, which is also the
// game's program folder.
//
// With --web the game starts in web mode: FOLDER (in place of the ini) is
// the program folder, GAMES and PACKAGES are "^"-separated names (PACKAGES
// may be empty), URL the home address the address query is built on. The
// first game's name may be followed by a blank and "m-a.b.c.d:port", the
// launcher's gate address; the launcher's shared blocks and the game's
// settings file give the rest of the hand-over, as for the client. The log
// goes to FOLDER/log/ under the game's name. The
// host runs on the real clock, pacing its ticks by the download records
// (at most M ms apart), and prints the loading text and the loading
// progress (0..100) whenever either changes, up to the game's first tick:
//
//     vokgame --headless --web GAMES --core PACKAGES --home URL [--web-resources NAMES]
//             [--display-journal FILE] [--ticks N] [--tick-ms M] FOLDER
//
// In web mode the game draws into a display that draws nothing and keeps
// the journal (to FILE with --display-journal). With --web-resources that
// display names the "^"-separated NAMES as the level's resource files to
// download; after the first tick the host runs on until each is reported
// ("resource NAME arrived" or "failed").
//
// Without --headless the game runs in its window (WindowedHost.h).
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "apps/vokgame/DisplayJournal.h"
#include "apps/vokgame/PlayScript.h"
#include "game/functions/ex/VokExFunc.h"
#include "apps/vokgame/RoadDriver.h"
#include "apps/vokgame/WindowedHost.h"
#include "game/data/web/WebResources.h"
#include "game/runtime/zone/VokZone.h"
#include "net/data/VokNetData.h"
#include "platform/Platform.h"
#include "shell/HandOverReaders.h"

using namespace VokD3D;

namespace {

constexpr uint32_t kFirstGameSlot = 41;
constexpr long kMaxTicks = 10000000;
constexpr long kMaxTickMs = 60000;

int Usage(const char* why) {
    std::fprintf(stderr,
                 "vokgame: %s\nusage: vokgame --headless --ticks N [--tick-ms M] [--pace-ms P] "
                 "[--display-journal FILE] [--road ACCOUNT:PASSWORD [--road-stay T] [--road-171] | --play SCRIPT] INI\n"
                 "       vokgame --headless --web GAMES --core PACKAGES --home URL [--web-resources NAMES] "
                 "[--display-journal FILE] [--ticks N] [--tick-ms M] FOLDER\n",
                 why);
    return 2;
}

bool ParseCount(const char* text, long max, long& out) {
    if (!text || !*text) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < 0 || v > max) return false;
    out = v;
    return true;
}

void PrintLine(const char* gbk) { std::printf("%s\n", vokplat::GbkToUtf8(gbk ? gbk : "").c_str()); }

std::string Value(const SInstance& i, uint32_t slot) {
    const uint32_t type = i.pndType ? i.pndType[slot] : uint32_t(EDT_ABSENT);
    const UVokData& v = i.uData[slot];
    char buf[64];
    switch (type) {
    case EDT_BOOL: return v.bData ? "true" : "false";
    case EDT_FLOAT: std::snprintf(buf, sizeof buf, "%g", double(v.fData)); return buf;
    case EDT_STRING: return "\"" + vokplat::GbkToUtf8(v.pcData ? v.pcData : "") + "\"";
    case EDT_INSTANCE: return v.psData ? "<instance>" : "<none>";
    default: std::snprintf(buf, sizeof buf, "%d", v.nData); return buf;
    }
}

// Each class's live instances in the order they were added, with their
// game attributes by slot number.
void PrintInstances(CVokZone& zone) {
    const std::vector<SSubstance>& classes = zone.Substances();
    for (size_t c = 0; c < classes.size(); ++c) {
        const SSubstance& cls = classes[c];
        std::printf("class %zu: %u live\n", c, cls.ndCount);
        for (SInstance* i = cls.psHead; i; i = i->psNext) {
            std::string line = " ";
            for (uint32_t s = kFirstGameSlot; s < i->nwSlotCount && s < cls.nwAttribNum; ++s) {
                if (cls.TypeOf(s) == EDT_ABSENT) continue;
                line += " " + std::to_string(s) + "=" + Value(*i, s);
            }
            std::printf("%s\n", line.c_str());
        }
    }
}

// The display of a web run: names the level's resource files and prints
// what it is told about them.
class WebResourceDisplay : public vokgame::DisplayJournal {
public:
    WebResourceDisplay(std::FILE* out, const std::string& names) : DisplayJournal(out) {
        size_t start = 0;
        while (start <= names.size()) {
            size_t end = names.find('^', start);
            if (end == std::string::npos) end = names.size();
            if (end > start) m_wanted.push_back(names.substr(start, end - start));
            start = end + 1;
        }
        m_left = m_wanted.size();
    }
    char* GetResFileFromListForWeb() override {
        if (m_next >= m_wanted.size()) return nullptr;
        std::snprintf(m_current, sizeof m_current, "%s", m_wanted[m_next++].c_str());
        return m_current;
    }
    void EraseResFiletByNameForWeb(const char* name, bool arrived) override {
        std::printf("resource %s %s\n", name ? name : "", arrived ? "arrived" : "failed");
        if (m_left > 0) --m_left;
    }
    size_t Left() const { return m_left; }

private:
    std::vector<std::string> m_wanted;
    size_t m_next = 0, m_left = 0;
    char m_current[260] = {};
};

// Web mode: the loading text and progress as they change, then the game's
// first tick. 0 once the game ran a tick, 1 when the plan gave up or the
// ticks ran out.
int RunWeb(const std::string& games, const std::string& core, const std::string& home,
           const std::string& resources, const char* folderArg, long ticks, long tickMs, const char* journalPath) {
    std::error_code ec;
    const std::filesystem::path folder = std::filesystem::absolute(folderArg, ec);
    if (ec || !std::filesystem::is_directory(folder, ec)) {
        std::fprintf(stderr, "vokgame: no program folder at %s\n", folderArg);
        return 1;
    }
    int result = 1;
    // Without a window the game draws into the journal: the runtime would
    // otherwise make a display of its own.
    std::FILE* sink = std::fopen(journalPath ? journalPath : "/dev/null", "w");
    if (!sink) {
        std::fprintf(stderr, "vokgame: cannot write %s: %s\n", journalPath ? journalPath : "/dev/null",
                     std::strerror(errno));
        return 1;
    }
    {
        auto display = std::make_unique<WebResourceDisplay>(sink, resources);
        CVokZone zone;
        zone.SetDisplay(display.get());
        zone.SetFuncPluginFactory(&ExFuncFactory());
        zone.SetScriptLogHook(PrintLine);
        VokNet::InstallNetData(zone);
        // What a launcher left for the game is read as the client reads it.
        SVokShellHooks hooks;
        vokshell::InstallHandOverReader(hooks);
        zone.SetShellHooks(std::move(hooks));
        IVokEngine& engine = zone;
        if (!engine.InitWebBrowserData(games.c_str(), (folder.string() + "/").c_str(), core.c_str(), home.c_str(),
                                       false)) {
            std::fprintf(stderr, "vokgame: web mode does not start (see the log)\n");
            zone.SetDisplay(nullptr);
            std::fclose(sink);
            return 1;
        }
        engine.StartStory();
        std::string shownText = "\x01";
        int shownProgress = -1;
        for (long t = 0; t < ticks && !engine.IsExit(); ++t) {
            engine.UpdateData(true);
            const std::string text = zone.LoadingText();
            const int progress = engine.GetLoadingProgress(0, 100);
            if (text != shownText || progress != shownProgress) {
                std::printf("loading: %d%% %s\n", progress, vokplat::GbkToUtf8(text).c_str());
                std::fflush(stdout);
                shownText = text;
                shownProgress = progress;
            }
            if (zone.TickDone() && result != 0) {
                std::printf("web: the game ran its first tick\n");
                PrintInstances(zone);
                result = 0;
            }
            if (result == 0 && display->Left() == 0) break;
            if (zone.Web() && zone.Web()->GetMainDownload() &&
                zone.Web()->GetMainDownload()->m_nState == DLS_GAVE_UP) {
                std::printf("web: gave up: %s\n", vokplat::GbkToUtf8(text).c_str());
                break;
            }
            zone.WaitForWebRecord(uint32_t(tickMs));
        }
        if (result == 0 && display->Left() > 0) {
            std::printf("web: resources still missing\n");
            result = 1;
        } else if (result != 0 && !(zone.Web() && zone.Web()->GetMainDownload() &&
                             zone.Web()->GetMainDownload()->m_nState == DLS_GAVE_UP))
            std::printf("web: out of ticks\n");
        zone.SetDisplay(nullptr);
    }
    std::fclose(sink);
    std::fflush(stdout);
    return result;
}

}  // namespace

// Printed for --help, in whichever form it comes.
const char kHelp[] =
    "vokgame: the game client.\n"
    "\n"
    "In a window, as a launcher starts it (README, \"Play in the client's window\"):\n"
    "  vokgame d-INI [m-IP:PORT] [--drive-road [--screenshot FILE] | --play SCRIPT [--screenshot FILE]]\n"
    "    d-INI            the game's client ini\n"
    "    m-IP:PORT        the gate's address (the launcher's hand-over gives the account)\n"
    "    --drive-road     log in with the hand-over's account, enter, stay ten ticks, log out\n"
    "    --play SCRIPT    do what a person would, from SCRIPT (apps/vokgame/PlayScript.h)\n"
    "    --screenshot F   save a frame in the game as F (BMP)\n"
    "  vokgame --web GAMES --core PACKAGES --home URL [--screenshot FILE] [--loaded-shot FILE] FOLDER\n"
    "    web mode (README, \"Play in web mode\"): the loading screen until the game's packages\n"
    "    are in from the resource server URL names, then the game; --screenshot saves the\n"
    "    first loading screen, --loaded-shot the frame 60 ticks after the game's data is in\n"
    "\n"
    "Without a window, on a stepped clock:\n"
    "  vokgame --headless --ticks N [--tick-ms M] [--pace-ms P] [--display-journal FILE]\n"
    "          [--road ACCOUNT:PASSWORD [--road-stay T] [--road-171] | --play SCRIPT] INI\n"
    "  vokgame --headless --web GAMES --core PACKAGES --home URL [--web-resources NAMES] [--display-journal FILE]\n"
    "          [--ticks N] [--tick-ms M] FOLDER\n"
    "    --ticks N        run N ticks, then end (the game may end sooner)\n"
    "    --tick-ms M      the clock's step, in milliseconds (50)\n"
    "    --pace-ms P      wait P real milliseconds a tick, to watch it\n"
    "    --road A:P       log in as account A with password P, enter the first actor, log out\n"
    "    --play SCRIPT    keys and texts a person would give (apps/vokgame/PlayScript.h)\n"
    "    --display-journal FILE   write what the game shows to FILE\n";

int main(int argc, char** argv) {
    bool windowed = true;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-h") == 0) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (std::strcmp(argv[a], "--headless") == 0) windowed = false;
    }
    if (windowed) return RunWindowed(argc, argv);
    bool headless = false;
    long ticks = -1, tickMs = 50, paceMs = 0, roadStay = 10;
    const char* ini = nullptr;
    std::string account, password;
    bool road = false, road171 = false;
    const char* journalPath = nullptr;
    const char* playPath = nullptr;
    bool web = false;
    std::string webGames, webCore, webHome, webResources;
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        if (arg == "--headless") {
            headless = true;
        } else if (arg == "--ticks") {
            if (!ParseCount(a + 1 < argc ? argv[++a] : nullptr, kMaxTicks, ticks))
                return Usage("--ticks needs a count");
        } else if (arg == "--tick-ms") {
            if (!ParseCount(a + 1 < argc ? argv[++a] : nullptr, kMaxTickMs, tickMs))
                return Usage("--tick-ms needs milliseconds");
        } else if (arg == "--pace-ms") {
            if (!ParseCount(a + 1 < argc ? argv[++a] : nullptr, kMaxTickMs, paceMs))
                return Usage("--pace-ms needs milliseconds");
        } else if (arg == "--road") {
            if (a + 1 >= argc || !SplitAccount(argv[++a], account, password))
                return Usage("--road needs ACCOUNT:PASSWORD");
            road = true;
        } else if (arg == "--play") {
            if (a + 1 >= argc) return Usage("--play needs a script");
            playPath = argv[++a];
        } else if (arg == "--road-171") {
            road171 = true;
        } else if (arg == "--road-stay") {
            if (!ParseCount(a + 1 < argc ? argv[++a] : nullptr, kMaxTicks, roadStay))
                return Usage("--road-stay needs a count of ticks");
        } else if (arg == "--web-resources") {
            if (a + 1 >= argc) return Usage("--web-resources needs names");
            webResources = argv[++a];
        } else if (arg == "--web" || arg == "--core" || arg == "--home") {
            if (a + 1 >= argc) return Usage((arg + " needs a value").c_str());
            (arg == "--web" ? webGames : arg == "--core" ? webCore : webHome) = argv[++a];
            web = web || arg == "--web";
        } else if (arg == "--display-journal") {
            if (a + 1 >= argc) return Usage("--display-journal needs a file");
            journalPath = argv[++a];
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage(("unknown option " + arg).c_str());
        } else if (!ini) {
            ini = argv[a];
        } else {
            return Usage("one ini only");
        }
    }
    (void)headless;
    if (web) {
        if (!ini) return Usage("the program folder is missing");
        return RunWeb(webGames, webCore, webHome, webResources, ini, ticks < 0 ? 100000 : ticks, tickMs,
                      journalPath);
    }
    if (ticks < 0) return Usage("--ticks is missing");
    if (!ini) return Usage("the ini is missing");
    if (road && playPath) return Usage("--road and --play do not go together");
    vokgame::CPlayScript script;
    if (playPath) {
        std::string why;
        if (!script.Load(playPath, why)) {
            std::fprintf(stderr, "vokgame: %s\n", why.c_str());
            return 1;
        }
    }
    const bool networked = road || playPath;

    std::error_code ec;
    const std::filesystem::path iniPath = std::filesystem::absolute(ini, ec);
    if (ec || !std::filesystem::is_regular_file(iniPath, ec)) {
        std::fprintf(stderr, "vokgame: no ini at %s\n", ini);
        return 1;
    }
    const std::filesystem::path folder = iniPath.parent_path();
    // The journal's name is the caller's, taken before the game's folder
    // becomes the current one.
    std::FILE* journalFile = nullptr;
    if (journalPath) {
        journalFile = std::fopen(journalPath, "w");
        if (!journalFile) {
            std::fprintf(stderr, "vokgame: cannot write %s: %s\n", journalPath, std::strerror(errno));
            return 1;
        }
    }
    std::filesystem::current_path(folder, ec);
    if (ec) {
        std::fprintf(stderr, "vokgame: cannot enter %s: %s\n", folder.c_str(), ec.message().c_str());
        return 1;
    }

    // The runtime's clock (its timings, intervals and random seed) moves
    // only between ticks.
    uint32_t now = 0;
    // A networked run keeps the real clock: its links time out by it.
    if (!networked) vokplat::SetTickSource([&now] { return now; });
    int result = 0;
    {
        std::unique_ptr<vokgame::DisplayJournal> journal;
        CVokZone zone;
        if (journalFile) {
            journal = std::make_unique<vokgame::DisplayJournal>(journalFile);
            zone.SetDisplay(journal.get());
        }
        zone.SetFuncPluginFactory(&ExFuncFactory());
        zone.SetScriptLogHook(PrintLine);
        const std::string programFolder = folder.string() + "/";
        IVokEngine& engine = zone;
        VokNet::CVokNetData* net = networked ? &VokNet::InstallNetData(zone) : nullptr;
        vokgame::UiJournal* ui = nullptr;
        vokgame::ScriptKeys* keys = nullptr;
        if (playPath) {
            auto journalUi = std::make_unique<vokgame::UiJournal>(journalFile ? journalFile : stdout);
            auto scriptKeys = std::make_unique<vokgame::ScriptKeys>();
            ui = journalUi.get();
            keys = scriptKeys.get();
            zone.SetUI(std::move(journalUi));
            zone.Input().SetSource(std::move(scriptKeys));
        }
        if (!engine.RunInit(NET_CLIENT, iniPath.c_str(), programFolder.c_str(), 0) || zone.GetStatus() != 1) {
            std::string why;
            zone.GetPromptStr(why);
            std::fprintf(stderr, "vokgame: the game does not start: %s\n",
                         why.empty() ? "its ini cannot be read" : vokplat::GbkToUtf8(why).c_str());
            result = 1;
        } else {
            engine.StartStory();
            engine.InitStory();
            if (net && playPath) {
                int32_t shown = -1;
                vokgame::HeadlessHands hands(zone, *keys, *ui);
                for (long t = 0; t < ticks && !engine.IsExit(); ++t) {
                    // The machine's steady clock beside the tick number lets
                    // a test line up what two clients showed when.
                    if (journal)
                        journal->Note("tick " + std::to_string(t + 1) + " at " +
                                      std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                         std::chrono::steady_clock::now().time_since_epoch())
                                                         .count()));
                    script.Step(t + 1, net->GetNetState(), hands);
                    engine.UpdateData(true);
                    if (net->GetNetState() != shown) {
                        shown = net->GetNetState();
                        std::printf("net state %d\n", shown);
                        std::fflush(stdout);
                    }
                    vokplat::SleepMs(uint32_t(tickMs));
                }
                if (!engine.IsExit()) std::printf("play: out of ticks in net state %d\n", net->GetNetState());
                else std::printf("play: the game ended\n");
                result = engine.IsExit() ? 0 : 1;
            } else if (net) {
                CRoadDriver driver(zone, *net, account, password, int(roadStay), road171);
                for (long t = 0; t < ticks && !engine.IsExit(); ++t) {
                    engine.UpdateData(true);
                    driver.Step();
                    vokplat::SleepMs(uint32_t(tickMs));
                }
                if (!engine.IsExit()) std::printf("road: out of ticks in net state %d\n", net->GetNetState());
                else if (!driver.Failed()) std::printf("road: logged out\n");
                result = engine.IsExit() && !driver.Failed() ? 0 : 1;
            } else {
                for (long t = 0; t < ticks && !engine.IsExit(); ++t) {
                    if (journal) journal->Note("tick " + std::to_string(t + 1));
                    engine.UpdateData(true);
                    now += uint32_t(tickMs);
                    if (paceMs > 0) vokplat::SleepMs(unsigned(paceMs));
                }
                PrintInstances(zone);
            }
        }
        zone.SetDisplay(nullptr);
    }
    if (journalFile && std::fclose(journalFile) != 0) result = 1;
    vokplat::SetTickSource(nullptr);
    std::fflush(stdout);
    return result;
}
