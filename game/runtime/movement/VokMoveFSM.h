// The movement state machine: which state moves an instance (by its action
// code), whether it may move or turn, whether it is simulated here or
// follows the network, which place around its target it attacks from, and
// the stepped turn. The five states are objects of the machine that owns
// them, so two runtimes in one process never share a back pointer.
//
// Motion lives in instance slots (the EUA_ numbers below) and in the
// instance's motion block; a slot whose type is absent is never touched.
// Ground, water and route questions go only to the display; without one
// heights are 0 and routes are free.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>

#include "game/data/Instance.h"
#include "game/display/DisplayTypes.h"
#include "game/runtime/data/VokData.h"

namespace vokplat {
class Random15;
}

namespace VokD3D {

class IVokDisplay;
class CVokMoveFSM;

// The motion slots every class numbers alike.
enum EMotionSlot : uint32_t {
    EUA_ID = 0,
    EUA_CONTROL_ID = 4,
    EUA_SIGHT_RANGE = 5,
    EUA_POS_X = 7,
    EUA_POS_Y = 8,
    EUA_POS_Z = 9,
    EUA_ACTION = 10,
    EUA_TARGET_INS = 11,
    EUA_TARGET_X = 12,
    EUA_TARGET_Y = 13,
    EUA_TARGET_Z = 14,
    EUA_DIR = 16,
    EUA_SPEED = 21,
    EUA_HOLD_RANGE = 22,
    EUA_ATTACK_SLOT = 30,
    EUA_ATTACK_MASK = 31,
    EUA_FLY_HEIGHT = 32,
    EUA_STEP_HEIGHT = 33,
    EUA_STOP = 34,
    EUA_MOVE_LIMIT_NUM = 35,
    EUA_ROTATE_LIMIT_NUM = 36,
    EUA_START_Y = 37,
    EUA_MOVE_MODE = 38,
    EUA_MOVE_DIR = 39,
    EUA_MOVE_STOP = 40,
};

enum EMoveClass : int32_t { MOVECLASS_STATIC = 0, MOVECLASS_LOCAL = 1, MOVECLASS_REMOTE = 2 };

// Kinds of order; 4 and 6 are refused.
enum EMoveType : int32_t {
    MOVETYPE_DIRECTION = 0,
    MOVETYPE_TURN = 1,
    MOVETYPE_JUMP = 2,
    MOVETYPE_DIRECTION_TURN = 3,
    MOVETYPE_POINT = 5,
    MOVETYPE_STOP = 7,
};

// The action codes (keyword codes 64-95) the movement names.
enum EMoveAction : int32_t {
    ACT_TO_STAND = 64,
    ACT_TO_WALK = 65,
    ACT_TO_TARGET = 66,
    ACT_TO_DRIVE = 67,
    ACT_TO_FLY = 69,
    ACT_END_FLY = 70,
    ACT_TO_DROP = 71,
    ACT_TO_STEEP = 72,
    ACT_TO_SWIM = 73,
    ACT_TO_SWIM_STAND = 74,
    ACT_TO_STOP = 76,
    ACT_TO_FLAP = 77,
    ACT_TO_FLAP_STAND = 78,
    ACT_WALKING = 80,
    ACT_TARGET = 81,
    ACT_DRIVING = 82,
    ACT_STANDDING = 83,
    ACT_START_FLY = 84,
    ACT_SLIPPING = 87,
    ACT_STEEPING = 88,
    ACT_SWIMMING = 89,
    ACT_STOPPING = 92,
    ACT_FLAPPING = 93,
    ACT_FLAP_STANDDING = 94,
};

// A coordinate of kNoPoint (2^32, DisplayTypes.h) marks a missing point.
constexpr double kMovePi = 3.1415926535897;

// Reading and writing motion slots. Absent slots (type 2, or past the
// instance's arrays) read as 0 and ignore writes; a marked write also sets
// the slot's change flag so the network layer sends it.
namespace motion {
inline bool Has(const SInstance* p, uint32_t slot) {
    return p && p->pndType && p->uData && slot < p->nwSlotCount && p->pndType[slot] != EDT_ABSENT;
}
inline float F(const SInstance* p, uint32_t slot) { return Has(p, slot) ? p->uData[slot].fData : 0.0f; }
inline int32_t I(const SInstance* p, uint32_t slot) { return Has(p, slot) ? p->uData[slot].nData : 0; }
inline SInstance* Ref(const SInstance* p, uint32_t slot) { return Has(p, slot) ? p->uData[slot].psData : nullptr; }
inline void Mark(SInstance* p, uint32_t slot) {
    MarkModified(p, slot);
}
inline void SetF(SInstance* p, uint32_t slot, float v, bool mark) {
    if (!Has(p, slot)) return;
    p->uData[slot].raw = 0;
    p->uData[slot].fData = v;
    NoteValueWritten(p, slot);
    if (mark) Mark(p, slot);
}
inline void SetI(SInstance* p, uint32_t slot, int32_t v, bool mark) {
    if (!Has(p, slot)) return;
    p->uData[slot].raw = 0;
    p->uData[slot].nData = v;
    NoteValueWritten(p, slot);
    if (mark) Mark(p, slot);
}
inline void SetRef(SInstance* p, uint32_t slot, SInstance* v, bool mark) {
    if (!Has(p, slot)) return;
    p->uData[slot].psData = v;
    NoteValueWritten(p, slot);
    if (mark) Mark(p, slot);
}
inline bool HasPoint(float x, float y, float z) { return x != kNoPoint && y != kNoPoint && z != kNoPoint; }
// A facing brought into [0, 360); what is not a number faces 0.
float Wrap360(float degrees);
}  // namespace motion

namespace VOKMOVE {

// The base state: standing and turning, and every order.
class CVokMoveState {
public:
    CVokMoveState(CVokMoveFSM* fsm, int32_t code) : m_pFSM(fsm), m_nCode(code) {}
    virtual ~CVokMoveState() = default;
    CVokMoveState(const CVokMoveState&) = delete;
    CVokMoveState& operator=(const CVokMoveState&) = delete;

