/*
 * Wraps the system's clocks, threads, shared libraries, files, text conversion and message boxes
 * in plain functions. Tick, Now and the box functions ask a replaceable hook first and fall back
 * to built-in behaviour when it is empty; the hooks share g_hookLock. Threads, mutexes and
 * libraries go out as void* handles that must come back to the matching functions here. Box text
 * without a hook passes through DebugOutput, GbkToTerminal and Convert to stderr.
 */
#include "platform/Platform.h"
#include "platform/DebugSink.h"
#include "platform/LoadedModules.h"
#include "platform/ProgramFolder.h"

#include <dlfcn.h>
#include <link.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

namespace vokplat {

namespace {
// Guards the three hooks below and g_nowSource. It is not recursive, so code that runs under it
// must not ask for it again.
std::mutex g_hookLock;
std::function<uint32_t()> g_tickSource;
MessageBoxSink g_boxSink;
MessageBoxSink g_questionSink;
}  // namespace

// Milliseconds cut to 32 bits, so the count wraps after about 49.7 days. Take differences as
// unsigned: from 0xFFFFFFF0 to 0x10 is 32 ms.
uint32_t Tick() {
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        // The source runs while g_hookLock is held: calling Tick, Now or a hook's setter from
        // inside it would deadlock.
        if (g_tickSource) return g_tickSource();
    }
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

void SetTickSource(std::function<uint32_t()> source) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_tickSource = std::move(source);
}

void SleepMs(unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

namespace {
std::function<LocalTime()> g_nowSource;
}

void SetNowSource(std::function<LocalTime()> source) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_nowSource = std::move(source);
}

LocalTime Now() {
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        if (g_nowSource) return g_nowSource();
    }
    time_t t = time(nullptr);
    struct tm tmv {};
    localtime_r(&t, &tmv);
    // struct tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 gives 2024 and
    // 1.
    return LocalTime{tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec};
}

// Reads the system clock directly, so a source given to SetNowSource does not change it.
int64_t CalendarSeconds() { return static_cast<int64_t>(time(nullptr)); }

// Null when memory runs out; LockMutex and UnlockMutex do nothing with a null handle. Give the
// pointer to DestroyRecursiveMutex once, when no thread holds the lock.
void* CreateRecursiveMutex() { return new (std::nothrow) std::recursive_mutex(); }
void DestroyRecursiveMutex(void* m) { delete static_cast<std::recursive_mutex*>(m); }
void LockMutex(void* m) {
    if (m) static_cast<std::recursive_mutex*>(m)->lock();
}
void UnlockMutex(void* m) {
    if (m) static_cast<std::recursive_mutex*>(m)->unlock();
}

namespace {
// Thrown by ExitCurrentThread and caught only at the entry of a thread that
// StartThread made; it derives from nothing so that a handler for the
// standard exceptions lets it pass.
struct SThreadExit {};
// Set only in threads made by StartThread, where a catch for SThreadExit stands at the bottom of
// the stack.
thread_local bool t_startedHere = false;
}  // namespace

// The caller owns the handle and gives it to JoinThread once. start may already be running before
// the handle is returned. An exception other than SThreadExit that leaves start ends the process.
void* StartThread(void (*start)(void*), void* argument) {
    if (!start) return nullptr;
    try {
        return new std::thread([start, argument] {
            t_startedHere = true;
            try {
                start(argument);
            } catch (const SThreadExit&) {
                // The thread asked to end here; its frames are unwound.
            }
        });
    } catch (...) {
        return nullptr;
    }
}

// In a thread StartThread made this does not return: the throw unwinds the frames, running their
// destructors. A catch (...) on the way that does not rethrow would keep the thread going.
// Elsewhere it returns false and the caller runs on.
bool ExitCurrentThread() {
    if (!t_startedHere) return false;
    throw SThreadExit{};
}

// Waits for the thread to end, unless it is the calling one, and frees the handle, which must not
// be used afterwards, not even with IsCurrentThread.
bool JoinThread(void* handle) {
    auto* t = static_cast<std::thread*>(handle);
    if (!t) return false;
    bool ok = true;
    if (t->joinable()) {
        if (t->get_id() == std::this_thread::get_id()) {
            t->detach();  // a thread cannot join itself; let it finish alone
        } else {
            try {
                t->join();
            } catch (...) {
                ok = false;
            }
        }
    }
    delete t;
    return ok;
}

