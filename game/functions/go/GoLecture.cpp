// The view's timed step: autoplay, the reply of a problem, and a recorded
// lecture played with its voice; and the recording of a lecture: the voice
// through the wave recorder, the navigation commands with their times,
// stored in the comment of the move where the recording began.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/foundation/core/Log.h"
#include "game/functions/go/GoEditor.h"
#include "platform/PathResolver.h"
#include "platform/Sound.h"

namespace VokGo {

namespace {

constexpr unsigned char kSinks = VokD3D::LOGSINK_DEBUGGER | VokD3D::LOGSINK_FILE;
constexpr uint32_t kStepsPerPlay = 10;
constexpr int kAutoplayCounter = 16;
constexpr uint16_t kMoveCommand = 1;
constexpr uint16_t kGoToMoveCommand = 3205;

// The commands whose step is followed by one holding their value.
bool TakesValue(int command) { return command == kMoveCommand || command == kGoToMoveCommand; }

}  // namespace

void CChessView::TimedStep(int32_t at) {
    now = at;
    if (!autoplay && problemState != PROBLEM_REPLY_TO_COME) {
        playing = 0;
        return;
    }
    if (playing) {
        RunPlaybackStep();
        return;
    }
    if (++stepCounter % kStepsPerPlay != 0) return;
    autoplayCounter = kAutoplayCounter;
    if (problemState == PROBLEM_REPLY_TO_COME) {
        PlayReply();
        return;
    }
    StepForwardCommand();
    Refresh();
}

bool CChessView::StartPlayback(int index, int32_t at) {
    const SGoComment* c = Comment(index);
    if (!c || c->stepCount < 1 || c->stepCount > SGoComment::kMaxSteps) return false;
    m_playback = *c;
    m_playbackStart = at;
    m_savedNumbering = numbering;
    m_savedLatestOnly = latestOnly;
    // The numbering as it was when the lecture was recorded.
    numbering = uint8_t((c->commands[0] >> 8) != 0);
    latestOnly = uint8_t((c->commands[0] & 0xFF) != 0);
    // The lecture begins at the move it was recorded from.
    SetDepth(0);
    SetCursor(c->position + 1);
    playbackIndex = 0;
    playing = 1;
    autoplay = 1;
    now = at;
    Refresh();
    return true;
}

void CChessView::RunPlaybackStep() {
    const SGoComment& c = m_playback;
    if (playbackIndex == 0) {
        if (c.voice[0]) vokplat::PlayWaveFile(vokplat::ResolveCaseInsensitive(c.voice).c_str());
        playbackIndex = 1;
        return;
    }
    const int32_t elapsed = now - m_playbackStart;
    if (playbackIndex >= c.stepCount) {
        if (c.mode < 0 || elapsed >= c.value3) {
            playing = 0;
            autoplay = 0;
            numbering = m_savedNumbering;
            latestOnly = m_savedLatestOnly;
            Refresh();
        }
        return;
    }
    if (elapsed <= int32_t(c.times[playbackIndex])) return;
    const int command = c.commands[playbackIndex++];
    // A value step missing at the end of a recording plays nothing.
    int32_t value = -1;
    if (TakesValue(command)) {
        if (playbackIndex >= c.stepCount) return;
        value = c.commands[playbackIndex++];
    }
    switch (command) {
    case kMoveCommand: {
        const int column = value & 0xFF, row = value >> 8;
        // Each pass moves the cursor on; a stream is passed at most once,
        // so a step that names no move of the line ends the playback.
        for (int guard = 0; guard <= Count() + 1; ++guard) {
            const int at = Cursor();
            if (at < Count() && (A(at) == 0 || B(at) >= 20)) {
                SetCursor(at + 1);
            } else {
                StepForward();
                if (Cursor() == at) break;
            }
            if (Cursor() > 0 && A(Cursor() - 1) == column && B(Cursor() - 1) == row) {
                Refresh();
                return;
            }
        }
        autoplay = 0;
        playing = 0;
        numbering = m_savedNumbering;
        latestOnly = m_savedLatestOnly;
        Refresh();
        return;
    }
    case 3201:
    case 3202:
    case 3203:
    case 3204:
    case 3206: BtnGoEdit(command, 0); return;
    case kGoToMoveCommand: BtnGoEdit(kGoToMoveCommand, value); return;
    default: return;
    }
}

bool CChessView::StartRecording(int32_t at) {
    if (recording) return false;
    now = at;
    const std::string record = path;
    const size_t slash = record.find_last_of("/\\");
    const size_t dot = record.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        VokD3D::PLog(0)->Output(kSinks, VokD3D::LOG_ERROR,
                                "Go lecture: the record path \"%s\" has no extension to put the voice beside", path);
        return false;
    }
    const std::string wave = VokD3D::CWaveManager::LectureWavePath(record, int64_t(std::time(nullptr)));
    // The comment keeps the voice path in 256 bytes.
    if (wave.size() >= sizeof recordingRecord.voice) {
        VokD3D::PLog(0)->Output(kSinks, VokD3D::LOG_ERROR, "Go lecture: the voice path %s is too long", wave.c_str());
        return false;
    }
    std::snprintf(wavePath, sizeof wavePath, "%s", wave.c_str());
    recording = 1;
    recordingRecord = SGoComment{};
    recordingRecord.position = Cursor() - 1;
    std::memcpy(recordingRecord.voice, wave.c_str(), wave.size() + 1);
    recordingRecord.lastStepPosition = recordingRecord.position;
    recordingRecord.stepCount = 1;
    recordingRecord.commands[0] = uint16_t(numbering * 256 + latestOnly);
    recordingRecord.times[0] = uint16_t(at);
    m_recordStart = at;
    recorder.RecordToggle("");
    return true;
}

