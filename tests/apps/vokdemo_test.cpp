// The demo end to end: the engine in its client form opens the demo's
// resource package, its scene manager draws the culled grid of crates built
// from the package's model, and the textured crate shows in the screenshot,
// with the two-dimensional pass's panel and the counters as scene text.
// Every run also holds its log and output to no error line; the options
// are shared out among the runs (each costs a start of the engine under the
// sanitizers): --server; --engine with --size and --screenshot; --still
// with --edit and --shot, and with --no-sway and --clay; --game; no option
// (the demo game's level); and --edit of the game.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/Platform.h"
#include "tests/support/TestSupport.h"
#include "tests/support/TestPaths.h"

namespace {

const std::string kDemo = voktest::BinaryPath("apps/vokdemo");

struct Bmp {
    int width = 0, height = 0;
    std::string pixels;  // 24-bit rows, bottom-up, padded to four bytes
    bool Read(const std::string& path) {
        std::string f = voktest::ReadWholeFile(path);
        if (f.size() < 54 || f.compare(0, 2, "BM") != 0) return false;
        auto u32 = [&](size_t at) {
            return static_cast<uint32_t>(static_cast<uint8_t>(f[at])) |
                   static_cast<uint32_t>(static_cast<uint8_t>(f[at + 1])) << 8 |
                   static_cast<uint32_t>(static_cast<uint8_t>(f[at + 2])) << 16 |
                   static_cast<uint32_t>(static_cast<uint8_t>(f[at + 3])) << 24;
        };
        uint32_t offset = u32(10);
        width = static_cast<int>(u32(18));
        height = static_cast<int>(u32(22));
        int bits = static_cast<uint8_t>(f[28]) | static_cast<uint8_t>(f[29]) << 8;
        if (bits != 24 || width <= 0 || height <= 0) return false;
        size_t row = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
        if (offset + row * height > f.size()) return false;
        pixels = f.substr(offset, row * height);
        return true;
    }
    // r, g, b of the pixel x, y counted from the top left.
    void At(int x, int y, int rgb[3]) const {
        size_t row = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
        size_t at = row * (height - 1 - y) + static_cast<size_t>(x) * 3;
        rgb[2] = static_cast<uint8_t>(pixels[at]);
        rgb[1] = static_cast<uint8_t>(pixels[at + 1]);
        rgb[0] = static_cast<uint8_t>(pixels[at + 2]);
    }
};

// Runs the demo in dir, where whatever it writes lands, with its log named
// dir/log; the output is stdout and stderr together.
std::string RunDemo(const voktest::TempDir& dir, const std::string& log, const std::string& args, int& status) {
    std::string out;
    const std::string command =
        "cd '" + dir.path() + "' && " + kDemo + " " + args + " --log '" + dir.file(log) + "' 2>&1";
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buf[512];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    status = pclose(p);
    return out;
}

// A log line (as UTF-8) that reports an error or a failure: of the error or
// warning kind, or telling of something that failed, was not found or was
// refused.
bool IsErrorLine(const std::string& line) {
    if (line.rfind("错误:", 0) == 0 || line.rfind("警告:", 0) == 0) return true;
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* word : {"fail", "cannot", "can not", "refused", "not found", "missing", "did not", "error",
                             "找不到", "失败", "错误", "无效", "不能"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

// The error lines of a run: those of its log files (dir/log_<time>.LOG, in
// GBK) and the demo's own complaints in its output.
std::vector<std::string> ErrorLines(const voktest::TempDir& dir, const std::string& log, const std::string& out) {
    std::vector<std::string> found;
    int logs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(log + "_", 0) != 0 || name.size() < 4 || name.compare(name.size() - 4, 4, ".LOG") != 0)
            continue;
        ++logs;
        std::istringstream text(vokplat::GbkToUtf8(voktest::ReadWholeFile(entry.path().string())));
        for (std::string line; std::getline(text, line);)
            if (IsErrorLine(line)) found.push_back(name + ": " + line);
    }
    if (logs == 0) found.push_back("no log " + dir.file(log) + "_*.LOG");
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("vokdemo:", 0) == 0) found.push_back(line);
    return found;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& l : lines) all += l + "\n";
    return all;
}