bool IsCurrentThread(void* handle) {
    auto* t = static_cast<std::thread*>(handle);
    return t && t->get_id() == std::this_thread::get_id();
}

void* LoadLibrary(const char* path) {
    if (!path || !*path) return nullptr;
    // RTLD_NOW makes a library with unresolved functions fail here and not at a later call;
    // RTLD_LOCAL keeps its symbols from serving libraries loaded afterwards.
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}
bool FreeLibrary(void* handle) { return handle && dlclose(handle) == 0; }
void* LibrarySymbol(void* handle, const char* name) { return handle && name ? dlsym(handle, name) : nullptr; }

namespace {
std::mutex g_keptLock;
std::vector<std::string> g_kept;
}  // namespace

std::vector<std::string> LoadedModules() {
    std::vector<std::string> names;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
            // The program itself has no name here.
            if (info->dlpi_name && info->dlpi_name[0])
                static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
            // Zero tells dl_iterate_phdr to go on; another value would end the walk.
            return 0;
        },
        &names);
    return names;
}

// Take `before` from LoadedModules ahead of the loading to be watched. An object unmapped since
// the listing fails RTLD_NOLOAD and is left out, not loaded again.
std::vector<std::string> KeepModulesLoadedSince(const std::vector<std::string>& before) {
    std::vector<std::string> kept;
    for (const std::string& name : LoadedModules()) {
        bool old = false;
        for (const std::string& b : before) old = old || b == name;
        if (old) continue;
        // Opening what is already mapped, marked never to be unmapped, holds
        // it for the process's life; the reference taken here is never given
        // back, so it would stay even where the mark were not honoured.
        if (dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) kept.push_back(name);
    }
    if (!kept.empty()) {
        std::lock_guard<std::mutex> lock(g_keptLock);
        // Two calls can both keep a module when neither `before` lists it; g_kept holds its name
        // once, while each caller still gets it.
        for (const std::string& name : kept) {
            bool known = false;
            for (const std::string& k : g_kept) known = known || k == name;
            if (!known) g_kept.push_back(name);
        }
    }
    return kept;
}

std::vector<std::string> KeptModules() {
    std::lock_guard<std::mutex> lock(g_keptLock);
    return g_kept;
}

std::string CurrentDirectory() {
    char buf[4096];
    if (!getcwd(buf, sizeof buf)) return std::string();
    return buf;
}

// readlink writes no terminating zero, so its result bounds the string. The final slash stays:
// "/opt/game/run" gives "/opt/game/".
std::string ProgramFolder() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return std::string();
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool FileExists(const char* path) {
    struct stat st {};
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool DirectoryExists(const char* path) {
    struct stat st {};
    return path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// Makes missing folders from the left: for "a/b" first "a", then "a/b". A leading slash gives an
// empty first prefix, which is skipped. Folders made before a failure stay.
bool MakeDirectories(const std::string& path) {
    if (path.empty()) return false;
    std::string cur;
    size_t i = 0;
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos) j = path.size();
        cur = path.substr(0, j);
        if (!cur.empty() && !DirectoryExists(cur.c_str())) {
            // EEXIST is no failure here, as another process may have made the folder since the
            // check; if the name belongs to something else, a later mkdir or the final check
            // fails.
            if (mkdir(cur.c_str(), 0755) != 0 && errno != EEXIST) return false;
        }
        i = j + 1;
    }
    return DirectoryExists(path.c_str());
}

