// The crash report's dialogs as models: the report dialog tells the user
// about the crash, lists the report's files and takes a comment; the details
// dialog, opened from it, shows a file's contents and lets the user leave
// files out. What the user sees and does goes through a view: the desktop's
// dialogs by default (GtkReportView.h), message boxes where those cannot
// open (CMessageBoxReportView), a script in tests and unattended runs
// (CScriptedReportView).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace VokD3D {

constexpr int kDialogOK = 1;
constexpr int kDialogCancel = 2;

struct SReportFileItem {
    std::string path, description, type, sizeText;
    bool send = true;
};

// A file as the details dialog shows it: its bytes as text, or as a dump
// when they do not look like text.
struct SFilePreview {
    std::string name, description;
    std::string contents;
    bool dump = false;
};

// Whether bytes are shown as text: fewer than 5 of the first 100 lie
// outside 32-126 (tab, line feed, vertical tab, form feed and carriage
// return allowed; bytes above 127 count as outside).
bool LooksLikeText(const std::string& bytes);
// Per 16 bytes a line "0x%08x: " (offset), the four little-endian words
// "%08x " (a short last word padded with zero bytes, missing words with
// blanks) and the bytes as characters (below 32 and 127 and up as "."),
// ended by "\r\n".
std::string DumpBytes(const std::string& bytes);

class IReportView;

class CCrashReportDlg {
public:
    static constexpr size_t kCommentLimit = 65534;

    // title: the crashed program's name. Files whose size text cannot be
    // made (gone, empty) are left out.
    CCrashReportDlg(const std::string& title, const std::vector<std::pair<std::string, std::string>>& files);

    const std::string& Title() const { return m_title; }
    const std::string& Banner() const { return m_banner; }
    const std::vector<SReportFileItem>& Files() const { return m_files; }
    std::vector<SReportFileItem>& Files() { return m_files; }
    const std::string& Comment() const { return m_comment; }

    // kDialogOK when the user sends (the comment then kept), else
    // kDialogCancel.
    int DoModal(IReportView& view);

private:
    std::string m_title, m_banner, m_comment;
    std::vector<SReportFileItem> m_files;
};

class CDetailsDlg {
public:
    static constexpr size_t kPreviewBytes = 65536;
    static const char* const kColumns[5];

    explicit CDetailsDlg(std::vector<SReportFileItem>& files);

    const std::string& Banner() const { return m_banner; }
    size_t Rows() const { return m_files.size(); }
    const SReportFileItem& Row(size_t i) const { return m_files[i]; }
    // The row's file name without its folder.
    std::string RowName(size_t i) const;
    bool Checked(size_t i) const { return m_checked[i]; }
    void SetChecked(size_t i, bool on);
    // A double click on a row: the preview of its file. False (preview
    // emptied) for a row out of range or a file that cannot be read or is
    // empty.
    bool OpenPreview(size_t row);
    const SFilePreview& Preview() const { return m_preview; }

    // OK stores the check boxes into the files' send flags.
    int DoModal(IReportView& view);

private:
    std::vector<SReportFileItem>& m_files;
    std::vector<bool> m_checked;
    std::string m_banner;
    SFilePreview m_preview;
};

struct SDetailsAction {
    enum Kind { kPreview, kToggle, kOK, kCancel } kind = kCancel;
    size_t row = 0;
};

class IReportView {
public:
    enum ReportAction { kSend, kDontSend, kDetails };
    virtual ~IReportView() = default;
    // Shows the report dialog; the user's choice. With kSend, comment holds
    // what the user wrote.
    virtual ReportAction AskReport(const CCrashReportDlg& dlg, std::string& comment) = 0;
    // Shows the details dialog (with its current preview); the user's next
    // action.
    virtual SDetailsAction AskDetails(const CDetailsDlg& dlg) = 0;
};

// Plays a script, one action a line: "details", "send" (the rest of the
// line is the comment), "cancel" (don't send, or leave the details),
// "preview N", "toggle N", "ok". Everything the dialogs show is written to
// the transcript. When the script ends the dialogs are left without
// sending; a line that does not fit the dialog asking is noted and passed
// over.
class CScriptedReportView : public IReportView {
public:
    explicit CScriptedReportView(std::vector<std::string> script);
    // The script from a file; an unreadable file gives an empty script.
    static std::vector<std::string> LoadScript(const std::string& path);

    ReportAction AskReport(const CCrashReportDlg& dlg, std::string& comment) override;
    SDetailsAction AskDetails(const CDetailsDlg& dlg) override;
    const std::string& Transcript() const { return m_transcript; }

private:
    bool Next(std::string& verb, std::string& rest);

    std::vector<std::string> m_script;
    size_t m_next = 0;
    std::string m_transcript;
};

// The desktop's message boxes: the report with its files and the buttons
// send, details and don't send; the details as a box of rows whose buttons
// open a file's preview, where the file is kept in or left out. The
// fallback where the GTK dialogs cannot open: a box cannot take typed text,
// so the comment stays empty, and a box shows only the preview's first
// 1,500 bytes. When no box can be shown the report is not sent.
class CMessageBoxReportView : public IReportView {
public:
    ReportAction AskReport(const CCrashReportDlg& dlg, std::string& comment) override;
    SDetailsAction AskDetails(const CDetailsDlg& dlg) override;

private:
    bool m_previewPending = false;
    size_t m_previewRow = 0;
};

}  // namespace VokD3D
