#include "apps/vokdemo/UiPanel.h"

#include <cstdio>
#include <string>

#include "engine/scene/SceneManager.h"
#include "game/data/ResData.h"
#include "game/display/D3DScense.h"
#include "game/display/VokUI.h"
#include "platform/GameWindow.h"
#include "platform/KeyInput.h"

using namespace VokD3D;

namespace vokdemo {

namespace {

// The display object with the object operations' text drawing: the game's
// font made on first use, then the scene's text.
class TextScense : public CD3DScense {
public:
    void RenderText(STextInfo* t) override {
        SceneManager* scene = GetSceneManager();
        if (!t || !scene || static_cast<int>(m_eNetType) != 0 || t->fontId >= m_nFontNum) return;
        if (!scene->GetVokFont(t->fontId)) {
            const SFont& f = m_psFont[t->fontId];
            scene->AddFont(static_cast<unsigned char>(t->fontId), f.name, f.height, 4, 0);
        }
        scene->RenderText(t);
    }
};

IVokDisplay* MakeTextScense() { return new TextScense; }

void Route(void* context, const vokplat::KeyMessage& m) {
    static_cast<CVokUI*>(context)->ProcInputMessage(nullptr, m.message, m.wParam, m.lParam);
}

// What the player types, one piece a frame: text, then Backspace over the
// last letter and the letter again, then Enter.
struct Typing {
    long frame;
    const char* text;  // GBK; null: the key below
    uint32_t key;
};
const Typing kTyping[] = {
    {0, "Hello, ", 0}, {1, "\xCA\xC0\xBD\xE7", 0},  // "world" in Chinese
    {2, "!!", 0},      {3, nullptr, vokplat::kVkBack}, {4, nullptr, vokplat::kVkReturn},
};

const char* const kRows[] = {
    "\xB5\xDA\xD2\xBB\xD0\xD0 first row\x01",
    "second row\x01",
    "third row\x01",
};

}  // namespace

void InstallTextDrawingDisplay() { SetDisplayMaker(&MakeTextScense); }
void RestoreDisplayFactory() { SetDisplayMaker(nullptr); }

UiPanel::UiPanel() = default;

UiPanel::~UiPanel() {
    if (m_window) vokplat::SetGameWindowKeyHandler(m_window, nullptr, nullptr);
    if (m_ui) m_ui->DeleteAllObj();
}

bool UiPanel::Start(vokplat::GameWindow* window, const CResData& game) {
    if (game.m_uiCtrls.empty()) return false;
    m_window = window;
    m_ui = std::make_unique<CVokUI>();
    m_ui->Init(window, static_cast<uint16_t>(game.m_uiCtrls.size()), game.m_uiCtrls.data(),
               static_cast<uint16_t>(game.m_fonts.size()), game.m_fonts.data());
    for (size_t i = 0; i < game.m_uiCtrls.size(); ++i) {
        const auto index = static_cast<uint32_t>(i);
        m_ui->Display(index, true);
        if (m_box < 0 && m_ui->TextOf(index)) m_box = static_cast<int>(i);
        if (m_list < 0 && m_ui->ListOf(index)) m_list = static_cast<int>(i);
    }
    if (m_list >= 0) {
        // The records give a list the height of one row, its rows drawn a
        // fraction of a row apart; the demo spreads them a line apart.
        CGUIList* list = m_ui->ListOf(static_cast<uint32_t>(m_list));
        list->m_fHeight = static_cast<float>(list->m_nColumns * list->m_nRowHeight);
        for (const char* row : kRows) m_ui->AddListString(static_cast<uint32_t>(m_list), row);
    }
    if (m_box >= 0) m_ui->SetFocus(static_cast<uint32_t>(m_box), 0, 0);
    vokplat::SetGameWindowKeyHandler(window, &Route, m_ui.get());
    return true;
}

void UiPanel::Frame(long frame) {
    if (!m_ui) return;
    for (const Typing& t : kTyping) {
        if (t.frame != frame) continue;
        if (t.text) {
            vokplat::PostGameWindowText(m_window, t.text);
        } else {
            vokplat::PostGameWindowKey(m_window, t.key, true);
            vokplat::PostGameWindowKey(m_window, t.key, false);
        }
    }
    m_ui->RenderUI();
}

}  // namespace vokdemo
