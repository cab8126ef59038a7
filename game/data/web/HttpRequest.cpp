/*
 * Runs one GET on a worker thread and reduces its outcome to a result code. Start prepares the
 * members and launches WorkThread, which lets libcurl fill a local Response through OnHeader and
 * OnBody and then sets one final code. The caller polls that code and calls Finish, which joins
 * the worker before it touches the answer. Stop and the destructor only raise m_bQuit, which the
 * progress callback reads to end the transfer.
 */
#include "game/data/web/HttpRequest.h"

#include <curl/curl.h>

#include <cstring>

#include "engine/foundation/core/Log.h"
#include "game/data/web/CurlEasy.h"
#include "game/data/web/HttpHeaders.h"
#include "game/data/web/WebPaths.h"
#include "platform/Platform.h"

namespace VokD3D {

std::atomic<int32_t> CHttpRequest::s_nResult{0};

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

void Log(const char* text) { PLog(0)->Output(kSinks, LOG_ERROR, "%s", text); }

}  // namespace

// Lives on the worker's stack, so it needs no lock: libcurl runs the callbacks inside
// curl_easy_perform on the same thread.
struct CHttpRequest::Response {
    SResponseHeaders h;
    std::string body;
    bool tooLong = false;
};

namespace {

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    TakeHeaderLine(data, size * count, static_cast<CHttpRequest::Response*>(user)->h);
    return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<CHttpRequest::Response*>(user);
    size_t n = size * count;
    // With 1,000 bytes held and 100 arriving, 23 are kept. Returning 0 instead of n makes libcurl
    // end the transfer with a write error.
    if (r->body.size() + n > CHttpRequest::kAnswerLimit) {
        // What fits is kept: a caller that takes any answer shows its start.
        r->body.append(data, CHttpRequest::kAnswerLimit - r->body.size());
        r->tooLong = true;
        return 0;
    }
    r->body.append(data, n);
    return n;
}

}  // namespace

CHttpRequest::~CHttpRequest() {
    m_bQuit = true;
    // Destroying a std::thread that is still joinable would terminate the process, and the worker
    // uses this object's members. The wait lasts until libcurl next calls the progress callback or
    // the transfer ends.
    if (m_thread.joinable()) m_thread.join();
}

char CHttpRequest::HexDigit(int n) { return char(n < 10 ? '0' + n : 'A' + (n - 10)); }

std::string CHttpRequest::UrlEncode(const std::string& utf8) {
    std::string out;
    // Unsigned, so bytes from 0x80 up compare and shift as 128 to 255. A "%" passes unchanged, so
    // escapes already in the URL are not encoded twice; a blank becomes "%20".
    for (unsigned char c : utf8) {
        // The HTTP library refuses a raw blank in a URL.
        if (c >= 0x80 || c == ' ') {
            out += '%';
            out += HexDigit(c >> 4);
            out += HexDigit(c & 15);
        } else {
            out += char(c);
        }
    }
    return out;
}

std::string CHttpRequest::ToUtf8Url(const std::string& gbk) { return UrlEncode(vokplat::GbkToUtf8(gbk)); }

// Matching is by exact bytes, and "OK" needs only to be the beginning, so any text may follow it.
int32_t CHttpRequest::ClassifyAnswer(const std::string& answer) {
    static const std::string badAccount = "用户不存在或密码不对";
    static const std::string badVersion = "版本字串不匹配";
    if (answer.compare(0, 2, "OK") == 0) return HTTPREQ_OK;
    if (answer.size() >= 10 && answer.compare(0, 10, badAccount, 0, 10) == 0) return HTTPREQ_BAD_ACCOUNT;
    if (answer == badVersion) return HTTPREQ_BAD_VERSION;
    return HTTPREQ_OTHER_ANSWER;
}

bool CHttpRequest::Start(const char* url, int32_t* resultOut, char* answerOut, size_t answerSize) {
    return Start(url, resultOut, answerOut, answerSize, SOptions());
}

