// The report dialogs in GTK. Both dialogs live across the model's questions:
// the report dialog keeps what the user typed while the details are open,
// and the details dialog keeps its place while a preview is loaded or a
// check box changes. Compiled with GTK where shell/CMakeLists.txt found it.
#include "shell/GtkReportView.h"

#ifdef VOK_HAVE_GTK_REPORT
#include <gtk/gtk.h>

#include <cstring>
#include <string>

#include "platform/Platform.h"

namespace VokD3D {

namespace {

// The comment box takes at most this many characters; the model keeps the
// first 65,534 of them.
constexpr gint kCommentChars = 131072;

// Our ids are positive because GTK's own response ids, such as GTK_RESPONSE_OK and the one for a
// closed window, are negative. AskDetails handles both kinds in one switch, so they must not
// collide.
enum Response { kRespSend = 1, kRespDontSend = 2, kRespDetails = 3, kRespPreview = 10, kRespToggle = 11 };

// One number serves as the store's column, the view's column and the index into
// CDetailsDlg::kColumns. A change of order here must be made in the store's type list in
// BuildDetails too. kColumnCount stays last because it is used as the count.
enum Column { kColSend, kColName, kColDescription, kColType, kColSize, kColumnCount };

// Our texts are GBK; GTK takes UTF-8.
std::string U(const std::string& gbk) { return vokplat::GbkToUtf8(gbk); }

// Names from the command line and the file system as GTK can show them.
std::string Shown(const std::string& text) {
    // Text that is already valid UTF-8 passes unchanged, and anything else is taken as GBK. Plain
    // ASCII is the same in both, so the order of the test matters only for other characters.
    if (g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return text;
    return U(text);
}

// A file's bytes as the preview shows them: valid UTF-8, no zero bytes (the
// text view would stop at one).
std::string PreviewText(std::string bytes) {
    for (char& c : bytes)
        if (c == 0) c = '.';
    // Each invalid byte becomes the replacement character, which takes three bytes, so the result
    // can be longer than the input: the bytes 41 00 FF come out as "A." and three more bytes, five
    // in all. The length is passed because the data is a file's bytes, not a C string.
    gchar* valid = g_utf8_make_valid(bytes.data(), gssize(bytes.size()));
    std::string out = valid ? valid : "";
    g_free(valid);
    return out;
}

// "/tmp/a.dmp" gives "a.dmp". A path without a slash comes back whole, and one that ends in a
// slash gives an empty name.
std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void AddCss(const char* css) {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, css, -1, nullptr);
    // The rule is set for the whole screen, so one call styles the banners of both dialogs. It
    // needs an open display, which MakeGtkReportView has checked before it constructs the view.
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The screen keeps its own reference to the provider, so ours can be dropped here.
    g_object_unref(provider);
}

// Runs before the buffer's own insert handler, so stopping the signal drops the whole insertion
// and does not shorten it. With 131,070 characters in the box, a paste of two fits and a paste of
// three leaves the text as it was. The count is in characters, not bytes.
void LimitComment(GtkTextBuffer* buffer, GtkTextIter*, gchar* text, gint length, gpointer) {
    if (gtk_text_buffer_get_char_count(buffer) + g_utf8_strlen(text, length) > kCommentChars)
        g_signal_stop_emission_by_name(buffer, "insert-text");
}

// Lets a dialog's pending draws and unmaps reach the screen.
void Drain() {
    while (gtk_events_pending()) gtk_main_iteration();
}

// Each dialog is built at its first question and then reused. A question runs gtk_dialog_run,
// which holds the caller until a button or a signal handler sends a response. The handlers for the
// file list have no return path of their own, so they leave the row in m_row and let the response
// id say what was done.
class CGtkReportView : public IReportView {
public:
    explicit CGtkReportView(std::string* transcript) : m_transcript(transcript) {
        AddCss(".vok-banner { background-color: white; }");
    }
    // The details go first because they may be transient for the report window. The last Drain
    // lets the windows vanish even if the program runs no main loop afterwards.
    ~CGtkReportView() override {
        CloseDetails();
        if (m_report) gtk_widget_destroy(m_report);
        Drain();
    }

