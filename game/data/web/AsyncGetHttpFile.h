// One HTTP transfer at a time on a worker thread of its own: either a local
// file (resumed after an interruption, received into a temporary file,
// tested against its sampled checksum and then moved into place) or a short
// text answer in memory. Results reach the owner as records through a sink;
// after each record the worker waits until the owner acknowledges it, so the
// owner may read the object safely in between.
//
// The object has one worker thread at most, never detached: it is joined by
// Stop from any other thread and by the destructor. Each transfer takes its
// own copy of the request when it starts and keeps its results to itself
// until its end record, so a stopped transfer still winding down never
// reads or writes what the next one was prepared with.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace VokD3D {

class CAsyncGetHttpFile;

// Record kinds.
enum EDownloadRecordKind : int32_t {
    DOWNLOAD_PROGRESS = 0,  // value: bytes received so far, a resumed part included
    DOWNLOAD_LENGTH = 1,    // value: the announced length
    DOWNLOAD_END = 2,       // value: the length after success, -1 after failure
};

struct SDownloadRecord {
    int32_t kind = 0;
    int32_t value = 0;
    CAsyncGetHttpFile* object = nullptr;
};

// Receives the records of download workers. Called on the worker thread; the
// worker then waits without a time limit until `record.object->Acknowledge()`
// is called (from any thread, also from inside this call), so it must be
// called for every record, also for kinds the receiver ignores.
class IDownloadSink {
public:
    virtual ~IDownloadSink() = default;
    virtual void OnDownloadRecord(const SDownloadRecord& record) = 0;
};

// Request kinds asked of PrepareDownload and the states of the object that
// its users share (the download flow, the handler, the update workers).
enum EDownloadState : int32_t {
    DLS_IDLE = 0,
    DLS_ASK_ANSWER = 1,
    DLS_ANSWER = 2,  // answer kind running
    DLS_ADDRESS_FAILED = 4,
    DLS_UPDATE_DONE = 5,
    DLS_VERSION_SENT = 6,
    DLS_VERSION_GOOD = 7,
    DLS_ASK_PATCH = 9,
    DLS_PATCH = 10,  // file kind running (patch package)
    DLS_PATCH_RECEIVED = 11,
    DLS_PATCH_FAILED = 12,
    DLS_LIST_NEEDED = 13,
    DLS_LIST_REQUESTED = 14,
    DLS_ASK_LIST = 17,
    DLS_LIST = 18,  // file kind running (update list)
    DLS_LIST_PRESENT = 19,
    DLS_LIST_FAILED = 20,
    DLS_PACKAGE_NEEDED = 21,
    DLS_URL_ANSWER = 22,  // answer kind running
    DLS_ASK_URL = 23,
    DLS_URL_ASKED = 24,
    DLS_ASK_FILE = 25,
    DLS_FILE = 26,  // file kind running (core packages, resources)
    DLS_DONE = 27,
    DLS_FAILED = 28,
    DLS_DIRECT = 29,  // direct kind: body straight into the target
    DLS_REFUSED = 30,
    DLS_GAVE_UP = 31,
    DLS_STOPPED = 32,
};

class CAsyncGetHttpFile {
public:
    // Answers of the answer kinds hold at most this many bytes; a longer
    // answer fails the transfer.
    static constexpr size_t kAnswerLimit = 1023;
    // URLs of 260 bytes and more are refused, not cut.
    static constexpr size_t kUrlLimit = 259;
    // Bytes asked of the network per read.
    static constexpr size_t kReadSize = 102400;
    // The folder of temporary files under the base folder.
    static constexpr const char* kTempFolder = "VokTemp";

    CAsyncGetHttpFile();
    ~CAsyncGetHttpFile();
    CAsyncGetHttpFile(const CAsyncGetHttpFile&) = delete;
    CAsyncGetHttpFile& operator=(const CAsyncGetHttpFile&) = delete;

    // Copies the text as the next URL (refused and left empty when too
    // long); returns the position behind the text's terminating NUL, so a
    // caller can walk a list of NUL-separated texts. Null for null.
    const char* SetUrl(const char* text);

