#pragma once
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "game/runtime/database/VokDBCodec.h"
#include "game/runtime/instances/VokInstance.h"
#include "game/runtime/netlink/VokNetLink.h"
#include "platform/Random.h"

namespace VokD3D {

// One database search: the rows of one class the server answered, walked
// row by row or turned into instances.
struct SSearchInfo {
    static constexpr size_t kMaskBytes = 8000;
    static constexpr size_t kDataBytes = 640000;

    uint32_t ndID = 0xFFFFFFFFu;
    uint32_t ndKind = 0;          // 1 cache search, 2 periodic, other plain
    uint32_t ndLastTick = 0;      // milliseconds of the last request
    int32_t nRequestID = 0;
    bool bHasCondition = false;   // periodic searches keep their condition
    std::string condition;
    uint32_t ndClass = 0xFFFFFFFFu;
    std::vector<uint8_t> mask = std::vector<uint8_t>(kMaskBytes, 0);
    int32_t nStart = 0;
    int32_t nMaximum = 0;
    int32_t nRowCount = -1;       // -1 while the first answer is awaited
    std::vector<uint32_t> offsets;  // one per held row
    std::vector<uint8_t> data;      // the rows' bytes; room made with the first answer
    uint32_t ndCursor = 0;
    int32_t nPending = 0;
    uint8_t ucCache = 0;
    std::vector<SInstance*> pendingInstances;
};

// One actor line-information request waiting for its answer.
struct SLineInfoRequest {
    std::string name;
    uint32_t holder = 0;  // the holder's handle, compared only
    uint32_t slot = 0;
};

// The database layer: requests of the server roles built from instances and
// conditions, and the rows and notices the database server answers. Values
// cross as literals of the codec (VokDBCodec.h); the answers arrive as item
// lists and are checked whole before anything is taken from them.
class CVokDBData : public CVokInstance {
public:
    CVokDBData();
    ~CVokDBData() override;

    enum ESaveActorMethod : int32_t { SAVE_ENTER = 0, SAVE_ONLINE = 1, SAVE_LEAVE = 2 };

    // ---- set-up ----
    // Reads "DBSearchMaxTime" ([Other], seconds) from the server ini.
    void InitDBSvr(const char* iniPath);
    uint32_t DBSearchMaxTime() const { return m_ndSearchMaxTime; }
    void SetUnitMapText(const char* unit, const char* map);
    // The clock searches are timed by; the runtime's tick unless a test
    // sets one.
    void SetDBClock(std::function<uint32_t()> clock) { m_clock = std::move(clock); }
    // The generator a periodic search picks its row with.
    void SeedDBRandom(uint32_t seed) { m_dbRandom.Seed(seed); }

    // ---- value lists and names ----
    // The literal values of one slot element: by the attribute table's type.
    bool CatInstanceData(const SInstance* instance, uint32_t slot, std::vector<SDBValue>& out) const;
    bool CatInsertInstanceStr(std::string& text, std::string& identityColumn, const SInstance* instance);
    bool CatUpdateInstanceStr(std::string& text, const SInstance* instance, const uint8_t* mask, bool flag);
    bool CatSaveActorStr(std::string& text, const SInstance* instance, int32_t method);
    // The names of the masked stored columns of a class; answers the count.
    int GetColNames(uint32_t cls, const uint8_t* mask, std::string* text);
    // False (logged) when a name of the game data may not stand in a
    // statement.
    bool GetDBTableName(uint32_t cls, std::string& name);
    bool MakeDBActMapSQL(std::string& text, const SInstance* instance);
    bool CatSqlSearchExp(SInstance* instance, std::string& text, uint16_t expressionId);
    // One literal text back into one slot element; a text that is no
    // literal of the slot's type leaves the default (logged).
    bool DBStrInstanceData(SInstance* instance, uint32_t slot, std::string_view field);
    // One element from the binary row form inside [cursor, end).
    bool DBReadInstanceDataByAttrID(SInstance* instance, uint32_t slot, const uint8_t* data, size_t end,
                                    size_t& cursor);
    void FillInstanceDefAtrrVal(SInstance* instance, uint32_t slot);

    // ---- requests ----
    int DBInsertInstance(int32_t operation, SInstance* instance);
    int DBUpdateInstance(int32_t operation, SInstance* instance, const uint8_t* mask, uint16_t condition);
    int DBDelete(int32_t operation, uint32_t cls, uint16_t condition);
    int DBSaveActor(SInstance* actor, const char* unit, const char* map, int32_t method, const char* account);
    int DBInsertNewActor(const char* t1, const char* t2, const char* t3, SInstance* actor);
    void CanActorIn(int32_t value, const char* t1, const char* t2, const char* t3);
    void ActorRequest(const char* t1, const char* t2, const char* t3);
    void DBDelActor(const CDBItemList& received);
    void RequestActorLineInfo(const char* name, SInstance* holder, uint32_t slot);

    // ---- answers ----
    // The readers of the database's answers say false for an answer that is
    // not of its message's shape (logged, nothing changed), so that the link
    // can drop the server that sent it; an answer for what is no longer
    // asked is dropped and counts as read.
    bool DBDelActorOK(const CDBItemList& answer);
    bool DBDelActorHappen() const { return !m_delActors.empty(); }
    int DBReadDelActor(uint32_t cls);
    bool GetActorLineInfo(const CDBItemList& answer);