    virtual bool SetSceneTarget(SInstance* p, float x, float y, float z, int32_t type, float p1, float p2);
    virtual void SetObjectTarget(SInstance* p, SInstance* target, int32_t type, float range, float p1, float p2);
    virtual void SetTargetToObject(SInstance* p, SInstance* target, int32_t type, float range, float p1, float p2,
                                   bool local);
    virtual void UpdateMove(SInstance* p);
    virtual bool IsArrived(SInstance* p);
    virtual bool MoveStep(SInstance* p);
    virtual bool CheckTarget(SInstance* p, float x, float* y, float z, float step);

    int32_t Code() const { return m_nCode; }
    CVokMoveFSM* Machine() const { return m_pFSM; }

    // Orders of the base class.
    bool MoveByDirection(SInstance* p, float x, float y, float z, float d, float m);
    bool SetTurn(SInstance* p, float a, float m);
    bool SetPointTarget(SInstance* p, float x, float y, float z, float p1, float p2);
    bool StopAtPlace(SInstance* p);
    bool SetSceneTargetForFly(SInstance* p, float x, float y, float z, float d, float length);
    bool JumpObstacle(SInstance* p, float ax, float ay, float az, float bx, float bz, float d);
    bool CheckStop(SInstance* p);
    void TurnInPlace(SInstance* p);