    // The comment is filled only when the answer is kSend; with the other answers it stays empty.
    // The window takes its contents from dlg at the first call only, so later calls show the same
    // banner and file list.
    ReportAction AskReport(const CCrashReportDlg& dlg, std::string& comment) override {
        comment.clear();
        if (!m_report) BuildReport(dlg);
        gtk_widget_show_all(m_report);
        gtk_window_present(GTK_WINDOW(m_report));
        gtk_widget_grab_focus(m_commentView);
        const int answer = gtk_dialog_run(GTK_DIALOG(m_report));
        // Returns before the hide below, so the report stays on screen, with the typed text,
        // behind the details dialog. The next AskReport picks it up again.
        if (answer == kRespDetails) {
            Note("action: details\n");
            return kDetails;
        }
        gtk_widget_hide(m_report);
        Drain();
        // Closing the window also gives an answer other than kRespSend, so it counts as not
        // sending.
        if (answer != kRespSend) {
            Note("action: don't send\n");
            return kDontSend;
        }
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(m_comment, &start, &end);
        // GTK returns a newly allocated UTF-8 copy that we must free. The model gets it as GBK,
        // while the transcript keeps the UTF-8, so the copy is freed only after both have been
        // made.
        gchar* text = gtk_text_buffer_get_text(m_comment, &start, &end, FALSE);
        comment = vokplat::Utf8ToGbk(text ? text : "");
        Note("action: send\ncomment: " + std::string(text ? text : "") + "\n");
        g_free(text);
        return kSend;
    }

    // A preview or a toggle leaves the dialog open and returns to the caller. The dialog does not
    // change its own contents for either: the next call fills it again from what dlg then holds.
    SDetailsAction AskDetails(const CDetailsDlg& dlg) override {
        if (!m_details) BuildDetails(dlg);
        FillDetails(dlg);
        gtk_widget_show_all(m_details);
        gtk_window_present(GTK_WINDOW(m_details));
        gtk_widget_grab_focus(m_tree);
        const int answer = gtk_dialog_run(GTK_DIALOG(m_details));
        SDetailsAction action;
        // For a preview or a toggle a handler has just set this row. For OK and Cancel it is
        // merely the last row used, so the kind must be looked at first.
        action.row = m_row;
        switch (answer) {
        case kRespPreview:
            action.kind = SDetailsAction::kPreview;
            Note("action: preview " + std::to_string(m_row) + "\n");
            break;
        case kRespToggle:
            action.kind = SDetailsAction::kToggle;
            Note("action: toggle " + std::to_string(m_row) + "\n");
            break;
        case GTK_RESPONSE_OK: action.kind = SDetailsAction::kOK; break;
        // Closing the window lands here too and counts as Cancel.
        default: action.kind = SDetailsAction::kCancel; break;
        }
        if (action.kind == SDetailsAction::kOK || action.kind == SDetailsAction::kCancel) {
            Note(action.kind == SDetailsAction::kOK ? "action: ok\n" : "action: cancel\n");
            // Only a final answer destroys the dialog. A later AskDetails then builds a new one,
            // while m_row keeps its value.
            CloseDetails();
        }
        return action;
    }

private:
    void Note(const std::string& line) {
        if (m_transcript) *m_transcript += line;
    }

    void BuildReport(const CCrashReportDlg& dlg) {
        m_report = gtk_dialog_new();
        gtk_window_set_title(GTK_WINDOW(m_report), Shown(dlg.Title()).c_str());
        gtk_window_set_default_size(GTK_WINDOW(m_report), 460, 360);
        GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(m_report));

        // The banner: the program's icon and the apology, bold, on white.
        GtkWidget* bannerBox = gtk_event_box_new();
        gtk_style_context_add_class(gtk_widget_get_style_context(bannerBox), "vok-banner");
        GtkWidget* bannerRow = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_container_set_border_width(GTK_CONTAINER(bannerRow), 8);
        gtk_box_pack_start(GTK_BOX(bannerRow), gtk_image_new_from_icon_name("dialog-error", GTK_ICON_SIZE_DIALOG),
                           FALSE, FALSE, 0);
        GtkWidget* banner = gtk_label_new(nullptr);
        // The text is escaped as it is put in, so a "<" or "&" in the banner shows as itself and
        // does not break the markup.
        gchar* markup = g_markup_printf_escaped("<b>%s</b>", U(dlg.Banner()).c_str());
        gtk_label_set_markup(GTK_LABEL(banner), markup);
        g_free(markup);
        gtk_label_set_xalign(GTK_LABEL(banner), 0);
        gtk_widget_set_margin_start(banner, 22);
        gtk_box_pack_start(GTK_BOX(bannerRow), banner, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(bannerBox), bannerRow);
        gtk_box_pack_start(GTK_BOX(area), bannerBox, FALSE, FALSE, 0);

