/*
 * Passes the runtime's UI calls on to one CVokUI, which the constructor creates and the object
 * owns for its whole life. On the way, loose arguments are turned into ones the UI can take: a
 * negative control number drops the call, except in SetFocus where it clears the focus, null text
 * becomes an empty string, and output buffers are emptied before the UI fills them. CreateUI hands
 * over the window, controls and fonts.
 */
#include "game/runtime/sensing/VokGameUI.h"

#include <cstdint>

#include "game/display/VokUI.h"

namespace VokD3D {

namespace {

// Control numbers come from game data and scripts: a negative one names no
// control rather than a huge index.
bool Control(int control, uint32_t& index) {
    if (control < 0) return false;
    index = uint32_t(control);
    return true;
}

// Leaves a null or zero-sized buffer alone, so callers may clear first and check the arguments
// afterwards.
void ClearOut(char* out, int size) {
    if (out && size > 0) out[0] = '\0';
}

}  // namespace

CVokGameUI::CVokGameUI() : m_ui(std::make_unique<CVokUI>()) {}

// Defined here because unique_ptr needs the full CVokUI type to delete it, and the header only
// declares that class.
CVokGameUI::~CVokGameUI() = default;

void CVokGameUI::CreateUI(const SUISetup& setup) {
    m_ui->Init(setup.window, setup.controlCount, setup.controls, setup.fontCount, setup.fonts);
    // Init builds the controls at scale 1; a scaled game builds them again.
    if (setup.scale != 1.0f) {
        m_ui->SetAdapt(setup.scale);
        m_ui->CreateUI();
    }
}

void CVokGameUI::DeleteAllObj() { m_ui->DeleteAllObj(); }

bool CVokGameUI::RenderUI() { return m_ui->RenderUI(); }

int CVokGameUI::ProcInputMessage(HWND window, unsigned msg, unsigned wParam, long lParam) {
    // long is 64 bits wide on some platforms; the UI gets the low 32.
    return m_ui->ProcInputMessage(window, msg, wParam, int32_t(lParam));
}

int CVokGameUI::GetNoneImmKL() { return m_ui->GetNoneImmKL(); }

void CVokGameUI::Display(int control, bool show) {
    uint32_t i;
    if (Control(control, i)) m_ui->Display(i, show);
}

int CVokGameUI::SetFocus(int control, int a, int b) {
    // -1 takes the focus away; the UI answers the previous focus either way.
    return m_ui->SetFocus(control < 0 ? UINT32_MAX : uint32_t(control), a, b);
}

void CVokGameUI::SetString(int control, const char* text, int a, int b) {
    uint32_t i;
    if (Control(control, i)) m_ui->SetString(i, text ? text : "", a, b);
}

bool CVokGameUI::GetString(int control, char* out, int size, int a, int b, bool c) {
    // Cleared before the checks, so a bad control number still hands back an empty string.
    ClearOut(out, size);
    uint32_t i;
    if (!out || size <= 0 || !Control(control, i)) return false;
    return m_ui->GetString(i, out, size_t(size), a, b, c);
}

void CVokGameUI::ClearString(int control) {
    uint32_t i;
    if (Control(control, i)) m_ui->ClearString(i);
}

void CVokGameUI::AddListString(int control, const char* text) {
    uint32_t i;
    if (Control(control, i)) m_ui->AddListString(i, text ? text : "");
}

void CVokGameUI::OnCopy() { m_ui->OnCopy(); }

void CVokGameUI::OnPaste() { m_ui->OnPaste(); }

void CVokGameUI::UITransalte(int control, uint16_t x, uint16_t y, uint16_t z) {
    uint32_t i;
    if (Control(control, i)) m_ui->UITransalte(i, x, y, z);
}

bool CVokGameUI::GetNumber(int control, unsigned& first, unsigned& second) {
    first = second = 0;
    uint32_t i;
    uint32_t high = 0, low = 0;
    // Separate locals take the UI's answer, so after a failure both results stay 0 whatever was
    // written to them.
    if (!Control(control, i) || !m_ui->GetNumber(i, high, low)) return false;
    first = high;
    second = low;
    return true;
}

void CVokGameUI::GetIMEName(char* out, int size) {
    ClearOut(out, size);
    if (out && size > 0) m_ui->GetIMEName(out, size_t(size));
}

void CVokGameUI::VokStrBreak(char* out, int size, const char* text, int width) {
    ClearOut(out, size);
    if (out && size > 0) m_ui->VokStrBreak(out, size_t(size), text ? text : "", width);
}

}  // namespace VokD3D
