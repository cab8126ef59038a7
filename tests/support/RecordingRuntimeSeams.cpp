/*
 * Notes the name of each network and UI call, without its arguments, and gives a simple answer, so
 * a test can check the order in which the runtime drives both. Queries return values held in the
 * double or fixed ones. The net and jump states are the only values these calls store: what a
 * setter receives, its getter returns later.
 */
#include "tests/support/RecordingRuntimeSeams.h"

namespace voktest {

// The destructor body runs before the members are destroyed, and its entry shows where teardown
// falls among the other calls.
RecordingNetLink::~RecordingNetLink() { Note("destroyed"); }
bool RecordingNetLink::InitNetData() {
    Note("InitNetData");
    return true;
}
void RecordingNetLink::ProcessUGDMsg() { Note("ProcessUGDMsg"); }
void RecordingNetLink::ActorInstanceSend(VokD3D::SInstance*) { Note("ActorInstanceSend"); }
void RecordingNetLink::ModifyInstanceCast(VokD3D::SInstance*) { Note("ModifyInstanceCast"); }
void RecordingNetLink::BackupNetData() { Note("BackupNetData"); }
void RecordingNetLink::Lock() { Note("Lock"); }
void RecordingNetLink::UnLock() { Note("UnLock"); }
void RecordingNetLink::CheckHeartBeat() { Note("CheckHeartBeat"); }
void RecordingNetLink::ProcClientMsg() { Note("ProcClientMsg"); }
// Every id answers null, so callers always take their path for an unknown instance.
VokD3D::SInstance* RecordingNetLink::GetInstanceFromNetID(uint32_t) {
    Note("GetInstanceFromNetID");
    return nullptr;
}
// The clock moves only when globalTime is changed; repeated calls return the same time.
uint32_t RecordingNetLink::GetGlobalTime() {
    Note("GetGlobalTime");
    return globalTime;
}
uint32_t RecordingNetLink::GetCrossTime() {
    Note("GetCrossTime");
    return crossTime;
}
void RecordingNetLink::DelGroupAreaList(VokD3D::SInstance*) { Note("DelGroupAreaList"); }
void RecordingNetLink::DelLineUser(VokD3D::SInstance*) { Note("DelLineUser"); }
void RecordingNetLink::ProcessDBMsg() { Note("ProcessDBMsg"); }
void RecordingNetLink::ProcSvrMsg() { Note("ProcSvrMsg"); }
int32_t RecordingNetLink::GetDBState() {
    Note("GetDBState");
    return dbState;
}
int32_t RecordingNetLink::GetNetState() {
    Note("GetNetState");
    return m_netState;
}
// The entry does not show the new state; a test reads it back through GetNetState, which adds an
// entry of its own.
void RecordingNetLink::SetNetState(int32_t state) {
    Note("SetNetState");
    m_netState = state;
}
int32_t RecordingNetLink::GetJumpState() {
    Note("GetJumpState");
    return m_jumpState;
}
void RecordingNetLink::SetJumpState(int32_t state) {
    Note("SetJumpState");
    m_jumpState = state;
}
bool RecordingNetLink::OpenZoneLink() {
    Note("OpenZoneLink");
    return true;
}
void RecordingNetLink::ReleaseZoneLink() { Note("ReleaseZoneLink"); }
void RecordingNetLink::NetRelease() { Note("NetRelease"); }

RecordingUI::~RecordingUI() { Note("destroyed"); }
void RecordingUI::CreateUI(const VokD3D::SUISetup&) { Note("CreateUI"); }
void RecordingUI::DeleteAllObj() { Note("DeleteAllObj"); }
bool RecordingUI::RenderUI() {
    Note("RenderUI");
    return true;
}
// Answers 1 for every message, whatever its contents.
int RecordingUI::ProcInputMessage(VokD3D::HWND, unsigned, unsigned, long) {
    Note("ProcInputMessage");
    return 1;
}
int RecordingUI::GetNoneImmKL() {
    Note("GetNoneImmKL");
    return -1;
}

}  // namespace voktest
