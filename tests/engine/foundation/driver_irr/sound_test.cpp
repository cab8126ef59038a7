// The driver's Play through SDL's disk audio driver: a tone made with sox at
// test time plays, and the samples SDL wrote out are not silence.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/foundation/driver_irr/MultiMediaDriverIrr.h"
#include "platform/Platform.h"
#include "platform/Sound.h"
#include "tests/support/TestSupport.h"

using namespace VokD3D;

namespace {

// SDL is pointed at its disk audio driver through the environment, so whatever is played ends up
// as raw bytes in a file of the temporary directory. The variables have to be set before audio
// opens, because SDL reads them then. A test plays a sox tone through the driver, and Captured
// waits for the file to grow, stops playback and hands the bytes back as 16-bit samples.
class SoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
        output = dir.file("out.raw");
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", output.c_str(), 1);
    }
    void TearDown() override { vokplat::StopWave(); }

    // A 16-bit mono tone of the given length.
    std::string MakeTone(const char* name, double seconds) {
        const std::string path = dir.file(name);
        const std::string cmd = "sox -n -r 22050 -c 1 -b 16 '" + path + "' synth " + std::to_string(seconds) +
                                " sine 440 vol 0.5 2>/dev/null";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        return path;
    }

    // Waits until SDL has written at least `bytes` (the disk driver writes
    // at the pace of playback), then closes the device.
    std::vector<int16_t> Captured(size_t bytes) {
        // The unsigned difference stays right if the tick counter wraps. After five seconds the
        // loop gives up and whatever was written so far is returned, so a silent run fails in the
        // test's checks instead of hanging.
        const uint32_t start = vokplat::Tick();
        std::error_code ec;
        while (vokplat::Tick() - start < 5000) {
            if (std::filesystem::exists(output, ec) && std::filesystem::file_size(output, ec) >= bytes) break;
            vokplat::SleepMs(20);
        }
        vokplat::StopWave();
        const std::string raw = voktest::ReadWholeFile(output);
        // An odd last byte is dropped by the division.
        std::vector<int16_t> samples(raw.size() / 2);
        if (!samples.empty()) std::memcpy(samples.data(), raw.data(), samples.size() * 2);
        return samples;
    }

    voktest::TempDir dir;
    std::string output;
};

TEST_F(SoundTest, AWaveFilePlaysThroughTheDiskDriver) {
    const std::string tone = MakeTone("tone.wav", 0.3);
    CMultiMediaDriverIrr driver(64, 64);
    driver.Play(tone.c_str(), 0, false, false);
    // 22050 samples of 2 bytes for 0.3 s are 13230 bytes, the size of the tone itself.
    const auto samples = Captured(22050 * 2 * 3 / 10);
    ASSERT_FALSE(samples.empty()) << "nothing was written";
    int peak = 0;
    size_t loud = 0;
    for (int16_t s : samples) {
        peak = std::max(peak, std::abs(static_cast<int>(s)));
        loud += std::abs(static_cast<int>(s)) > 1000;
    }
    EXPECT_GT(peak, 8000) << "a half-volume sine peaks near 16384";
    // A sine peaking at 16384 is above 1000 in about 96 of 100 samples, so a quarter leaves room
    // for silence around the tone.
    EXPECT_GT(loud, samples.size() / 4) << "most of the capture is the tone";
}

TEST_F(SoundTest, MissingOrBrokenFilesPlayNothing) {
    dir.write("broken.wav", "RIFF....WAVEfmt nothing");
    EXPECT_FALSE(vokplat::PlayWaveFile(dir.file("missing.wav").c_str()));
    EXPECT_FALSE(vokplat::PlayWaveFile(dir.file("broken.wav").c_str()));
    EXPECT_FALSE(vokplat::PlayWaveFile(nullptr));
    CMultiMediaDriverIrr driver(64, 64);
    driver.Play(nullptr, 0, false, false);
    driver.Play(dir.file("broken.wav").c_str(), 0, false, false);
}

}  // namespace
