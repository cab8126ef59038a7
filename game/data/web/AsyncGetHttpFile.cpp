/*
 * Fetches one HTTP resource at a time on a worker thread through libcurl, into a file or into a
 * short text in memory. The owner fills the request fields and calls PrepareDownload, then
 * StartDownload; Signal copies the fields into m_pending, from which WorkerLoop takes them.
 * RunTransfer drives curl, whose callbacks feed a Transfer: Decide picks a plan from the response
 * headers and Body stores the bytes. FinishDownload then publishes the results with the end
 * record. m_lock guards the exchange of requests and acknowledgements, and m_stoppedThrough marks
 * stopped transfers.
 */
#include "game/data/web/AsyncGetHttpFile.h"

#include <curl/curl.h>

#include <chrono>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/foundation/core/Log.h"
#include "game/data/web/CurlEasy.h"
#include "game/data/web/FileCheck.h"
#include "game/data/web/HttpHeaders.h"
#include "game/data/web/WebPaths.h"
#include "platform/FileTree.h"
#include "platform/PathResolver.h"
#include "platform/WholeFile.h"

namespace VokD3D {

namespace {

constexpr unsigned char kSinks = LOGSINK_DEBUGGER | LOGSINK_FILE;

// The text goes through "%s" so that a percent sign in a URL or file name is not taken as a format
// directive.
void LogLine(ELogType kind, const std::string& text) { PLog(0)->Output(kSinks, kind, "%s", text.c_str()); }

// Text beyond 2047 bytes is cut. The attribute lets the compiler check the arguments against the
// format.
std::string Fmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char* format, ...) {
    char buf[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// Expects a running state, not the asked kind, so PrepareDownload maps the kind first. DLS_DIRECT
// is left out because it uses neither a temporary file nor a checksum.
bool IsFileKind(int s) { return s == DLS_PATCH || s == DLS_LIST || s == DLS_FILE; }

}  // namespace

// What one transfer knows while it runs on the worker.
struct CAsyncGetHttpFile::Transfer {
    // Body accepts bytes under Stream alone. Restart leads RunTransfer to a second attempt, and
    // AlreadyComplete counts as received without taking any body.
    enum class Plan { Undecided, Stream, AlreadyComplete, Restart, Failed };

    CAsyncGetHttpFile* self = nullptr;
    // The request, the transfer's own from its start.
    uint64_t id = 0;
    IDownloadSink* sink = nullptr;
    std::string url, fileName, baseDir, crc;
    bool resume = false;
    // Its results, handed to the object with the end record.
    std::string answer, retPath;
    int kind = 0;
    bool fileKind = false, answerKind = false, directKind = false;
    std::string localRelative;  // under the base folder
    std::string localPath;      // resolved
    // Bytes already on disk that the request resumes after; 0 asks for the whole file. Decide sets
    // it back to 0 when the server sends everything, which also switches the output from appending
    // to truncating.
    uint64_t existing = 0;
    FILE* out = nullptr;
    bool createdOutput = false;

    SResponseHeaders h;  // of the latest response

    Plan plan = Plan::Undecided;
    // Size of the whole resource, not of this response: resuming at 400 of 1000 gives total 1000
    // and starts received at 400.
    uint64_t total = 0;
    uint64_t received = 0;
    uint32_t lastProgressMs = 0;
    bool havePosted = false;
    std::string failure;  // the message to log when the plan is Failed
    bool discardPartial = false;

    // The first failure wins, so a later one cannot hide its cause. Nothing is logged here;
    // RunTransfer logs the message once curl has returned, unless the transfer was stopped.
    void Fail(const std::string& message) {
        if (plan == Plan::Failed) return;
        plan = Plan::Failed;
        failure = message;
    }
    bool Interrupted() const { return self->IsStopped(id); }
    bool OpenOutput(bool append);
    void Decide();
    size_t Body(const char* data, size_t n);
};

bool CAsyncGetHttpFile::Transfer::OpenOutput(bool append) {
    if (answerKind) return true;
    if (out) {
        fclose(out);
        out = nullptr;
    }
    // For "VokTemp/maps/a.pak.temp" the cut leaves "VokTemp/maps", which must exist because fopen
    // creates no folders. Both kinds of slash count as separators.
    std::string folder = localRelative;
    size_t cut = folder.find_last_of("\\/");
    if (cut != std::string::npos && !vokplat::CreateFoldersUnder(baseDir, folder.substr(0, cut)))
        return false;
    out = fopen(localPath.c_str(), append ? "ab" : "wb");
    if (out && !append) createdOutput = true;
    return out != nullptr;
}

// With the answer "OKdata/v2/a.pak" and the name "a.pak", the name is found at 10 and the path
// becomes the 8 characters "data/v2/". The search starts at 2, so a name cannot match inside the
// "OK" prefix. "OKa.pak" gives true with an empty path.
bool CAsyncGetHttpFile::DownloadPathOfAnswer(const std::string& answer, const std::string& fileName,
                                             std::string& path) {
    path.clear();
    if (answer.compare(0, 2, "OK") != 0 || fileName.empty()) return false;
    const size_t at = answer.find(fileName, 2);
    if (at == std::string::npos) return false;
    path = answer.substr(2, at - 2);
    return true;
}

// Called once the final response's headers are in (at its first body byte,
// or at its end when it has no body).
void CAsyncGetHttpFile::Transfer::Decide() {
    // Body calls this for each chunk and RunTransfer calls it again at the end, so a plan once
    // chosen must stand.
    if (plan != Plan::Undecided) return;
    self->m_nStatusCode = uint32_t(h.status);
    if (existing > 0) {
        if (h.status == 206) {
            // With 400 bytes on disk, "400-999/1000" is accepted: it starts at 400 and 999 + 1
            // reaches the total. The total comes from the range because the content length of a
            // 206 covers just the remaining 600 bytes.
            if (!h.range.present || !h.range.totalKnown || h.range.first != existing ||
                h.range.last + 1 != h.range.total) {
                // Bytes from elsewhere than the end of the partial file
                // would corrupt it: start over next time.
                discardPartial = true;
                return Fail(Fmt("[Thread]:==续传范围不符：Content-Range[%llu-%llu/%llu] 已有[%llu]",
                                (unsigned long long)h.range.first, (unsigned long long)h.range.last,
                                (unsigned long long)h.range.total, (unsigned long long)existing));
            }
            total = h.range.total;
        } else if (h.status == 416) {
            // The partial file reaches the end already, or is longer than
            // the file now is.
            plan = h.range.unsatisfied && h.range.totalKnown && h.range.total == existing ? Plan::AlreadyComplete
                                                                                          : Plan::Restart;
            return;
        } else if (h.status == 200) {
            // Without an announced length there would be nothing to measure completeness against,
            // so the transfer fails instead of accepting a body of unknown size.
            if (!h.haveLength) return Fail(Fmt("[Thread]:==获取待下载文件长度失败：错误信息[%d] 文件长度[%d]", 0, 0));
            // Equal length is taken as the file being complete already. Body then refuses the
            // bytes, which saves receiving them again; for file kinds the checksum test still
            // judges the content.
            if (h.contentLength == existing) {
                plan = Plan::AlreadyComplete;
                return;
            }
            // The server ignored the range and sends the whole file:
            // appending it would double the start, so take it from byte 0.
            existing = 0;
            total = h.contentLength;
        } else {
            return Fail(Fmt("[Thread]:==错误状态码2：状态码[%d]", int(h.status)));
        }
    } else {
        if (h.status != 200) return Fail(Fmt("[Thread]:==错误状态码1：状态码[%d]", int(h.status)));
        if (!h.haveLength) return Fail(Fmt("[Thread]:==获取待下载文件长度失败：错误信息[%d] 文件长度[%d]", 0, 0));
        total = h.contentLength;
    }
    // Records carry lengths as int32_t, so this limit keeps the casts of total and received below
    // from changing their value.
    if (total > uint64_t(INT32_MAX))
        return Fail(Fmt("[Thread]:==获取待下载文件长度失败：错误信息[%d] 文件长度[%lld]", 0, (long long)total));
    // Stored before the record is posted, so the owner can read it while handling DOWNLOAD_LENGTH.
    self->m_nLength = uint32_t(total);
    self->PostRecord(*this, DOWNLOAD_LENGTH, int32_t(total));
    if (!OpenOutput(existing > 0)) return Fail(Fmt("[Thread]:==打开输出文件失败：错误信息[%d]", errno));
    received = existing;
    plan = Plan::Stream;
}

// libcurl treats a return value other than n as a write error and ends the transfer. Each refusal
// therefore returns 0, and the reason is kept in the plan.
size_t CAsyncGetHttpFile::Transfer::Body(const char* data, size_t n) {
    if (Interrupted()) return 0;  // ends the transfer
    Decide();
    // Asked again because Decide may have waited for the acknowledgement of the length record, and
    // a stop can arrive during that wait.
    if (plan != Plan::Stream || Interrupted()) return 0;
    // More bytes than announced fail before anything is stored: with total 1000 and 900 received,
    // a chunk of 100 fits and one of 101 does not.
    if (n > total - received) {
        Fail(Fmt("[Thread]:==读取网络文件失败：错误信息[%d]", -1));
        return 0;
    }
    if (answerKind) {
        if (answer.size() + n > kAnswerLimit) {
            Fail(Fmt("[Thread]:==返回内容过长：长度[%llu] 上限[%d]", (unsigned long long)total, int(kAnswerLimit)));
            return 0;
        }
        answer.append(data, n);
    } else {
        // Flushed after every read, so a resume finds all that arrived.
        if (fwrite(data, 1, n, out) != n || fflush(out) != 0) {
            Fail(Fmt("[Thread]:==写入输出文件失败：错误信息[%d]", errno));
            return 0;
        }
    }
    received += n;
    uint32_t interval = self->m_nProgressIntervalMs.load();
    auto now = uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count());
    // With an interval of 20, a read 15 ms after the last record posts nothing and one after 20 ms
    // does. The unsigned difference survives the wrap of the 32-bit clock: from 4294967290 to 10
    // is 16. havePosted is needed because the initial lastProgressMs of 0 is no real time.
    if (interval == 0 || received == total || !havePosted || now - lastProgressMs >= interval) {
        // Taken before PostRecord waits, so the time the owner needs to acknowledge counts towards
        // the interval.
        lastProgressMs = now;
        havePosted = true;
        self->PostRecord(*this, DOWNLOAD_PROGRESS, int32_t(received));
    }
    return n;
}

namespace {

// The line comes without a terminating NUL, hence the explicit length. Returning less than the
// full size would make libcurl abort.
size_t HeaderCallback(char* data, size_t size, size_t count, void* user) {
    TakeHeaderLine(data, size * count, static_cast<CAsyncGetHttpFile::Transfer*>(user)->h);
    return size * count;
}

size_t WriteCallback(char* data, size_t size, size_t count, void* user) {
    return static_cast<CAsyncGetHttpFile::Transfer*>(user)->Body(data, size * count);
}

// A nonzero result makes libcurl abort, so a stop takes effect even while no body bytes arrive.
int ProgressCallback(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<CAsyncGetHttpFile::Transfer*>(user)->Interrupted() ? 1 : 0;
}

}  // namespace

// The global set-up has to come before the first curl handle. One multi handle serves all
// transfers of the object, which lets libcurl reuse open connections.
CAsyncGetHttpFile::CAsyncGetHttpFile() {
    EnsureCurlGlobal();
    m_multi = curl_multi_init();
}

CAsyncGetHttpFile::~CAsyncGetHttpFile() {
    if (m_thread.joinable()) Stop();
    CloseHandles();
}

// The returned position moves on even when the URL is refused, so a walk over a list goes on with
// the next text. A refused URL also clears the earlier one, and PrepareDownload then fails instead
// of fetching the old address.
const char* CAsyncGetHttpFile::SetUrl(const char* text) {
    if (!text) return nullptr;
    size_t len = strlen(text);
    if (len > kUrlLimit) {
        m_szUrl.clear();
        LogLine(LOG_ERROR, Fmt("[Thread]:==下载地址过长：长度[%d] 上限[%d]", int(len), int(kUrlLimit)));
    } else {
        m_szUrl = text;
    }
    return text + len + 1;
}

// "maps/a.pak" becomes "VokTemp/maps/a.pak.temp". RunTransfer and GetFileCRC both build the name
// here, so a partial file is found again under the same path.
std::string CAsyncGetHttpFile::TempPathOf(const std::string& fileName) {
    return std::string(kTempFolder) + "/" + fileName + ".temp";
}

// A missing field sets the state to DLS_IDLE, which makes a following StartDownload refuse. A
// refusal because the object is busy leaves the state alone, since it belongs to the running
// transfer.
bool CAsyncGetHttpFile::PrepareDownload(IDownloadSink* sink, int kind) {
    if (!m_bReady) return false;
    int runs;
    // Turns the asked kind into its running state. Anything not listed runs as DLS_FILE, even a
    // running state: passing DLS_PATCH (10) ends up as DLS_FILE (26).
    switch (kind) {
    case DLS_ASK_ANSWER: runs = DLS_ANSWER; break;
    case DLS_ASK_PATCH: runs = DLS_PATCH; break;
    case DLS_ASK_LIST: runs = DLS_LIST; break;
    case DLS_PACKAGE_NEEDED: runs = DLS_URL_ANSWER; break;
    case DLS_DIRECT: runs = DLS_DIRECT; break;
    default: runs = DLS_FILE; break;
    }
    m_nState = runs;
    if (IsFileKind(runs)) {
        if (m_szFileName.empty()) {
            m_nState = DLS_IDLE;
            LogLine(LOG_ERROR, "[Thread]::未保存待下载文件名");
            return false;
        }
        // Checked up front because CheckCRC would reject the file after the whole download.
        // FinishDownload clears m_szCrc, so the caller has to set it anew for each file transfer.
        if (m_szCrc.empty()) {
            m_nState = DLS_IDLE;
            LogLine(LOG_ERROR, Fmt("[Thread]::未设置校验文件的校验码：文件[%s]", m_szFileName.c_str()));
            return false;
        }
    }
    if ((IsFileKind(runs) || runs == DLS_DIRECT) && (m_szBaseDir.empty() || m_szFileName.empty())) {
        // Files land only under an explicit folder, never the working one.
        m_nState = DLS_IDLE;
        LogLine(LOG_ERROR, Fmt("[Thread]::未设置下载目录：文件[%s]", m_szFileName.c_str()));
        return false;
    }
    if (m_szUrl.empty()) {
        m_nState = DLS_IDLE;
        LogLine(LOG_ERROR, Fmt("[Thread]::未设置下载地址：文件[%s]", m_szFileName.c_str()));
        return false;
    }
    m_szAnswer.clear();
    m_szRetPath.clear();
    m_nStatusCode = 0;
    m_nLength = 0;
    m_bSucceeded = false;
    m_bQuit = false;
    m_bStop = false;
    // Both a success and a used-up count leave 0 here, so the next transfer starts again with 5
    // tries.
    if (m_nRetry == 0) m_nRetry = 5;
    std::lock_guard<std::mutex> lock(m_lock);
    m_pSink = sink;
    return true;
}

void CAsyncGetHttpFile::LogNotStarted() {
    LogLine(LOG_ERROR, " ");
    LogLine(LOG_ERROR, Fmt("[Thread]:下载文件：文件[%s] URL[%s]", m_szFileName.c_str(), RedactUrl(m_szUrl).c_str()));
    LogLine(LOG_ERROR, "[Thread]:==下载线程未初始化");
}

bool CAsyncGetHttpFile::StartDownload() {
    if (m_nState == DLS_IDLE) {
        LogNotStarted();
        return false;
    }
    if (!m_bReady) return false;
    // From here PrepareDownload refuses, until the end record is acknowledged or the transfer is
    // stopped.
    m_bReady = false;
    bool quitting;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        quitting = m_quitSignal;
    }
    // A worker told to quit (Signal(false)) takes no more transfers: it is
    // joined and a new one started.
    if (quitting && m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
        // Joined without holding m_lock, because the worker needs that mutex to leave its wait.
        // The flag is cleared after the join: earlier, the old worker could miss it; never, the
        // new one would quit at once.
        m_thread.join();
        std::lock_guard<std::mutex> lock(m_lock);
        m_quitSignal = false;
    }
    if (!m_thread.joinable()) {
        try {
            m_thread = std::thread(&CAsyncGetHttpFile::WorkerLoop, this);
        } catch (...) {
            m_bReady = true;
            LogLine(LOG_ERROR, "[Thread]:==下载线程未初始化");
            return false;
        }
    }
    return Signal(true);
}

