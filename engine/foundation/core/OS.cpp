#include "engine/foundation/core/OS.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/foundation/core/Log.h"
#include "platform/Platform.h"

namespace VokD3D {

unsigned OS_GetTick() { return vokplat::Tick(); }

void OS_Sleep(unsigned ms) { vokplat::SleepMs(ms); }

int OS_CreateMutex(void** handle) {
    if (handle) *handle = vokplat::CreateRecursiveMutex();
    return 0;
}
void OS_DestroyMutex(void* handle) { vokplat::DestroyRecursiveMutex(handle); }
void OS_LockMutex(void* handle) { vokplat::LockMutex(handle); }
void OS_UnlockMutex(void* handle) { vokplat::UnlockMutex(handle); }

int OS_CreateThread(void** handle, void (*start)(void*), void* argument) {
    void* h = vokplat::StartThread(start, argument);
    if (handle) *handle = h;
    return 0;
}

// Ends a thread of OS_CreateThread at once, as if its start function had
// returned (exit code 0): the frames between are unwound, not abandoned, so
// their locks and buffers are released. A thread this layer did not start
// cannot be ended here; it goes on, told so.
int OS_ExitThread() {
    if (vokplat::ExitCurrentThread()) return 0;  // not reached: the call above does not return
    PLog(0)->Output(LOGSINK_FILE | LOGSINK_DEBUGGER, LOG_ERROR,
                    "OS_ExitThread: the calling thread was not started by OS_CreateThread and goes on");
    return -1;
}

// A thread is never killed: its owner has asked it to stop (its own flag)
// before calling this, which waits for it and frees the handle.
int OS_DestroyThread(void* handle) { return vokplat::JoinThread(handle) ? 0 : -1; }

void* OS_LoadLibrary(const char* name) { return vokplat::LoadLibrary(name); }
bool OS_FreeLibrary(void* handle) { return vokplat::FreeLibrary(handle); }

const char* OS_GetCurrentDirectory() {
    static char buffer[260];
    std::string cwd = vokplat::CurrentDirectory();
    snprintf(buffer, sizeof buffer, "%s", cwd.c_str());
    return buffer;
}

int OS_MessageBoxCaption(const char* caption, const char* text) {
    // Headless runs keep a trace of every box in the log file.
    PLog(0)->Output(LOGSINK_FILE, LOG_INFO, "[%s] %s", caption ? caption : "", text ? text : "");
    return vokplat::ShowMessageBox(caption ? caption : "", text ? text : "");
}

int OS_MessageBox(const char* format, ...) {
    char text[260];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof text, format ? format : "", ap);
    va_end(ap);
    return OS_MessageBoxCaption("Message", text);
}

}  // namespace VokD3D