    // Step operations the walk, swim, jump and fall states share.
    bool SetPosition(SInstance* p, float x, float y, float z, bool mark);
    bool SetTargetPoint(SInstance* p, float x, float y, float z, bool mark);
    // A position or target that is not a number is never written: logged
    // once per instance, false.
    bool RefuseStep(SInstance* p);
    // Whether the horizontal distance to (x, z) can be worked out in float.
    static bool Reachable(const SInstance* p, float x, float z);
    // An order whose distance or speed overflows a float: one log line, the
    // target point becomes the position (with its change flags), false.
    bool RefuseOrder(SInstance* p, int32_t type);
    bool CheckAttackPos(SInstance* p);
    bool FaceMoveDir(SInstance* p);
    void SyncTargetY(SInstance* p);
    bool SettleFlyHeight(SInstance* p);
    bool TryWalkPass(SInstance* p, float px, float& py, float pz);
    // The walk knows its instance's move class already: a step never
    // changes the id, control or own actor the class is judged by, so it is
    // handed on rather than judged again.
    bool AdjustStepHeight(SInstance* p, float& px, float& py, float& pz, bool local);
    void CheckMoveType(SInstance* p, bool remote);
    bool CheckMoveTypeForOtherCtrl(SInstance* p);
    int ProcessWalk(SInstance* p, bool local, bool swim);
    // The ground trace of the walk and swim states' CheckTarget.
    bool TraceGround(SInstance* p, float x, float* y, float z, bool swim);

protected:
    CVokMoveFSM* m_pFSM;
    int32_t m_nCode;
};

class CVokMoveStateWalk : public CVokMoveState {
public:
    explicit CVokMoveStateWalk(CVokMoveFSM* fsm) : CVokMoveState(fsm, ACT_WALKING) {}
    void UpdateMove(SInstance* p) override;
    bool CheckTarget(SInstance* p, float x, float* y, float z, float step) override;
};

class CVokMoveStateSwim : public CVokMoveState {
public:
    explicit CVokMoveStateSwim(CVokMoveFSM* fsm) : CVokMoveState(fsm, ACT_SWIMMING) {}
    bool SetSceneTarget(SInstance* p, float x, float y, float z, int32_t type, float p1, float p2) override;
    void UpdateMove(SInstance* p) override;
    bool CheckTarget(SInstance* p, float x, float* y, float z, float step) override;
};

class CVokMoveStateJump : public CVokMoveState {
public:
    explicit CVokMoveStateJump(CVokMoveFSM* fsm) : CVokMoveState(fsm, ACT_START_FLY) {}
    bool SetSceneTarget(SInstance* p, float x, float y, float z, int32_t type, float p1, float p2) override;
    void SetObjectTarget(SInstance*, SInstance*, int32_t, float, float, float) override {}
    void UpdateMove(SInstance* p) override;
    bool IsArrived(SInstance* p) override;
    bool CheckTarget(SInstance* p, float x, float* y, float z, float step) override;
    int MoveInstance(SInstance* p, bool local);
    int EndJump(SInstance* p);
};

class CVokMoveStateSlip : public CVokMoveState {
public:
    explicit CVokMoveStateSlip(CVokMoveFSM* fsm) : CVokMoveState(fsm, ACT_SLIPPING) {}
    bool SetSceneTarget(SInstance* p, float x, float y, float z, int32_t type, float p1, float p2) override;
    void UpdateMove(SInstance* p) override;
    int MoveInstance(SInstance* p, bool local);
    int Land(SInstance* p, float x, float y, float z);
    void FiniFly(SInstance* p);
};

}  // namespace VOKMOVE

class CVokMoveFSM {
public:
    CVokMoveFSM();
    ~CVokMoveFSM();
    CVokMoveFSM(const CVokMoveFSM&) = delete;
    CVokMoveFSM& operator=(const CVokMoveFSM&) = delete;

    // The run mode, the class table (classCount entries) and the actor
    // class, and the addresses of the own actor's id, the last frame's
    // milliseconds and the move-ban countdown, which stay the caller's.
    void Init(ENetType mode, const SSubstance* classes, uint32_t classCount, uint16_t actorClass,
              const uint32_t* ownActorId, const uint32_t* frameTime, const int32_t* moveBan);
    // Where the display is found on each use (the sensing layer's pointer).
    void SetDisplaySource(IVokDisplay* const* display) { m_ppDisplay = display; }
    // Whether a network id is the actor of an online user (a zone server's
    // network layer answers; none means no user).
    void SetUserActorTest(std::function<bool(uint32_t)> test) { m_isUserActor = std::move(test); }
    // The generator wander targets draw from (the process's by default).
    void SetRandom(vokplat::Random15* random) { m_pRandom = random; }

    ENetType GetNetType() const { return m_eNetType; }
    uint32_t GetFrameTime() const { return m_pnFrameTime ? *m_pnFrameTime : 0; }
    int32_t MoveBan() const { return m_pnMoveBanTime ? *m_pnMoveBanTime : 0; }
    IVokDisplay* Display() const { return m_ppDisplay ? *m_ppDisplay : nullptr; }
    float AdjustH() const;
    int Rand();
    bool m_bAutoJump = true;

