// The crash report's dialogs as models played by a scripted view: what they
// list, the preview as text or dump, the check boxes reaching the send flags
// only through OK, and the comment's limit.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "shell/ReportDialogs.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

struct ReportFixture {
    voktest::TempDir dir;
    std::vector<std::pair<std::string, std::string>> files;
    ReportFixture() {
        dir.write("game.log", "line one\nline two\n");
        dir.write("game.dmp", std::string("VOKDUMP\0\x01\0\0\0\0\0\0\0", 16) + "tail");
        dir.write("empty.txt", "");
        files = {{dir.file("game.log"), "Crash Log"},
                 {dir.file("gone.txt"), "Missing"},
                 {dir.file("empty.txt"), "Empty"},
                 {dir.file("game.dmp"), "Crash Dump"}};
    }
};

}  // namespace

TEST(ReportDialog, ListsFilesWithSizesUnderTheProgramsTitle) {
    ReportFixture f;
    CCrashReportDlg dlg("vokgame", f.files);
    EXPECT_EQ(dlg.Title(), "vokgame");
    EXPECT_EQ(dlg.Banner(), "vokgame 遇到问题需要关闭。\n我们对此引起的不便表示抱歉。");
    // Files without a size text (gone, empty) are not listed.
    ASSERT_EQ(dlg.Files().size(), 2u);
    EXPECT_EQ(dlg.Files()[0].path, f.dir.file("game.log"));
    EXPECT_EQ(dlg.Files()[0].type, "Crash Log");
    EXPECT_EQ(dlg.Files()[0].sizeText, "1 KB ");
    EXPECT_TRUE(dlg.Files()[1].send);
}

TEST(ReportDialog, ScriptDecidesSendCommentAndFlags) {
    ReportFixture f;
    const std::string longComment(CCrashReportDlg::kCommentLimit + 10, 'c');
    const struct {
        const char* name;
        std::vector<std::string> script;
        int answer;
        std::vector<bool> send;
        std::string comment;
    } cases[] = {
        {"send at once", {"send it broke"}, kDialogOK, {true, true}, "it broke"},
        {"don't send", {"cancel"}, kDialogCancel, {true, true}, ""},
        {"script ends", {}, kDialogCancel, {true, true}, ""},
        {"toggle then ok", {"details", "toggle 1", "ok", "send"}, kDialogOK, {true, false}, ""},
        {"toggle then cancel keeps flags", {"details", "toggle 0", "cancel", "send"}, kDialogOK, {true, true}, ""},
        {"toggle twice", {"details", "toggle 0", "toggle 0", "toggle 1", "ok", "send"}, kDialogOK, {true, false}, ""},
        {"row out of range", {"details", "toggle 9", "preview 9", "ok", "send"}, kDialogOK, {true, true}, ""},
        {"lines not for the dialog",
         {"ok", "toggle 0", "details", "send", "ok", "send x"},
         kDialogOK,
         {true, true},
         "x"},
        {"comment cut", {"send " + longComment}, kDialogOK, {true, true}, longComment.substr(0, 65534)},
    };
    for (const auto& c : cases) {
        CCrashReportDlg dlg("vokgame", f.files);
        CScriptedReportView view(c.script);
        EXPECT_EQ(dlg.DoModal(view), c.answer) << c.name;
        ASSERT_EQ(dlg.Files().size(), 2u);
        EXPECT_EQ(dlg.Files()[0].send, c.send[0]) << c.name;
        EXPECT_EQ(dlg.Files()[1].send, c.send[1]) << c.name;
        EXPECT_EQ(dlg.Comment(), c.answer == kDialogOK ? c.comment : "") << c.name;
    }
}

TEST(ReportDialog, DetailsShowRowsAndPreviews) {
    ReportFixture f;
    CCrashReportDlg dlg("vokgame", f.files);
    CScriptedReportView view({"details", "preview 0", "preview 1", "ok", "cancel"});
    EXPECT_EQ(dlg.DoModal(view), kDialogCancel);
    const std::string& t = view.Transcript();
    for (const char* part :
         {"details:     请去掉您不想发送的文件，双击文件名查看文件内容。\ncolumns: 发送 文件名 描述 类型 大小\n",
          "row: [x] game.log | Crash Log | Crash Log | 1 KB \n",
          "row: [x] game.dmp | Crash Dump | Crash Dump | 1 KB \n",
          "preview: game.log | Crash Log | text\nline one\nline two\n",
          "preview: game.dmp | Crash Dump | dump\n0x00000000: 444b4f56 00504d55 00000001 00000000 "
          "VOKDUMP.........\r\n0x00000010: 6c696174                            tail\r\n",
          "action: don't send\n"})
        EXPECT_NE(t.find(part), std::string::npos) << part << "\n---\n" << t;
}

TEST(ReportDialog, PreviewKindByTheFirstHundredBytes) {
    const struct {
        const char* name;
        std::string bytes;
        bool text;
    } cases[] = {
        {"plain", "hello\tworld\r\n\v\f", true},
        {"four outside",
         std::string("ab\x01\x02\x03\x04"
                     "cd"),
         true},
        {"five outside",
         std::string("ab\x01\x02\x03\x04\x05"
                     "cd"),
         false},
        {"high bytes count", "\xe4\xbd\xa0\xe5\xa5\xbd\xe4\xb8\x96", false},
        {"delete counts", std::string(5, '\x7f'), false},
        {"after the first hundred", std::string(100, 'a') + std::string(50, '\0'), true},
        {"empty", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(LooksLikeText(c.bytes), c.text) << c.name;
}

TEST(ReportDialog, DumpLinesOfSixteenBytes) {
    std::string bytes;
    for (int i = 0; i < 18; ++i) bytes.push_back(char(0x30 + i));
    EXPECT_EQ(DumpBytes(bytes),
              "0x00000000: 33323130 37363534 3b3a3938 3f3e3d3c 0123456789:;<=>?\r\n"
              "0x00000010: 00004140                            @A\r\n");
    EXPECT_EQ(DumpBytes(std::string("\x1f\x7f\x80 ", 4)), "0x00000000: 20807f1f                            ... \r\n");
    EXPECT_EQ(DumpBytes(""), "");
}

TEST(ReportDialog, DetailsPreviewOfMissingFileIsEmpty) {
    ReportFixture f;
    std::vector<SReportFileItem> items = {{f.dir.file("game.log"), "Log", "Log", "1 KB ", true},
                                          {f.dir.file("gone"), "Gone", "Gone", "1 KB ", true}};
    CDetailsDlg details(items);
    EXPECT_EQ(details.RowName(0), "game.log");
    EXPECT_TRUE(details.OpenPreview(0));
    EXPECT_FALSE(details.OpenPreview(1));
    EXPECT_EQ(details.Preview().name, "");
    EXPECT_EQ(details.Preview().contents, "");
    EXPECT_FALSE(details.OpenPreview(5));
}
