// Tests drive a modal box of the window system the way a person does: a key
// pressed in it once the X display shows it. The box's own loop blocks the
// thread that asked, so the key comes from a watcher process of ours with
// its own connection to the display. A process rather than a thread: the
// window system's box forks to draw itself, and a fork while another thread
// of the process holds an allocator lock leaves the box's child stuck.
#pragma once
#include <string>

namespace voktest {

class BoxKeyPresser {
public:
    BoxKeyPresser() = default;
    ~BoxKeyPresser();
    BoxKeyPresser(const BoxKeyPresser&) = delete;
    BoxKeyPresser& operator=(const BoxKeyPresser&) = delete;

    // Watches the display for the next top-level window titled utf8Title
    // and presses Return (the default button) or Escape (the cancelling one)
    // in it. The watch is in place when Start returns, so a box shown after
    // it cannot be missed. False (error tells why) without a display.
    bool Start(const std::string& utf8Title, bool escape, std::string* error = nullptr);
    // Ends the watch; true when the key was pressed in such a box.
    bool Finish();

private:
    int m_pid = -1;
    int m_stop = -1;    // closed to end the watch
    int m_result = -1;  // the watcher's one-byte reports
};

}  // namespace voktest
