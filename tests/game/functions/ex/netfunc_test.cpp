// The library's network functions (50-96) over the recording network double
// in each run mode, and its attribute files, keyboard shuffle, form request
// and updater start (102-120) over real files, a real server and a real
// helper program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "engine/foundation/config/ConfigFile.h"
#include "game/data/Instance.h"
#include "game/data/web/HttpRequest.h"
#include "game/functions/ex/VokExFunc.h"
#include "game/runtime/rules/VokRuleSpace.h"
#include "game/runtime/zone/VokZone.h"
#include "tests/game/runtime/expressions/ExprFixture.h"
#include "tests/game/runtime/instances/InstanceFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/HttpServers.h"
#include "tests/support/RecordingRuntimeSeams.h"

using namespace VokD3D;

namespace {

// Library numbers of the functions used here.
enum : int32_t {
    // The values are the numbers Run passes on: the same n becomes funcId and picks the entry of
    // ExFuncTable(), so a wrong value here calls a different function.
    kGetChatLines = 50,
    kGetChatCount = 55,
    kChatIndex = 58,
    kRequestRoomPlayer = 59,
    kChatSubID = 61,
    kNewRoom = 64,
    kAddRoom = 65,
    kGetNetInfo = 78,
    kGetGMGrade = 79,
    kGetNetID = 80,
    kActorState = 81,
    kWebState = 82,
    kGetActorInString = 84,
    kGetAccount = 85,
    kSetGameNetWorkStat = 86,
    kCacheRequareList = 87,
    kLineUserCount = 91,
    kAttribNetFresh = 93,
    kWebShown = 94,
    kCheckAccount = 95,
    kRegisterAccount = 96,
    kWriteAttr = 102,
    kReadAttr = 103,
    kRandKeyBoard = 104,
    kHttpPost = 105,
    kHttpResponse = 106,
    kGetPreOrderID = 114,
    kResetPreOrderID = 115,
    kShareToWX = 118,
    kGetShareState = 119,
    kOpenShellExe = 120,
};

// Written into result.raw before each call to show whether the function wrote a result. Both
// halves are nonzero, so a function that clears the low 32 bits alone still leaves 0x5A5A5A5A in
// the upper half and fails a comparison of raw with 0.
constexpr uint64_t kUntouched = 0x5A5A5A5A12345678ull;

// A zone with a two-class game, its network double and the library bound
// to it, called directly by library number.
class NfLibraryTest : public voktest::ExprTest {
protected:
    // rt gets a CVokZone before Load runs, and the static_cast below relies on rt still holding
    // that object.
    void SetUp() override {
        rt = std::make_unique<CVokZone>();
        voktest::ExprGame g;
        g.attributes = 8;
        // Class 0 has slots 0 to 3 and class 1 has slots 0 and 1. The tests lean on these limits:
        // class numbers 2 and 9 name no class, and slots 900 and 5000 lie past class 0.
        g.classes = R"J([{"attributes": [{"index": 0}, {"index": 1}, {"index": 2}, {"index": 3}]},
                         {"attributes": [{"index": 0}, {"index": 1}]}])J";
        ASSERT_TRUE(Load(g));
        zone = static_cast<CVokZone*>(rt.get());
        // The folder is passed with its closing slash. The file and updater tests put their files
        // in dir and hand the library names relative to it.
        zone->SetProgramFolder((dir.path() + "/").c_str());
        Mode(NET_CLIENT);
    }
    // The library is bound to the zone, which rt owns, so it goes first, before the base class
    // tears down its own state.
    void TearDown() override {
        lib.reset();
        ExprTest::TearDown();
    }
    // A fresh double and library in run mode `mode`.
    void Mode(ENetType mode) {
        // The old library goes before the run mode and the network double change under it. The
        // zone itself stays, so instances made earlier can be used after a change of mode.
        lib.reset();
        zone->SetNetType(mode);
        // A new journal for each mode change means that Calls() starts empty, and a double still
        // holding the former journal cannot add lines to this one.
        journal = std::make_shared<std::vector<std::string>>();
        auto link = std::make_unique<voktest::RecordingNetLink>(journal);
        // The zone takes ownership of the link two lines down, so the raw pointer is fetched
        // before the move. Each call of Mode replaces it, and settings on the double, such as
        // loginKind, must be made after that.
        net = link.get();
        zone->SetNetLink(std::move(link));
        lib = std::make_unique<CVokExFunc>();
        lib->SetGameEngine(static_cast<CVokFunc*>(zone));
    }
    // Calls library function n; a text result lands in `text`.
    bool Run(int32_t n, SFuncCallParam& b) {
        b.funcId = n;
        b.result.raw = kUntouched;
        b.returnType = uint32_t(ExFuncTable()[n].returnType);
        // The buffer is cleared first, so a text function that writes nothing reads back as an
        // empty string. For these functions pcData takes the place of the sentinel, and tests
        // compare `text`, not raw.
        std::memset(text, 0, sizeof text);
        if (ExFuncTable()[n].returnType == EDT_STRING) b.result.pcData = text;
        return lib->Call(&b);
    }
    // Gives the recorded calls without their four-character "net." prefix, so
    // "net.GetChatCount(0)" becomes "GetChatCount(0)". Reads and writes of the net state and the
    // double's destruction are left out, so an empty list does not rule those out.
    std::vector<std::string> Calls() const {
        std::vector<std::string> out;
        for (const std::string& line : *journal)
            if (line != "net.destroyed" && line != "net.GetNetState" && line != "net.SetNetState")
                out.push_back(line.substr(4));
        return out;
    }
    // Creates an instance, completes its adding to the zone and stores netId in slot 0. GetNetID
    // later answers that number, and the double prints the instance as "@" followed by it. Returns
    // null when creation fails, so callers assert before use.
    SInstance* MakeLive(unsigned cls, int32_t netId) {
        SInstance* i = zone->CreateInstance(cls, 0, nullptr, nullptr, -1, 0);
        if (!i) return nullptr;
        zone->FiniAddInstance(i);
        i->uData[0].nData = netId;
        return i;
    }

    CVokZone* zone = nullptr;
    voktest::Journal journal;
    voktest::RecordingNetLink* net = nullptr;
    std::unique_ptr<CVokExFunc> lib;
    char text[kScratchTextBytes] = {};
};