#define EXPECT_CLEAN_RUN(dir, log, out)                                      \
    do {                                                                     \
        const std::vector<std::string> errors = ErrorLines(dir, log, out);   \
        EXPECT_TRUE(errors.empty()) << "error lines:\n" << Joined(errors);   \
    } while (0)

}  // namespace

TEST(Demo, ServerFormPrintsTheSettingsOfTheBundledIni) {
    voktest::TempDir dir;
    int status = 0;
    std::string out = RunDemo(dir, "server", "--server", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_CLEAN_RUN(dir, "server", out);
    EXPECT_NE(out.find("form:              server"), std::string::npos) << out;
    EXPECT_NE(out.find("texture   buffer:  2048000 bytes"), std::string::npos) << out;
}

TEST(Demo, DrawsTheCulledSceneOfCratesFromTheResourcePackage) {
    VOK_NEED_DISPLAY();
    voktest::TempDir dir;
    const std::string shot = dir.file("shot.bmp");
    int status = 0;
    std::string out = RunDemo(dir, "engine", "--frames 2 --size 320x240 --screenshot " + shot, status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_CLEAN_RUN(dir, "engine", out);
    Bmp image;
    ASSERT_TRUE(image.Read(shot)) << out;
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 240);
    // Wood (red over green over blue, unlike the green ground, the blue sky
    // and the painted cubes) in 100 samples of the 40 x 40 square from x, y.
    auto wood = [&](int left, int top) {
        int n = 0;
        for (int y = top; y < top + 40; y += 4)
            for (int x = left; x < left + 40; x += 4) {
                int c[3];
                image.At(x, y, c);
                if (c[0] > c[1] && c[1] > c[2] && c[0] - c[2] > 40 && c[0] < 240) ++n;
            }
        return n;
    };
    EXPECT_GT(wood(140, 100), 80) << "the crate where the camera looks";
    // The panel of the crate's picture: 48 x 48 pixels, 12 from the left and
    // bottom edges (rows 180 to 228 from the top).
    EXPECT_GT(wood(16, 184), 80) << "the panel";
    // The counters, yellow text in their rectangle at the top left (two
    // lines from 10, 8); none of that yellow anywhere else.
    int inText = 0, elsewhere = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            int c[3];
            image.At(x, y, c);
            if (c[0] > 200 && c[1] > 200 && c[2] < 90) ++(x >= 10 && y >= 8 && y < 8 + 48 ? inText : elsewhere);
        }
    EXPECT_GT(inText, 150) << "yellow pixels of the counters";
    EXPECT_LT(elsewhere, 10);
    // The scene graph culled the grid: some of it drawn, far from all.
    unsigned visited = 0, drawn = 0, triangles = 0;
    const size_t at = out.find("last frame:");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "last frame: visited %u, drawn %u objects, %u triangles", &visited, &drawn,
                          &triangles),
              3)
        << out;
    EXPECT_GT(drawn, 20u);
    EXPECT_LT(drawn, 500u) << "of 1,025 entities";
    EXPECT_LE(drawn, visited + 2);  // the panel and the background are drawn without a visit
    EXPECT_GT(triangles, drawn);
    EXPECT_NE(out.find("blocker alpha:     0.80"), std::string::npos) << "two passes of fading: " << out;
    // Scroll, material, flip-book, wave, motion and vertex animation, each
    // made by its effect script from the package.
    EXPECT_NE(out.find("dressed models:    6 controllers"), std::string::npos) << out;
    // The fur coat, the sword's shell and band, and the particle effect
    // hanging on its moving crate.
    EXPECT_NE(out.find("companions:        4 "), std::string::npos) << out;
}

