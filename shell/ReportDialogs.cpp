/*
 * Runs the crash report's two dialogs as loops that ask a view for the next action, apply it and
 * ask again until an action ends them. The report dialog builds the file list once; the details
 * dialog refers to that same list but keeps its check marks in a copy, which reaches the send
 * flags only through OK. Previews are read from disk on request and stay in the details dialog for
 * the view's next turn. The two views at the end differ in where actions come from: a script
 * shared by both dialogs, or the index of a pressed button.
 */
#include "shell/ReportDialogs.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "platform/ButtonBox.h"
#include "platform/Platform.h"
#include "shell/RegistryExport.h"

namespace VokD3D {

namespace {

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The width is a minimum, so a larger value prints in full; 24 characters hold the 16 digits of
// any 64-bit value and the zero.
void Hex(std::string& out, uint64_t v, int width) {
    char buf[24];
    snprintf(buf, sizeof buf, "%0*llx", width, static_cast<unsigned long long>(v));
    out += buf;
}

// Reads up to `limit` bytes; false when the file cannot be opened or is
// empty.
bool ReadHead(const std::string& path, size_t limit, std::string& out) {
    out.clear();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    // Sized to the limit first so that fread can write straight into the string, then cut to the
    // bytes that arrived.
    out.resize(limit);
    const size_t n = fread(out.data(), 1, limit, f);
    fclose(f);
    out.resize(n);
    return n > 0;
}

}  // namespace

// The threshold does not scale with the length: four bytes or fewer pass as text whatever they
// hold, while two Chinese characters in UTF-8 already make six bytes outside and lead to a dump.
bool LooksLikeText(const std::string& bytes) {
    int outside = 0;
    const size_t n = bytes.size() < 100 ? bytes.size() : 100;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        const bool allowed = (c >= 32 && c <= 126) || (c >= 9 && c <= 13);
        if (!allowed) ++outside;
    }
    return outside < 5;
}

// Twenty bytes give two lines, at offsets 0x00000000 and 0x00000010; empty input gives an empty
// string.
std::string DumpBytes(const std::string& bytes) {
    std::string out;
    for (size_t line = 0; line < bytes.size(); line += 16) {
        const size_t count = bytes.size() - line < 16 ? bytes.size() - line : 16;
        out += "0x";
        Hex(out, line, 8);
        out += ": ";
        for (size_t w = 0; w < 4; ++w) {
            // The blanks are as wide as eight digits and a space, which keeps the character column
            // aligned. With 5 bytes on the line, words 0 and 1 are printed and 2 and 3 are blank.
            if (w * 4 >= count) {
                out += "         ";
                continue;
            }
            uint32_t v = 0;
            // The cast to unsigned char keeps a byte of 0x80 or more from being sign-extended over
            // the higher bytes. Bytes 01 02 03 04 print as 04030201, and a last pair 41 42 as
            // 00004241.
            for (size_t b = 0; b < 4 && w * 4 + b < count; ++b)
                v |= uint32_t(static_cast<unsigned char>(bytes[line + w * 4 + b])) << (8 * b);
            Hex(out, v, 8);
            out += ' ';
        }
        for (size_t i = 0; i < count; ++i) {
            const unsigned char c = static_cast<unsigned char>(bytes[line + i]);
            out.push_back(c < 32 || c >= 127 ? '.' : char(c));
        }
        out += "\r\n";
    }
    return out;
}

// ---- the report dialog -------------------------------------------------------

CCrashReportDlg::CCrashReportDlg(const std::string& title,
                                 const std::vector<std::pair<std::string, std::string>>& files)
    : m_title(title) {
    m_banner = title + " 遇到问题需要关闭。\n我们对此引起的不便表示抱歉。";
    for (const auto& [path, description] : files) {
        std::string size;
        if (!FormatFileSize(path.c_str(), size)) continue;
        // The description fills the type as well, since the caller's pairs carry none; every
        // listed file starts out marked for sending.
        m_files.push_back(SReportFileItem{path, description, description, size, true});
    }
}

// The comment starts empty on each turn, and only the one returned together with kSend is stored.
int CCrashReportDlg::DoModal(IReportView& view) {
    for (;;) {
        std::string comment;
        switch (view.AskReport(*this, comment)) {
        case IReportView::kSend:
            if (comment.size() > kCommentLimit) comment.resize(kCommentLimit);
            m_comment = comment;
            return kDialogOK;
        case IReportView::kDetails:
            // The dialog's result is not needed: OK has already written the send flags into
            // m_files and cancel has left them alone. Either way the report is asked again.
            if (!m_files.empty()) {
                CDetailsDlg details(m_files);
                details.DoModal(view);
            }
            break;
        default: return kDialogCancel;
        }
    }
}