        std::string files;
        for (const auto& f : dlg.Files())
            files += Shown(BaseName(f.path)) + "  (" + U(f.description) + ", " + U(f.sizeText) + ")\n";
        GtkWidget* fileList = gtk_label_new(files.c_str());
        gtk_label_set_xalign(GTK_LABEL(fileList), 0);
        gtk_widget_set_margin_start(fileList, 8);
        gtk_box_pack_start(GTK_BOX(area), fileList, FALSE, FALSE, 4);

        // The details, as the hyperlink under the list; only with files.
        GtkWidget* link = gtk_button_new_with_mnemonic(U("查看报告包含的文件(_D)").c_str());
        gtk_button_set_relief(GTK_BUTTON(link), GTK_RELIEF_NONE);
        gtk_widget_set_halign(link, GTK_ALIGN_START);
        // With no files the link is greyed out, so it cannot send kRespDetails.
        gtk_widget_set_sensitive(link, !dlg.Files().empty());
        // The swapped form passes m_report as the first argument, so the lambda needs no capture.
        // The plus sign turns it into the plain function pointer that G_CALLBACK casts.
        g_signal_connect_swapped(link, "clicked", G_CALLBACK(+[](GtkDialog* d) { gtk_dialog_response(d, kRespDetails); }),
                                 m_report);
        gtk_box_pack_start(GTK_BOX(area), link, FALSE, FALSE, 0);

        GtkWidget* prompt = gtk_label_new(U("请告诉我们出错时您正在做什么（将随报告发送）：").c_str());
        gtk_label_set_xalign(GTK_LABEL(prompt), 0);
        gtk_widget_set_margin_start(prompt, 8);
        gtk_box_pack_start(GTK_BOX(area), prompt, FALSE, FALSE, 4);
        m_commentView = gtk_text_view_new();
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(m_commentView), GTK_WRAP_WORD_CHAR);
        // The buffer belongs to the text view. m_comment takes no reference and is valid only as
        // long as m_report lives.
        m_comment = gtk_text_view_get_buffer(GTK_TEXT_VIEW(m_commentView));
        g_signal_connect(m_comment, "insert-text", G_CALLBACK(LimitComment), nullptr);
        GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_widget_set_size_request(scroll, -1, 120);
        gtk_container_add(GTK_CONTAINER(scroll), m_commentView);
        gtk_container_set_border_width(GTK_CONTAINER(scroll), 8);
        gtk_box_pack_start(GTK_BOX(area), scroll, TRUE, TRUE, 0);

        gtk_dialog_add_button(GTK_DIALOG(m_report), U("发送报告(_S)").c_str(), kRespSend);
        gtk_dialog_add_button(GTK_DIALOG(m_report), U("不发送(_N)").c_str(), kRespDontSend);
        gtk_dialog_set_default_response(GTK_DIALOG(m_report), kRespSend);
    }