// The still camera, two runs of 30 frames, each saving frames 10 and 22:
// only the clock moves on between them. Without the sway the crates'
// rectangle must not change, so a change with it comes from the skinning.
// The swung sword's action loads its effect file with its three parts, the
// trail grows while the swing passes its frames, and the rump crate shows
// its copies; without the sway nothing of it moves or fires. The unswayed
// run stands on the package's clay ground and must cull, fade and bake the
// shadows as the editable ground does; the swayed one has the editor's
// outline and selection (--edit) on the editable ground.
TEST(Demo, TheStillSceneSwaysFiresTheSwordAndStandsOnTheClayGround) {
    VOK_NEED_DISPLAY();
    voktest::TempDir dir;
    struct Shot {
        Bmp image;
        int rect[4] = {0, 0, 0, 0};
    };
    struct Run {
        std::string out;
        Shot at10, at22;
    };
    auto run = [&](const std::string& name, const std::string& args, Run& r) {
        int status = 0;
        r.out = RunDemo(dir, name,
                        args + " --frames 30 --size 320x240 --shot 10 " + name + "10.bmp --shot 22 " + name + "22.bmp",
                        status);
        ASSERT_EQ(status, 0) << r.out;
        EXPECT_CLEAN_RUN(dir, name, r.out);
        for (auto [frames, shot] : {std::pair<int, Shot*>{10, &r.at10}, std::pair<int, Shot*>{22, &r.at22}}) {
            ASSERT_TRUE(shot->image.Read(dir.file(name + std::to_string(frames) + ".bmp"))) << r.out;
            const std::string head = "shot " + std::to_string(frames) + " swaying crates:";
            const size_t at = r.out.find(head);
            ASSERT_NE(at, std::string::npos) << r.out;
            ASSERT_EQ(std::sscanf(r.out.c_str() + at + head.size(), "%d %d %d %d", &shot->rect[0], &shot->rect[1],
                                  &shot->rect[2], &shot->rect[3]),
                      4)
                << r.out;
        }
    };
    auto changed = [](const Shot& a, const Shot& b) {
        int n = 0;
        for (int y = std::max(a.rect[1], 0); y <= std::min(a.rect[3], a.image.height - 1); ++y)
            for (int x = std::max(a.rect[0], 0); x <= std::min(a.rect[2], a.image.width - 1); ++x) {
                int p[3], q[3];
                a.image.At(x, y, p);
                b.image.At(x, y, q);
                if (std::abs(p[0] - q[0]) + std::abs(p[1] - q[1]) + std::abs(p[2] - q[2]) > 24) ++n;
            }
        return n;
    };
    Run still, sway;
    run("still", "--still --no-sway --clay", still);
    run("sway", "--still --edit", sway);
    ASSERT_GT(sway.at10.rect[2] - sway.at10.rect[0], 20) << "the row is in view";
    ASSERT_GT(sway.at10.rect[3] - sway.at10.rect[1], 10);
    EXPECT_EQ(changed(still.at10, still.at22), 0) << "nothing else moves in the row's rectangle";
    EXPECT_GT(changed(sway.at10, sway.at22), 40) << "the crates swayed";

    struct Sword {
        const Run& run;
        int parts;
        bool fired;
    } swords[] = {{sway, 3, true}, {still, 0, false}};
    for (const Sword& c : swords) {
        int parts = -1, triangles = -1, copies = -1;
        const size_t at = c.run.out.find("sword effects:");
        ASSERT_NE(at, std::string::npos) << c.run.out;
        ASSERT_EQ(std::sscanf(c.run.out.c_str() + at,
                              "sword effects: %d parts, trail of %d triangles, %d rump copies shown", &parts,
                              &triangles, &copies),
                  3)
            << c.run.out;
        EXPECT_EQ(parts, c.parts);
        EXPECT_EQ(triangles > 0, c.fired);
        EXPECT_EQ(copies > 1, c.fired);
    }

    // Both grounds: the quadtree visited, part of the grid drawn, the
    // blocker between eye and target faded, the three shadows baked.
    for (const Run* r : {&still, &sway}) {
        unsigned visited = 0, drawn = 0, triangles = 0;
        const size_t at = r->out.find("last frame:");
        ASSERT_NE(at, std::string::npos) << r->out;
        ASSERT_EQ(std::sscanf(r->out.c_str() + at, "last frame: visited %u, drawn %u objects, %u triangles", &visited,
                              &drawn, &triangles),
                  3)
            << r->out;
        EXPECT_GT(visited, 100u) << r->out;
        EXPECT_GT(drawn, 20u);
        EXPECT_LT(drawn, 500u) << "of 1,025 entities";
        float alpha = 1.0f;
        const size_t blocker = r->out.find("blocker alpha:");
        ASSERT_NE(blocker, std::string::npos) << r->out;
        ASSERT_EQ(std::sscanf(r->out.c_str() + blocker, "blocker alpha: %f", &alpha), 1);
        EXPECT_LT(alpha, 0.95f) << r->out;
        EXPECT_NE(r->out.find("baked shadows:     3 of 3 crates"), std::string::npos) << r->out;
    }
}

