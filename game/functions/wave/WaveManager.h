// Wave recording for the Go library's lecture recording: the teacher's
// voice is recorded while a record is navigated and saved as a wave file
// beside the record.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "platform/WaveCapture.h"

namespace VokD3D {

// One recording from the sound input.
class CMCIManager {
public:
    // 44,100 samples per second asked for (the device may grant another
    // rate, which the file then carries), two channels, 16 bits.
    static constexpr int kSamplesPerSec = 44100;
    static constexpr int kChannels = 2;

    CMCIManager() = default;
    virtual ~CMCIManager();

    // Starts recording; elementName is the file the recording belongs to,
    // empty for a new recording. 0 on success; a failure is shown to the
    // player ("MCI_WAVE_OPEN") and returned as nonzero.
    int StartRecord(const char* elementName);
    // Writes what was recorded so far to a wave file. 0 on success;
    // failures are shown ("MCI_WAVE_RECORD").
    int Save(const char* filePath);
    // "close", "stop", "pause", "resume" or "play" (any case); anything else
    // does nothing. 0 on success; failures are shown ("MCI_WAVE_PLAY").
    int Command(const char* command);

    bool IsOpen() const { return m_capture.IsOpen(); }
    const std::string& ElementName() const { return m_element; }
    const vokplat::WaveCapture& Capture() const { return m_capture; }

private:
    vokplat::WaveCapture m_capture;
    std::string m_element;
    std::string m_lastSaved;
};

class CWaveManager {
public:
    CWaveManager() = default;
    virtual ~CWaveManager() = default;

    // Starts a recording. A recording still open is saved (when it belongs
    // to a file) and closed first, so the new one is not lost. Result 0.
    int RecordToggle(const char* elementName);
    // Saves the open recording to a file. Result 0, or not 0 when the
    // file could not be written (shown, and the file before kept whole).
    int Save(const char* filePath);
    int Pause();
    // Closes and drops the open recording. Result 0.
    int Close();

    CMCIManager* Recorder() const { return m_recorder.get(); }

    // The lecture's wave path for a record file: the record's path with the
    // extension of its last component replaced by "_" + seconds + ".wav".
    static std::string LectureWavePath(const std::string& recordPath, int64_t seconds);

private:
    std::unique_ptr<CMCIManager> m_recorder;
};

}  // namespace VokD3D
