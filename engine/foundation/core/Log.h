// The program log: one line per entry, prefixed by its kind and the time of
// day, sent to the sinks chosen by a bit set.
#pragma once
#include <cstdio>
#include <functional>
#include <string>

#include "platform/Platform.h"

namespace VokD3D {

enum ELogType {
    LOG_ERROR = 0,
    LOG_WARNING = 1,
    LOG_LOG = 2,
    LOG_INFO = 3,
    LOG_DEBUG = 4,
    LOG_MONITOR = 5,
    LOG_D3D9 = 6,
    LOG_DINPUT = 7,
    LOG_DSOUND = 8,
    LOG_3D = 9,
    LOG_SCENE = 10,
    LOG_BRIDGE = 11,
    LOG_ERROR_GATE_OPEN = 12,
    LOG_ERROR_GATED = 13,
    LOG_ERROR_GATE_CLOSE = 14,
};

// Sink bits of Output.
enum : unsigned char {
    LOGSINK_DEBUGGER = 1,
    LOGSINK_MESSAGEBOX = 2,
    LOGSINK_FILE = 4,
    LOGSINK_VIEW = 8,
    LOGSINK_PIPE = 16,
};

// The edit window of sink 8: receives the whole accumulated view text.
using LogViewWindow = std::function<void(const char* viewText)>;

class CLog {
public:
    CLog();
    ~CLog();
    CLog& operator=(const CLog& other);

    void Output(unsigned char flags, ELogType kind, const char* format, ...) __attribute__((format(printf, 4, 5)));

    void SetPrjName(const char* name, bool timeStamped);
    // The clock of the entries' times and the time-stamped file names; null
    // restores the wall clock. Tests install one they advance themselves.
    using Clock = vokplat::LocalTime (*)();
    void SetClock(Clock clock);
    void SetLogPrefix(const char* prefix);
    void SetPipeName(const char* name);  // appends to the pipe path
    void SetViewPortHWND(LogViewWindow view);
    void SetMsgParent(void* parent);
    void SetLogOutOK(bool on);
    bool IsConnected() const { return m_connected; }
    bool ConnectToTraceListener();
    // Name of the file the next entry goes to; false when no project name.
    bool GetLogFileName(std::string& name) const;

    // What the current file is, for the caller that wants to say where the
    // log went; empty when no file is open.
    const char* GetCurrentFileName() const { return m_fileState == 1 ? m_fileName : ""; }
    const char* GetPipePath() const { return m_pipeName; }
    const char* GetViewText() const { return m_viewText; }
    void SetFileSizeLimit(int bytes) { m_fileSizeLimit = bytes; }
    // Closes the open log file (the next entry opens a new one).
    void CloseFile();

private:
    void Emit(unsigned char flags, const char* text, size_t len);
    void WriteFile(const char* text, size_t len);
    void WritePipe(const char* message);
    void ClosePipe();

    bool m_errorGate = false;
    char m_prjName[260] = {};
    char m_logPrefix[260] = {};
    LogViewWindow m_view;
    void* m_msgParent = nullptr;
    char m_text[65536] = {};
    char m_fileBuffer[65536] = {};
    char m_viewText[10000] = {};
    int m_fileSizeLimit = 0xA0000;
    int m_bytesWritten = 0;
    int m_viewLength = 0;
    char m_fileName[260] = {};
    int m_fileState = -1;
    char m_pipeName[260] = {};
    bool m_connected = false;
    int m_pipe = -1;
    bool m_saving = true;
    bool m_timeStamped = false;
    FILE* m_file = nullptr;
    void* m_lock = nullptr;
    Clock m_clock = nullptr;
};

// While one is alive on a thread, every line that thread writes to any
// logger is first put to `allow`, and a line it refuses is not written
// (lines `allow` writes itself pass). A server handling what a stranger sent
// spends that stranger's budget of lines so. The innermost scope decides.
class CLogGateScope {
public:
    explicit CLogGateScope(std::function<bool()> allow);
    ~CLogGateScope();
    CLogGateScope(const CLogGateScope&) = delete;
    CLogGateScope& operator=(const CLogGateScope&) = delete;
    // Whether the calling thread's next line is written.
    static bool Pass();

private:
    std::function<bool()> m_allow;
    CLogGateScope* m_outer;
};

// One of the three process-wide loggers (index 0..2; others give logger 0).
CLog* PLog(int index);

}  // namespace VokD3D
