// The record editor: the editing state over a record (path, modified flag,
// editor modes, problem-practice state), the click handling, the editor
// command table, new/open/save, and the view that refreshes the position.
// Problem practice (GoPractice.cpp) and the timed step with autoplay and
// lecture recording (GoLecture.cpp) are the view's own.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "game/functions/go/GoRecord.h"
#include "game/functions/wave/WaveManager.h"
#include "platform/Platform.h"

namespace VokGo {

class CChessOperate : public CChessData {
public:
    // Problem states.
    enum : int32_t {
        PROBLEM_NONE = 0,
        PROBLEM_AWAITING = 2,
        PROBLEM_REPLY_TO_COME = 3,
        PROBLEM_SOLVED = 4,
        PROBLEM_FAILED = 5,
        PROBLEM_ALL_DONE = 7,
    };
    // Practice state slots.
    enum : int {
        PRACTICE_LEVEL,
        PRACTICE_NUMBER,
        PRACTICE_FLAG,
        PRACTICE_PENALTY,
        PRACTICE_SUBMODE,
        PRACTICE_DIFFICULTY,
        PRACTICE_COUNT,
        PRACTICE_SAVED_LEVEL,
        PRACTICE_SAVED_NUMBER,
    };
    static constexpr int kAnswerEntrySubMode = 2;

    CChessOperate();
    ~CChessOperate() override = default;

    // ---- the view's virtual operations ------------------------------------
    virtual void Refresh() {}
    virtual bool InputText(const char* prompt, const char* defaultText, char* out, int outSize);
    virtual bool InputText2(const char*, char*) { return false; }
    virtual bool ShowMessage(const char* text, bool ask);
    virtual int Reserved5() { return 0; }

    // ---- problem practice (GoPractice.cpp) ----------------------------------
    // A practice command: 2105, 6103, 6105, 6112, 6113.
    int PracticeCommand(int command, int argument);
    // The answer check of a click while a problem awaits its answer; 0 when
    // the click was taken (right or wrong), 1 when the board refused it.
    int CheckAnswer(int column, int row);
    // `GoPlayMode`: the loading result, and whether the call sets one.
    int PlayMode(int mode, int kind, int level, int number, bool* setsResult);
    // Starts problem `number` (1-based; a drawn number as it is) of `level`.
    int StartProblem(int mode, int kind, int level, int number);
    // A test set of `size` (at most 10) problems of `level`; false (logged)
    // when a collection holds too few problems to draw from.
    bool PrepareTest(int level, int size);
    // Loads test problem k of the set; `next` moves the set's position on.
    bool LoadTestProblem(int k, bool next);
    // The reply of a problem in state 3, played by the timed step.
    void PlayReply();
    void ReadProgress();
    void WriteProgress();
    // Why the last problem was refused, empty when it was not.
    const std::string& ProblemError() const { return m_problemError; }
    static constexpr int kTestSize = 10;
    int32_t testLevel = 0;
    int32_t testSet[kTestSize] = {};
    int32_t testPosition = -1;

    // A stepping command to append to a running lecture recording.
    virtual void RecordCommand(int, int) {}

    // ---- operations --------------------------------------------------------
    bool NewRecord();
    bool AskSave();
    bool OpenRecord(const char* path);
    bool SaveRecord();
    int ClickAt(int column, int row);
    int BtnGoEdit(int command, int argument);
    // The file dialog: `chooser` asks the player (kind as OpenDlg's, the
    // path shown first) and gives the chosen path, already confined to the
    // game's data folder; none installed, nothing is ever chosen (logged).
    // `path` (kPathSize bytes) receives the path and `title` (kPathSize)
    // its file name.
    bool OpenDlg(void* window, char* path, char* title, int kind);
    std::function<bool(int kind, const std::string& start, std::string& chosen)> chooser;
    bool InputDlg(void* window, const char* text);

    bool InsideRecordedRange() const;
    void DefaultPath(char* out) const;
    // The local time a new record's default path is made from.
    std::function<vokplat::LocalTime()> clock = vokplat::Now;

    char path[kPathSize] = {};
    uint8_t active = 0;
    uint8_t modified = 0;
    uint8_t numbering = 1;
    uint8_t latestOnly = 0;
    int32_t autoplay = 0;
    int32_t autoplayCounter = 0;
    int32_t setupMode = 0;
    int32_t markMode = 0;
    int32_t problemState = 0;
    int32_t playMode = 0;
    float scale = 1.0f;
    int32_t practice[9] = {};

protected:
    // What the view keeps: the cursor-kept flag and the setup colour.
    virtual void KeepCursor(bool) {}
    virtual int SetupColour() const { return 1; }
    virtual void SetSetupColour(int) {}

