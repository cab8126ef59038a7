// The UI's clipboard and text input over the platform layer.
#include "game/display/GUIObject.h"
#include "game/display/VokUI.h"
#include "platform/KeyInput.h"
#include "platform/KeyboardLayout.h"

namespace VokD3D {

namespace {

class PlatformGui final : public IGuiPlatform {
public:
    bool PutText(const std::string& gbk) override { return vokplat::SetClipboardGbk(gbk); }
    // The clipboard is outside input: no more than a box can hold.
    bool TakeText(std::string& gbk) override { return vokplat::GetClipboardGbk(gbk, CGUIObject::kTextBytes - 1); }
    void SetTextInput(bool on) override { vokplat::SetTextInputActive(on); }
    int ActiveKeyboardLayout() override { return vokplat::ActiveKeyboardLayout(); }
    void ActivateKeyboardLayout(int layout) override { vokplat::ActivateKeyboardLayout(layout); }
    std::string InputMethodName() override { return vokplat::InputMethodName(); }
};

}  // namespace

IGuiPlatform& PlatformGuiServices() {
    static PlatformGui gui;
    return gui;
}

}  // namespace VokD3D
