// Form requests against the fault server: every request ends with a code.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "game/data/web/HttpRequest.h"
#include "platform/Process.h"
#include "tests/support/ResourceFixtures.h"
#include "tests/support/HttpServers.h"

using namespace VokD3D;
using voktest::FaultServer;
using voktest::LogCapture;
using voktest::TempDir;

namespace {

// One server serves the whole suite, so files put in its folder and its list of requests can
// outlast a test. The request, result and answer buffer are new for each test.
class FormRequest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = std::make_unique<FaultServer>(); }
    static void TearDownTestSuite() { s_server.reset(); }
    // A fatal failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(s_server->ok()) << s_server->error(); }

    void Serve(const std::string& name, const std::string& body) {
        // The temporary stream is closed at the end of the statement, so the body is complete
        // before a request asks for it.
        std::ofstream(s_server->docroot() + "/" + name, std::ios::binary) << body;
    }
    // Runs one request to completion, polling like the game's tick does.
    int32_t Request(const std::string& url) {
        // Start() is handed the addresses of the result and the buffer, so both must stay alive
        // until Finish(). The answer reads "ERROR" from the start, and a failed request leaves it
        // so.
        EXPECT_TRUE(m_request.Start(url.c_str(), &m_result, m_answer, sizeof m_answer));
        EXPECT_STREQ(m_answer, "ERROR");
        // Gives up after about 3,000 x 10 ms = 30 seconds, so a request that never ends fails the
        // test and does not hang in this loop.
        for (int i = 0; i < 3000 && CHttpRequest::GetResult() == HTTPREQ_PENDING; ++i) {
            std::unique_lock<std::mutex> g(m_lock);
            m_cv.wait_for(g, std::chrono::milliseconds(10));  // one frame
        }
        EXPECT_NE(CHttpRequest::GetResult(), HTTPREQ_PENDING);
        // Comes before m_result is read, because the request writes to it through the pointer
        // given to Start().
        m_request.Finish();
        return m_result;
    }

    static std::unique_ptr<FaultServer> s_server;
    CHttpRequest m_request;
    int32_t m_result = -1;
    // Holds 63 characters and the terminator.
    char m_answer[64] = {};
    std::mutex m_lock;
    std::condition_variable m_cv;
};
std::unique_ptr<FaultServer> FormRequest::s_server;

}  // namespace

TEST_F(FormRequest, AnswersAreClassifiedAndCopiedWithinTheCallersBuffer) {
    struct Case {
        std::string body;
        int32_t code;
    } cases[] = {
        {"OK:uid:7;", HTTPREQ_OK},
        {"用户不存在或密码不对", HTTPREQ_BAD_ACCOUNT},
        {"用户不存在！", HTTPREQ_BAD_ACCOUNT},  // the first ten bytes decide
        {"版本字串不匹配", HTTPREQ_BAD_VERSION},
        {"版本字串不匹配!", HTTPREQ_OTHER_ANSWER},
        {"NO", HTTPREQ_OTHER_ANSWER},
    };
    // "OK" needs only to be the beginning of an answer. In GBK, at two bytes a character, the ten
    // deciding bytes of the account answers are the five characters both share. The version answer
    // must match as a whole: one "!" more makes it HTTPREQ_OTHER_ANSWER.
    for (const auto& c : cases) {
        Serve("answer.txt", c.body);
        EXPECT_EQ(Request(s_server->url("/file/answer.txt")), c.code) << c.body;
        EXPECT_EQ(std::string(m_answer), c.body);
    }
    // A long answer is cut to the caller's buffer, never past it.
    Serve("answer.txt", "OK" + std::string(500, 'x'));
    EXPECT_EQ(Request(s_server->url("/file/answer.txt")), HTTPREQ_OK);
    // 2 + 61 = 63 characters, with the last of the 64 bytes left for the terminator.
    EXPECT_EQ(std::string(m_answer), "OK" + std::string(61, 'x'));
}

TEST_F(FormRequest, FailuresEndWithTheirCodesAndLeaveError) {
    TempDir dir;
    // Declared after the folder it uses, so it is destroyed before the folder is.
    LogCapture log(dir);
    Serve("answer.txt", "OK");
    // 2 + 1,022 = 1,024 bytes. This length ends as HTTPREQ_READ_FAILED although the text begins
    // with "OK", while the 502 bytes of the test before were merely cut.
    Serve("long.txt", "OK" + std::string(1022, 'l'));
    struct Case {
        std::string url;
        int32_t code;
    } cases[] = {
        {s_server->url("/status/404"), HTTPREQ_BAD_STATUS},
        {s_server->url("/nolength/answer.txt"), HTTPREQ_NO_LENGTH},
        {s_server->url("/drop/1/answer.txt"), HTTPREQ_READ_FAILED},
        {s_server->url("/file/long.txt"), HTTPREQ_READ_FAILED},
        {"http://127.0.0.1:" + std::to_string(vokplat::FindFreeLoopbackPort()) + "/x", HTTPREQ_OPEN_FAILED},
        {"http://127.0.0.1/" + std::string(250, 'u'), HTTPREQ_OPEN_FAILED},
    };
    // Request() expects Start() to succeed for each row, so even a URL that cannot be opened is
    // reported through the result code and not by Start() itself.
    for (const auto& c : cases) {
        EXPECT_EQ(Request(c.url), c.code) << c.url.substr(0, 60);
        EXPECT_STREQ(m_answer, "ERROR");
    }
    EXPECT_TRUE(log.contains("帐号验证OpenURL，错误状态码：状态码 = 404"));
    EXPECT_TRUE(log.contains("获取待下载文件长度失败"));
}