bool MakeFolderLike(const std::string& path, const std::string& model) {
    struct stat m {};
    if (path.empty() || stat(model.c_str(), &m) != 0 || !S_ISDIR(m.st_mode)) return false;
    // The model's permission bits without write access for others: 0777 becomes 0775.
    const mode_t mode = m.st_mode & 0777 & ~mode_t(S_IWOTH);
    if (mkdir(path.c_str(), mode) != 0) {
        struct stat st {};
        // A folder already there is accepted with its own permissions; a link to one is not, since
        // lstat looks at the link itself.
        return errno == EEXIST && lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    // The process's mask may have narrowed what mkdir gave; the folder is
    // opened without following a link put in its place since.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool set = fchmod(fd, mode) == 0;
    close(fd);
    return set;
}

// The caller owns the descriptor and ends it with CloseFd. It stays non-blocking for the writes
// that follow.
int OpenFifoForWriting(const char* path) {
    if (!path || !*path) return -1;
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISFIFO(st.st_mode)) return -1;
    // O_NONBLOCK on a write end fails with ENXIO when no reader is present,
    // which is what "existing listener only" means here.
    int fd = open(path, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    return fd;
}

// May write fewer bytes than asked, and returns -1 at once when a non-blocking pipe is full, so
// the caller must compare the result with size.
long WriteFd(int fd, const void* data, unsigned long size) {
    if (fd < 0) return -1;
    return static_cast<long>(write(fd, data, size));
}

void CloseFd(int fd) {
    if (fd >= 0) close(fd);
}

std::string RuntimeFolder() {
    const char* d = getenv("XDG_RUNTIME_DIR");
    if (d && *d && DirectoryExists(d)) return d;
    return "/tmp";
}

namespace {
std::string Convert(const char* to, const char* from, const std::string& in) {
    iconv_t cd = iconv_open(to, from);
    // Without a converter for this pair of encodings the text goes back unchanged.
    if (cd == reinterpret_cast<iconv_t>(-1)) return in;
    std::string out;
    out.reserve(in.size() * 2);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buf[1024];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, dst - buf);
        if (r == static_cast<size_t>(-1)) {
            // A full buf is only a pause: iconv has moved src and left past what it converted, and
            // the next turn goes on with buf empty.
            if (errno == E2BIG) continue;
            // Invalid or truncated sequence: mark it and skip one byte.
            out.push_back('?');
            ++src;
            --left;
        }
    }
    iconv_close(cd);
    return out;
}
}  // namespace

std::string GbkToUtf8(const std::string& gbk) { return Convert("UTF-8", "GBK", gbk); }
std::string Utf8ToGbk(const std::string& utf8) { return Convert("GBK", "UTF-8", utf8); }

std::string GbkToTerminal(const std::string& gbk) {
    static std::once_flag once;
    static std::string codeset;
    // The terminal's encoding is read once; later changes to the environment have no effect.
    std::call_once(once, [] {
        // Only LC_CTYPE is taken from the environment, so number formatting
        // keeps the C locale the readers rely on.
        const char* prev = setlocale(LC_CTYPE, nullptr);
        // Copied because the next setlocale may overwrite the string prev points to.
        std::string saved = prev ? prev : "C";
        setlocale(LC_CTYPE, "");
        codeset = nl_langinfo(CODESET);
        setlocale(LC_CTYPE, saved.c_str());
        if (codeset == "ANSI_X3.4-1968") codeset = "UTF-8";  // plain C locale: UTF-8 terminals are the norm
    });
    return Convert(codeset.c_str(), "GBK", gbk);
}

namespace {
std::atomic<bool> g_debugSilenced{false};
}  // namespace

void SetDebugOutputSilenced(bool silenced) { g_debugSilenced.store(silenced); }
bool DebugOutputSilenced() { return g_debugSilenced.load(); }

void DebugOutput(const char* gbkText) {
    if (!gbkText || g_debugSilenced.load()) return;
    std::string s = GbkToTerminal(gbkText);
    fwrite(s.data(), 1, s.size(), stderr);
    fflush(stderr);
}

void SetMessageBoxSink(MessageBoxSink sink) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_boxSink = std::move(sink);
}

void SetQuestionBoxSink(MessageBoxSink sink) {
    std::lock_guard<std::mutex> lock(g_hookLock);
    g_questionSink = std::move(sink);
}

// Without a question sink the text goes to ShowMessageBox. Any answer other than kBoxCancel
// becomes kBoxOk, so callers see just these two.
int AskMessageBox(const std::string& caption, const std::string& gbkText) {
    MessageBoxSink sink;
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        // Copied so that the sink runs with the lock free: it may wait long for an answer or call
        // functions that take g_hookLock.
        sink = g_questionSink;
    }
    const int answer = sink ? sink(caption, gbkText) : ShowMessageBox(caption, gbkText);
    return answer == kBoxCancel ? kBoxCancel : kBoxOk;
}

int ShowMessageBox(const std::string& caption, const std::string& gbkText) {
    MessageBoxSink sink;
    {
        std::lock_guard<std::mutex> lock(g_hookLock);
        sink = g_boxSink;
    }
    if (sink) return sink(caption, gbkText);
    std::string line = "[" + caption + "] " + gbkText + "\n";
    DebugOutput(line.c_str());
    // Nobody is asked on this path, and the answer is 1 even while debug output is silenced.
    return 1;
}

}  // namespace vokplat