// ---- the details dialog ------------------------------------------------------

const char* const CDetailsDlg::kColumns[5] = {"发送", "文件名", "描述", "类型", "大小"};

CDetailsDlg::CDetailsDlg(std::vector<SReportFileItem>& files)
    : m_files(files), m_banner("    请去掉您不想发送的文件，双击文件名查看文件内容。") {
    // Entry i belongs to row i of m_files. The two must keep the same length, because Checked and
    // the OK loop index without a range check.
    for (const auto& f : m_files) m_checked.push_back(f.send);
}

std::string CDetailsDlg::RowName(size_t i) const { return i < m_files.size() ? BaseName(m_files[i].path) : ""; }

void CDetailsDlg::SetChecked(size_t i, bool on) {
    if (i < m_checked.size()) m_checked[i] = on;
}

bool CDetailsDlg::OpenPreview(size_t row) {
    // Emptied before anything can fail, so that a failed open never leaves the previous file's
    // contents on show.
    m_preview = SFilePreview{};
    if (row >= m_files.size()) return false;
    std::string bytes;
    if (!ReadHead(m_files[row].path, kPreviewBytes, bytes)) return false;
    m_preview.name = RowName(row);
    m_preview.description = m_files[row].description;
    m_preview.dump = !LooksLikeText(bytes);
    // The dump is longer than the file: a full 65,536 bytes become 4,096 lines of 66 characters,
    // 270,336 in all.
    m_preview.contents = m_preview.dump ? DumpBytes(bytes) : bytes;
    return true;
}

int CDetailsDlg::DoModal(IReportView& view) {
    for (;;) {
        const SDetailsAction a = view.AskDetails(*this);
        switch (a.kind) {
        case SDetailsAction::kPreview: OpenPreview(a.row); break;
        // The range test has to come before m_checked is indexed. A row out of range passes on as
        // "true", and SetChecked then ignores it.
        case SDetailsAction::kToggle: SetChecked(a.row, !(a.row < m_checked.size() && m_checked[a.row])); break;
        case SDetailsAction::kOK:
            for (size_t i = 0; i < m_files.size(); ++i) m_files[i].send = m_checked[i];
            return kDialogOK;
        default: return kDialogCancel;
        }
    }
}

// ---- the scripted view -------------------------------------------------------

CScriptedReportView::CScriptedReportView(std::vector<std::string> script) : m_script(std::move(script)) {}

