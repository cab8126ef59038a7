// What a windowed program needs of the system around its window: one copy
// running per user, the signals that ask it to stop, and the user's
// settings folder.
#pragma once
#include <cstddef>
#include <string>

namespace vokplat {

// A lock file in the runtime folder (RuntimeFolder: $XDG_RUNTIME_DIR or
// /tmp) held while the object lives: a second holder of the same name, in
// this process or another, is refused. The lock goes with the process, so a
// copy that crashed never blocks the next one.
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock() { Release(); }
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // False when another holder has it or the file cannot be made (error
    // then tells why); the name is one path component.
    bool Acquire(const std::string& name, std::string* error = nullptr);
    void Release();
    bool Held() const { return m_fd >= 0; }
    const std::string& Path() const { return m_path; }

private:
    int m_fd = -1;
    std::string m_path;
};

// SIGTERM and SIGINT no longer end the process: they set a flag the
// program's loop reads (and SDL, started later, leaves them alone).
void InstallStopSignals();
bool StopSignalled();
// Tests: as if a signal had come (or clear it).
void SetStopSignalled(bool on);

// A message box of the window system (the game's sink for
// vokplat::ShowMessageBox): GBK text, a caption in GBK too; answers 1.
// Without a window system it writes to stderr as the default sink does.
int ShowSystemMessageBox(const std::string& gbkCaption, const std::string& gbkText);

// A question of the window system with the buttons OK (the Return key) and
// Cancel (Escape, or closing the box): kBoxOk or kBoxCancel, the game's sink
// for vokplat::AskMessageBox. A box that cannot be shown asked nobody: the
// question goes to stderr and is answered Cancel. (A headless run installs
// no such box: its default sink answers OK.)
int AskSystemMessageBox(const std::string& gbkCaption, const std::string& gbkText);

// The user's settings folder: $XDG_CONFIG_HOME, else $HOME/.config; empty
// when neither is set.
std::string UserConfigFolder();

// Reads a file that only its owner may read and write (settings holding a
// secret): it must be a regular file of this user, not a link, with no
// permission for group or others, and at most maxBytes long. False with
// error set otherwise; a missing file gives error "missing".
bool ReadPrivateFile(const std::string& path, size_t maxBytes, std::string& out, std::string* error = nullptr);

}  // namespace vokplat