    // False (autoplay stopped) when the line ended.
    bool StepForwardCommand();
    void CursorToLevelStart();
    void DeleteCommand();
    void InsertDiagramCommand();
    // Messages of refused edits: a box over the game window.
    void EditMessage(const char* text);
    // A problem from a collection: loads it and shows it (loaded or not).
    bool LoadProblemOf(int type, int index, int number);
    bool ShowProblem(bool loaded);
    // Rebuilds the position keeping the answer start: the record's replay
    // lets go of it, while an answer line is shown at every refresh.
    void ReplayKeepingAnswerStart();
    // Refuses (logs) a problem whose stream the practice cannot follow.
    bool ProblemSound();
    void AdvanceProgress();
    void NextProblem();
    void ProblemStepBack();
    void Solved();
    // Collection type and index of a level in the play mode.
    int LevelType() const { return playMode == 1 ? 2 : 1; }
    int LevelIndex(int level) const { return playMode == 1 ? level : level - 1; }
    std::string m_problemError;

    // ---- publishing and problem draws (GoPublish.cpp) ----
public:
    // Result codes of PublishGo besides a failed copy's errno value.
    enum : int {
        PUBLISH_INI_NOT_REPLACED = 101,
        PUBLISH_INI_NOT_MOVED = 102,
        PUBLISH_RECORD_NOT_SET = 103,
    };
    // Copies the program folder into `destination` (a folder name under the
    // client ini's [Go] "PublishRoot"), makes the runtime's ini file the
    // copy's "VokGame.ini" and puts the record's folder, the record as
    // "Pub.go", under "Pendrix/GoData": 0, or the code of the failed step,
    // shown in a box. The first argument is not read.
    int PublishGo(int unused, const char* destination);
    // A problem number of the collection of (type, level) not drawn since
    // the draws of that collection began or last ran out; -1 (logged) when
    // the collection holds no problem.
    int GetJHGate(int type, int level);
    // The folder a publication copies: the runtime's program folder.
    void SetProgramFolder(const char* folder) { m_programFolder = folder ? folder : ""; }
    const std::string& ProgramFolder() const { return m_programFolder; }
    // The numbers a draw may still give and the collection they belong to.
    const std::vector<int32_t>& DrawList() const { return m_drawList; }
    int DrawIndex() const { return m_drawIndex; }

private:
    std::string m_programFolder;
    std::vector<int32_t> m_drawList;
    int32_t m_drawIndex = -1;
};

class CChessView : public CChessOperate {
public:
    CChessView();

    void Refresh() override {
        refreshFlag = 1;
        cursorKept = 1;
    }
    bool InputText(const char* prompt, const char* defaultText, char* out, int outSize) override;
    bool InputText2(const char*, char*) override { return true; }
    bool ShowMessage(const char* text, bool ask) override;
    void KeepCursor(bool on) override { cursorKept = on ? 1 : 0; }
    int SetupColour() const override { return setupColour; }
    void SetSetupColour(int colour) override { setupColour = colour; }

    // Run by the board refresh while the refresh flag is set.
    void Recompute();

    // ---- the timed step, autoplay and lecture recording (GoLecture.cpp) ----
    // Run by the board refresh with the cross time in seconds.
    void TimedStep(int32_t now);
    // `GoRecord` 1 and 0; the clock is the cross time in seconds.
    bool StartRecording(int32_t now);
    void StopRecording(int32_t now);
    void RecordCommand(int command, int argument) override;
    // Plays the lecture recorded in comment `index` from `now` on: its voice
    // and its steps in time. False when the comment holds no recording.
    bool StartPlayback(int index, int32_t now);
    // The cross time in seconds the library last gave the view.
    int32_t now = 0;

    uint8_t refreshFlag = 0;
    uint8_t cursorKept = 0;
    int32_t setupColour = 1;
    uint16_t countBlack = 0, countWhite = 0, countWinner = 0, countMargin = 0;

    VokD3D::CWaveManager recorder;
    char wavePath[kPathSize] = {};
    uint8_t playing = 0;
    uint8_t recording = 0;
    SGoComment recordingRecord;
    int32_t playbackIndex = 0;
    // Timed steps run so far; every tenth one plays.
    uint32_t stepCounter = 0;

private:
    void RunPlaybackStep();
    SGoComment m_playback;
    int32_t m_playbackStart = 0;
    int32_t m_recordStart = 0;
    uint8_t m_savedNumbering = 1, m_savedLatestOnly = 0;
};

}  // namespace VokGo
