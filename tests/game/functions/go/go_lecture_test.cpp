// Autoplay and lectures: the timed step, a lecture's steps recorded beside
// the voice (SDL's disk audio driver serves a tone as the sound input), the
// round trip through the record file with the voice's length and the steps'
// times agreeing on playback, and hostile recordings played safely.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "game/functions/go/GoEditor.h"
#include "tests/support/TestSupport.h"

using namespace VokGo;

namespace {

// The sound input: 10 s of a stereo tone through the disk driver, played
// at the driver's own pace, which follows the clock.
struct LectureInput {
    voktest::TempDir dir;
    LectureInput() {
        const std::string raw = dir.file("input.raw");
        const std::string cmd = "sox -n -r 44100 -c 2 -b 16 -e signed-integer -L -t raw '" + raw +
                                "' synth 10 sine 440 sine 660";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILEIN", raw.c_str(), 1);
        unsetenv("SDL_DISKAUDIODELAY");
        setenv("SDL_DISKAUDIOFILE", dir.file("output.raw").c_str(), 1);
    }
};

// A view with a new record of n moves on distinct points, its path in `dir`.
std::unique_ptr<CChessView> LectureView(const std::string& path, int n) {
    auto v = std::make_unique<CChessView>();
    EXPECT_TRUE(v->NewRecord());
    std::snprintf(v->path, sizeof v->path, "%s", path.c_str());
    for (int k = 0; k < n; ++k) v->InsertEntry(uint8_t(1 + k % 19), uint8_t(3 + k / 19));
    return v;
}

int32_t Seconds(std::chrono::steady_clock::time_point start) {
    return int32_t(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count());
}

// Seconds of sound in a 16-bit wave file written by the recorder.
double WaveSeconds(const std::string& path) {
    const std::string bytes = voktest::ReadWholeFile(path);
    if (bytes.size() < 44) return -1;
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) | uint32_t(uint8_t(bytes[at + 1])) << 8 |
               uint32_t(uint8_t(bytes[at + 2])) << 16 | uint32_t(uint8_t(bytes[at + 3])) << 24;
    };
    const uint32_t byteRate = u32(28), data = u32(40);
    return byteRate ? double(data) / byteRate : -1;
}

}  // namespace

TEST(GoLecture, AutoplayStepsEveryTenthCallAndStopsAtTheEnd) {
    voktest::TempDir dir;
    auto v = LectureView(dir.file("a.go"), 5);
    v->BtnGoEdit(3101, 0);
    EXPECT_EQ(v->Cursor(), 0);
    for (int i = 0; i < 30; ++i) v->TimedStep(i);
    EXPECT_EQ(v->Cursor(), 3);
    EXPECT_EQ(v->autoplayCounter, 16);
    for (int i = 0; i < 100; ++i) v->TimedStep(i);
    EXPECT_EQ(v->Cursor(), 5);
    EXPECT_EQ(v->autoplay, 0) << "the end of the line stops autoplay";
    // Without autoplay nothing moves.
    v->SetCursor(1);
    for (int i = 0; i < 20; ++i) v->TimedStep(i);
    EXPECT_EQ(v->Cursor(), 1);
}

TEST(GoLecture, RecordedStepsLandInTheCommentOfTheStartMove) {
    LectureInput input;
    auto v = LectureView(input.dir.file("lesson.go"), 20);
    v->SetCursor(12);
    ASSERT_TRUE(v->StartRecording(100));
    EXPECT_FALSE(v->StartRecording(101)) << "one recording at a time";
    v->now = 103;
    v->BtnGoEdit(3202, 0);
    v->now = 105;
    v->BtnGoEdit(3202, 0);
    v->now = 106;
    v->BtnGoEdit(3205, 4);
    v->StopRecording(109);
    const int index = v->FindComment(11);
    ASSERT_GE(index, 0);
    const SGoComment& c = *v->Comment(index);
    ASSERT_EQ(c.stepCount, 6);
    const uint16_t commands[] = {256, 3202, 3202, 3205, 4, 0};
    const uint16_t times[] = {100, 3, 5, 6, 6, 9};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(c.commands[i], commands[i]) << i;
        EXPECT_EQ(c.times[i], times[i]) << i;
    }
    EXPECT_EQ(std::string(c.voice), v->wavePath);
    EXPECT_GE(WaveSeconds(v->wavePath), 0.0) << "the voice was saved";
    EXPECT_EQ(v->modified, 1);

    // A record path without an extension records nothing.
    auto bare = LectureView(input.dir.file("noextension"), 3);
    EXPECT_FALSE(bare->StartRecording(1));
    EXPECT_EQ(bare->recording, 0);
}