// The demo game's folder run by the display object: the terrain its game
// names, seen through the game's camera, below the sky of the clear colour,
// and the game's UI panel typed into through the window.
TEST(Demo, TheDisplayRunsTheDemoGameFolder) {
    VOK_NEED_DISPLAY();
    voktest::TempDir dir;
    const std::string shot = dir.file("game.bmp");
    int status = 0;
    std::string out =
        RunDemo(dir, "game", "--game " + voktest::SourcePath("demo/game") + " --frames 3 --screenshot " + shot, status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_CLEAN_RUN(dir, "game", out);
    EXPECT_NE(out.find("game frames drawn: 3"), std::string::npos) << out;
    Bmp image;
    ASSERT_TRUE(image.Read(shot)) << out;
    ASSERT_EQ(image.width, 640) << "the renderer's size of game.ugs";
    ASSERT_EQ(image.height, 480);
    auto count = [&](int top, int bottom, auto&& is) {
        int n = 0;
        for (int y = top; y < bottom; y += 4)
            for (int x = 0; x < image.width; x += 4) {
                int c[3];
                image.At(x, y, c);
                if (is(c)) ++n;
            }
        return n;
    };
    auto sky = [](const int* c) {
        return std::abs(c[0] - 0x73) < 4 && std::abs(c[1] - 0x9E) < 4 && std::abs(c[2] - 0xD8) < 4;
    };
    auto grass = [](const int* c) { return c[1] > c[0] + 20 && c[1] > c[2] + 20; };
    const int samples = (image.width / 4) * 10;
    EXPECT_EQ(count(0, 40, sky), samples) << "sky above the terrain";
    EXPECT_EQ(count(0, 40, grass), 0);
    EXPECT_GT(count(400, 440, grass), samples * 8 / 10) << "the grass of the packaged terrain in front";
    // The game's UI panel over the sky: the typed text in the edit box's
    // yellow, the list's rows in white, nothing of either left of them.
    auto inRect = [&](int left, int top, int right, int bottom, auto&& is) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x) {
                int c[3];
                image.At(x, y, c);
                if (is(c)) ++n;
            }
        return n;
    };
    auto yellow = [](const int* c) { return c[0] > 200 && c[1] > 200 && c[2] < 80; };
    auto white = [](const int* c) { return c[0] > 220 && c[1] > 220 && c[2] > 220; };
    EXPECT_GT(inRect(40, 60, 400, 80, yellow), 60) << "the edit box's text";
    EXPECT_GT(inRect(40, 100, 400, 160, white), 150) << "the list's rows";
    EXPECT_EQ(inRect(0, 40, 40, 200, yellow) + inRect(0, 40, 40, 200, white), 0);
    // The game's display objects: crates, the panel, sparks and a sound; the
    // panel is centred where the game's coordinates of its view put it.
    EXPECT_NE(out.find("game objects made: 6"), std::string::npos) << out;
    int panel[3];
    image.At(561, 300, panel);
    EXPECT_TRUE(panel[0] > 200 && panel[1] > 160 && panel[2] < 80) << panel[0] << " " << panel[1] << " " << panel[2];
}