bool CAsyncGetHttpFile::Signal(bool start) {
    if (m_nState == DLS_IDLE) {
        LogNotStarted();
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Quitting is noticed between transfers, so a running one still completes. A start while
        // another request is pending leaves that request as it is.
        if (!start) {
            m_quitSignal = true;
        } else if (m_pending.id == 0) {
            // The transfer's own copy of the request: whatever the owner
            // writes into the object from now on is for the next one.
            m_pending.id = ++m_lastStarted;
            m_pending.kind = m_nState;
            m_pending.sink = m_pSink;
            m_pending.url = m_szUrl;
            m_pending.fileName = m_szFileName;
            m_pending.baseDir = m_szBaseDir;
            m_pending.crc = m_szCrc;
            m_pending.resume = m_bResume;
        }
    }
    m_wake.notify_all();
    return true;
}

void CAsyncGetHttpFile::Acknowledge() {
    {
        // Both flags change under the lock that the worker's wait uses, so the notification cannot
        // slip in between its test and its sleep.
        std::lock_guard<std::mutex> lock(m_lock);
        m_acknowledged = true;
        // Ready once the end record is handled, not before: until then the
        // worker still uses what the next transfer would be prepared with.
        if (m_endPosted) {
            m_endPosted = false;
            m_bReady = true;
        }
    }
    m_wake.notify_all();
}

