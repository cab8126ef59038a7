// The ring queue driven by arbitrary pushes and pops: whatever the sizes,
// records come out whole and in order, the ring never passes its reader and
// never touches memory outside its block.
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "net/transport/MsgQueue.h"

using namespace VokNet;

// Drives the ring with two-byte steps and keeps a plain deque of the item bytes it should hold.
// The low bit of the first byte picks push or pop, and the second sets the size of the pushed
// data. A record enters the deque only when the ring took it, so the two stay in step and each pop
// is compared with the front.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static vokfuzz::RunFolder run("msgqueue");
    static auto msg = std::make_unique<CVokNetMsg>();
    static auto out = std::make_unique<CVokNetMsg>();
    if (size < 2) return 0;
    CMsgQueue q;
    // Gives 1 to 262141 bytes and never a multiple of 4: bytes 0x10 and 0x00 make 16 * 4 + 1 = 65.
    const uint32_t capacity = (uint32_t(data[0]) | uint32_t(data[1]) << 8) * 4u + 1;
    vokfuzz::Check(q.Create(capacity, "fuzz_W"), "create");
    std::deque<std::vector<uint8_t>> model;
    uint32_t serial = 0;
    for (size_t i = 2; i + 1 < size; i += 2) {
        const uint32_t op = data[i], arg = data[i + 1];
        if (op & 1) {
            msg->BNetAddMsgBegin(serial++);
            std::vector<uint8_t> v(arg * (op & 0x80 ? 131u : 3u));
            // serial has already moved on, so neighbouring messages of equal size start with
            // different bytes and a swap shows.
            for (size_t k = 0; k < v.size(); ++k) v[k] = uint8_t(serial + k);
            msg->BNetAddMsgData(int(op), int(v.size()), v.data(), 0);
            // Asked before the push, which itself uses up room.
            const bool fits = q.Fits(uint32_t(msg->FullMsgSize()));
            const bool pushed = CMsgQueue::PushMsg(q, *msg);
            vokfuzz::Check(fits == pushed, "fit test and push disagree");
            if (pushed) model.emplace_back(msg->Items(), msg->Items() + msg->m_head.dataLength);
        } else {
            int r = q.Pop(*out);
            vokfuzz::Check(r == (model.empty() ? 0 : 1), "pop result");
            if (r == 1) {
                vokfuzz::Check(out->m_head.dataLength == model.front().size() &&
                                   (model.front().empty() ||
                                    std::memcmp(out->Items(), model.front().data(), model.front().size()) == 0),
                               "record changed in the ring");
                model.pop_front();
            }
        }
        vokfuzz::Check(q.Used() < q.Capacity() || (q.Capacity() == 0 && q.Used() == 0), "ring overfull");
        vokfuzz::Check(q.IsEmpty() == model.empty(), "empty test");
    }
    return 0;
}
