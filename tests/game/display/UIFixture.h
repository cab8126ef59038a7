// The in-game UI's tests: a recording display in slot 0 whose text
// classification is the scene's own (the text layout over the recording
// driver), a recording clipboard and text-input switch, and a game's control
// and font records.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/scene/TextLayout.h"
#include "game/data/ResRecords.h"
#include "game/display/VokUI.h"
#include "tests/support/FakeDisplay.h"
#include "tests/support/RecordingDriver.h"

namespace voktest {

// Records the text requests it is handed (copies) and classifies texts as
// the scene does.
class UIDisplay : public FakeDisplay {
public:
    UIDisplay() : m_layout(&m_driver, 800.0f, 600.0f) {}
    bool TranslateText(uint32_t, char* out, const char* in) override {
        return m_layout.Conversion(out, STextInfo::kTextBytes, in);
    }
    void RenderText(STextInfo* text) override {
        FakeDisplay::RenderText(text);
        if (text) drawn.push_back(*text);
    }
    std::vector<STextInfo> drawn;

private:
    RecordingDriver m_driver;
    TextLayout m_layout;
};

class RecordingGuiPlatform : public VokD3D::IGuiPlatform {
public:
    bool PutText(const std::string& gbk) override {
        if (!reachable) return false;
        clipboard = gbk;
        ++puts;
        return true;
    }
    bool TakeText(std::string& gbk) override {
        if (!reachable) return false;
        gbk = clipboard;
        return true;
    }
    void SetTextInput(bool on) override { textInput = on; }
    std::string clipboard;
    bool reachable = true;
    bool textInput = true;
    int puts = 0;
};

// Installs a UIDisplay in slot 0 for the fixture's life.
class UIDisplaySlot {
public:
    UIDisplaySlot() {
        VokD3D::SetDisplayMaker([]() -> VokD3D::IVokDisplay* { return new UIDisplay; });
        display = static_cast<UIDisplay*>(VokD3D::InitVokDisplay(0));
    }
    ~UIDisplaySlot() {
        VokD3D::IVokDisplay* d = display;
        VokD3D::ReleaseVokDisplay(&d);
        VokD3D::SetDisplayMaker(nullptr);
    }
    UIDisplay* display = nullptr;
};

inline VokD3D::SUICtrl Control(uint32_t kind, uint16_t left, uint16_t top, uint16_t right, uint16_t bottom,
                               uint16_t lines, uint16_t length, uint32_t font = 0, uint16_t depth = 0,
                               const char* prefix = "") {
    VokD3D::SUICtrl c;
    c.kind = kind;
    c.left = left;
    c.top = top;
    c.right = right;
    c.bottom = bottom;
    std::strncpy(c.prefix, prefix, sizeof c.prefix);
    c.fontIndex = font;
    c.depth = depth;
    c.lineCount = lines;
    c.lineLength = length;
    return c;
}

inline VokD3D::SFont Font(uint16_t height) {
    VokD3D::SFont f;
    f.height = height;
    return f;
}

class UIFixture : public ::testing::Test {
protected:
    UIFixture() { VokD3D::CVokUI::ResetKeyboardFlags(); }
    ~UIFixture() override { VokD3D::CVokUI::ResetKeyboardFlags(); }

    // Builds the UI from the records; every control shown.
    void Build() {
        ui = std::make_unique<VokD3D::CVokUI>();
        ui->SetPlatform(&platform);
        ui->Init(Window(), static_cast<uint16_t>(controls.size()), controls.data(), static_cast<uint16_t>(fonts.size()),
                 fonts.data());
        for (size_t i = 0; i < controls.size(); ++i) ui->Display(static_cast<uint32_t>(i), true);
    }
    static VokD3D::HWND Window() { return reinterpret_cast<VokD3D::HWND>(0x5eed); }
    int Send(uint32_t message, uint32_t key) { return ui->ProcInputMessage(Window(), message, key, 0); }
    void Type(const std::string& bytes) {
        for (unsigned char b : bytes) Send(0x0102, b);
    }
    std::string TextOf(uint32_t index) const { return ui->TextOf(index)->m_szText; }

    UIDisplaySlot slot;
    RecordingGuiPlatform platform;
    std::vector<VokD3D::SUICtrl> controls;
    std::vector<VokD3D::SFont> fonts{Font(12)};
    std::unique_ptr<VokD3D::CVokUI> ui;
};

}  // namespace voktest