void CAsyncGetHttpFile::WakeTransfer() {
    // curl_multi_wakeup may be called from another thread while the worker sits in
    // curl_multi_poll; most other calls on the handle may not.
    if (m_multi) curl_multi_wakeup(static_cast<CURLM*>(m_multi));
}

bool CAsyncGetHttpFile::Stop() {
    // Stopping also stops the records: nobody may be left waiting for an
    // acknowledgement that the stopping thread would have to give.
    m_bStop = true;
    m_bQuit = true;
    bool onWorker = m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Ids count up from 1, so one number covers all earlier transfers: after stopping the
        // third it is 3, and the next start, with id 4, is not affected.
        m_stoppedThrough = m_lastStarted;
        m_pending = Request();
        // Otherwise a late Acknowledge for the stopped transfer would mark the object ready while
        // the next one runs.
        m_endPosted = false;
        // The worker cannot join itself: it stays, and takes up the next
        // start once the stopped transfer has wound down.
        if (!onWorker && m_thread.joinable()) m_quitSignal = true;
    }
    // The worker may be waiting in either of two places: on m_wake for a request or an
    // acknowledgement, or inside curl's poll. Each needs its own wake-up.
    m_wake.notify_all();
    WakeTransfer();
    if (!onWorker && m_thread.joinable()) {
        m_thread.join();
        std::lock_guard<std::mutex> lock(m_lock);
        m_quitSignal = false;
    }
    m_nState = DLS_STOPPED;
    m_bReady = true;
    return true;
}

