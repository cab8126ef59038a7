// One HTTP GET to a web service on a worker thread, for the script function
// "HttpPost": the game polls the result code each tick and collects the
// answer with Finish. Every request ends with a code, so a caller polling
// for it always gets one.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>

namespace VokD3D {

enum EHttpRequestResult : int32_t {
    HTTPREQ_PENDING = 0,
    HTTPREQ_OK = 1,            // the whole answer arrived and begins with "OK"
    HTTPREQ_BAD_ACCOUNT = 2,   // begins like "用户不存在或密码不对"
    HTTPREQ_BAD_VERSION = 3,   // is exactly "版本字串不匹配"
    HTTPREQ_OTHER_ANSWER = 4,  // any other whole answer
    HTTPREQ_NO_NETWORK = 5,
    HTTPREQ_INIT_FAILED = 6,
    HTTPREQ_NO_CALLBACK = 7,
    HTTPREQ_OPEN_FAILED = 8,  // the URL could not be opened or was refused
    HTTPREQ_NO_LENGTH = 9,
    HTTPREQ_READ_FAILED = 10,  // reading failed, stopped, or an answer of 1,024 bytes or more
    HTTPREQ_NO_STATUS = 11,
    HTTPREQ_BAD_STATUS = 12,
};

class CHttpRequest {
public:
    static constexpr size_t kAnswerLimit = 1023;
    static constexpr size_t kUrlLimit = 259;

    // What a request may differ in from a form request. The bug report
    // takes any answer the server gives and asks past caches.
    struct SOptions {
        size_t urlLimit = kUrlLimit;  // longer URLs are refused, not cut
        bool bypassCaches = false;    // no cached answer, from any cache on the way
        // Any status, with or without a length: the body as it came (at most
        // kAnswerLimit bytes) is the answer; only a transfer that fails
        // before a status, or reads more, has none.
        bool anyAnswer = false;
    };

    CHttpRequest() = default;
    ~CHttpRequest();
    CHttpRequest(const CHttpRequest&) = delete;
    CHttpRequest& operator=(const CHttpRequest&) = delete;

    // Starts the request. The answer buffer (answerSize bytes, the caller's)
    // holds "ERROR" until Finish copies a whole answer into it, cut to fit.
    // False while an earlier request has not been collected by Finish.
    bool Start(const char* url, int32_t* resultOut, char* answerOut, size_t answerSize);
    bool Start(const char* url, int32_t* resultOut, char* answerOut, size_t answerSize, const SOptions& options);
    // The result code of the running or last request of any object; 0
    // while unknown.
    static int32_t GetResult() { return s_nResult.load(); }
    // The same for this object's own request: another object's request
    // running meanwhile does not change it.
    int32_t Result() const { return m_nResult.load(); }
    // Stores the code, copies the answer, ends the worker. Always true.
    bool Finish();
    // Asks a running request to end; it then ends with code 10.
    void Stop() { m_bQuit = true; }
    bool IsRunning() const { return m_thread.joinable(); }

    // The URL conversion: the text's GBK characters to UTF-8, then every byte
    // of 0x80 and above as "%" and two upper-case hexadecimal digits.
    static std::string ToUtf8Url(const std::string& gbk);
    static std::string UrlEncode(const std::string& utf8);
    static char HexDigit(int n);
    // The code an answer that arrived whole gets.
    static int32_t ClassifyAnswer(const std::string& answer);

    // The worker's record of the response (internal).
    struct Response;

private:
    void WorkThread();
    void SetResult(int32_t code) {
        m_nResult = code;
        s_nResult = code;
    }

    static std::atomic<int32_t> s_nResult;
    std::atomic<int32_t> m_nResult{0};
    SOptions m_options;
    std::thread m_thread;
    std::atomic<bool> m_bQuit{false};
    int32_t* m_pResultOut = nullptr;
    char* m_pAnswerOut = nullptr;
    size_t m_nAnswerSize = 0;
    std::string m_szUrl;
    std::string m_szAnswer;  // written by the worker, read after it ended
    std::atomic<bool> m_bCompleted{false};
    uint32_t m_nStatusCode = 0;
    uint32_t m_nLength = 0;
};

}  // namespace VokD3D