    bool GetState(int32_t code);
    VOKMOVE::CVokMoveState* CurState() const { return m_pCurState; }
    bool SetActionCode(SInstance* p, int32_t code);
    int32_t Action(const SInstance* p) const { return motion::I(p, EUA_ACTION); }
    EMoveClass InstanceMoveClass(const SInstance* p) const;
    int CanMove(SInstance* p);
    int CanRotate(SInstance* p);
    int AddMoveLimitNum(SInstance* p, bool mark);
    int ReduceMoveLimitNum(SInstance* p, bool mark);
    int AddRotateLimitNum(SInstance* p, bool mark);
    int ReduceRotateLimitNum(SInstance* p, bool mark);
    int IsExecutingMoveStop(SInstance* p);
    int IsExecutingRotateStop(SInstance* p);
    bool IsDataPlaceEffect(int32_t netKind) const;
    bool SetTargetInstance(SInstance* p, SInstance* target, float range, bool mark);
    bool ClearAttackAttr(SInstance* p);
    void AddAttackAttr(SInstance* p);
    int CanAttack(SInstance* p);
    // The aim point around the target (follow mode or attack slot), as
    // CanAttack computes it; false without a target.
    bool AimPoint(SInstance* p, float& ax, float& az);
    int GetWaterState(SInstance* p);
    void SetStandAction(SInstance* p);
    bool AdjustDir(SInstance* p, float x, float z, float tx, float tz, bool atOnce);
    bool TurnStep(SInstance* p, float wanted);
    bool SetSceneTarget(SInstance* p, float x, float y, float z, int32_t type, float p1, float p2);
    void SetObjectTarget(SInstance* p, SInstance* target, int32_t type, float range, float p1, float p2);
    void MoveTarget(SInstance* p);

    // Ground queries through the display: false without one or when it
    // finds nothing, y then 0.
    bool SceneY(float x, float z, float start, float& y) const;
    float SceneHeight(float x, float z, float start) const {
        float y = 0;
        SceneY(x, z, start, y);
        return y;
    }
    // Whether the instance's motion values are all numbers; the first
    // instance found otherwise is logged once. Judged only after a write
    // that may have spoilt one (SMotionBlock::ucMotionChecked).
    bool MotionFinite(SInstance* p) { return p->motion.ucMotionChecked || JudgeMotion(p); }

    static float GetDir(float x0, float z0, float x1, float z1);
    float SlotAngle(int slot) const { return m_fSlotAngle[slot]; }
    float OppositeSlot(int slot) const { return m_fOppositeSlot[slot]; }

private:
    const SSubstance* ClassOf(const SInstance* p) const;
    void MakeStates();

    VOKMOVE::CVokMoveState* m_pCurState = nullptr;
    ENetType m_eNetType = NET_CLIENT;
    const SSubstance* m_psSubstance = nullptr;
    uint32_t m_nClassCount = 0;
    uint16_t m_nwActorClass = 0;
    const uint32_t* m_pnOwnActorID = nullptr;
    const uint32_t* m_pnFrameTime = nullptr;
    const int32_t* m_pnMoveBanTime = nullptr;
    IVokDisplay* const* m_ppDisplay = nullptr;
    std::function<bool(uint32_t)> m_isUserActor;
    // InstanceMoveClass on a zone server, where the user index decides: kept
    // apart so that a client's answer needs no frame.
    [[gnu::noinline]] EMoveClass ServerMoveClass(uint32_t id, int32_t control) const;
    // MotionFinite's judgement of every motion value; marks the instance
    // checked when all are numbers.
    bool JudgeMotion(SInstance* p);
    vokplat::Random15* m_pRandom = nullptr;
    // The record after the last one moved: its lines were asked for when it
    // was a few steps ahead. Only compared, never followed.
    uintptr_t m_fetchedNext = 0;
    float m_fSlotAngle[16] = {};
    float m_fOppositeSlot[16] = {};
    // Base, walk, swim, jump, fall.
    std::unique_ptr<VOKMOVE::CVokMoveState> m_states[5];
};

// Builds the two attack-slot tables the facade and the machine keep.
void BuildSlotTables(float angles[16], float opposite[16]);

}  // namespace VokD3D