void CAsyncGetHttpFile::CloseHandles() {
    if (m_thread.joinable()) {
        Stop();
        // From a sink the worker still runs on the handle: the destructor
        // closes it once the worker is joined.
        if (m_thread.joinable()) return;
    }
    if (m_multi) {
        curl_multi_cleanup(static_cast<CURLM*>(m_multi));
        // Nulled so that the destructor can call this again after the owner did; WakeTransfer and
        // RunTransfer test for null.
        m_multi = nullptr;
    }
}

// Blocks the worker until the record is acknowledged or the transfer stopped. Without a sink
// nobody could acknowledge, so it returns at once.
void CAsyncGetHttpFile::PostRecord(const Transfer& t, int32_t kind, int32_t value) {
    if (IsStopped(t.id) || !t.sink) return;
    {
        // Cleared before the sink is called, because the sink may acknowledge from inside the call
        // and clearing later would lose that. The lock is released first, since Acknowledge takes
        // it too.
        std::lock_guard<std::mutex> lock(m_lock);
        m_acknowledged = false;
    }
    t.sink->OnDownloadRecord(SDownloadRecord{kind, value, this});
    std::unique_lock<std::mutex> lock(m_lock);
    m_wake.wait(lock, [&] { return m_acknowledged || IsStopped(t.id); });
}

