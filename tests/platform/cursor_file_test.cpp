// Cursor files read against fixtures that tools/make_cursor_files.py writes
// from the file layouts alone: sizes, hot spots and sampled pixels of every
// colour depth the game's cursors use, the first frame of an animated
// cursor, and broken files refused with a reason.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/CursorFile.h"
#include "tests/support/TestPaths.h"
#include "tests/support/TestSupport.h"

namespace {

// Runs the fixture script into a temporary folder, then feeds the files it writes to
// ReadCursorFile. The first test walks expect.txt, where a line holds a name, an ok flag, the
// size, the hot spot and then pixel samples, and compares the decoded image with them. The second
// cuts three of the good files short at each length. Both build their own fixtures, so neither
// depends on the other having run.
TEST(CursorFile, FixturesReadAsTheirLayoutSays) {
    voktest::TempDir dir;
    const std::string cmd =
        "python3 '" + voktest::SourcePath("tools/make_cursor_files.py") + "' '" + dir.path() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream expect(dir.file("expect.txt"));
    std::string line;
    int files = 0, good = 0;
    while (std::getline(expect, line)) {
        std::istringstream in(line);
        std::string name;
        int ok = 0, w = 0, h = 0, hx = 0, hy = 0;
        in >> name >> ok >> w >> h >> hx >> hy;
        SCOPED_TRACE(name);
        ++files;
        const std::string bytes = voktest::ReadWholeFile(dir.file(name));
        vokplat::CursorImage image;
        std::string error;
        const bool read = vokplat::ReadCursorFile(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image,
                                                  &error);
        // Stops the whole test on a mismatch, since the checks below assume that the result agrees
        // with the ok flag.
        ASSERT_EQ(read, ok != 0) << error;
        if (!ok) {
            EXPECT_FALSE(error.empty());
            EXPECT_TRUE(image.rgba.empty());
            continue;
        }
        ++good;
        EXPECT_EQ(image.width, w);
        EXPECT_EQ(image.height, h);
        EXPECT_EQ(image.hotX, hx);
        EXPECT_EQ(image.hotY, hy);
        // Four bytes a pixel, with no row padding. This has to hold before the samples index into
        // the buffer, hence an ASSERT.
        ASSERT_EQ(image.rgba.size(), size_t(w) * size_t(h) * 4);
        std::string sample;
        while (in >> sample) {
            int x, y, r, g, b, a;
            ASSERT_EQ(std::sscanf(sample.c_str(), "%d,%d=%d,%d,%d,%d", &x, &y, &r, &g, &b, &a), 6);
            // Rows run from the top of the index: in a 32 wide image the sample at 3,1 starts at
            // byte (1 * 32 + 3) * 4 = 140.
            const uint8_t* px = &image.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4];
            EXPECT_EQ(px[3], a) << sample;
            // Colour is compared only where alpha is not zero; a fully transparent pixel may hold
            // any colour.
            if (a) {
                EXPECT_EQ((std::to_string(px[0]) + "," + std::to_string(px[1]) + "," + std::to_string(px[2])),
                          (std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b)))
                    << sample;
            }
        }
    }
    // An empty or short expect.txt would pass the loop unnoticed, so the totals are fixed: 13
    // files, 6 read and 7 refused. They change with the script's fixtures.
    EXPECT_EQ(files, 13);
    EXPECT_EQ(good, 6);
}

TEST(CursorFile, EveryCutOfAGoodFileIsRefusedOrRead) {
    voktest::TempDir dir;
    const std::string cmd =
        "python3 '" + voktest::SourcePath("tools/make_cursor_files.py") + "' '" + dir.path() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    for (const char* name : {"arrow32.cur", "busy.ani", "tiny4.cur"}) {
        const std::string bytes = voktest::ReadWholeFile(dir.file(name));
        for (size_t n = 0; n < bytes.size(); ++n) {
            // A copy of exactly n bytes, so that a read past it is caught.
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + std::ptrdiff_t(n));
            vokplat::CursorImage image;
            std::string error;
            // A cut file may still read, so success is accepted here; only a refusal without a
            // reason fails.
            if (!vokplat::ReadCursorFile(cut.data(), cut.size(), image, &error)) {
                EXPECT_FALSE(error.empty());
            }
        }
    }
}

}  // namespace