    // ---- searches ----
    int DBSearchBegin(SInstance* actor, int32_t request, uint32_t cls, const uint8_t* mask, uint16_t condition,
                      uint32_t kind, uint32_t id, int32_t start, int32_t maximum);
    bool FinishSearch(const CDBItemList& answer);
    int DBReadInstance(uint32_t cls, uint32_t id, uint32_t mode);
    int DBReadInsAttrVal(SInstance* target, uint32_t targetSlot, uint32_t cls, uint32_t rowSlot, uint32_t id);
    bool DBUpdateSearch(uint32_t id);
    int DBSearchFinish(uint32_t id);
    int DBSearchEnd(uint32_t kind, uint32_t id);
    bool DelSearchByID(uint32_t id);
    SSearchInfo* AddDBSearchInfo(uint32_t id);
    SSearchInfo* GetDBSearchInfo(uint32_t id);
    bool InsertBackSearch(const CDBItemList& answer);
    bool UpdateBackSearch(const CDBItemList& answer);
    bool DeleteBackSearch(const CDBItemList& answer);

    size_t SearchCount() const { return m_searches.size(); }
    size_t LineInfoRequests() const { return m_lineInfo.size(); }
    // The handle a holder goes by in line-information requests.
    uint32_t HolderHandle(SInstance* instance);

protected:
    // The link requests go through; the network layer answers it.
    virtual IVokNetLink* DBNetLink() { return nullptr; }
    bool SendDB(EDBPeer peer, const CDBItemList& msg);
    void OnInstanceDeleted(SInstance* instance) override;
    // Searches, deleted actors and line-information requests go with the
    // game.
    void ClearUGDData() override;

private:
    struct SRowBlock {
        int32_t count = 0;
        std::vector<uint32_t> offsets;
        std::string data;
    };
    uint32_t Now() const;
    const SSubstance* ClassOf(uint32_t cls) const;
    bool Stored(const SSubstance& cls, uint32_t slot) const;
    const char* AttribName(uint32_t slot) const;
    std::string VersionIdText() const;
    // The head slot and element index of a slot inside an array.
    void ElementOf(const SSubstance& cls, uint32_t slot, uint32_t& head, uint32_t& element) const;
    bool AppendList(std::string& text, const std::vector<SDBValue>& values, bool comma);
    bool CatSqlCol(SInstance* instance, std::vector<SDBValue>& piece, const SRunOperate& operand, bool left,
                   uint32_t nextOperator);
    // Rows of a class from an answer: every row's masked stored elements end
    // inside it.
    bool RowsFit(uint32_t cls, const uint8_t* mask, const std::vector<uint32_t>& offsets, const std::string& data);
    // A slot a row holds and its type, in row order. Neighbouring slots
    // whose values are plain 4-byte numbers on the wire make one entry of
    // `count` slots, read in one step.
    struct SRowSlot {
        uint32_t slot = 0;
        uint32_t type = 0;
        uint32_t count = 1;
    };
    // The masked stored slots of the search's class: worked out once for
    // all the rows read together.
    std::vector<SRowSlot> RowSlots(const SSearchInfo& search) const;
    bool ReadRow(SInstance* into, const std::vector<SRowSlot>& slots, const uint8_t* data, size_t begin, size_t end);
    // One value of a row into `value`; false when the row ends first.
    static bool ReadRowValue(UVokData& value, uint32_t type, const uint8_t* data, size_t end, size_t& cursor);
    bool ReadRowBlock(const CDBItemList& answer, size_t at, SSearchInfo& search, SRowBlock& block);
    // A record of the row's values; `making` is the search class's, looked
    // up once for the rows read together.
    SInstance* RowInstance(SSearchInfo& search, const SRowMaking& making, const std::vector<SRowSlot>& slots,
                           const uint8_t* data, size_t begin, size_t end, unsigned ownActor);
    // Every live instance of the search's class equal to a row in the
    // masked stored slots is listed for deletion (no changes) or takes the
    // changed slots.
    void DoWithBackSearch(const SRowBlock& block, SSearchInfo& search, SInstance* changes,
                          const std::vector<uint32_t>& changed);
    bool SameStoredValues(const SInstance* a, const SInstance* b, const SSearchInfo& search) const;
    uint64_t MaskedKeyHash(const SInstance* instance, const SSearchInfo& search) const;
    void FreeSearch(SSearchInfo& search);
    void SendSearchRequest(SSearchInfo& search, const std::string& condition, uint32_t ip, int32_t port);
    size_t RowEnd(const SSearchInfo& search, size_t row) const;
    std::vector<SInstance*> m_rowScratch;  // DBReadInstance's list of new rows, kept for its capacity

    std::list<SSearchInfo> m_searches;  // newest first
    std::deque<std::string> m_delActors;  // newest first
    std::list<SLineInfoRequest> m_lineInfo;  // newest first
    std::unordered_map<SInstance*, uint32_t> m_holderHandles;
    std::unordered_map<uint32_t, SInstance*> m_handleHolders;
    uint32_t m_ndNextHandle = 1;
    std::string m_unitText = "1", m_mapText = "1";
    uint32_t m_ndSearchMaxTime = 3600;
    std::function<uint32_t()> m_clock;
    vokplat::Random15 m_dbRandom;
};

}  // namespace VokD3D