void CAsyncGetHttpFile::LogTransferFailure(const Transfer& t, const std::string& message) {
    LogLine(LOG_ERROR, " ");
    LogLine(LOG_ERROR, Fmt("[Thread]:下载文件：文件[%s] URL[%s]", t.fileName.c_str(), RedactUrl(t.url).c_str()));
    LogLine(LOG_ERROR, message);
}

void CAsyncGetHttpFile::WorkerLoop() {
    while (true) {
        // A new Transfer for each round keeps file handles, counters and texts of the last one out
        // of the next.
        Transfer t;
        t.self = this;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_wake.wait(lock, [&] { return m_pending.id != 0 || m_quitSignal; });
            if (m_quitSignal) return;
            Request r = std::move(m_pending);
            // Moving from the request leaves its id unchanged, and a nonzero id would make the
            // loop run the same request again.
            m_pending = Request();
            t.id = r.id;
            t.kind = r.kind;
            t.sink = r.sink;
            t.url = std::move(r.url);
            t.fileName = std::move(r.fileName);
            t.baseDir = std::move(r.baseDir);
            t.crc = std::move(r.crc);
            t.resume = r.resume;
        }
        if (IsStopped(t.id)) continue;
        bool succeeded = RunTransfer(t);
        FinishDownload(t, succeeded);
    }
}