    void BuildDetails(const CDetailsDlg& dlg) {
        m_details = gtk_dialog_new();
        gtk_window_set_title(GTK_WINDOW(m_details), U("详细信息").c_str());
        // When the details are asked for without a report window, the dialog stands alone.
        // Otherwise it stays above the report and, being modal, keeps the user from answering the
        // report underneath.
        if (m_report) {
            gtk_window_set_transient_for(GTK_WINDOW(m_details), GTK_WINDOW(m_report));
            gtk_window_set_modal(GTK_WINDOW(m_details), TRUE);
        }
        gtk_window_set_default_size(GTK_WINDOW(m_details), 620, 480);
        GtkWidget* area = gtk_dialog_get_content_area(GTK_DIALOG(m_details));

        GtkWidget* bannerBox = gtk_event_box_new();
        gtk_style_context_add_class(gtk_widget_get_style_context(bannerBox), "vok-banner");
        GtkWidget* banner = gtk_label_new(nullptr);
        gchar* markup =
            g_markup_printf_escaped("<span foreground=\"blue\" size=\"larger\">%s</span>", U(dlg.Banner()).c_str());
        gtk_label_set_markup(GTK_LABEL(banner), markup);
        g_free(markup);
        gtk_label_set_xalign(GTK_LABEL(banner), 0);
        gtk_container_set_border_width(GTK_CONTAINER(bannerBox), 6);
        gtk_container_add(GTK_CONTAINER(bannerBox), banner);
        gtk_box_pack_start(GTK_BOX(area), bannerBox, FALSE, FALSE, 0);

        // The types follow the order of Column: the check box first, then four texts.
        m_rows = gtk_list_store_new(kColumnCount, G_TYPE_BOOLEAN, G_TYPE_STRING, G_TYPE_STRING, G_TYPE_STRING,
                                    G_TYPE_STRING);
        m_tree = gtk_tree_view_new_with_model(GTK_TREE_MODEL(m_rows));
        // The tree view holds its own reference, so after this it is the store's owner and m_rows
        // dies with the tree. CloseDetails clears both for that reason.
        g_object_unref(m_rows);
        GtkCellRenderer* check = gtk_cell_renderer_toggle_new();
        // The renderer only reports the click and does not change the store. The tick on screen
        // changes when FillDetails next reads dlg.Checked.
        g_signal_connect(check, "toggled", G_CALLBACK(OnToggled), this);
        gtk_tree_view_append_column(GTK_TREE_VIEW(m_tree),
                                    gtk_tree_view_column_new_with_attributes(U(CDetailsDlg::kColumns[0]).c_str(), check,
                                                                             "active", kColSend, nullptr));
        for (int c = kColName; c < kColumnCount; ++c) {
            GtkCellRenderer* text = gtk_cell_renderer_text_new();
            if (c == kColSize) g_object_set(text, "xalign", 1.0f, nullptr);
            gtk_tree_view_append_column(GTK_TREE_VIEW(m_tree),
                                        gtk_tree_view_column_new_with_attributes(U(CDetailsDlg::kColumns[c]).c_str(),
                                                                                 text, "text", c, nullptr));
        }
        g_signal_connect(m_tree, "row-activated", G_CALLBACK(OnRowActivated), this);
        GtkWidget* listScroll = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_widget_set_size_request(listScroll, -1, 120);
        gtk_container_add(GTK_CONTAINER(listScroll), m_tree);
        gtk_box_pack_start(GTK_BOX(area), listScroll, FALSE, TRUE, 4);

        m_previewName = gtk_label_new("");
        gtk_label_set_xalign(GTK_LABEL(m_previewName), 0);
        gtk_box_pack_start(GTK_BOX(area), m_previewName, FALSE, FALSE, 0);
        m_previewDescription = gtk_label_new("");
        gtk_label_set_xalign(GTK_LABEL(m_previewDescription), 0);
        gtk_box_pack_start(GTK_BOX(area), m_previewDescription, FALSE, FALSE, 0);
        GtkWidget* contents = gtk_text_view_new();
        gtk_text_view_set_editable(GTK_TEXT_VIEW(contents), FALSE);
        gtk_text_view_set_monospace(GTK_TEXT_VIEW(contents), TRUE);
        m_preview = gtk_text_view_get_buffer(GTK_TEXT_VIEW(contents));
        GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_container_add(GTK_CONTAINER(scroll), contents);
        gtk_box_pack_start(GTK_BOX(area), scroll, TRUE, TRUE, 4);

        gtk_dialog_add_button(GTK_DIALOG(m_details), U("确定(_O)").c_str(), GTK_RESPONSE_OK);
        gtk_dialog_add_button(GTK_DIALOG(m_details), U("取消(_C)").c_str(), GTK_RESPONSE_CANCEL);
    }