TEST_F(FormRequest, AStoppedRequestStillEndsWithACode) {
    Serve("slow.txt", std::string(200, 's'));
    ASSERT_TRUE(m_request.Start(s_server->url("/trickle/50/slow.txt").c_str(), &m_result, m_answer, sizeof m_answer));
    // The refused call gets the same result and buffer, and the first request must still end
    // normally with them.
    EXPECT_FALSE(m_request.Start("http://127.0.0.1/", &m_result, m_answer, sizeof m_answer)) << "one at a time";
    m_request.Stop();
    // Finish() is still needed after Stop(): the code is read only once it has returned. The
    // stopped request ends as a failed read, so a caller polling for the end of HTTPREQ_PENDING
    // does not wait for ever.
    m_request.Finish();
    EXPECT_EQ(m_result, HTTPREQ_READ_FAILED);
    EXPECT_EQ(CHttpRequest::GetResult(), HTTPREQ_READ_FAILED);
}

TEST_F(FormRequest, BlanksInTheFormArriveAsEscapes) {
    Serve("answer.txt", "OK");
    EXPECT_EQ(Request(s_server->url("/file/answer.txt?user=名 x&pw=a b")), HTTPREQ_OK);
    const std::vector<std::string> seen = s_server->requests();
    ASSERT_FALSE(seen.empty());
    // The server is shared and may list requests of earlier tests, so only the last one is
    // compared. The query does not affect which file is served.
    EXPECT_EQ(seen.back(), "/file/answer.txt?user=%E5%90%8D%20x&pw=a%20b -");
}

// Needs no server, and has a suite name of its own because GoogleTest does not allow TEST and
// TEST_F in one suite. The "%" in the URL stays as it is, so escapes already present are not
// escaped again.
TEST(FormRequestUrl, GbkCharactersAreSentAsUtf8Escapes) {
    // "名" is D0 B6 in GBK and E5 90 8D in UTF-8; blanks become %20, which
    // the server reads as the same value; other ASCII stays.
    EXPECT_EQ(CHttpRequest::ToUtf8Url("http://h/a?n=名 x&y=%"), "http://h/a?n=%E5%90%8D%20x&y=%");
    EXPECT_EQ(CHttpRequest::HexDigit(9), '9');
    EXPECT_EQ(CHttpRequest::HexDigit(10), 'A');
    EXPECT_EQ(CHttpRequest::HexDigit(15), 'F');
}

// Two requests at once (a script's form request and a bug report): each
// object's result is its own, whichever ends first.
TEST_F(FormRequest, EachRequestKeepsItsOwnResult) {
    Serve("slow", "OK slow");
    Serve("other", "something else");
    CHttpRequest slow;
    int32_t slowResult = -1;
    char slowAnswer[64] = {};
    ASSERT_TRUE(slow.Start(s_server->url("/trickle/300/slow").c_str(), &slowResult, slowAnswer, sizeof slowAnswer));
    // Request() polls the static GetResult(), so this also shows that the call does not stay
    // pending on account of the slow request.
    EXPECT_EQ(Request(s_server->url("/file/other")), HTTPREQ_OTHER_ANSWER);
    EXPECT_EQ(slow.Result(), HTTPREQ_PENDING) << "the other request's end is not this one's";
    EXPECT_EQ(m_request.Result(), HTTPREQ_OTHER_ANSWER);
    // Waits for the trickled answer to end: the result is complete right after it, with no
    // polling.
    slow.Finish();
    EXPECT_EQ(slowResult, HTTPREQ_OK);
    EXPECT_STREQ(slowAnswer, "OK slow");
}

// What a request may ask beyond a form request: any answer (whatever its
// status, cut to the answer's room) and a longer URL.
TEST_F(FormRequest, OptionsTakeAnyAnswerAndLongerUrls) {
    Serve("long", std::string(2000, 'y'));
    struct Row {
        std::string url;
        bool anyAnswer;
        size_t urlLimit;
        int32_t code;
        std::string answer;
    };
    // 11 + 400 = 411 characters even before the server's address is put in front.
    const std::string longQuery = "/file/long?" + std::string(400, 'q');
    // Rows are paired to differ in one option: the first two in anyAnswer, the last two in
    // urlLimit. With anyAnswer a 404 page or an answer without a length is delivered as
    // HTTPREQ_OTHER_ANSWER, but a URL over the limit still fails to open.
    const Row rows[] = {
        {"/status/404", false, CHttpRequest::kUrlLimit, HTTPREQ_BAD_STATUS, "ERROR"},
        {"/status/404", true, CHttpRequest::kUrlLimit, HTTPREQ_OTHER_ANSWER, "status page"},
        {"/nolength/long", true, CHttpRequest::kUrlLimit, HTTPREQ_OTHER_ANSWER, std::string(1023, 'y')},
        {longQuery, true, CHttpRequest::kUrlLimit, HTTPREQ_OPEN_FAILED, "ERROR"},
        {longQuery, true, 8000, HTTPREQ_OTHER_ANSWER, std::string(1023, 'y')},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.url.substr(0, 40));
        CHttpRequest request;
        CHttpRequest::SOptions options;
        options.anyAnswer = r.anyAnswer;
        options.urlLimit = r.urlLimit;
        options.bypassCaches = true;
        int32_t result = -1;
        char answer[CHttpRequest::kAnswerLimit + 1] = {};
        ASSERT_TRUE(request.Start(s_server->url(r.url).c_str(), &result, answer, sizeof answer, options));
        // Polls the object's own Result(), for at most about 3,000 x 5 ms = 15 seconds.
        for (int i = 0; i < 3000 && request.Result() == HTTPREQ_PENDING; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        request.Finish();
        EXPECT_EQ(result, r.code);
        EXPECT_EQ(std::string(answer), r.answer);
    }
}