bool CAsyncGetHttpFile::RunTransfer(Transfer& t) {
    t.fileKind = IsFileKind(t.kind);
    t.directKind = t.kind == DLS_DIRECT;
    t.answerKind = !t.fileKind && !t.directKind;

    if (!t.answerKind) {
        if (!vokplat::IsConfinedRelative(t.fileName)) {
            LogTransferFailure(t, Fmt("[Thread]:==打开输出文件失败：错误信息[%d]", -1));
            return false;
        }
        t.localRelative = t.fileKind ? TempPathOf(t.fileName) : t.fileName;
        if (!ResolveWebPath(t.baseDir, t.localRelative, t.localPath)) {
            LogTransferFailure(t, Fmt("[Thread]:==打开输出文件失败：错误信息[%d]", -1));
            return false;
        }
        vokplat::FileFacts facts;
        // Without resume, existing stays 0: the whole file is requested and any old partial file
        // is truncated when the output opens.
        if (t.resume && vokplat::StatPath(t.localPath, facts) && !facts.isDirectory) t.existing = facts.size;
    }

    CURL* easy = nullptr;
    CURLcode result = CURLE_OK;
    bool interrupted = false;
    // The second round happens after Restart alone. It runs with existing at 0, where Decide has
    // no path back to Restart.
    for (int attempt = 0; attempt < 2; ++attempt) {
        t.h = SResponseHeaders();
        t.plan = Transfer::Plan::Undecided;
        SCurlCallbacks callbacks;
        callbacks.header = HeaderCallback;
        callbacks.headerUser = &t;
        callbacks.body = WriteCallback;
        callbacks.bodyUser = &t;
        callbacks.progress = ProgressCallback;
        callbacks.progressUser = &t;
        easy = NewEasyHandle(t.url, callbacks);
        if (!easy) {
            LogTransferFailure(t, Fmt("[Thread]:==初始化网络环境失败：错误信息[%d]", 0));
            return false;
        }
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, long(kReadSize));
        struct curl_slist* headers = nullptr;
        headers = curl_slist_append(headers, "Accept: */*");
        headers = curl_slist_append(headers, "Pragma: no-cache");
        headers = curl_slist_append(headers, "Cache-Control: no-cache");
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
        if (t.existing > 0) {
            // An existing size of 400 gives "400-": offsets count from 0, so this is the first
            // missing byte. libcurl copies the string, so the local may go out of scope.
            std::string from = std::to_string(t.existing) + "-";
            curl_easy_setopt(easy, CURLOPT_RANGE, from.c_str());
        }

        auto* multi = static_cast<CURLM*>(m_multi);
        // Stands as the result if the multi handle is missing, refuses the transfer or breaks off
        // before a completion message, so none of these can pass for success.
        result = CURLE_FAILED_INIT;
        if (multi && curl_multi_add_handle(multi, easy) == CURLM_OK) {
            int running = 1;
            while (running) {
                // The callbacks run inside this call on the worker thread, which is why Transfer
                // needs no lock of its own.
                if (curl_multi_perform(multi, &running) != CURLM_OK) break;
                if (!running) break;
                if (t.Interrupted()) {
                    interrupted = true;
                    break;
                }
                // Sleeps until there is network activity, a wake-up from Stop, or one second has
                // passed.
                curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
            }
            int left = 0;
            // Read before the handle is removed, because the message does not survive the removal.
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
            curl_multi_remove_handle(multi, easy);
        }
        curl_easy_cleanup(easy);
        // libcurl keeps a pointer to the header list instead of copying it, so it is freed after
        // the easy handle.
        curl_slist_free_all(headers);
        // A stop seen inside a callback surfaces as a curl error; asking again keeps it from being
        // logged as a network failure.
        if (t.Interrupted()) interrupted = true;

        // A response without a body decides at its end.
        if (!interrupted && result == CURLE_OK) t.Decide();
        // Example: 1200 bytes on disk while the server's file now has 1000. The 416 names a total
        // of 1000, which differs from 1200, so the second round asks for everything and overwrites
        // the old bytes.
        if (t.plan == Transfer::Plan::Restart && !interrupted && attempt == 0) {
            t.existing = 0;
            continue;
        }
        break;
    }

    // Closed before the file is tested, moved or removed by its path below.
    if (t.out) {
        fclose(t.out);
        t.out = nullptr;
    }
    if (interrupted) {
        // The partial temporary file stays for the next try to resume. The
        // direct kind only removes a half-file it created itself that no
        // resume will continue. The final target of a file kind is never
        // touched: it may be the good file of an earlier version.
        if (t.directKind && t.createdOutput && !t.resume) {
            vokplat::RemoveFileUnder(t.baseDir, t.localRelative);
            LogLine(LOG_ERROR, "[Thread]:==文件未下载成功：删除");
        } else {
            LogLine(LOG_ERROR, "[Thread]:==文件未下载成功");
        }
        return false;
    }

    if (t.plan == Transfer::Plan::Failed) {
        LogTransferFailure(t, t.failure);
        if (t.discardPartial && !t.answerKind) vokplat::RemoveFileUnder(t.baseDir, t.localRelative);
        return false;
    }
    // Comes before the test of the curl result, because refusing the body leaves a write error
    // there. Decide returned before setting a length in this case, so it is set here for the end
    // record.
    if (t.plan == Transfer::Plan::AlreadyComplete) {
        t.received = t.total = t.existing;
        m_nLength = uint32_t(t.total);
    } else if (result != CURLE_OK || t.plan != Transfer::Plan::Stream) {
        // The tests go from early to late failures: no connection, then no response at all (status
        // still 0), then a response that broke off or was not usable.
        int code = int(result);
        if (result == CURLE_COULDNT_CONNECT || result == CURLE_COULDNT_RESOLVE_HOST ||
            (result == CURLE_OPERATION_TIMEDOUT && t.h.status == 0))
            LogTransferFailure(t, Fmt("[Thread]:==建立HTTP连接失败：错误信息[%d]", code));
        else if (t.h.status == 0) LogTransferFailure(t, Fmt("[Thread]:==发送HTTP请求失败1：错误信息[%d]", code));
        else LogTransferFailure(t, Fmt("[Thread]:==读取网络文件失败：错误信息[%d]", code));
        return false;
    }
    if (t.received != t.total) {
        LogTransferFailure(t, Fmt("[Thread]:==读取网络文件失败：错误信息[%d]", -1));
        return false;
    }

    if (t.answerKind) {
        if (t.answer.compare(0, 2, "OK") == 0 && !DownloadPathOfAnswer(t.answer, t.fileName, t.retPath))
            LogLine(LOG_ERROR, Fmt("[Thread]:==文件返回的下载路径和请求的不一致：文件路径[%s] 下载路径[%s]",
                                   t.fileName.c_str(), t.answer.c_str() + 2));
        // An "OK" answer that does not name the file still succeeds; its handler finds m_szRetPath
        // empty and the text in m_szAnswer.
        return true;
    }
    if (t.directKind) return true;

    // File kinds: only a file that passes its checksum test replaces the
    // target; a bad one is deleted, or every retry would resume it.
    if (!CheckCRC(t.baseDir, t.crc, t.localRelative)) {
        vokplat::RemoveFileUnder(t.baseDir, t.localRelative);
        return false;
    }
    std::string target, error;
    // The steps stop at the first failure, so the error text in the log stays empty when the move
    // itself was not reached.
    bool moved = ResolveWebPath(t.baseDir, t.fileName, target) &&
                 CreateNecessaryDir(t.baseDir + "/", t.baseDir + "/" + t.fileName) &&
                 vokplat::MoveFileWhole(t.localPath, target, &error);
    if (!moved) {
        LogTransferFailure(t, Fmt("[Thread]:==移动文件失败：[%s]-[%s] %s", t.localRelative.c_str(), t.fileName.c_str(),
                               error.c_str()));
        vokplat::RemoveFileUnder(t.baseDir, t.localRelative);
        return false;
    }
    return true;
}

