// Recording from the sound input (SDL2 audio capture): 16-bit little-endian
// PCM gathered in memory while the recording runs.
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vokplat {

class WaveCapture {
public:
    WaveCapture() = default;
    ~WaveCapture();
    WaveCapture(const WaveCapture&) = delete;
    WaveCapture& operator=(const WaveCapture&) = delete;

    // Opens the default input asking for the rate and channel count; the
    // device may grant another rate (Rate tells which). Recording starts at
    // once. False with the reason in error when no input opens.
    bool Open(int rate, int channels, std::string& error);
    bool IsOpen() const { return m_device != 0; }
    int Rate() const { return m_rate; }
    int Channels() const { return m_channels; }
    // Pauses or resumes the recording; false when nothing is open.
    bool Pause(bool paused);
    // Stops the input; what was recorded stays until the next Open.
    void Close();
    // Bytes recorded so far, and a copy of them.
    size_t Recorded() const;
    std::vector<uint8_t> Data() const;

private:
    static void OnAudio(void* self, uint8_t* stream, int length);

    uint32_t m_device = 0;
    bool m_audioInit = false;
    int m_rate = 0;
    int m_channels = 0;
    size_t m_limit = 0;
    mutable std::mutex m_lock;
    std::vector<uint8_t> m_data;
};

}  // namespace vokplat
