// Recording doubles of the runtime's network and UI seams. Every call (and
// the double's own destruction) is appended to a journal the test owns, so a
// test reads the order in which the runtime used its seams, across seams,
// even after the runtime and its doubles are gone.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "game/runtime/VokNetLink.h"
#include "game/runtime/VokUISeam.h"

namespace voktest {

using Journal = std::shared_ptr<std::vector<std::string>>;

class RecordingNetLink : public VokD3D::IVokNetLink {
public:
    explicit RecordingNetLink(Journal journal) : m_journal(std::move(journal)) {}
    ~RecordingNetLink() override;

    // What the time queries answer.
    uint32_t globalTime = 0;
    uint32_t crossTime = 0;
    // What the database state query answers.
    int32_t dbState = VokD3D::kDBLinkReady;

    bool InitNetData() override;
    void ProcessUGDMsg() override;
    void ActorInstanceSend(VokD3D::SInstance* instance) override;
    void ModifyInstanceCast(VokD3D::SInstance* instance) override;
    void BackupNetData() override;
    void Lock() override;
    void UnLock() override;
    void CheckHeartBeat() override;
    void ProcClientMsg() override;
    VokD3D::SInstance* GetInstanceFromNetID(uint32_t netId) override;
    uint32_t GetGlobalTime() override;
    uint32_t GetCrossTime() override;
    void DelGroupAreaList(VokD3D::SInstance* instance) override;
    void DelLineUser(VokD3D::SInstance* instance) override;
    void ProcessDBMsg() override;
    void ProcSvrMsg() override;
    int32_t GetDBState() override;
    int32_t GetNetState() override;
    void SetNetState(int32_t state) override;
    int32_t GetJumpState() override;
    void SetJumpState(int32_t state) override;
    bool OpenZoneLink() override;
    void ReleaseZoneLink() override;
    void NetRelease() override;

private:
    void Note(const char* op) { m_journal->push_back(std::string("net.") + op); }
    Journal m_journal;
    int32_t m_netState = 0, m_jumpState = 0;
};

class RecordingUI : public VokD3D::NullVokUI {
public:
    explicit RecordingUI(Journal journal) : m_journal(std::move(journal)) {}
    ~RecordingUI() override;

    void CreateUI(const VokD3D::SUISetup& setup) override;
    void DeleteAllObj() override;
    bool RenderUI() override;
    int ProcInputMessage(VokD3D::HWND window, unsigned msg, unsigned wParam, long lParam) override;
    void GetNoneImmKL() override;

private:
    void Note(const char* op) { m_journal->push_back(std::string("ui.") + op); }
    Journal m_journal;
};

}  // namespace voktest