void CAsyncGetHttpFile::FinishDownload(Transfer& t, bool succeeded) {
    // A stopped transfer leaves the object alone: it may already be
    // prepared for the next one.
    if (IsStopped(t.id)) return;
    // Read before m_nLength is reset below; a failure replaces it with -1.
    int32_t value = int32_t(m_nLength.load());
    m_szCrc.clear();
    m_nLength = 0;
    m_szAnswer = std::move(t.answer);
    m_szRetPath = std::move(t.retPath);
    m_bSucceeded = succeeded;
    if (succeeded) {
        m_nRetry = 0;
    } else {
        value = -1;
        // File kinds use up a try per failure, 5 to 4 and so on. A 0 lasts until the next
        // PrepareDownload refills it, so the handler can see it while it treats this record.
        if (IsFileKind(t.kind) && m_nRetry > 0) --m_nRetry;
    }
    // Every end record carries kind 2: the handler acts on each of them. The
    // object is ready again once the handler acknowledges it.
    std::unique_lock<std::mutex> lock(m_lock);
    // Without a sink no acknowledgement will come to make the object ready, so it happens here.
    if (!t.sink || IsStopped(t.id)) {
        m_bReady = true;
        return;
    }
    m_acknowledged = false;
    m_endPosted = true;
    // Acknowledge takes the same non-recursive mutex, so calling the sink with it held would
    // deadlock when the sink acknowledges at once.
    lock.unlock();
    t.sink->OnDownloadRecord(SDownloadRecord{DOWNLOAD_END, value, this});
    lock.lock();
    m_wake.wait(lock, [&] { return m_acknowledged || IsStopped(t.id); });
}