    // Prepares the next transfer of the asked kind (a null sink posts no
    // records). False when busy (until the last transfer's end record is
    // acknowledged, or it is stopped) or when the kind's fields are missing.
    bool PrepareDownload(IDownloadSink* sink, int kind);
    bool StartDownload();
    bool Signal(bool start);
    // Ends the running transfer (no more records of it) and, called from
    // another thread than the worker, ends and joins the worker. From the
    // worker itself (a sink stopping its own object) the worker stays and
    // takes up the next start once the stopped transfer has wound down.
    // Always true; the state becomes 32 and the object may be prepared again.
    bool Stop();
    void CloseHandles();

    // The handler's acknowledgement of the record it was given.
    void Acknowledge();

    // The checksum test of a received file (relative to the base folder).
    bool CheckCRC(const std::string& localPath);

    // The temporary file of a target name, relative to the base folder.
    static std::string TempPathOf(const std::string& fileName);
    // The folder an "OK<path>" answer names for the requested file: what
    // lies between "OK" and the file's name in the answer. False (and an
    // empty path) when the answer does not name the file.
    static bool DownloadPathOfAnswer(const std::string& answer, const std::string& fileName, std::string& path);

    // ---- request fields, written by the caller before PrepareDownload ----
    std::string m_szResName;   // used in the callers' messages
    std::string m_szFileName;  // target file, relative to the base folder
    std::string m_szBaseDir;   // the folder everything is confined under (the data folder)
    std::string m_szCrc;       // expected sampled checksum, upper-case hexadecimal
    bool m_bResume = false;

    // ---- results, read by the handler while the worker waits ----
    std::string m_szUrl;
    std::string m_szRetPath;  // answer kinds: the download path of an "OK" answer
    std::string m_szAnswer;   // answer kinds: the answer text

    std::atomic<uint32_t> m_nStatusCode{0};
    std::atomic<uint32_t> m_nLength{0};
    std::atomic<bool> m_bSucceeded{false};
    std::atomic<bool> m_bQuit{false};
    std::atomic<bool> m_bStop{false};  // set by the owner: no more records, reading ends
    std::atomic<bool> m_bReady{true};
    std::atomic<int32_t> m_nRetry{5};
    std::atomic<int32_t> m_nState{DLS_IDLE};

    // At least this many milliseconds between two progress records of one
    // transfer (0: one per read); the first and the last read always post
    // one. Each record waits for its acknowledgement, so one per read caps
    // the transfer at the handler's pace.
    static constexpr uint32_t kDefaultProgressIntervalMs = 20;
    std::atomic<uint32_t> m_nProgressIntervalMs{kDefaultProgressIntervalMs};

    // The worker's record of one transfer (internal).
    struct Transfer;

private:
    void WorkerLoop();
    bool RunTransfer(Transfer& t);
    void FinishDownload(Transfer& t, bool succeeded);
    void PostRecord(const Transfer& t, int32_t kind, int32_t value);
    void LogTransferFailure(const Transfer& t, const std::string& message);
    void LogNotStarted();
    void WakeTransfer();
    // The transfer of this id was stopped (or the object is closing).
    bool IsStopped(uint64_t id) const { return id <= m_stoppedThrough.load(); }
    bool CheckCRC(const std::string& base, const std::string& crc, const std::string& localPath);

    std::thread m_thread;
    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    // The request as StartDownload copies it for the worker.
    struct Request {
        uint64_t id = 0;  // 0: none
        int kind = 0;
        IDownloadSink* sink = nullptr;
        std::string url, fileName, baseDir, crc;
        bool resume = false;
    };
    // Under m_lock:
    IDownloadSink* m_pSink = nullptr;  // of the next transfer
    uint64_t m_lastStarted = 0;        // id of the latest transfer started
    Request m_pending;                 // the transfer the worker is to run next
    bool m_quitSignal = false;
    bool m_acknowledged = false;
    bool m_endPosted = false;  // the record waited for is an end record
    // Every transfer up to this id is stopped.
    std::atomic<uint64_t> m_stoppedThrough{0};
    void* m_multi = nullptr;  // the transfer engine's handle, used only by the worker and after it is joined
};

// Size and sampled checksum of the partial download of `name` under `base`
// (its temporary file), as the runtime reports them to the resource server.
// False when there is none or it cannot be read (logged).
bool GetFileCRC(const std::string& base, const std::string& name, uint32_t& size, std::string& text);

}  // namespace VokD3D
