/*
 * Formats log entries and hands them to the sinks picked by a bit set: debugger, message box,
 * file, view text and pipe. Output holds the logger's lock from the gate checks to the last sink,
 * as the entry is built in one shared buffer. File and pipe are opened when an entry needs them
 * and tried again at the next one after a failure. A per-thread chain of gate scopes can refuse a
 * line before it is formatted.
 */
#include "engine/foundation/core/Log.h"

#include <algorithm>
#include <cstdarg>
#include <climits>
#include <cstring>

#include "engine/foundation/core/EngineString.h"
#include "platform/Platform.h"

namespace VokD3D {

namespace {

const char* KindPrefix(int kind) {
    switch (kind) {
    case 0:
    case 12:
    case 13:
    case 14: return "错误";
    case 1: return "警告";
    case 2: return "LOG";
    case 3: return "日志";
    case 4: return "调试";
    case 5: return "监控";
    case 6: return "D3D9";
    case 7: return "DINP";
    case 8: return "DSND";
    case 9: return "三维";
    case 10: return "场景";
    case 11: return "网桥";
    default: return nullptr;
    }
}

void CopyBounded(char* dst, size_t cap, const char* src) { StrCopyN(dst, src ? src : "", static_cast<int>(cap)); }

// The mutex must be recursive: Output reaches CloseFile and ConnectToTraceListener with it held,
// and SetLogOutOK calls Output, each locking again.
struct Guard {
    explicit Guard(void* m) : m_(m) { vokplat::LockMutex(m_); }
    ~Guard() { vokplat::UnlockMutex(m_); }
    void* m_;
};

}  // namespace

CLog::CLog() {
    CopyBounded(m_pipeName, sizeof m_pipeName, (vokplat::RuntimeFolder() + "/vok-pipe-").c_str());
    m_lock = vokplat::CreateRecursiveMutex();
}

CLog::~CLog() {
    if (m_file) fclose(m_file);
    m_file = nullptr;
    ClosePipe();
    vokplat::DestroyRecursiveMutex(m_lock);
}

CLog& CLog::operator=(const CLog& o) {
    if (this == &o) return *this;
    // The settings travel; the open file and pipe stay with their owner.
    m_errorGate = o.m_errorGate;
    memcpy(m_prjName, o.m_prjName, sizeof m_prjName);
    memcpy(m_logPrefix, o.m_logPrefix, sizeof m_logPrefix);
    m_view = o.m_view;
    m_msgParent = o.m_msgParent;
    memcpy(m_viewText, o.m_viewText, sizeof m_viewText);
    m_fileSizeLimit = o.m_fileSizeLimit;
    m_viewLength = o.m_viewLength;
    memcpy(m_pipeName, o.m_pipeName, sizeof m_pipeName);
    m_saving = o.m_saving;
    m_timeStamped = o.m_timeStamped;
    m_clock = o.m_clock;
    return *this;
}

namespace {
thread_local CLogGateScope* t_gate = nullptr;
// Set while `allow` runs, so lines it writes pass at once instead of calling it again without end.
thread_local bool t_inGate = false;
}  // namespace

// Scopes form a stack through m_outer, so they must end in reverse order on the thread that made
// them.
CLogGateScope::CLogGateScope(std::function<bool()> allow) : m_allow(std::move(allow)), m_outer(t_gate) { t_gate = this; }

CLogGateScope::~CLogGateScope() { t_gate = m_outer; }

bool CLogGateScope::Pass() {
    if (!t_gate || t_inGate || !t_gate->m_allow) return true;
    t_inGate = true;
    const bool pass = t_gate->m_allow();
    t_inGate = false;
    return pass;
}

void CLog::Output(unsigned char flags, ELogType kind, const char* format, ...) {
    Guard g(m_lock);
    int k = static_cast<int>(kind);
    // Kind 12 opens the error gate, 14 closes it, and 13 is dropped unless it is open. The gate
    // moves before the scope check, so a refused line still opens or closes it.
    if (k == 12) m_errorGate = true;
    if (k == 13 && !m_errorGate) return;
    if (k == 14) m_errorGate = false;
    if (!CLogGateScope::Pass()) return;

    memset(m_text, 0, 16);
    vokplat::LocalTime t = m_clock ? m_clock() : vokplat::Now();
    if (k == 4) t.hour = t.minute = t.second = 0;

    // The prefix is formatted on its own: the caller's text never passes
    // through a second format, so a '%' in it stays a '%'.
    size_t len = 0;
    const char* prefix = KindPrefix(k);
    if (prefix) {
        int n = snprintf(m_text, sizeof m_text, "%s:[%d:%d:%d]", prefix, t.hour, t.minute, t.second);
        len = n > 0 ? static_cast<size_t>(n) : 0;
    }
    const size_t tail = 3;  // "\r\n" and the NUL
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(m_text + len, sizeof m_text - len - tail, format ? format : "", ap);
    va_end(ap);
    // vsnprintf returns the length the text wanted, not what fitted: with no prefix, 70000 becomes
    // 65536 - 0 - 3 - 1 = 65532, and the line end and NUL land at 65532 to 65534.
    if (n > 0) len += std::min(static_cast<size_t>(n), sizeof m_text - len - tail - 1);
    m_text[len++] = '\r';
    m_text[len++] = '\n';
    m_text[len] = 0;
    Emit(flags, m_text, len);
}

void CLog::Emit(unsigned char flags, const char* text, size_t len) {
    if (flags & LOGSINK_DEBUGGER) vokplat::DebugOutput(text);
    if (flags & LOGSINK_MESSAGEBOX) vokplat::ShowMessageBox("VokGame Msg...", text);
    if ((flags & LOGSINK_FILE) && m_saving) WriteFile(text, len);
    if (flags & LOGSINK_VIEW) {
        int l = static_cast<int>(len);
        // Text that would not fit restarts the view: at 9900, an entry of 200 clears it and stands
        // alone. A 12000-byte entry skips its first 2001 bytes, leaving room for the NUL.
        if (m_viewLength + l > 9999) {
            m_viewText[0] = 0;
            m_viewLength = 0;
        }
        // An entry longer than the whole view keeps its tail.
        const char* src = text;
        if (l > 9999) {
            src += l - 9999;
            l = 9999;
        }
        memcpy(m_viewText + m_viewLength, src, l);
        m_viewLength += l;
        m_viewText[m_viewLength] = 0;
        if (m_view) m_view(m_viewText);
    }
    if (flags & LOGSINK_PIPE) WritePipe(text);
}

void CLog::WriteFile(const char* text, size_t len) {
    // Counted while no file is open too; a long run without one must not
    // overflow the count.
    const size_t room = static_cast<size_t>(INT_MAX - m_bytesWritten);
    m_bytesWritten = len > room ? INT_MAX : m_bytesWritten + static_cast<int>(len);
    // The entry that crosses the limit goes to the next file: with 655360 allowed, 655300 plus 100
    // closes the current one first.
    if (m_file && m_fileSizeLimit < m_bytesWritten) CloseFile();
    if (!m_file) {
        std::string name;
        if (GetLogFileName(name)) {
            // "w+" empties an existing file, so a name without time stamp starts over in place at
            // each opening.
            m_file = fopen(name.c_str(), "w+");
            if (m_file) {
                CopyBounded(m_fileName, sizeof m_fileName, name.c_str());
                m_fileState = 1;
                m_bytesWritten = 0;
            }
        }
    }
    if (m_file) {
        memcpy(m_fileBuffer, text, len + 1);
        fwrite(m_fileBuffer, 1, len, m_file);
        fflush(m_file);
    }
}

void CLog::CloseFile() {
    Guard g(m_lock);
    if (m_file) fclose(m_file);
    m_file = nullptr;
    m_fileState = -1;
}

void CLog::WritePipe(const char* message) {
    if (!m_connected && !ConnectToTraceListener()) return;
    // The listener reads lines of at most 260 bytes.
    std::string line = std::string("[") + m_logPrefix + "]" + message;
    if (line.size() > 259) line.resize(259);
    size_t n = line.size();
    long w = vokplat::WriteFd(m_pipe, line.data(), n);
    // A short write leaves half a line in the stream; closing makes the next pipe entry connect
    // afresh.
    if (w < 0 || static_cast<size_t>(w) < n) ClosePipe();
}

void CLog::ClosePipe() {
    vokplat::CloseFd(m_pipe);
    m_pipe = -1;
    m_connected = false;
}

bool CLog::ConnectToTraceListener() {
    Guard g(m_lock);
    ClosePipe();
    m_pipe = vokplat::OpenFifoForWriting(m_pipeName);
    m_connected = m_pipe >= 0;
    return m_connected;
}

bool CLog::GetLogFileName(std::string& name) const {
    if (!m_prjName[0]) return false;
    if (m_timeStamped) {
        vokplat::LocalTime t = m_clock ? m_clock() : vokplat::Now();
        char buf[400];
        // Numbers are not padded, so 7:08:09 ends the name in _7_8_9.LOG. A 259-character project
        // name, six numbers of at most 11 and ten fixed characters make 335, within buf.
        snprintf(buf, sizeof buf, "%s_%d_%d_%d_%d_%d_%d.LOG", m_prjName, t.year, t.month, t.day, t.hour, t.minute,
                 t.second);
        name = buf;
    } else {
        name = m_prjName;
    }
    return true;
}

// An open file keeps its name; the new one counts from the next opening.
void CLog::SetPrjName(const char* name, bool timeStamped) {
    Guard g(m_lock);
    CopyBounded(m_prjName, sizeof m_prjName, name);
    m_timeStamped = timeStamped;
}

void CLog::SetClock(Clock clock) {
    Guard g(m_lock);
    m_clock = clock;
}

void CLog::SetLogPrefix(const char* prefix) {
    Guard g(m_lock);
    CopyBounded(m_logPrefix, sizeof m_logPrefix, prefix);
}

void CLog::SetPipeName(const char* name) {
    Guard g(m_lock);
    if (!name) return;
    size_t cur = strlen(m_pipeName);
    // Appends, so a second call adds to the first suffix; an open pipe stays on its old path until
    // reconnected.
    CopyBounded(m_pipeName + cur, sizeof m_pipeName - cur, name);
}

void CLog::SetViewPortHWND(LogViewWindow view) {
    Guard g(m_lock);
    m_view = std::move(view);
    if (m_view) m_view(m_viewText);
}

void CLog::SetMsgParent(void* parent) { m_msgParent = parent; }

void CLog::SetLogOutOK(bool on) {
    Guard g(m_lock);
    // Written before m_saving drops, or the note would not reach the file.
    if (!on) Output(LOGSINK_DEBUGGER | LOGSINK_FILE, LOG_INFO, "%s", "**停止日志存盘**");
    m_saving = on;
}

CLog* PLog(int index) {
    // All three are built on the first call and live until the program exits.
    static CLog logs[3];
    if (index < 0 || index > 2) index = 0;
    return &logs[index];
}

}  // namespace VokD3D
