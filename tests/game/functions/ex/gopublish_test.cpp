// Library function 125 publishes through the library object's record view,
// with the runtime's program folder and client ini, never the process's
// current directory.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "game/functions/ex/VokExFunc.h"
#include "game/functions/go/GoEditor.h"
#include "game/runtime/zone/VokZone.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

constexpr int32_t kPublishGoNumber = 125;

// SetUp lays out a program folder with two ini files and a data file, a record outside that folder
// and an empty publish root. A test then picks the client ini with InitClientWord before it calls
// Publish.
class GoPublishCallTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir.write("program/VokGame.ini", "old");
        dir.write("program/play.ini", "[Go]\nPublishRoot = " + dir.file("pub") + "\n");
        dir.write("program/data/a.txt", "alpha");
        dir.write("records/game.go", "the record");
        std::filesystem::create_directories(dir.file("pub"));
        zone->SetProgramFolder((dir.file("program") + "/").c_str());
        lib->SetGameEngine(static_cast<CVokFunc*>(zone.get()));
        std::snprintf(lib->GoView().path, sizeof lib->GoView().path, "%s", dir.file("records/game.go").c_str());
    }
    // The result starts at -12345, so a call that left it alone could not pass for success, which
    // is 0. Call must return true even for a refused publish: the refusal arrives as an errno
    // value in the result.
    int32_t Publish(const char* destination) {
        SFuncCallParam b;
        b.funcId = kPublishGoNumber;
        b.returnType = uint32_t(ExFuncTable()[kPublishGoNumber].returnType);
        b.values[0].nData = 7;
        b.values[1].pcData = const_cast<char*>(destination);
        b.result.nData = -12345;
        EXPECT_TRUE(lib->Call(&b));
        return b.result.nData;
    }

    // Members are destroyed in reverse order, so the library goes before the zone it was given as
    // its engine, and the folder goes last.
    voktest::TempDir dir;
    std::unique_ptr<CVokZone> zone = std::make_unique<CVokZone>();
    std::unique_ptr<CVokExFunc> lib = std::make_unique<CVokExFunc>();
};

}  // namespace

TEST_F(GoPublishCallTest, PublishesTheProgramFolderUnderTheRootOfTheRuntimesIni) {
    voktest::MessageBoxCapture boxes;
    zone->InitClientWord("play.ini");
    // Relative, as the command line gives it: the program folder's file,
    // wherever the process runs.
    ASSERT_EQ(Publish("player"), 0);
    EXPECT_TRUE(boxes.boxes.empty());
    const std::string out = dir.file("pub/player");
    // The program folder's own VokGame.ini held "old"; the published file of that name must carry
    // the client ini's text instead.
    EXPECT_EQ(voktest::ReadWholeFile(out + "/VokGame.ini"), voktest::ReadWholeFile(dir.file("program/play.ini")));
    EXPECT_EQ(voktest::ReadWholeFile(out + "/data/a.txt"), "alpha");
    EXPECT_EQ(voktest::ReadWholeFile(out + "/Pendrix/GoData/Pub.go"), "the record");
    EXPECT_FALSE(std::filesystem::exists(out + "/play.ini"));
}

TEST_F(GoPublishCallTest, WithoutAPublishRootNothingIsWritten) {
    voktest::MessageBoxCapture boxes;
    dir.write("program/plain.ini", "[Zone]\n");
    zone->InitClientWord("plain.ini");
    EXPECT_EQ(Publish("player"), EACCES);
    EXPECT_EQ(Publish("../../elsewhere"), EACCES);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].caption, "ChessView");
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("pub")));
    // Taken from pub, ../../elsewhere climbs to a place beside the temporary folder, which is
    // where this looks.
    EXPECT_FALSE(std::filesystem::exists(dir.file("../elsewhere")));
}
