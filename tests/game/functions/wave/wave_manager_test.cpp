// Wave recording over SDL's disk audio driver: a stereo tone made by sox is
// served as the sound input; the saved wave file's header is checked by sox
// and its data against the input byte for byte.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "game/functions/wave/WaveManager.h"
#include "tests/support/TestSupport.h"
#include "tests/support/FileSizeLimit.h"

using namespace VokD3D;

namespace {

std::string Quote(const std::string& s) { return "'" + s + "'"; }

std::string Capture(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[512];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

// The disk driver reads the input from a raw file; a small delay per
// buffer keeps it quick without flooding memory.
struct DiskInput {
    voktest::TempDir dir;
    std::string raw = dir.file("input.raw");
    DiskInput() {
        std::string cmd =
            "sox -n -r 44100 -c 2 -b 16 -e signed-integer -L -t raw " + Quote(raw) + " synth 1 sine 440 sine 660";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILEIN", raw.c_str(), 1);
        setenv("SDL_DISKAUDIODELAY", "2", 1);
    }
};

bool WaitForBytes(const CMCIManager* m, size_t bytes) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m && m->Capture().Recorded() < bytes) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return m != nullptr;
}

}  // namespace

TEST(WaveRecording, SavedFileHoldsTheInputWithTheGrantedRate) {
    DiskInput input;
    std::string in = voktest::ReadWholeFile(input.raw);
    ASSERT_EQ(in.size(), 44100u * 4u);

    CWaveManager waves;
    ASSERT_EQ(waves.RecordToggle(""), 0);
    ASSERT_NE(waves.Recorder(), nullptr);
    ASSERT_TRUE(WaitForBytes(waves.Recorder(), in.size() / 2));
    int rate = waves.Recorder()->Capture().Rate();
    EXPECT_EQ(waves.Pause(), 0);
    std::string wav = input.dir.file("lecture.wav");
    input.dir.write("lecture.wav", "the recording saved before");
    {
        // A full disk: the save fails aloud and the earlier file stays.
        voktest::MessageBoxCapture boxes;
        voktest::FileSizeLimit full(1024);
        EXPECT_NE(waves.Save(wav.c_str()), 0);
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].caption, "MCI_WAVE_RECORD");
    }
    EXPECT_EQ(voktest::ReadWholeFile(wav), "the recording saved before");
    EXPECT_EQ(waves.Save(wav.c_str()), 0);
    EXPECT_EQ(waves.Close(), 0);
    EXPECT_EQ(waves.Recorder(), nullptr);

    std::string info = Capture("sox --i " + Quote(wav));
    EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
    EXPECT_NE(info.find("Sample Rate    : " + std::to_string(rate)), std::string::npos) << info;
    EXPECT_NE(info.find("Precision      : 16-bit"), std::string::npos) << info;

    std::string file = voktest::ReadWholeFile(wav);
    ASSERT_GE(file.size(), 44u + in.size() / 2);
    std::string data = file.substr(44);
    size_t n = std::min(data.size(), in.size());
    EXPECT_TRUE(data.compare(0, n, in, 0, n) == 0) << "the recording differs from the input";
}

TEST(WaveRecording, ToggleWhileOpenKeepsTheOpenRecordingAndStartsANewOne) {
    DiskInput input;
    std::string first = input.dir.file("first.wav");
    CWaveManager waves;
    ASSERT_EQ(waves.RecordToggle(first.c_str()), 0);
    ASSERT_TRUE(WaitForBytes(waves.Recorder(), 4096));
    // A second start while the first still records: the first is saved to
    // its own file and the new recording runs.
    ASSERT_EQ(waves.RecordToggle(""), 0);
    ASSERT_NE(waves.Recorder(), nullptr);
    EXPECT_EQ(waves.Recorder()->ElementName(), "");
    EXPECT_TRUE(waves.Recorder()->IsOpen());
    EXPECT_GT(voktest::ReadWholeFile(first).size(), 44u);
    waves.Close();
}

TEST(WaveRecording, FailuresAreShownAndReturned) {
    voktest::MessageBoxCapture boxes;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", "/nonexistent/input.raw", 1);
    CMCIManager m;
    EXPECT_NE(m.StartRecord(""), 0);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].caption, "MCI_WAVE_OPEN");
    EXPECT_NE(m.Command("PAUSE"), 0);
    EXPECT_EQ(boxes.boxes.back().caption, "MCI_WAVE_PLAY");
    EXPECT_EQ(m.Command("rewind"), 0) << "other commands do nothing";
    EXPECT_NE(m.Save("/nonexistent/folder/x.wav"), 0);
    EXPECT_EQ(boxes.boxes.back().caption, "MCI_WAVE_RECORD");

    // The manager goes on without a recorder.
    CWaveManager waves;
    EXPECT_EQ(waves.RecordToggle(""), 0);
    EXPECT_EQ(waves.Recorder(), nullptr);
    EXPECT_EQ(waves.Save("x.wav"), 0);
    EXPECT_EQ(waves.Pause(), 0);
    EXPECT_EQ(waves.Close(), 0);
}

TEST(WaveRecording, LectureWavePathReplacesOnlyTheLastExtension) {
    struct Case {
        const char* record;
        const char* wave;
    } cases[] = {
        {"games/go.v2/lesson.go", "games/go.v2/lesson_1700000000.wav"},
        {"lesson.final.go", "lesson.final_1700000000.wav"},
        {"dir.d/lesson", "dir.d/lesson_1700000000.wav"},
        {"dir.d\\lesson.sh", "dir.d\\lesson_1700000000.wav"},
        {"lesson", "lesson_1700000000.wav"},
    };
    for (const auto& c : cases) EXPECT_EQ(CWaveManager::LectureWavePath(c.record, 1700000000), c.wave) << c.record;
}