    void FillDetails(const CDetailsDlg& dlg) {
        // The list is rebuilt at every question, so ticks changed by the model show up. Clearing
        // it does not touch m_row, which is what lets the cursor return to its row below.
        gtk_list_store_clear(m_rows);
        for (size_t i = 0; i < dlg.Rows(); ++i) {
            const SReportFileItem& r = dlg.Row(i);
            GtkTreeIter it;
            gtk_list_store_append(m_rows, &it);
            // The converted strings are temporaries that live until this call ends, which is
            // enough because the store copies them. The -1 ends the list of column and value
            // pairs.
            gtk_list_store_set(m_rows, &it, kColSend, gboolean(dlg.Checked(i)), kColName,
                               Shown(dlg.RowName(i)).c_str(), kColDescription, U(r.description).c_str(), kColType,
                               U(r.type).c_str(), kColSize, U(r.sizeText).c_str(), -1);
        }
        if (dlg.Rows() > 0) {
            // Puts the cursor back on the row last used. If m_row is 5 and there are now three
            // rows, it goes to row 0.
            GtkTreePath* path = gtk_tree_path_new_from_indices(gint(m_row < dlg.Rows() ? m_row : 0), -1);
            // On the name, so that Return opens the file rather than
            // ticking its check box.
            gtk_tree_view_set_cursor(GTK_TREE_VIEW(m_tree), path, gtk_tree_view_get_column(GTK_TREE_VIEW(m_tree), kColName),
                                     FALSE);
            gtk_tree_path_free(path);
        }
        const SFilePreview& p = dlg.Preview();
        gtk_label_set_text(GTK_LABEL(m_previewName), Shown(p.name).c_str());
        gtk_label_set_text(GTK_LABEL(m_previewDescription), U(p.description).c_str());
        const std::string text = PreviewText(p.contents);
        // The text buffer accepts only valid UTF-8, which PreviewText has made sure of. The length
        // is in bytes.
        gtk_text_buffer_set_text(m_preview, text.data(), gint(text.size()));
        if (!p.name.empty()) {
            GtkTextIter start, end;
            gtk_text_buffer_get_bounds(m_preview, &start, &end);
            // Read back from the buffer, so the transcript counts what the view really holds. That
            // is UTF-8 bytes after the replacements, which can differ from the file's size.
            gchar* shown = gtk_text_buffer_get_text(m_preview, &start, &end, FALSE);
            Note("preview: " + Shown(p.name) + " | " + (p.dump ? "dump" : "text") + " | " +
                 std::to_string(shown ? strlen(shown) : 0) + " bytes shown\n");
            g_free(shown);
        }
    }

    // Does nothing when no details dialog exists, so the destructor can call it after AskDetails
    // has already closed it. m_details must become null here, since AskDetails takes a null there
    // as the sign to build again.
    void CloseDetails() {
        if (!m_details) return;
        gtk_widget_destroy(m_details);
        m_details = nullptr;
        m_tree = nullptr;
        m_rows = nullptr;
        m_preview = nullptr;
        Drain();
    }

    // The path is the row number as text, since the list has no nested rows: "2" is the third row.
    // The row must be stored before the response is sent, because AskDetails reads it once
    // gtk_dialog_run returns.
    static void OnToggled(GtkCellRendererToggle*, gchar* path, gpointer self) {
        auto* view = static_cast<CGtkReportView*>(self);
        view->m_row = size_t(strtoul(path, nullptr, 10));
        gtk_dialog_response(GTK_DIALOG(view->m_details), kRespToggle);
    }

    static void OnRowActivated(GtkTreeView*, GtkTreePath* path, GtkTreeViewColumn*, gpointer self) {
        auto* view = static_cast<CGtkReportView*>(self);
        const gint* indices = gtk_tree_path_get_indices(path);
        if (!indices) return;
        // In a flat list the first index is the row itself.
        view->m_row = size_t(indices[0]);
        gtk_dialog_response(GTK_DIALOG(view->m_details), kRespPreview);
    }

    // Not owned, and may be null; Note then drops its lines. Otherwise the string must outlive the
    // questions asked through this view.
    std::string* m_transcript;
    GtkWidget* m_report = nullptr;
    GtkWidget* m_commentView = nullptr;
    GtkTextBuffer* m_comment = nullptr;
    GtkWidget* m_details = nullptr;
    GtkWidget* m_tree = nullptr;
    GtkListStore* m_rows = nullptr;
    GtkWidget* m_previewName = nullptr;
    GtkWidget* m_previewDescription = nullptr;
    GtkTextBuffer* m_preview = nullptr;
    // Set by the two handlers, returned by AskDetails and used by FillDetails to place the cursor.
    size_t m_row = 0;
};

}  // namespace

std::unique_ptr<IReportView> MakeGtkReportView(std::string* transcript) {
    // Our numbers and texts are formatted in the C locale; GTK must not
    // change it.
    gtk_disable_setlocale();
    // Unlike gtk_init, this reports a missing display and does not end the program, so the caller
    // gets null and can choose another way to ask.
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    return std::make_unique<CGtkReportView>(transcript);
}

}  // namespace VokD3D

#else

namespace VokD3D {
// Without GTK the caller gets the same null as without a display, so it needs no build switch of
// its own.
std::unique_ptr<IReportView> MakeGtkReportView(std::string*) { return nullptr; }
}  // namespace VokD3D

#endif
