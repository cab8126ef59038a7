// Thin operating-system layer: the only place that includes system headers.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace vokplat {

// ---- time ----------------------------------------------------------------
// Monotonic milliseconds, wrapping as an unsigned 32-bit value. Tests replace
// the source to drive time by hand; an empty function restores the clock.
uint32_t Tick();
void SetTickSource(std::function<uint32_t()> source);
void SleepMs(unsigned ms);

struct LocalTime {
    int year, month, day, hour, minute, second;
};
// The local wall clock. Tests replace it as they replace the tick; an
// empty function restores the system's.
LocalTime Now();
void SetNowSource(std::function<LocalTime()> source);
int64_t CalendarSeconds();

// ---- threads -------------------------------------------------------------
// An opaque recursive mutex.
void* CreateRecursiveMutex();
void DestroyRecursiveMutex(void* mutex);
void LockMutex(void* mutex);
void UnlockMutex(void* mutex);

// A joinable thread handle. Threads are never killed: the owner asks its
// thread to stop through its own flag and then joins.
void* StartThread(void (*start)(void*), void* argument);
bool JoinThread(void* handle);
bool IsCurrentThread(void* handle);
// Ends the calling thread, if StartThread started it, by unwinding its
// start function to the thread's entry: every local object on the way is
// destroyed, as when the function returns. Whatever is between must let the
// unwinding through (no catch (...) that swallows it, no noexcept frame).
// On any other thread (the main thread, a library's own) nothing happens
// and the answer is false.
bool ExitCurrentThread();

// ---- dynamic libraries ---------------------------------------------------
void* LoadLibrary(const char* path);
bool FreeLibrary(void* handle);
void* LibrarySymbol(void* handle, const char* name);

// ---- files and folders ---------------------------------------------------
std::string CurrentDirectory();
bool FileExists(const char* path);
bool DirectoryExists(const char* path);
bool MakeDirectories(const std::string& path);
// Makes the folder `path` (its parent must exist) with the rights of the
// folder `model`, less writing by others; a folder already there keeps its
// own. False when `model` is no folder or `path` is anything but a folder
// (a link to one included).
bool MakeFolderLike(const std::string& path, const std::string& model);

// Write end of a named FIFO, opened without blocking and only when a reader
// already holds it open. -1 when nobody listens.
int OpenFifoForWriting(const char* path);
long WriteFd(int fd, const void* data, unsigned long size);
void CloseFd(int fd);
// The folder where our named FIFOs live ($XDG_RUNTIME_DIR or /tmp).
std::string RuntimeFolder();

// ---- text ----------------------------------------------------------------
// GBK (code page 936) <-> UTF-8. Bytes that do not convert become '?'.
std::string GbkToUtf8(const std::string& gbk);
std::string Utf8ToGbk(const std::string& utf8);
// GBK text to the encoding of the terminal (LC_CTYPE), for stderr.
std::string GbkToTerminal(const std::string& gbk);

// Debugger output: stderr, converted to the terminal's encoding.
void DebugOutput(const char* gbkText);

// ---- message boxes -------------------------------------------------------
// Headless by default: the box goes to stderr and answers OK (1). The game
// installs an SDL box; tests install a capturing sink.
using MessageBoxSink = std::function<int(const std::string& caption, const std::string& gbkText)>;
void SetMessageBoxSink(MessageBoxSink sink);
int ShowMessageBox(const std::string& caption, const std::string& gbkText);

// A question with an OK and a Cancel button: kBoxOk or kBoxCancel. The game
// installs a box of the window system; without one the message box sink
// answers with the button it reports (a capturing test sink), and headless
// the question goes to stderr and is answered OK, as every box there is.
constexpr int kBoxOk = 1;
constexpr int kBoxCancel = 2;
void SetQuestionBoxSink(MessageBoxSink sink);
int AskMessageBox(const std::string& caption, const std::string& gbkText);

}  // namespace vokplat