using voktest::InstanceLogCapture;
using voktest::U8;

}  // namespace

// Functions of one run mode refuse in the others with their own text and a
// false result, and send nothing.
TEST_F(NfLibraryTest, RunModeRefusalsNameTheFunction) {
    // Each entry pairs a library number with the one mode that accepts it. Despite the array's
    // name, 63, 64, 70, 71, 72 and 77 belong to the zone server.
    const std::pair<int32_t, ENetType> clientOnly[] = {{59, NET_CLIENT}, {60, NET_CLIENT}, {65, NET_CLIENT},
                                                       {66, NET_CLIENT}, {67, NET_CLIENT}, {68, NET_CLIENT},
                                                       {69, NET_CLIENT}, {73, NET_CLIENT}, {74, NET_CLIENT},
                                                       {75, NET_CLIENT}, {76, NET_CLIENT}, {63, NET_ZONE_SERVER},
                                                       {64, NET_ZONE_SERVER}, {70, NET_ZONE_SERVER},
                                                       {71, NET_ZONE_SERVER}, {72, NET_ZONE_SERVER},
                                                       {77, NET_ZONE_SERVER}};
    for (const auto& [n, home] : clientOnly) {
        for (ENetType mode : {NET_CLIENT, NET_ZONE_SERVER, NET_ENTRY_SERVER}) {
            SCOPED_TRACE(std::to_string(n) + " in mode " + std::to_string(int(mode)));
            Mode(mode);
            SFuncCallParam b;
            // The capture starts after Mode, so log lines from setting up the mode do not count.
            InstanceLogCapture capture;
            // Call answers true for a refusal too. The refusal shows in the result and the log,
            // not in the return value.
            EXPECT_TRUE(Run(n, b));
            const std::string log = capture.Take();
            if (mode == home) {
                // With default arguments, the home mode still has to send exactly one call to the
                // network double.
                EXPECT_EQ(Calls().size(), 1u);
                EXPECT_EQ(b.result.nData, 1);
                EXPECT_EQ(log.find("[Error]"), std::string::npos);
            } else {
                // The text names the refused side from the function's home, not from the current
                // mode. Function 64, at home on the zone server, is refused with the client
                // wording (客户端) even when the mode is NET_ENTRY_SERVER.
                const std::string want = std::string("[Error]:") + ExFuncTable()[n].name + "() " +
                                         (home == NET_ZONE_SERVER ? U8(u8"客户端") : U8(u8"服务端")) +
                                         U8(u8"无权限调用该函数！");
                EXPECT_NE(log.find(want), std::string::npos) << log;
                EXPECT_TRUE(Calls().empty());
                // Compares all 64 bits, so a refusal must clear the whole result and not just the
                // integer half.
                EXPECT_EQ(b.result.raw, 0u);
            }
        }
    }
}

