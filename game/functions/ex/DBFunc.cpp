// Library numbers 97-101: the database flags, the search rows and the
// deleted actors of the runtime's database layer.
#include "game/functions/ex/VokExFunc.h"
#include "game/runtime/events/VokEvent.h"

namespace VokD3D {

// Dispatches the database calls by function id and forwards them to the runtime, which must also
// be a CVokDBData. On a runtime of another kind the call still counts as handled, but the result
// is left as it was.
bool CVokExFunc::DBFunc() {
    auto* db = dynamic_cast<CVokDBData*>(m_runtime);
    SFuncCallParam& b = *m_block;
    if (!db) return true;
    switch (b.funcId) {
    case 97: {
        SInstance* i = b.refInstances[0];
        uint32_t slot = b.refAttribs[0];
        // The tests run left to right, so the flag array is read only for a present instance, a
        // present array and a slot inside nwSlotCount.
        bool flag = i && i->pcDBFlag && slot < i->nwSlotCount && i->pcDBFlag[slot] != 0;
        b.result.raw = flag ? 1 : 0;
        break;
    }
    case 98: b.result.raw = uint32_t(db->DBSearchFinish(b.values[0].ndData)); break;
    case 99:
        b.result.raw = uint32_t(db->DBReadInsAttrVal(b.values[0].psData, b.values[1].ndData, b.values[2].ndData,
                                                     b.values[3].ndData, b.values[4].ndData));
        break;
    case 100: b.result.raw = db->DBUpdateSearch(b.values[0].ndData) ? 1 : 0; break;
    case 101: b.result.raw = db->DBDelActorHappen() ? 1 : 0; break;
    default: break;
    }
    return true;
}

}  // namespace VokD3D
