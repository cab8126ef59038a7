// An overlay host that journals every call, for the overlay's tests.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "shell/DlgHTML.h"

namespace voktest {

// Calls that act on the window or the UI become short text lines in call order, and a test
// compares the joined text from Take with what it expects. ClientToScreen and GameWindowActive
// only answer and leave no line.
class RecordingOverlayHost : public VokD3D::IOverlayHost {
public:
    std::vector<std::string> journal;
    bool gameActive = true;
    int nextFocus = 7;  // what the UI answers as its previous focus

    void ClientToScreen(int& x, int& y) override {
        // A different offset per axis shows a missed or swapped conversion: (10, 20) becomes (110,
        // 220).
        x += 100;
        y += 200;
    }
    void MoveOverlay(int x, int y, int w, int h) override {
        Add("move " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" + std::to_string(h));
    }
    void Navigate(const char* url) override { Add(std::string("navigate ") + url); }
    void ShowErrorPage() override { Add("error page"); }
    void ShowOverlay(bool show) override { Add(show ? "show" : "hide"); }
    void ActivateGameWindow() override { Add("activate game"); }
    bool GameWindowActive() override { return gameActive; }
    void MoveMarker(VokD3D::SInstance* anchor, uint32_t attribute, float x, float y, float z) override {
        // The casts cut towards zero, so 12.9 is journaled as 12.
        Add("marker " + std::string(anchor ? "anchor" : "null") + "/" + std::to_string(attribute) + " " +
            std::to_string(int(x)) + "," + std::to_string(int(y)) + "," + std::to_string(int(z)));
    }
    int SetUIFocus(int control) override {
        Add("focus " + std::to_string(control));
        // Behaves like a real focus: SetUIFocus(3) first answers 7, and a following SetUIFocus(7)
        // answers 3.
        int previous = nextFocus;
        nextFocus = control;
        return previous;
    }

    // Empties the journal, so each call covers what happened since the last one; with nothing
    // journaled it gives "".
    std::string Take() {
        std::string all;
        for (const auto& j : journal) all += (all.empty() ? "" : " | ") + j;
        journal.clear();
        return all;
    }

private:
    void Add(std::string s) { journal.push_back(std::move(s)); }
};

}  // namespace voktest
