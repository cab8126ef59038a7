// The runtime's crash report: installed in the mailing mode, its callback
// puts the runtime's log into the report, and removal leaves no reporter.
#include <gtest/gtest.h>

#include <string>

#include "shell/CrashHandler.h"
#include "shell/RuntimeCrashReport.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

TEST(RuntimeCrashReport, TheRuntimesLogGoesWithTheReport) {
    voktest::TempDir dir;
    dir.write("run.log", "last words");
    ASSERT_TRUE(InstallRuntimeCrashReport(dir.file("run.log").c_str(), "", "", ""));
    CrashHandler* handler = GetCrashHandler();
    ASSERT_NE(handler, nullptr);
    EXPECT_TRUE(handler->Installed());
    EXPECT_EQ(handler->Mode(), 0);

    CrashHandler report;
    EXPECT_EQ(RuntimeCrashCallback(&report), 0);
    ASSERT_EQ(report.FileCount(), 1);
    EXPECT_EQ(std::string(report.File(0).path), dir.file("run.log"));
    EXPECT_STREQ(report.File(0).description, "虚拟机错误报告");
    EXPECT_EQ(RuntimeCrashCallback(nullptr), 0);

    RemoveRuntimeCrashReport();
    EXPECT_EQ(GetCrashHandler(), nullptr);

    // A path longer than the fault-time storage is refused, and the kept
    // one stays.
    std::string tooLong(CrashHandler::kPathSize, 'x');
    EXPECT_FALSE(InstallRuntimeCrashReport(tooLong.c_str(), "", "", ""));
    EXPECT_EQ(GetCrashHandler(), nullptr);
    CrashHandler again;
    RuntimeCrashCallback(&again);
    EXPECT_EQ(again.FileCount(), 1);
}
