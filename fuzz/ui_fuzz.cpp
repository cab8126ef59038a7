// The in-game UI with hostile control and font records, texts and keys. The
// input is:
//   u8 control count (at most 30), controls of 16 bytes (u8 kind: 0..5 the
//   kinds 307..312, else the byte itself; u8 font index; u16 left, top,
//   right, bottom, depth, line count, line length), u8 font count, fonts of
//   u16 height, then operations of one code byte and its arguments (texts
//   are a length byte and that many bytes).
// Every text stays terminated within its buffer, a selection's highlight
// codes surround exactly the selected bytes, and no answer runs past the
// size it was given.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/scene/TextLayout.h"
#include "fuzz/FuzzSupport.h"
#include "game/data/ResRecords.h"
#include "game/display/VokDisplay.h"
#include "game/display/VokUI.h"
#include "tests/support/RecordingDriver.h"

using namespace VokD3D;

namespace {

// Takes the input apart from front to back, with p and n moving together. A number that needs more
// bytes than are left comes out as zero and empties the reader, so More() turns false and the
// operation loop ends.
struct Reader {
    const uint8_t* p;
    size_t n;
    bool More() const { return n > 0; }
    template <class T>
    T Take() {
        T v{};
        if (n < sizeof(T)) {
            n = 0;
            return v;
        }
        // p can stand at any alignment, so the value is copied out instead of being read through a
        // cast pointer.
        std::memcpy(&v, p, sizeof(T));
        p += sizeof(T);
        n -= sizeof(T);
        return v;
    }
    std::string Text() {
        size_t len = Take<uint8_t>();
        // The clamp comes before the test for 255 below, so a text repeats only if 255 bytes were
        // really there. It then grows to nine copies, 2295 bytes, as eight would give only 2040.
        if (len > n) len = n;
        std::string s(reinterpret_cast<const char*>(p), len);
        p += len;
        n -= len;
        // Long texts too: a length byte of 255 repeats the text to its buffer.
        if (len == 255) {
            std::string full;
            while (full.size() < 2100) full += s.empty() ? std::string("y") : s;
            s = full;
        }
        return s;
    }
};

// Gives the UI mask bytes worked out by a real TextLayout, but caret answers that ignore the text,
// so the UI has to bound those itself.
class ClassifyingDisplay : public IVokDisplay {
public:
    ClassifyingDisplay() : m_layout(&m_driver, 800.0f, 600.0f) {}
    bool TranslateText(uint32_t, char* out, const char* in) override {
        return m_layout.Conversion(out, STextInfo::kTextBytes, in);
    }
    void RenderText(STextInfo* t) override { vokfuzz::Check(t && t->Length() < STextInfo::kTextBytes, "request"); }
    bool MoveCaret(uint32_t, STextInfo*, int step, int& caret, bool up) override {
        // A step of 3 gives -4 with up set and 903 without. CheckBox afterwards wants a caret that
        // is not negative.
        caret = up ? step - 7 : step + 900;  // answers past both ends
        return true;
    }

private:
    // Stands before m_layout, whose constructor takes its address: members are built in this order
    // and destroyed in reverse.
    voktest::RecordingDriver m_driver;
    TextLayout m_layout;
};

// A clipboard in memory. Both directions report success, even for an empty text.
class MemoryClipboard : public IGuiPlatform {
public:
    bool PutText(const std::string& gbk) override {
        text = gbk;
        return true;
    }
    bool TakeText(std::string& gbk) override {
        gbk = text;
        return true;
    }
    void SetTextInput(bool) override {}
    std::string text;
};

void CheckBox(const CGUIText& box) {
    // strnlen stops at the end of the array, so a missing terminator shows as a length equal to
    // the buffer size and not as a read past it.
    const size_t len = strnlen(box.m_szText, sizeof box.m_szText);
    vokfuzz::Check(len < sizeof box.m_szText, "contents terminated");
    vokfuzz::Check(box.m_nCaret >= 0, "caret");
    if (!box.Selecting()) return;
    const std::string text(box.m_szText, len);
    const size_t s = text.find(CGUIText::kSelStart);
    vokfuzz::Check(s == static_cast<size_t>(box.m_nAnchor), "start code at the anchor");
    // During a selection the stored text itself holds both codes, and m_nStep counts the bytes
    // between them. With anchor 2 and step 3 the end code must begin at 5 plus the length of the
    // start code.
    const size_t e = s + std::strlen(CGUIText::kSelStart) + static_cast<size_t>(box.m_nStep);
    vokfuzz::Check(text.compare(e, std::strlen(CGUIText::kSelEnd), CGUIText::kSelEnd) == 0, "end code");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder folder("ui");
    // Runs once per process, not once per input. The maker is set before InitVokDisplay is called.
    static bool installed = [] {
        SetDisplayMaker([]() -> IVokDisplay* { return new ClassifyingDisplay; });
        return InitVokDisplay(0) != nullptr;
    }();
    vokfuzz::Require(installed);
    Reader in{data, size};
    std::vector<SUICtrl> controls(in.Take<uint8_t>() % 31);
    for (SUICtrl& c : controls) {
        const uint8_t kind = in.Take<uint8_t>();
        // A kind byte of 3 becomes 310, while 6 to 255 stay as they are.
        c.kind = kind < 6 ? 307u + kind : kind;
        // Not reduced to the number of fonts, which is at most 3, so a control may name a font
        // that does not exist.
        c.fontIndex = in.Take<uint8_t>();
        c.left = in.Take<uint16_t>();
        c.top = in.Take<uint16_t>();
        c.right = in.Take<uint16_t>();
        c.bottom = in.Take<uint16_t>();
        c.depth = in.Take<uint16_t>();
        c.lineCount = in.Take<uint16_t>();
        c.lineLength = in.Take<uint16_t>();
        std::memset(c.prefix, 'p', sizeof c.prefix);  // unterminated
    }
    std::vector<SFont> fonts(in.Take<uint8_t>() % 4);
    for (SFont& f : fonts) f.height = in.Take<uint16_t>();

    // Declared before ui, like the two vectors handed to Init, so that all of them outlive it.
    MemoryClipboard clipboard;
    // The flags belong to the class and not to one CVokUI. Without the reset, keys from the
    // previous input would carry over and a failure might not repeat from its input alone.
    CVokUI::ResetKeyboardFlags();
    CVokUI ui;
    ui.SetPlatform(&clipboard);
    ui.Init(nullptr, static_cast<uint16_t>(controls.size()), controls.data(), static_cast<uint16_t>(fonts.size()),
            fonts.data());
    const auto count = static_cast<uint32_t>(controls.size());
    for (int ops = 0; in.More() && ops < 400; ++ops) {
        const uint8_t code = in.Take<uint8_t>();
        // Reaches two past the last control: with 5 controls the index runs from 0 to 6, and 5 and
        // 6 name none. The 2 also keeps the divisor above zero when there are no controls.
        const uint32_t index = in.Take<uint8_t>() % (count + 2);
        // The low four bits choose the operation, which leaves 0x10 free as a switch for cases 11,
        // 13 and 15: code 27 is case 11 with the switch on.
        switch (code % 16) {
        case 0: ui.ProcInputMessage(nullptr, 0x0102, in.Take<uint8_t>(), 0); break;
        case 1: ui.ProcInputMessage(nullptr, 0x0100, in.Take<uint8_t>(), 0); break;
        case 2: ui.ProcInputMessage(nullptr, 0x0101, in.Take<uint8_t>(), 0); break;
        case 3: ui.SetString(index, in.Text().c_str(), in.Take<int8_t>(), in.Take<int8_t>()); break;
        case 4: ui.AddListString(index, in.Text().c_str()); break;
        case 5: ui.RenderUI(); break;
        case 6: ui.SetFocus(index, in.Take<int8_t>(), in.Take<int8_t>()); break;
        case 7: {
            const int width = in.Take<int8_t>();
            const size_t room = in.Take<uint8_t>() % 64 + 1;
            // One byte more than the callee is told about. It must keep its 0x7f, and a terminator
            // must lie within the first room bytes; room is 1 to 64, so a buffer with space for
            // the terminator alone is tried too.
            std::vector<char> out(room + 1, '\x7f');
            ui.VokStrBreak(out.data(), room, in.Text().c_str(), width);
            vokfuzz::Check(out[room] == '\x7f' && std::memchr(out.data(), 0, room), "break within its buffer");
            break;
        }
        case 8: ui.ScrollList(index, in.Take<int8_t>(), false); break;
        case 9: ui.UITransalte(index, in.Take<uint16_t>(), in.Take<uint16_t>(), in.Take<uint16_t>()); break;
        case 10: ui.SetListColumnAndRow(index, in.Take<int8_t>(), in.Take<int8_t>()); break;
        case 11: {
            const size_t room = in.Take<uint8_t>() % 16 + 1;
            std::vector<char> out(room + 1, '\x7f');
            ui.GetString(index, out.data(), room, in.Take<int8_t>(), in.Take<int8_t>(), code & 0x10);
            vokfuzz::Check(out[room] == '\x7f' && std::memchr(out.data(), 0, room), "string within its buffer");
            break;
        }
        // Signed, so clicks can also fall at negative positions.
        case 12: ui.MouseClick(in.Take<int16_t>(), in.Take<int16_t>()); break;
        case 13:
            // Filled before either branch, so a paste takes this input's text and not what an
            // earlier copy left.
            clipboard.text = in.Text();
            if (code & 0x10) ui.OnPaste();
            else ui.OnCopy();
            break;
        case 14: ui.ClearString(index); break;
        case 15: ui.Display(index, code & 0x10); break;
        }
        // Every text box is checked after each operation, so a broken one is caught right after
        // the step that broke it.
        for (uint32_t i = 0; i < count; ++i)
            if (const CGUIText* box = ui.TextOf(i)) CheckBox(*box);
    }
    uint32_t high = 0, low = 0;
    // The numbers are not compared with anything; the calls only have to get through whatever
    // texts the operations left.
    for (uint32_t i = 0; i < count; ++i) ui.GetNumber(i, high, low);
    ui.DeleteAllObj();
    return 0;
}