// The functions over run modes 0, 2 and 3: what reaches the double and
// what the rules get back ("r not written" keeps the sentinel).
TEST_F(NfLibraryTest, FunctionsByRunMode) {
    // Shared by the rows below. It survives their mode changes because Mode replaces the link and
    // the library but not the zone.
    SInstance* actor = MakeLive(0, 501);
    ASSERT_NE(actor, nullptr);
    // An empty args leaves the parameter block at its defaults. calls is the exact sequence the
    // double must record, and check receives both the block and the text buffer, since a text
    // result is read from the latter.
    struct Row {
        const char* what;
        ENetType mode;
        int32_t n;
        std::function<void(SFuncCallParam&)> args;
        std::vector<std::string> calls;
        std::function<void(const SFuncCallParam&, const char* text)> check;
    };
    auto untouched = [](const SFuncCallParam& b, const char*) { EXPECT_EQ(b.result.raw, kUntouched); };
    // The expected value is captured by copy because the returned lambda outlives this call.
    // isText copies just the pointer, which is enough for the string literals used in the table.
    auto isInt = [](int32_t v) {
        return [v](const SFuncCallParam& b, const char*) { EXPECT_EQ(b.result.nData, v); };
    };
    auto isText = [](const char* v) {
        return [v](const SFuncCallParam&, const char* t) { EXPECT_STREQ(t, v); };
    };
    // The rows run in order on one actor, so a change a row makes to it, such as the network flag
    // on slot 3, is still there for later rows.
    const std::vector<Row> rows = {
        {"GetChatCount on a client", NET_CLIENT, kGetChatCount, nullptr, {"GetChatCount(0)"}, isInt(7)},
        {"GetChatCount on a server leaves r", NET_ZONE_SERVER, kGetChatCount, nullptr, {}, untouched},
        {"GetChatLines on a client", NET_CLIENT, kGetChatLines,
         [](SFuncCallParam& b) { b.values[0].bData = true, b.values[1].nData = 4; }, {"GetChatStr(true,4)"},
         isText("chat-text")},
        {"GetChatLines on an entry server is empty", NET_ENTRY_SERVER, kGetChatLines, nullptr, {}, isText("")},
        {"ChatIndex takes ref0's slot and leaves r", NET_ZONE_SERVER, kChatIndex,
         [actor](SFuncCallParam& b) { b.refInstances[0] = actor, b.refAttribs[0] = 2; }, {"SetActorIDAttrID(2)"},
         untouched},
        {"ChatIndex of a slot past the class does nothing", NET_CLIENT, kChatIndex,
         [actor](SFuncCallParam& b) { b.refInstances[0] = actor, b.refAttribs[0] = 900; }, {}, untouched},
        {"ChatIndex without an instance does nothing", NET_CLIENT, kChatIndex, nullptr, {}, untouched},
        {"ChatSubID of a class", NET_CLIENT, kChatSubID, [](SFuncCallParam& b) { b.values[0].nData = 1; },
         {"SetChatSubID(1)"}, untouched},
        {"ChatSubID of no class", NET_CLIENT, kChatSubID, [](SFuncCallParam& b) { b.values[0].nData = 9; }, {},
         untouched},
        {"RequestRoomPlayer passes twelve slots", NET_CLIENT, kRequestRoomPlayer,
         [](SFuncCallParam& b) {
             // Twelve different numbers make a swapped or dropped slot visible in the recorded
             // list.
             for (int i = 0; i < 12; ++i) b.refAttribs[i] = uint32_t(i + 1);
         },
         {"RequestRoomPlayer([1 2 3 4 5 6 7 8 9 10 11 12])"}, isInt(1)},
        {"NewRoom on a zone server", NET_ZONE_SERVER, kNewRoom,
         [actor](SFuncCallParam& b) {
             // The three loops and assignments use separate ranges, slots 0 to 8, numbers 10 to 14
             // and one instance, so the recorded call shows where each argument ends up. The final
             // place, for which the row sets nothing, prints as null.
             for (int i = 0; i < 9; ++i) b.refAttribs[i] = uint32_t(i);
             for (int i = 0; i < 5; ++i) b.values[i].nData = 10 + i;
             b.values[5].psData = actor;
         },
         {"NewRoom([0 1 2 3 4 5 6 7 8],10,11,12,13,14,@501,null)"}, isInt(1)},
        {"GetNetInfo leaves r", NET_CLIENT, kGetNetInfo, nullptr, {}, untouched},
        {"WebShown leaves r", NET_CLIENT, kWebShown, nullptr, {}, untouched},
        {"GetNetID of a live instance", NET_CLIENT, kGetNetID, [actor](SFuncCallParam& b) { b.values[0].psData = actor; },
         {}, isInt(501)},
        {"GetNetID of no instance", NET_CLIENT, kGetNetID, nullptr, {}, isInt(0)},
        {"ActorState on an entry server", NET_ENTRY_SERVER, kActorState, nullptr, {}, isInt(49)},
        {"ActorState on a zone server", NET_ZONE_SERVER, kActorState, nullptr, {}, isInt(49)},
        {"ActorState on a client", NET_CLIENT, kActorState, nullptr, {}, isInt(0)},
        {"WebState on a zone server", NET_ZONE_SERVER, kWebState, nullptr, {}, isInt(49)},
        {"GetGMGrade", NET_CLIENT, kGetGMGrade, nullptr, {}, isInt(5)},
        {"GetAccount on a client is empty", NET_CLIENT, kGetAccount, nullptr, {}, isText("")},
        {"GetAccount on a zone server", NET_ZONE_SERVER, kGetAccount,
         [](SFuncCallParam& b) { b.values[0].pcData = const_cast<char*>("who"); }, {"GetActorAccount(\"who\")"},
         isText("")},
        {"LineUserCount inside the table", NET_CLIENT, kLineUserCount,
         [](SFuncCallParam& b) { b.values[0].nData = 2, b.values[1].nData = 3; }, {"LineUserCount(2,3)"},
         isInt(2003)},
        {"LineUserCount past the rows", NET_CLIENT, kLineUserCount,
         [](SFuncCallParam& b) { b.values[0].nData = 16, b.values[1].nData = 0; }, {}, isInt(0)},
        {"LineUserCount past the columns", NET_CLIENT, kLineUserCount,
         [](SFuncCallParam& b) { b.values[0].nData = 0, b.values[1].nData = 128; }, {}, isInt(0)},
        {"LineUserCount of a negative row", NET_CLIENT, kLineUserCount,
         [](SFuncCallParam& b) { b.values[0].nData = -1, b.values[1].nData = 0; }, {}, isInt(0)},
        {"AttribNetFresh without an instance leaves r", NET_CLIENT, kAttribNetFresh, nullptr, {}, untouched},
        {"AttribNetFresh of a flagged slot", NET_CLIENT, kAttribNetFresh,
         [actor](SFuncCallParam& b) {
             // Slot 3 is the last one of class 0, so this also covers the upper end of the valid
             // range.
             actor->pcNetFlag.Set(3, 1);
             b.refInstances[0] = actor, b.refAttribs[0] = 3;
         },
         {}, isInt(1)},
        {"AttribNetFresh of a slot past the class", NET_CLIENT, kAttribNetFresh,
         [actor](SFuncCallParam& b) { b.refInstances[0] = actor, b.refAttribs[0] = 5000; }, {}, isInt(0)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh double for each row keeps one row's recorded calls out of the next row's
        // comparison.
        Mode(row.mode);
        SFuncCallParam b;
        if (row.args) row.args(b);
        InstanceLogCapture capture;
        EXPECT_TRUE(Run(row.n, b));
        // Rows where the function does nothing must be quiet as well: a bad slot or a missing
        // instance is not logged as an error.
        EXPECT_EQ(capture.Take().find("[Error]"), std::string::npos);
        EXPECT_EQ(Calls(), row.calls);
        row.check(b, text);
    }
    // Muted, the grade is -3; the state setter answers the state before.
    Mode(NET_CLIENT);
    // The same query answered 5 in the table above, so the countdown set here is what turns the
    // answer into -3.
    zone->SetCountdowns(5, 0);
    SFuncCallParam b;
    Run(kGetGMGrade, b);
    EXPECT_EQ(b.result.nData, -3);
    // The state is set on the double first so that the answer can be told from the new value: 27
    // comes back while 36 is stored. Reusing b is fine because Run sets the function number and
    // result again.
    net->SetNetState(27);
    b.values[0].nData = 36;
    Run(kSetGameNetWorkStat, b);
    EXPECT_EQ(b.result.nData, 27);
    EXPECT_EQ(net->GetNetState(), 36);
}

// The net-state text for every state; a deletion's text is read once.
TEST_F(NfLibraryTest, NetStateTexts) {
    const std::map<int32_t, const char*> texts = {
        {6, "准备网络连接"},       {8, "成功进入游戏世界"},   {9, "新建角色成功"},       {10, "帐户认证信息不对"},
        {23, "连接角色服务器失败"}, {25, "连接游戏服务器失败"}, {26, "游戏服务器繁忙"},     {27, "与服务器断开连接"},
        {28, "连接意外中断"},       {29, "连接不上Web服务器"},  {30, "游戏数据版本错误"},   {31, "程序版本错误"},
        {32, "请求角色信息"},       {33, "成功得到角色信息"},   {34, "请求角色信息失败"},   {35, "成功删除角色"},
        {36, "请求进入游戏世界"},   {38, "请求新建角色"},       {39, "请求删除角色"},       {40, "您的账号已经登录"},
        {41, "网管踢出用户"},       {42, "系统踢出用户"},       {43, "账号或密码错误"},     {44, "角色名不合法"},
        {45, "角色名已被使用"},     {46, "同一账号过多角色"},   {47, "账号没有角色"},
    };
    // The loop runs past the largest state in the map and through its gaps, such as 7, 24 and 37,
    // which must all give the fallback text 未知错误.
    for (int32_t state = 0; state <= 64; ++state) {
        SCOPED_TRACE(state);
        net->SetNetState(state);
        SFuncCallParam b;
        Run(kGetActorInString, b);
        auto known = texts.find(state);
        EXPECT_STREQ(text, known == texts.end() ? "未知错误" : known->second);
        // Reading the text of state 35 moves the state on to 33, so a second read would give the
        // text of 33 instead. Other states are left as they were, which a function that looks like
        // a plain getter does not suggest.
        EXPECT_EQ(net->GetNetState(), state == 35 ? 33 : state);
    }
    // Servers answer one fixed text and do not make the step from 35 to 33.
    for (ENetType mode : {NET_ZONE_SERVER, NET_ENTRY_SERVER}) {
        Mode(mode);
        net->SetNetState(35);
        SFuncCallParam b;
        Run(kGetActorInString, b);
        EXPECT_STREQ(text, "服务器");
        EXPECT_EQ(net->GetNetState(), 35);
    }
}

// The cache class list takes each class of the game once, refuses what is
// full, inconsistent or not a class, and on other run modes answers false
// silently.
TEST_F(NfLibraryTest, CacheClassList) {
    Mode(NET_ZONE_SERVER);
    // Calls the function for one class and returns its answer. The log is captured on each call
    // but copied out only for callers that pass a string.
    auto call = [&](int32_t cls, std::string* log = nullptr) {
        SFuncCallParam b;
        b.values[0].nData = cls;
        InstanceLogCapture capture;
        Run(kCacheRequareList, b);
        if (log) *log = capture.Take();
        return b.result.nData;
    };
    std::string log;
    // Trace: 1 is added, 1 again is refused as a duplicate, 0 is added, then 2 and -1 are refused
    // as no class of the game. That leaves count at 2 with ids 1 and 0 in the order they were
    // given. Class 0 is valid, so zero cannot mark a free place.
    EXPECT_EQ(call(1), 1);
    EXPECT_EQ(call(1, &log), 0);
    EXPECT_NE(log.find(U8(u8"传入类别ID已经存在 [ 类别ID=1 ]")), std::string::npos) << log;
    EXPECT_EQ(call(0), 1);
    EXPECT_EQ(call(2, &log), 0) << "the game has two classes";
    EXPECT_EQ(call(-1), 0);
    EXPECT_EQ(net->cacheClasses.count, 2);
    EXPECT_EQ(net->cacheClasses.ids[0], 1);
    EXPECT_EQ(net->cacheClasses.ids[1], 0);
    // Raising count by hand makes the list claim three entries while two were stored. The function
    // must notice this and report the mismatch, although class 1 is also a duplicate.
    net->cacheClasses.count = 3;  // the third place still holds 500
    EXPECT_EQ(call(1, &log), 0);
    EXPECT_NE(log.find(U8(u8"已存储的类别和类别个数不符")), std::string::npos) << log;
    // A full list is reported by its count, without regard to class 1 being present already.
    net->cacheClasses.count = IVokNetLink::kCacheClassMax;
    EXPECT_EQ(call(1, &log), 0);
    EXPECT_NE(log.find(U8(u8"存储类别超过最大值 [ 已有类别ID个数=500 ]")), std::string::npos) << log;
    Mode(NET_CLIENT);
    // Unlike the functions in RunModeRefusalsNameTheFunction, this one does not log its name when
    // the mode is wrong.
    EXPECT_EQ(call(1, &log), 0);
    EXPECT_EQ(log.find("CacheRequareList"), std::string::npos);
}

// Accounts and passwords fit the 64-byte fields or are refused; neither
// reaches the log.
TEST_F(NfLibraryTest, AccountChecks) {
    struct Row {
        int32_t n;
        int32_t loginKind;
        std::string account, password;
        std::vector<std::string> calls;
    };
    // 64 characters is the first length that no longer fits, since the 64-byte field also needs
    // the terminator. The last row tests the other side of the limit with 63 characters, which
    // take 64 bytes.
    const std::string long64(64, 'p');
    const Row rows[] = {
        {kCheckAccount, 0, "alice", "s3cret", {"SetLoginAccount(true)", "LinkLoginSvr(true)"}},
        {kCheckAccount, 3, "alice", "s3cret", {"SetLoginAccount(false)"}},
        {kRegisterAccount, 0, "alice", "s3cret", {"SetLoginAccount(false)", "LinkLoginSvr(false)"}},
        {kCheckAccount, 0, "alice", long64, {}},
        {kRegisterAccount, 0, long64, "s3cret", {}},
        {kCheckAccount, 0, std::string(63, 'a'), std::string(63, 'b'), {"SetLoginAccount(true)", "LinkLoginSvr(true)"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.n) + " " + row.password.substr(0, 8));
        Mode(NET_CLIENT);
        // Must follow Mode, which creates the double that holds this value. Kind 0 makes
        // CheckAccount store a typed login and link to the login server; kind 3 stores it as not
        // typed and makes no link.
        net->loginKind = row.loginKind;
        SFuncCallParam b;
        b.values[0].pcData = const_cast<char*>(row.account.c_str());
        b.values[1].pcData = const_cast<char*>(row.password.c_str());
        InstanceLogCapture capture;
        Run(row.n, b);
        const std::string log = capture.Take();
        // The answer is 1 for refused accounts and passwords too, so a caller cannot see the
        // refusal here. It shows in the empty list of calls.
        EXPECT_EQ(b.result.nData, 1);
        EXPECT_EQ(Calls(), row.calls);
        EXPECT_EQ(log.find(row.password), std::string::npos);
        if (!row.calls.empty()) {
            // The flag in the first recorded call tells which of the double's two fields received
            // the password, so the comparison follows the path the function took.
            const bool typed = row.calls[0] == "SetLoginAccount(true)";
            EXPECT_EQ(typed ? net->typedPassword : net->storedPassword, row.password);
        }
    }
}

namespace {

// lstat looks at the name itself, so a symbolic link counts as existing even if its target is
// missing. Any failure, including a missing parent folder, reads as absent.
bool NfExists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

// Attribute files below the program folder: written whole, read back, and
// no script name reaches outside or adds a record.
TEST_F(NfLibraryTest, AttributeFilesStayInsideAndWholeRecords) {
    // Later steps compare the file with this text byte for byte, which is why it is written in
    // binary mode. The second record lets the test see that changing Name leaves Level alone.
    const std::string before = "\n[Attr]\nName = old\nLevel = 3\n";
    mkdir(dir.file("save").c_str(), 0755);
    std::ofstream(dir.file("save/hero.attr"), std::ios::binary) << before;
    std::ofstream(dir.file("victim.attr"), std::ios::binary) << before;
    mkdir(dir.file("outside").c_str(), 0755);
    // If this link were followed, "root/tmp/x.attr" would mean /tmp/x.attr, a path without any
    // ".." in it that still leaves the program folder.
    ASSERT_EQ(symlink("/", dir.file("root").c_str()), 0);
    // Calls without a log pointer make no log capture. The size-limited write at the end depends
    // on that.
    auto write = [&](const char* file, const char* key, const char* value, std::string* log = nullptr) {
        SFuncCallParam b;
        b.values[0].pcData = const_cast<char*>(file);
        b.values[1].pcData = const_cast<char*>(key);
        b.values[2].pcData = const_cast<char*>(value);
        if (!log) {
            Run(kWriteAttr, b);
            return b.result.nData;
        }
        InstanceLogCapture capture;
        Run(kWriteAttr, b);
        *log = capture.Take();
        return b.result.nData;
    };
    auto read = [&](const char* file, const char* key) {
        SFuncCallParam b;
        b.values[0].pcData = const_cast<char*>(file);
        b.values[1].pcData = const_cast<char*>(key);
        Run(kReadAttr, b);
        return std::string(text);
    };
    // A backslash and upper-case letters in the name must lead to the existing save/hero.attr; the
    // read through the plain name confirms that it was the same file.
    EXPECT_EQ(write("save\\HERO.attr", "Name", "new"), 1);
    EXPECT_EQ(read("save/hero.attr", "Name"), "new");
    EXPECT_EQ(read("save/hero.attr", "Level"), "3");
    EXPECT_EQ(read("save/hero.attr", "Missing"), "");
    std::string log;
    EXPECT_EQ(write("save/none.attr", "Name", "x", &log), 0) << "only existing files change";
    EXPECT_NE(log.find(U8(u8"打开attr文件失败")), std::string::npos) << log;
    EXPECT_FALSE(NfExists(dir.file("save/none.attr")));
    // The first five rows try to leave the folder by path. The others try to break the record
    // format: key "Name = x\nLevel" with value "9" would come out as two lines, "Name = x" and
    // "Level = 9". An equals sign, a bracketed section name and an overlong value are refused as
    // well.
    struct Hostile {
        const char* file;
        const char* key;
        const char* value;
    };
    const std::string longValue(300, 'v');
    const Hostile rows[] = {
        {"../victim.attr", "Name", "x"},       {"save/../../victim.attr", "Name", "x"},
        {"/etc/passwd", "Name", "x"},          {"root/tmp/x.attr", "Name", "x"},
        {"root\\tmp\\made\\x.attr", "Name", "x"}, {"save/hero.attr", "Name = x\nLevel", "9"},
        {"save/hero.attr", "k=v", "x"},        {"save/hero.attr", "[Zone]", "x"},
        {"save/hero.attr", "Name", "x\r\nLevel = 9"}, {"save/hero.attr", "Name", "[Other]"},
        {"save/hero.attr", "Name", longValue.c_str()},
    };
    // Restores the starting text, since the successful write above changed Name to "new" and the
    // loop expects the file to equal `before`.
    std::ofstream(dir.file("save/hero.attr"), std::ios::binary | std::ios::trunc) << before;
    for (const Hostile& row : rows) {
        SCOPED_TRACE(std::string(row.file) + " " + row.key);
        EXPECT_EQ(write(row.file, row.key, row.value, &log), 0);
        EXPECT_NE(log.find("ReadAtrr()"), std::string::npos) << log;
        EXPECT_EQ(voktest::ReadWholeFile(dir.file("save/hero.attr")), before);
        EXPECT_EQ(voktest::ReadWholeFile(dir.file("victim.attr")), before);
        // Guards the order of steps: the path must be refused before folders are created, or the
        // row with "made" would leave a folder behind.
        EXPECT_FALSE(NfExists("/tmp/made"));
    }
    // A folder named by the file is made inside only.
    EXPECT_EQ(write("deep/er/x.attr", "Name", "x"), 0);
    // The write itself answers 0 because x.attr does not exist, yet the folders on its path have
    // been created by then.
    EXPECT_TRUE(NfExists(dir.file("deep/er")));
    // A write that fails keeps the old file (nothing captures the log
    // here: the capture is a file too).
    {
        // `before` is 29 bytes long and the new value alone has 31 characters, so the changed file
        // cannot fit under the limit. The block ends the limit before the checks that follow.
        voktest::FileSizeLimit limit(before.size());
        EXPECT_EQ(write("save/hero.attr", "Name", "a much longer value than before"), 0);
    }
    EXPECT_EQ(voktest::ReadWholeFile(dir.file("save/hero.attr")), before);
    // A failed write must also clear away its temporary file next to the target.
    EXPECT_FALSE(NfExists(dir.file("save/hero.attr.tmp")));
}

// The keyboard shuffle over a condition's first match list: each of the 36
// characters once, the same order for the same seed, and a list of 35 or an
// entry without a text slot refused.
TEST_F(NfLibraryTest, KeyboardShuffle) {
    const uint32_t slot = 1;
    // These three vectors own what the lists point to and must outlive the picks. Holding
    // unique_ptr keeps the instances, type arrays and entries at fixed addresses while the vectors
    // grow.
    std::vector<std::unique_ptr<SInstance>> owned;
    std::vector<std::unique_ptr<uint32_t[]>> types;
    std::vector<std::unique_ptr<SInstanceIndex>> entries;
    auto makeList = [&](SPick& pick, int count) {
        pick.tuples[0] = STupleList{};
        // tail points at the link to be filled next, first the list's head and then each entry's
        // next, so entries are appended in order without a special case for the first.
        SInstanceIndex** tail = &pick.tuples[0].head;
        for (int k = 0; k < count; ++k) {
            auto inst = MakeInstanceRecord(true, 2);
            // Each instance gets its own type array, so the test can later change the slot type of
            // a single entry.
            types.push_back(std::make_unique<uint32_t[]>(2));
            types.back()[0] = EDT_INT;
            types.back()[1] = EDT_STRING;
            inst->pndType = types.back().get();
            // Null texts and old texts alike are replaced.
            if (k % 2) inst->uData[slot].pcData = DupText("old", 3);
            entries.push_back(std::make_unique<SInstanceIndex>());
            entries.back()->instance = inst.get();
            *tail = entries.back().get();
            tail = &entries.back()->next;
            owned.push_back(std::move(inst));
        }
        pick.tuples[0].count = uint32_t(count);
    };
    auto shuffle = [&](SPick& pick, uint32_t seed) {
        // Seeding right before the call ties the order to the seed alone, whatever random numbers
        // were drawn earlier.
        zone->Random().Seed(seed);
        SFuncCallParam b;
        // The pick travels as a raw address in the first value; the second value is the slot that
        // receives the characters.
        b.values[0].raw = reinterpret_cast<uint64_t>(&pick);
        b.values[1].nData = int32_t(slot);
        Run(kRandKeyBoard, b);
        std::string order;
        for (SInstanceIndex* e = pick.tuples[0].head; e; e = e->next) {
            const char* t = e->instance->uData[slot].pcData;
            order += t ? t : "?";
        }
        return std::make_pair(b.result.nData, order);
    };
    SPick full;
    makeList(full, 37);
    auto [ok, first] = shuffle(full, 7);
    EXPECT_EQ(ok, 1);
    // Sorting removes the random order, so one comparison proves that the ten digits and 26
    // letters each occur exactly once.
    std::string keys = first.substr(0, 36);
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, "0123456789abcdefghijklmnopqrstuvwxyz");
    // The entry with k = 36 is even and so started with a null text, which the helper shows as
    // "?".
    EXPECT_EQ(first.substr(36), "?") << "the 37th entry is not touched";
    // The second run starts from the texts the first one wrote, so the same order also shows that
    // old contents have no influence.
    EXPECT_EQ(shuffle(full, 7).second, first);
    EXPECT_NE(shuffle(full, 8).second, first);
    SPick short35;
    makeList(short35, 35);
    EXPECT_EQ(shuffle(short35, 7).first, 0);
    // The length is checked before anything is written: texts are still null or "old" after the
    // refusal.
    for (SInstanceIndex* e = short35.tuples[0].head; e; e = e->next) {
        const char* t = e->instance->uData[slot].pcData;
        EXPECT_TRUE(!t || std::string(t) == "old") << "nothing written";
    }
    // One entry without the text slot spoils the list.
    SPick mixed;
    makeList(mixed, 36);
    // types holds 37 + 35 + 36 = 108 arrays by now, so this is index 103, the entry with k = 31 of
    // the mixed list. The bad slot sits near the end, where a check of the first entries alone
    // would miss it.
    types[types.size() - 5][1] = EDT_INT;
    EXPECT_EQ(shuffle(mixed, 7).first, 0);
    // The slot texts are released by hand. The entry whose type was changed to EDT_INT still holds
    // a text pointer and is covered too, because this loop does not look at the types.
    for (auto& inst : owned) FreeText(inst->uData[slot].pcData);
}

// The answer's pairs are found by whole key only.
TEST_F(NfLibraryTest, HttpResponseFindsWholeKeys) {
    struct Row {
        const char* answer;
        const char* key;
        const char* value;
        const char8_t* log;
    };
    // In "uid:7;id:42;" the characters "id:" first occur inside "uid:", so a plain substring
    // search would answer 7 instead of 42. A value counts only when a semicolon closes it, so
    // "id:42" yields an empty text and a log line about the missing end.
    const Row rows[] = {
        {"name:abc;id:42;", "id", "42", nullptr},
        {"uid:7;id:42;", "id", "42", nullptr},
        {"name:abc;id:42;", "name", "abc", nullptr},
        {"name:abc;id:42;", "pw", "", u8"POST返回中找不到KEY[pw]"},
        {"uid:7;", "id", "", u8"POST返回中找不到KEY[id]"},
        {"id:42", "id", "", u8"POST返回的KEY[id]找不到结束标识"},
        {"", "id", "", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.answer) + " " + row.key);
        // The answer is placed in the zone directly, so the lookup is tested without a request.
        zone->SetHttpResponse(row.answer);
        SFuncCallParam b;
        b.values[0].pcData = const_cast<char*>(row.key);
        InstanceLogCapture capture;
        Run(kHttpResponse, b);
        EXPECT_STREQ(text, row.value);
        if (row.log) {
            const std::string log = capture.Take();
            EXPECT_NE(log.find(U8(row.log)), std::string::npos) << log;
        }
    }
}