TEST(GoLecture, ARecordedLecturePlaysBackInStepWithItsVoice) {
    LectureInput input;
    const std::string record = input.dir.file("round.go");
    auto v = LectureView(record, 10);
    v->SetCursor(2);
    const auto start = std::chrono::steady_clock::now();
    auto waitUntil = [&](int32_t second) {
        const auto deadline = start + std::chrono::seconds(second) + std::chrono::milliseconds(100);
        std::this_thread::sleep_until(deadline);
    };
    ASSERT_TRUE(v->StartRecording(Seconds(start)));
    waitUntil(1);
    v->now = Seconds(start);
    v->BtnGoEdit(3202, 0);
    waitUntil(2);
    v->now = Seconds(start);
    v->BtnGoEdit(3202, 0);
    waitUntil(3);
    v->StopRecording(Seconds(start));
    const std::string wave = v->wavePath;
    ASSERT_TRUE(v->SaveRecord());

    // The voice lasts as long as the recording's steps say, within a step.
    auto played = std::make_unique<CChessView>();
    ASSERT_TRUE(played->OpenRecord(record.c_str()));
    const int index = played->FindComment(1);
    ASSERT_GE(index, 0);
    const SGoComment& c = *played->Comment(index);
    ASSERT_EQ(c.stepCount, 4);
    const int32_t recorded = c.times[c.stepCount - 1];
    EXPECT_NEAR(WaveSeconds(wave), double(recorded), 1.0);

    // Playback with a clock of whole seconds: each step comes within one
    // second of its recorded time.
    ASSERT_TRUE(played->StartPlayback(index, 1000));
    EXPECT_EQ(played->Cursor(), 2);
    int32_t movedAt[2] = {-1, -1};
    int moves = 0;
    for (int32_t t = 1000; t < 1010 && played->playing; ++t) {
        for (int tick = 0; tick < 5; ++tick) {
            const int before = played->Cursor();
            played->TimedStep(t);
            if (played->Cursor() != before && moves < 2) movedAt[moves++] = t - 1000;
        }
    }
    EXPECT_EQ(played->playing, 0);
    EXPECT_EQ(played->Cursor(), 4);
    ASSERT_EQ(moves, 2);
    EXPECT_NEAR(movedAt[0], c.times[1], 1);
    EXPECT_NEAR(movedAt[1], c.times[2], 1);
}

TEST(GoLecture, HostileRecordingsPlayWithoutHarm) {
    voktest::TempDir dir;
    auto v = LectureView(dir.file("h.go"), 6);
    struct Case {
        const char* name;
        std::vector<std::pair<uint16_t, uint16_t>> steps;  // (command, time) after step 0
        int cursor;                                         // after the playback
    } cases[] = {
        {"a move step cut off at the end", {{1, 0}}, 1},
        {"a move not in the line", {{1, 0}, {(9 << 8) | 9, 0}}, 6},
        {"go to a move past the line", {{3205, 0}, {60000, 0}}, 6},
        {"unknown commands", {{65535, 0}, {4106, 0}, {0, 0}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int index = v->FindComment(0);
        if (index < 0) index = v->NewComment(0);
        ASSERT_GE(index, 0);
        SGoComment& r = *v->Comment(index);
        r.mode = -1;
        r.stepCount = int32_t(c.steps.size()) + 1;
        r.commands[0] = 256;
        for (size_t i = 0; i < c.steps.size(); ++i) {
            r.commands[i + 1] = c.steps[i].first;
            r.times[i + 1] = c.steps[i].second;
        }
        ASSERT_TRUE(v->StartPlayback(index, 0));
        for (int t = 1; t < 40 && v->playing; ++t) v->TimedStep(t);
        EXPECT_EQ(v->playing, 0);
        EXPECT_EQ(v->Cursor(), c.cursor);
    }
}
