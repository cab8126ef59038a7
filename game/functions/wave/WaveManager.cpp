/*
 * Records sound input as 16-bit PCM and saves it as a wave file. CWaveManager holds at most one
 * CMCIManager, and that object's presence is what marks a recording as open. Samples gather in the
 * capture, and Save copies them, puts a header in front and remembers the path, which the "play"
 * command later uses. Failures inside CMCIManager go through one helper that logs them, shows them
 * and supplies the nonzero result.
 */
#include "game/functions/wave/WaveManager.h"

#include <cctype>
#include <cstdio>
#include <vector>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteWriter.h"
#include "platform/Platform.h"
#include "platform/Sound.h"
#include "platform/WholeFile.h"

namespace VokD3D {

namespace {

// A canonical 44-byte header of 16-bit PCM.
std::vector<uint8_t> WaveHeader(int rate, int channels, uint32_t dataBytes) {
    ByteWriter h;
    h.Bytes("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes, so the 44-byte header contributes 36.
    h.U32(36 + dataBytes);
    h.Bytes("WAVEfmt ", 8);
    h.U32(16);
    h.U16(1);
    h.U16(static_cast<uint16_t>(channels));
    h.U32(static_cast<uint32_t>(rate));
    // Bytes per second: 44100 * 2 channels * 2 bytes = 176400.
    h.U32(static_cast<uint32_t>(rate * channels * 2));
    h.U16(static_cast<uint16_t>(channels * 2));
    h.U16(16);
    h.Bytes("data", 4);
    h.U32(dataBytes);
    return std::move(h.Data());
}

int Fail(const char* caption, const std::string& text) {
    PLog(0)->Output(5, LOG_ERROR, "%s: %s", caption, text.c_str());
    vokplat::ShowMessageBox(caption, text);
    return 1;
}

}  // namespace

CMCIManager::~CMCIManager() { m_capture.Close(); }

int CMCIManager::StartRecord(const char* elementName) {
    m_capture.Close();
    // The name is set before the device opens, so it is there even after a failed start.
    m_element = elementName ? elementName : "";
    std::string error;
    if (!m_capture.Open(kSamplesPerSec, kChannels, error)) return Fail("MCI_WAVE_OPEN", error);
    return 0;
}

int CMCIManager::Save(const char* filePath) {
    if (!filePath || !*filePath) return Fail("MCI_WAVE_RECORD", "no file to save the recording to");
    std::vector<uint8_t> data = m_capture.Data();
    int channels = m_capture.Channels() > 0 ? m_capture.Channels() : kChannels;
    // Cuts a partly captured last frame. In stereo a frame is 4 bytes, so 1003 bytes become 1000.
    data.resize(data.size() / static_cast<size_t>(channels * 2) * static_cast<size_t>(channels * 2));
    // The header's size field is 32 bits wide and must hold the data plus 36.
    if (data.size() > 0xFFFFFFFFu - 36) return Fail("MCI_WAVE_RECORD", "the recording is too long for a wave file");
    int rate = m_capture.Rate() > 0 ? m_capture.Rate() : kSamplesPerSec;
    std::vector<uint8_t> header = WaveHeader(rate, channels, static_cast<uint32_t>(data.size()));
    // Written whole: a failed save keeps the recording saved before.
    vokplat::WholeFileWriter out;
    bool ok = out.Open(filePath) && out.Write(header.data(), header.size()) && out.Write(data.data(), data.size()) &&
              out.Commit();
    if (!ok) return Fail("MCI_WAVE_RECORD", std::string("cannot write ") + filePath + ": " + out.Error());
    // Set after the commit, so a failed save leaves "play" on the earlier file.
    m_lastSaved = filePath;
    return 0;
}

int CMCIManager::Command(const char* command) {
    std::string c = command ? command : "";
    // The cast matters because tolower is undefined for negative char values.
    for (char& ch : c) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    bool ok = true;
    if (c == "close") {
        m_capture.Close();
    } else if (c == "pause" || c == "stop") {
        // "stop" merely pauses, so the capture stays open and "resume" can continue it.
        ok = m_capture.Pause(true);
    } else if (c == "resume") {
        ok = m_capture.Pause(false);
    } else if (c == "play") {
        // Plays what was last saved, from the start.
        ok = !m_lastSaved.empty() && vokplat::PlayWaveFile(m_lastSaved.c_str());
    } else {
        return 0;
    }
    if (!ok) return Fail("MCI_WAVE_PLAY", "the recording is not open: " + c);
    return 0;
}

// The old recorder is destroyed before elementName is read, so the name must not point into that
// recorder.
int CWaveManager::RecordToggle(const char* elementName) {
    if (m_recorder) {
        if (!m_recorder->ElementName().empty()) m_recorder->Save(m_recorder->ElementName().c_str());
        m_recorder->Command("close");
        m_recorder.reset();
    }
    m_recorder = std::make_unique<CMCIManager>();
    // A failed start leaves no recorder, and later Save, Pause and Close calls then do nothing and
    // return 0.
    if (m_recorder->StartRecord(elementName) != 0) m_recorder.reset();
    return 0;
}

int CWaveManager::Save(const char* filePath) { return m_recorder ? m_recorder->Save(filePath) : 0; }

int CWaveManager::Pause() {
    if (m_recorder) m_recorder->Command("pause");
    return 0;
}

int CWaveManager::Close() {
    if (m_recorder) {
        m_recorder->Command("close");
        m_recorder.reset();
    }
    return 0;
}

std::string CWaveManager::LectureWavePath(const std::string& recordPath, int64_t seconds) {
    size_t slash = recordPath.find_last_of("/\\");
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = recordPath.find_last_of('.');
    // A dot counts as an extension only behind the first character of the file name, so dots in
    // folder names are left alone. "games/final.go" with 90 seconds gives "games/final_90.wav".
    std::string base = dot != std::string::npos && dot > nameStart ? recordPath.substr(0, dot) : recordPath;
    return base + "_" + std::to_string(seconds) + ".wav";
}

}  // namespace VokD3D