// The host bridges' states as the functions read and set them.
TEST_F(NfLibraryTest, HostBridgeStates) {
    SFuncCallParam b;
    Run(kShareToWX, b);
    EXPECT_EQ(b.result.nData, 1);
    Run(kGetShareState, b);
    EXPECT_EQ(b.result.nData, 2);
    // The fifth argument is the one GetPreOrderID returns until ResetPreOrderID clears it.
    zone->NotifyBuyBack(1, "acc", "", "login", "order-7", 6.0f);
    Run(kGetPreOrderID, b);
    EXPECT_STREQ(text, "order-7");
    Run(kResetPreOrderID, b);
    EXPECT_EQ(b.result.raw, kUntouched);
    Run(kGetPreOrderID, b);
    EXPECT_STREQ(text, "");
}

// The form request against the fault server: the code arrives once the
// tick collects it, a second call while one runs answers -2, an answer of
// 1,024 bytes or more fails, and servers refuse.
TEST_F(NfLibraryTest, HttpPostAgainstTheFaultServer) {
    voktest::FaultServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    std::ofstream(server.docroot() + "/answer.txt", std::ios::binary) << "OK;uid:7;id:42;";
    // 2 + 1022 = 1024 bytes, exactly the first length that has to fail.
    std::ofstream(server.docroot() + "/long.txt", std::ios::binary) << "OK" + std::string(1022, 'l');
    std::ofstream(server.docroot() + "/slow.txt", std::ios::binary) << std::string(100, 's');
    SInstance* holder = MakeLive(0, 9);
    ASSERT_NE(holder, nullptr);
    auto post = [&](const std::string& url, const char* form) {
        SFuncCallParam b;
        b.refInstances[0] = holder;
        b.refAttribs[0] = 2;
        // This text ends with the lambda while the request may still be running, so the function
        // must have taken its own copy by the time it returns.
        const std::string copy = url;
        b.values[0].pcData = const_cast<char*>(copy.c_str());
        b.values[1].pcData = const_cast<char*>(form);
        Run(kHttpPost, b);
        return b.result.nData;
    };
    // Ticks the library until the result code appears in the holder's slot, for at most 1000 waits
    // of 10 ms, about ten seconds. Zero means still running, and it is also what a timeout
    // returns, so the expectations then fail.
    auto collect = [&] {
        for (int i = 0; i < 1000 && holder->uData[2].nData == 0; ++i) {
            lib->FiniClearFuncState();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return holder->uData[2].nData;
    };
    // A leftover value shows that the call resets the slot to 0. Without that reset collect would
    // stop at once and return 99.
    holder->uData[2].nData = 99;
    EXPECT_EQ(post(server.url("/file/answer.txt"), "?user=a"), 0);
    EXPECT_EQ(holder->uData[2].nData, 0);
    EXPECT_EQ(collect(), HTTPREQ_OK);
    EXPECT_EQ(zone->HttpResponse(), "OK;uid:7;id:42;");
    EXPECT_EQ(server.requests().back(), "/file/answer.txt?user=a -");

    EXPECT_EQ(post(server.url("/trickle/50/slow.txt"), ""), 0);
    // The refused call must leave the running request and its slot alone. The collect below still
    // gets that request's code, and it also frees the way for the next post.
    EXPECT_EQ(post(server.url("/file/answer.txt"), ""), -2) << "one request at a time";
    EXPECT_EQ(holder->uData[2].nData, 0);
    EXPECT_GT(collect(), 0);

    EXPECT_EQ(post(server.url("/file/long.txt"), ""), 0);
    EXPECT_EQ(collect(), HTTPREQ_READ_FAILED);

    Mode(NET_ZONE_SERVER);
    InstanceLogCapture capture;
    // The refusal on a server answers 1 here, not the 0 of the functions in
    // RunModeRefusalsNameTheFunction, so the log text is what tells it from a normal answer.
    EXPECT_EQ(post(server.url("/file/answer.txt"), ""), 1);
    EXPECT_NE(capture.Take().find(U8(u8"[Error]:HttpPost() 服务端无权限调用该函数！")), std::string::npos);
}

// The updater is a program under the program folder, started from an
// argument vector: its name is taken literally, and names outside, links
// and non-programs are refused. The client ends every time.
TEST_F(NfLibraryTest, UpdaterStartsOnlyPrograms) {
    const std::string record = dir.file("args.txt");
    // A shell would split this name at the space and the semicolon and run the touch command.
    // Taken literally, it is just a file name.
    const std::string helper = "up date;$(touch pwned)";
    {
        // The inner block closes the script before it is started, so its text is complete on disk
        // and no writer holds it open.
        std::ofstream script(dir.file(helper), std::ios::binary);
        script << "#!/bin/sh\nprintf '%s|' \"$0\" \"$@\" > '" << record << "'\n";
    }
    ASSERT_EQ(chmod(dir.file(helper).c_str(), 0755), 0);
    std::ofstream(dir.file("plain.txt")) << "not a program";
    ASSERT_EQ(symlink("/bin/true", dir.file("linked").c_str()), 0);
    struct Row {
        std::string name;
        bool starts;
    };
    const Row rows[] = {{helper, true}, {"../x", false},   {"/bin/sh", false},   {"linked", false},
                        {"plain.txt", false}, {"missing", false}, {"", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Mode(NET_CLIENT);
        // The zone is shared by the rows, so the exit request of the previous row is reset;
        // otherwise IsExit() below could be true without this call.
        zone->NotifyQuitResult(false);
        voktest::MessageBoxCapture boxes;
        SFuncCallParam b;
        b.values[0].pcData = const_cast<char*>(row.name.c_str());
        Run(kOpenShellExe, b);
        EXPECT_EQ(b.result.nData, row.starts ? 1 : 0);
        EXPECT_TRUE(zone->IsExit());
        // Checked for both outcomes: the state becomes 31 whether or not the program started. What
        // differs is the result and the message box, shown once when the start is refused.
        EXPECT_EQ(net->GetNetState(), 31);
        EXPECT_EQ(boxes.boxes.size(), row.starts ? 0u : 1u);
    }
    // The helper runs as a separate process, so the test waits up to 500 times 10 ms for its
    // record file.
    for (int i = 0; i < 500 && !NfExists(record); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The shell creates the file when it opens the redirection, before printf has written to it,
    // so its existence alone does not mean that the text is there.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // printf repeats its format for each argument, so a single "|" after the path proves that the
    // program got its own name and no further arguments.
    EXPECT_EQ(voktest::ReadWholeFile(record), dir.file(helper) + "|");
    // Looks both in the program folder and in the test's working directory, since a shell could
    // have run the touch command in either.
    EXPECT_FALSE(NfExists(dir.file("pwned")));
    EXPECT_FALSE(NfExists("pwned"));
}