std::vector<std::string> CScriptedReportView::LoadScript(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        // A leftover "\r" would become part of the verb and "ok" would not match. It goes before
        // the empty test, so a blank line with a Windows ending is dropped too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

// The position moves on even when the caller then passes the line over, so no line is played
// twice. "send a b" splits into "send" and "a b"; "ok" leaves the rest empty.
bool CScriptedReportView::Next(std::string& verb, std::string& rest) {
    if (m_next >= m_script.size()) return false;
    const std::string& line = m_script[m_next++];
    const size_t space = line.find(' ');
    verb = line.substr(0, space);
    rest = space == std::string::npos ? "" : line.substr(space + 1);
    return true;
}

IReportView::ReportAction CScriptedReportView::AskReport(const CCrashReportDlg& dlg, std::string& comment) {
    std::ostringstream t;
    t << "report: " << dlg.Title() << "\nbanner: " << dlg.Banner() << "\n";
    for (const auto& f : dlg.Files())
        t << "file: " << f.path << " | " << f.description << " | " << f.type << " | " << f.sizeText << " | "
          << (f.send ? "send" : "keep") << "\n";
    m_transcript += t.str();
    std::string verb, rest;
    while (Next(verb, rest)) {
        if (verb == "send") {
            comment = rest;
            m_transcript += "action: send\n";
            return kSend;
        }
        if (verb == "details") {
            m_transcript += "action: details\n";
            return kDetails;
        }
        // Leaves by the same way out as a script that has run dry.
        if (verb == "cancel") break;
        m_transcript += "passed over: " + verb + "\n";
    }
    m_transcript += "action: don't send\n";
    return kDontSend;
}

SDetailsAction CScriptedReportView::AskDetails(const CDetailsDlg& dlg) {
    std::ostringstream t;
    t << "details: " << dlg.Banner() << "\ncolumns:";
    for (const char* c : CDetailsDlg::kColumns) t << " " << c;
    t << "\n";
    for (size_t i = 0; i < dlg.Rows(); ++i) {
        const auto& r = dlg.Row(i);
        t << "row: [" << (dlg.Checked(i) ? 'x' : ' ') << "] " << dlg.RowName(i) << " | " << r.description << " | "
          << r.type << " | " << r.sizeText << "\n";
    }
    const SFilePreview& p = dlg.Preview();
    // An empty name means that no preview is open. An open one is written again on each turn until
    // another preview is asked for.
    if (!p.name.empty())
        t << "preview: " << p.name << " | " << p.description << " | " << (p.dump ? "dump" : "text") << "\n"
          << p.contents << "\n";
    m_transcript += t.str();
    std::string verb, rest;
    while (Next(verb, rest)) {
        SDetailsAction a;
        if (verb == "ok") a.kind = SDetailsAction::kOK;
        else if (verb == "cancel") a.kind = SDetailsAction::kCancel;
        else if (verb == "preview" || verb == "toggle") {
            a.kind = verb == "preview" ? SDetailsAction::kPreview : SDetailsAction::kToggle;
            // Rows count from 0, so "toggle 2" means the third; text without a number gives row 0.
            a.row = size_t(strtoul(rest.c_str(), nullptr, 10));
        } else {
            m_transcript += "passed over: " + verb + "\n";
            continue;
        }
        m_transcript += "action: " + verb + (rest.empty() ? "" : " " + rest) + "\n";
        return a;
    }
    // At the script's end the cancel closes the details, and AskReport, finding no lines either,
    // then ends the report, so neither loop can spin.
    m_transcript += "action: cancel\n";
    return SDetailsAction{};
}

// ---- the message boxes -------------------------------------------------------
// Our texts are GBK, as all the system's texts; the boxes take UTF-8. File
// names and contents are shown as the file system and the files hold them.

namespace {
std::string U(const std::string& gbk) { return vokplat::GbkToUtf8(gbk); }

std::vector<std::string> Buttons(std::initializer_list<const char*> gbk) {
    std::vector<std::string> out;
    for (const char* b : gbk) out.push_back(U(b));
    return out;
}
}  // namespace

IReportView::ReportAction CMessageBoxReportView::AskReport(const CCrashReportDlg& dlg, std::string& comment) {
    comment.clear();
    std::string text = U(dlg.Banner()) + "\n\n";
    for (const auto& f : dlg.Files()) text += BaseName(f.path) + "  (" + U(f.description) + ", " + f.sizeText + ")\n";
    const int choice = vokplat::ShowButtonBox(dlg.Title(), text, Buttons({"发送报告", "详细信息", "不发送"}), 0, 2);
    // The choice is the index in the button list; anything but 0 and 1 counts as not sending.
    if (choice == 0) return kSend;
    if (choice == 1) return kDetails;
    return kDontSend;
}

// A preview takes two calls: the first returns kPreview and sets the flag, the dialog's loop then
// loads the file, and the second call shows it before the rows.
SDetailsAction CMessageBoxReportView::AskDetails(const CDetailsDlg& dlg) {
    if (m_previewPending) {
        // The file's contents with the choice to keep it in or leave it out.
        m_previewPending = false;
        const SFilePreview& p = dlg.Preview();
        // Contents are empty when OpenPreview failed, and the box then shows a notice in their
        // place.
        std::string text = p.contents.empty() ? U("(无法读取)") : p.contents;
        if (text.size() > 1500) text = text.substr(0, 1500) + "\n...";
        const int choice =
            vokplat::ShowButtonBox(dlg.RowName(m_previewRow) + " - " + U(dlg.Row(m_previewRow).description), text,
                                   Buttons({"发送此文件", "不发送此文件", "返回"}), 2, 2);
        // The dialog can only flip a mark, so a toggle is returned just when the wish differs from
        // the present state. "Send" on a checked row changes nothing and goes on to the list
        // below.
        const bool want = choice == 0 ? true : choice == 1 ? false : dlg.Checked(m_previewRow);
        if (want != dlg.Checked(m_previewRow)) return SDetailsAction{SDetailsAction::kToggle, m_previewRow};
    }
    std::string text = U(dlg.Banner()) + "\n\n";
    std::vector<std::string> buttons = Buttons({"确定", "取消"});
    for (size_t i = 0; i < dlg.Rows(); ++i) {
        text += std::string(dlg.Checked(i) ? "[x] " : "[ ] ") + dlg.RowName(i) + "  " + U(dlg.Row(i).description) +
                "  " + dlg.Row(i).sizeText + "\n";
        buttons.push_back(dlg.RowName(i));
    }
    const int choice = vokplat::ShowButtonBox(U("详细信息"), text, buttons, 0, 1);
    if (choice == 0) return SDetailsAction{SDetailsAction::kOK, 0};
    // Row buttons follow OK and cancel, so choice 3 is row 1. A new button placed before the rows
    // would shift this offset.
    if (choice >= 2) {
        m_previewPending = true;
        m_previewRow = size_t(choice - 2);
        return SDetailsAction{SDetailsAction::kPreview, m_previewRow};
    }
    return SDetailsAction{};
}

}  // namespace VokD3D
