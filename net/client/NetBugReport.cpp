// The bug report: one HTTP request whose answer the player sees as a chat
// line. The request runs on the form request's worker, so the tick never
// waits for the report's server; each network step collects what has
// arrived.
#include <deque>

#include "engine/foundation/core/Log.h"
#include "game/data/web/HttpRequest.h"
#include "net/data/VokNetData.h"

namespace VokNet {

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
using VokD3D::LOG_ERROR;
using VokD3D::LOG_INFO;
using VokD3D::LOG_WARNING;
using VokD3D::PLog;
// The report's texts travel in the query: longer than this no server is
// expected to take.
constexpr size_t kBugUrlLimit = 8000;
// Reports asked for while one is on its way wait their turn; a script that
// keeps asking past this is not served.
constexpr size_t kBugWaitingMax = 4;

constexpr const char* kNoClient = "信息提交失败!错误原因：无法建立提交客户端";
constexpr const char* kNoAnswer = "信息提交失败!错误原因：连不上指定网址";
constexpr const char* kSent = "BUG信息提交成功!";
constexpr const char* kRefused = "\\cffffffBUG信息提交失败!错误原因：";

}  // namespace

struct CVokNetData::SBugReport {
    VokD3D::CHttpRequest request;
    int32_t result = 0;
    char answer[VokD3D::CHttpRequest::kAnswerLimit + 1] = {};
    bool running = false;
    std::deque<std::string> waiting;
};

void CVokNetData::SBugReportFree::operator()(SBugReport* report) const { delete report; }

std::string CVokNetData::PlainChatText(const std::string& text) {
    // Every markup sequence of a chat line opens with a backslash that is a
    // character of its own; one that is the second byte of a double-byte
    // character is part of that character and stays.
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x81 && c <= 0xFE && i + 1 < text.size()) {
            out += text[i];
            out += text[++i];
        } else {
            out += c == '\\' ? '/' : char(c);
        }
    }
    return out;
}

bool CVokNetData::HttpSend(const std::string& url) {
    if (!m_pBugReport) m_pBugReport.reset(new SBugReport);
    SBugReport& r = *m_pBugReport;
    if (r.running) {
        if (r.waiting.size() >= kBugWaitingMax) {
            PLog(0)->Output(kSinks, LOG_WARNING, "[Warning]:bug report not sent: %d reports are waiting",
                            int(r.waiting.size()));
            return true;
        }
        r.waiting.push_back(url);
        return true;
    }
    VokD3D::CHttpRequest::SOptions options;
    options.urlLimit = kBugUrlLimit;
    options.bypassCaches = true;
    options.anyAnswer = true;
    r.answer[0] = 0;
    r.result = 0;
    if (!r.request.Start(url.c_str(), &r.result, r.answer, sizeof r.answer, options)) {
        LocalChat(kNoClient);
        return true;
    }
    r.running = true;
    return true;
}

bool CVokNetData::BugReportRunning() const { return m_pBugReport && m_pBugReport->running; }

void CVokNetData::BugReportStep() {
    if (!m_pBugReport || !m_pBugReport->running) return;
    SBugReport& r = *m_pBugReport;
    if (r.request.Result() == VokD3D::HTTPREQ_PENDING) return;
    r.request.Finish();
    r.running = false;
    switch (r.result) {
    case VokD3D::HTTPREQ_INIT_FAILED: LocalChat(kNoClient); break;
    case VokD3D::HTTPREQ_OK:
    case VokD3D::HTTPREQ_BAD_ACCOUNT:
    case VokD3D::HTTPREQ_BAD_VERSION:
    case VokD3D::HTTPREQ_OTHER_ANSWER:
        if (std::string(r.answer) == "ok") LocalChat(kSent);
        else LocalChat((kRefused + PlainChatText(r.answer)).c_str());
        break;
    default: LocalChat(kNoAnswer); break;
    }
    if (!r.waiting.empty()) {
        const std::string next = std::move(r.waiting.front());
        r.waiting.pop_front();
        HttpSend(next);
    }
}

}  // namespace VokNet