// Works on the owner's current fields. The worker uses the other overload with its transfer's
// copies, as the owner's may already belong to the next request.
bool CAsyncGetHttpFile::CheckCRC(const std::string& localPath) { return CheckCRC(m_szBaseDir, m_szCrc, localPath); }

bool CAsyncGetHttpFile::CheckCRC(const std::string& base, const std::string& crc, const std::string& localPath) {
    if (crc.empty()) {
        LogLine(LOG_ERROR, Fmt("[Thread]:CheckCRC() 文件的校验码不存在：文件[%s]", localPath.c_str()));
        return false;
    }
    std::string path;
    vokplat::FileFacts facts;
    if (!ResolveWebPath(base, localPath, path) || !vokplat::StatPath(path, facts)) {
        LogLine(LOG_ERROR, Fmt("[Thread]:CheckCRC() 校验文件不存在：文件[%s]", localPath.c_str()));
        return false;
    }
    CFileCheck check;
    if (!check.Stat(path.c_str())) {
        LogLine(LOG_ERROR, Fmt("[Thread]:CheckCRC() 读取校验文件失败：查找不到文件[%s]", path.c_str()));
        return false;
    }
    std::string actual = CFileCheck::ToText(check.ComputeCrc(0, false));
    if (check.Failed()) {
        LogLine(LOG_ERROR, Fmt("[Thread]:CheckCRC() 生成文件CRC码失败：Error[%s]", check.GetError().c_str()));
        return false;
    }
    // Case does not matter: "1a2b" matches "1A2B".
    if (!EqualsNoCase(actual, crc)) {
        LogLine(LOG_ERROR, Fmt("[Thread]:CheckCRC() 文件校验失败：文件[%s] CRC[%s][%s]", path.c_str(), actual.c_str(),
                               crc.c_str()));
        return false;
    }
    return true;
}

// On false, size and text keep what the caller had in them.
bool GetFileCRC(const std::string& base, const std::string& name, uint32_t& size, std::string& text) {
    std::string path;
    vokplat::FileFacts facts;
    if (!ResolveWebPath(base, CAsyncGetHttpFile::TempPathOf(name), path) || !vokplat::StatPath(path, facts) ||
        facts.isDirectory)
        return false;
    CFileCheck check;
    if (!check.Stat(path.c_str())) return false;
    // Same arguments as in CheckCRC, so both texts are computed alike and can be compared.
    uint32_t crc = check.ComputeCrc(0, false);
    if (check.Failed()) {
        LogLine(LOG_ERROR, Fmt("[Error]:GetFileCRC() 生成文件CRC码失败：Error[%s]", check.GetError().c_str()));
        return false;
    }
    size = uint32_t(check.GetSize());
    text = CFileCheck::ToText(crc);
    return true;
}

}  // namespace VokD3D