bool CHttpRequest::Start(const char* url, int32_t* resultOut, char* answerOut, size_t answerSize,
                         const SOptions& options) {
    if (m_thread.joinable()) return false;  // the last one was not collected
    m_options = options;
    m_pResultOut = resultOut;
    m_pAnswerOut = answerOut;
    m_nAnswerSize = answerSize;
    if (m_pAnswerOut && m_nAnswerSize) snprintf(m_pAnswerOut, m_nAnswerSize, "%s", "ERROR");
    m_szUrl = ToUtf8Url(url ? url : "");
    m_szAnswer.clear();
    m_bCompleted = false;
    m_bQuit = false;
    m_nStatusCode = 0;
    m_nLength = 0;
    // Set before the thread exists; set afterwards, it could overwrite the code of a worker that
    // had already ended.
    SetResult(HTTPREQ_PENDING);
    try {
        m_thread = std::thread(&CHttpRequest::WorkThread, this);
    } catch (...) {
        // Start still returns true, so the failure shows only in the result code.
        SetResult(HTTPREQ_INIT_FAILED);
    }
    return true;
}

// Blocks until the worker ends. Joining also makes the thread non-joinable, which is what lets
// Start accept the next request.
bool CHttpRequest::Finish() {
    if (!m_thread.joinable()) return true;
    m_thread.join();
    if (m_pResultOut) *m_pResultOut = Result();
    // Without a completed answer the buffer keeps the "ERROR" that Start wrote.
    if (m_bCompleted && m_pAnswerOut && m_nAnswerSize) snprintf(m_pAnswerOut, m_nAnswerSize, "%s", m_szAnswer.c_str());
    return true;
}

void CHttpRequest::WorkThread() {
    // The limit applies to the encoded URL, where a blank or a non-ASCII byte takes three
    // characters.
    if (m_szUrl.empty() || m_szUrl.size() > m_options.urlLimit) {
        Log("客户端打开URL失败");
        return SetResult(HTTPREQ_OPEN_FAILED);
    }
    Response r;
    SCurlCallbacks callbacks;
    callbacks.header = OnHeader;
    callbacks.headerUser = &r;
    callbacks.body = OnBody;
    callbacks.bodyUser = &r;
    callbacks.progress = [](void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<CHttpRequest*>(user)->m_bQuit.load() ? 1 : 0;
    };
    callbacks.progressUser = this;
    CURL* easy = NewEasyHandle(m_szUrl, callbacks);
    if (!easy) {
        Log("客户端初始化网络环境失败");
        return SetResult(HTTPREQ_INIT_FAILED);
    }
    // libcurl does not copy this list, so it is freed only after the transfer and the handle's
    // cleanup.
    struct curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    if (m_options.bypassCaches) {
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
        headers = curl_slist_append(headers, "Pragma: no-cache");
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
    CURLcode rc = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    curl_slist_free_all(headers);

    m_nStatusCode = uint32_t(r.h.status);
    m_nLength = uint32_t(r.h.contentLength);
    // Checked first, so a stopped request reports a failed read even if its answer had fully
    // arrived.
    if (m_bQuit) return SetResult(HTTPREQ_READ_FAILED);
    if (r.h.status == 0) {
        // No status was seen, so the transfer's error separates an address that could not be
        // opened from a server that gave no usable status line.
        if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_OPERATION_TIMEDOUT ||
            rc == CURLE_URL_MALFORMAT || rc == CURLE_UNSUPPORTED_PROTOCOL) {
            Log("客户端打开URL失败");
            return SetResult(HTTPREQ_OPEN_FAILED);
        }
        Log("获取状态码失败");
        return SetResult(HTTPREQ_NO_STATUS);
    }
    if (m_options.anyAnswer) {
        // A body over the limit also ends with an error in rc, as does one shorter than its
        // declared length; both still count as answers here.
        if (!r.tooLong && rc != CURLE_OK && rc != CURLE_PARTIAL_FILE) return SetResult(HTTPREQ_READ_FAILED);
        m_szAnswer = r.body;
        m_bCompleted = true;
        return SetResult(ClassifyAnswer(m_szAnswer));
    }
    if (r.h.status != 200) {
        PLog(0)->Output(kSinks, LOG_ERROR, "帐号验证OpenURL，错误状态码：状态码 = %d", int(r.h.status));
        return SetResult(HTTPREQ_BAD_STATUS);
    }
    if (!r.h.haveLength) {
        Log("获取待下载文件长度失败");
        return SetResult(HTTPREQ_NO_LENGTH);
    }
    // The body must match the declared length exactly: 60 bytes of a declared 100 is a failed
    // read.
    if (r.tooLong || rc != CURLE_OK || r.body.size() != r.h.contentLength) return SetResult(HTTPREQ_READ_FAILED);
    m_szAnswer = r.body;
    m_bCompleted = true;
    SetResult(ClassifyAnswer(m_szAnswer));
}

}  // namespace VokD3D