void CChessView::RecordCommand(int command, int argument) {
    if (!recording) return;
    SGoComment& r = recordingRecord;
    const int needed = TakesValue(command) ? 2 : 1;
    // A full recording drops the steps beyond it.
    if (r.stepCount + needed > SGoComment::kMaxSteps) return;
    r.lastStepPosition = Cursor() - 1;
    const int32_t elapsed = now - m_recordStart;
    const uint16_t time = uint16_t(elapsed < 0 ? 0 : elapsed > 0xFFFF ? 0xFFFF : elapsed);
    r.commands[r.stepCount] = uint16_t(command);
    r.times[r.stepCount++] = time;
    if (needed == 2) {
        r.commands[r.stepCount] = uint16_t(argument);
        r.times[r.stepCount++] = time;
    }
}

void CChessView::StopRecording(int32_t at) {
    if (!recording) return;
    now = at;
    recorder.Pause();
    recorder.Save(vokplat::ResolveCaseInsensitive(wavePath).c_str());
    recorder.Close();
    // The end step always fits: the last slot is kept for it.
    if (recordingRecord.stepCount >= SGoComment::kMaxSteps) recordingRecord.stepCount = SGoComment::kMaxSteps - 1;
    RecordCommand(0, 0);
    recording = 0;
    const int p = recordingRecord.position;
    if (p < 0 || p >= Count() || !IsMove(A(p))) {
        VokD3D::PLog(0)->Output(kSinks, VokD3D::LOG_WARNING,
                                "Go lecture: the recording began at entry %d, which is no move; it is not stored", p);
        return;
    }
    int index = FindComment(p);
    if (index < 0) index = NewComment(p);
    SGoComment* c = Comment(index);
    if (!c) return;
    c->stepCount = recordingRecord.stepCount;
    std::memcpy(c->commands, recordingRecord.commands, sizeof c->commands);
    std::memcpy(c->times, recordingRecord.times, sizeof c->times);
    c->lastStepPosition = recordingRecord.lastStepPosition;
    std::memcpy(c->voice, recordingRecord.voice, sizeof c->voice);
    modified = 1;
}

}  // namespace VokGo