// "--fullscreen" asks the game's display for full screen as a game rule's
// "render_fullscreen" does: the window grows to the screen's client area and
// the frames go on being drawn.
TEST(Demo, TheGamesDisplaySwitchesItsWindowToFullScreen) {
    VOK_NEED_DISPLAY();
    voktest::TempDir dir;
    int status = 0;
    const std::string out =
        RunDemo(dir, "full", "--game " + voktest::SourcePath("demo/game") + " --frames 2 --fullscreen", status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_CLEAN_RUN(dir, "full", out);
    const size_t at = out.find("full screen:       on, window ");
    ASSERT_NE(at, std::string::npos) << out;
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "full screen: on, window %dx%d", &w, &h), 2) << out;
    EXPECT_GT(w, 640) << "the renderer's size of game.ugs is the windowed size";
    EXPECT_GT(h, 480);
    EXPECT_NE(out.find("game frames drawn: 2"), std::string::npos) << out;
}

// The README's main command: without options the demo runs the demo game's
// level. The display loads the scene file (terrain, a few hundred crates, a
// swaying crate, the backdrop) and a crate the host made an instance for
// walks in front of them through the display's instance-addressed
// operations. The demo names where the scene file's placements and the
// walker are on the screen of its last frame; the screenshot must show them
// there, and two screenshots the walker at two places, its walk going on.
TEST(Demo, TheDemoGamesLevelShowsTheSceneFilesPlacementsAndTheWalker) {
    VOK_NEED_DISPLAY();
    voktest::TempDir dir;
    struct Point {
        int x, y;
    };
    struct Level {
        Bmp image;
        std::vector<Point> crates, ground, swaying;
        Point walker = {-1, -1};
        int animationFrame = -1;
    };
    auto points = [](const std::string& out, const char* what) {
        std::vector<Point> found;
        const std::string head = std::string(what) + ": world ";
        for (size_t at = out.find(head); at != std::string::npos; at = out.find(head, at + 1)) {
            float x, y, z;
            Point p;
            if (std::sscanf(out.c_str() + at + head.size(), "%f %f %f screen %d %d", &x, &y, &z, &p.x, &p.y) == 5)
                found.push_back(p);
        }
        return found;
    };
    // One run of 80 frames saves frames 20 and 80, each followed by where
    // the level's things stand on the screen then.
    int status = 0;
    const std::string out = RunDemo(dir, "level", "--frames 80 --shot 20 level20.bmp --shot 80 level80.bmp", status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_CLEAN_RUN(dir, "level", out);
    EXPECT_NE(out.find("scene records: 350, refused 0"), std::string::npos) << out;
    auto read = [&](int frames, Level& level) {
        const size_t from = out.find("shot " + std::to_string(frames) + ":");
        ASSERT_NE(from, std::string::npos) << out;
        // Up to the next shot or the end of the frames, after which the
        // last frame's places are printed again.
        const size_t to = std::min(out.find("shot ", from + 1), out.find("game frames drawn", from));
        const std::string part = out.substr(from, to == std::string::npos ? std::string::npos : to - from);
        ASSERT_TRUE(level.image.Read(dir.file("level" + std::to_string(frames) + ".bmp"))) << out;
        level.crates = points(part, "scene crate");
        level.ground = points(part, "ground");
        level.swaying = points(part, "swaying crate");
        const std::vector<Point> walker = points(part, "walker");
        ASSERT_EQ(walker.size(), 1u) << part;
        level.walker = walker[0];
        const size_t at = part.find("walker animation: frame ");
        ASSERT_NE(at, std::string::npos) << part;
        level.animationFrame = std::atoi(part.c_str() + at + std::strlen("walker animation: frame "));
    };
    auto wood = [](const int* c) { return c[0] > c[1] && c[1] > c[2] && c[0] - c[2] > 40 && c[0] < 240; };
    auto grass = [](const int* c) { return c[1] > c[0] + 20 && c[1] > c[2] + 20; };
    auto is = [](const Bmp& image, Point p, auto&& kind) {
        if (p.x < 0 || p.y < 0 || p.x >= image.width || p.y >= image.height) return false;
        int c[3];
        image.At(p.x, p.y, c);
        return kind(c);
    };
    Level early, late;
    read(20, early);
    read(80, late);
    for (const Level* level : {&early, &late}) {
        // The game's display-object panel (64 x 32 around 560, 300) covers a
        // few crates at the right.
        int outside = 0, shown = 0;
        for (const Point& p : level->crates) {
            if (std::abs(p.x - 560) <= 33 && std::abs(p.y - 300) <= 17) continue;
            ++outside;
            if (is(level->image, p, wood)) ++shown;
        }
        EXPECT_GT(outside, 300) << "most of the 348 crates in view";
        EXPECT_GE(shown * 100, outside * 98) << shown << " of " << outside << " crates at their placements";
        ASSERT_EQ(level->ground.size(), 2u);
        for (const Point& p : level->ground) EXPECT_TRUE(is(level->image, p, grass)) << p.x << " " << p.y;
        ASSERT_EQ(level->swaying.size(), 1u);
        EXPECT_TRUE(is(level->image, level->swaying[0], wood)) << "the swaying crate";
        EXPECT_TRUE(is(level->image, level->walker, wood)) << level->walker.x << " " << level->walker.y;
    }
    // The walker has gone on between the two shots: its first place shows
    // the ground again, and its walk plays on rather than starting again at
    // every frame's request.
    EXPECT_GT(std::abs(early.walker.x - late.walker.x), 100);
    EXPECT_TRUE(is(late.image, early.walker, grass));
    EXPECT_FALSE(is(early.image, late.walker, wood));
    EXPECT_GT(late.animationFrame, early.animationFrame);
}

// The demo game's "--edit": the editor's strokes go through the display's
// terrain-editing operations and raise the ground under the brush; in the
// same run the cursor path crosses the middle crate, which the per-frame
// pick names and the demo tints.
TEST(Demo, TheGamesEditRaisesTheGroundThroughTheDisplayAndTheCursorPicksACrate) {
    VOK_NEED_DISPLAY();
    voktest::TempDir dir;
    int status = 0;
    // The cursor's first pass crosses the middle crate about frame 120;
    // strokes fall every 10 frames, the last hill of the run still rising.
    const std::string out = RunDemo(dir, "edit", "--edit --frames 130", status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_CLEAN_RUN(dir, "edit", out);
    EXPECT_EQ(out.find("--edit needs"), std::string::npos) << out;
    int objects = -1, points = -1;
    const size_t picks = out.find("cursor picks: ");
    ASSERT_NE(picks, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + picks, "cursor picks: %d objects, %d scene points", &objects, &points), 2);
    EXPECT_GE(objects, 1) << out;
    EXPECT_EQ(points, 130) << "the cursor stays over the ground or a crate";
    int strokes = 0;
    float x = 0, z = 0, before = 0, after = 0;
    const size_t edit = out.find("terrain strokes: ");
    ASSERT_NE(edit, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + edit, "terrain strokes: %d, ground at %f %f from %f to %f", &strokes, &x, &z,
                          &before, &after),
              5)
        << out;
    EXPECT_EQ(strokes, 12);
    EXPECT_GT(after, before + 0.25f) << "the hill under the brush";
}
