/*
 * Builds and takes apart messages held in one fixed buffer. A sender calls BNetAddMsgBegin, then
 * the add functions, which all end in BNetAddMsgData, and WriteWire puts out the result. A
 * receiver calls ReadWire, which checks sizes and items before it changes the object, then
 * BNetGetMsgBegin, without which the get functions fail; these step through the items in order by
 * way of NextItem. The header-part functions carry a message's state through a queue and leave the
 * item bytes to the caller.
 */
#include "net/transport/VokNetMsg.h"

#include <cstring>

#include "engine/foundation/core/Log.h"
#include "engine/foundation/io/ByteCursor.h"
#include "engine/foundation/io/ByteWriter.h"

namespace VokNet {

using VokD3D::ByteCursor;
using VokD3D::ByteWriter;
using VokD3D::PLog;

void SNetMsgHead::Write(uint8_t* out) const {
    ByteWriter w(out, kNetMsgHeadSize);
    w.U32(id);
    w.U32(srcIp);
    w.U32(srcPort);
    w.I32(subId);
    w.U16(itemCount);
    w.U16(dataLength);
}

// The fixed offsets mirror the order of the writes in Write; a field added or moved there must be
// changed here too.
void SNetMsgHead::Read(const uint8_t* in) {
    id = ByteCursor::U32At(in);
    srcIp = ByteCursor::U32At(in + 4);
    srcPort = ByteCursor::U32At(in + 8);
    subId = int32_t(ByteCursor::U32At(in + 12));
    itemCount = uint16_t(ByteCursor::U16At(in + 16));
    dataLength = uint16_t(ByteCursor::U16At(in + 18));
}

// Two items with values of 4 and 0 bytes take (4 + 4) + (4 + 0) = 12 bytes: a data length of 12
// passes, 11 fails inside the loop and 13 at the last line.
bool NetCheckItems(const uint8_t* items, size_t dataLength, unsigned itemCount) {
    size_t at = 0;
    for (unsigned i = 0; i < itemCount; ++i) {
        // The offset never passes dataLength, because each step is checked before it is taken, so
        // these unsigned subtractions cannot wrap.
        if (dataLength - at < kNetItemHeadSize) return false;
        size_t length = ByteCursor::U16At(items + at + 2);
        at += kNetItemHeadSize;
        if (dataLength - at < length) return false;
        at += length;
    }
    return at == dataLength;
}

// The assignment operator copies four item bytes even from an empty message, so they must hold
// defined values.
CVokNetMsg::CVokNetMsg() { std::memset(m_data, 0, sizeof m_data); }

// Afterwards the header still states the other message's item count and data length, though only
// four item bytes came along. Call BNetAddMsgBegin before adding items to such a copy, and use
// CopyFrom where the items are wanted.
CVokNetMsg& CVokNetMsg::operator=(const CVokNetMsg& other) {
    if (this == &other) return *this;
    m_cursor = other.m_cursor;
    m_itemHeadSize = other.m_itemHeadSize;
    m_lastItemLength = other.m_lastItemLength;
    m_reserve = other.m_reserve;
    m_readState = other.m_readState;
    m_clientIp = other.m_clientIp;
    m_clientPort = other.m_clientPort;
    m_serverIp = other.m_serverIp;
    m_serverPort = other.m_serverPort;
    m_reserved = other.m_reserved;
    m_head = other.m_head;
    std::memcpy(m_data, other.m_data, 4);
    return *this;
}

void CVokNetMsg::CopyFrom(const CVokNetMsg& other) {
    if (this == &other) return;
    *this = other;
    // Relies on dataLength staying within the item area, which BNetAddMsgData, ReadWire and
    // ReadHeaderPart each check before they set it.
    std::memcpy(m_data, other.m_data, other.m_head.dataLength);
}

// Source address, sub id and the connection's addresses are kept, so a copied head can be filled
// with new items.
void CVokNetMsg::BNetAddMsgBegin(unsigned id) {
    m_head.id = id;
    m_head.itemCount = 0;
    m_head.dataLength = 0;
    m_cursor = 0;
    m_itemHeadSize = kNetItemHeadSize;
    m_lastItemLength = 0;
    m_reserve = kNetMsgReserve;
}

bool CVokNetMsg::BNetAddMsgData(int key, int length, const void* bytes, int capacity) {
    if (key < 0 || key > 0xFFFF || length < 0 || length > 0xFFFF || (length > 0 && !bytes)) return false;
    // One more item would wrap the 16-bit count to 0.
    if (m_head.itemCount == 0xFFFF) return false;
    // Summed in a wider type, since the total can pass 65535 before the checks below refuse it.
    const long grown = long(m_head.dataLength) + kNetItemHeadSize + length;
    // With a capacity of 1000 the total must stay below 936, so an empty message takes a value of
    // 931 bytes but not 932. A capacity of zero or less leaves only the object's own limit.
    if (capacity > 0 && grown >= long(capacity) - kNetMsgReserve) return false;
    // Whatever the caller says, the item must fit the object.
    if (grown > kNetMsgItemArea) return false;
    uint8_t* p = m_data + m_head.dataLength;
    ByteWriter w(p, size_t(kNetItemHeadSize + length));
    w.U16(uint16_t(key));
    w.U16(uint16_t(length));
    w.Bytes(bytes, size_t(length));
    m_head.dataLength = uint16_t(grown);
    ++m_head.itemCount;
    return true;
}

bool CVokNetMsg::BNetAddMsgIntData(int key, int32_t value, int capacity) {
    uint8_t v[4];
    ByteWriter(v, sizeof v).I32(value);
    return BNetAddMsgData(key, 4, v, capacity);
}

// The texts are packed one after another, a null one as empty: "ab", "" and "c" make an item of 3
// + 1 + 2 = 6 bytes.
bool CVokNetMsg::BNetAddMsgUserInfo(const char* a, const char* b, const char* c, int capacity) {
    const char* texts[3] = {a ? a : "", b ? b : "", c ? c : ""};
    uint8_t buf[kNetUserInfoMax];
    size_t at = 0;
    for (const char* t : texts) {
        size_t n = std::strlen(t) + 1;
        if (n > sizeof buf - at) return false;
        std::memcpy(buf + at, t, n);
        at += n;
    }
    return BNetAddMsgData(0, int(at), buf, capacity);
}

// The read state is the number of the item due next, counted from 1; 0 means that none is due.
void CVokNetMsg::BNetGetMsgBegin() {
    m_cursor = 0;
    m_readState = 1;
    m_itemHeadSize = kNetItemHeadSize;
    m_lastItemLength = 0;
    m_reserve = kNetMsgReserve;
}

// Moves past the item before the caller has looked at it, so a caller that rejects the value still
// goes on to the following one. With two items the state runs 1, 2, 0. An empty message fails on
// the first call without a log line.
bool CVokNetMsg::NextItem(uint32_t& valueAt, uint32_t& length) {
    if (m_readState <= 0) {
        // A read after the last item, or after a malformed one, also ends here, since both leave
        // the state at 0.
        PLog(0)->Output(
            5, VokD3D::LOG_ERROR,
            "[Error]::消息包中属性个数不匹配 或 取消息前未调用BNetGetMsgBegin()函数，请检查底层代码：消息id=%d, "
            "属性个数=%d",
            int(m_head.id), int(m_head.itemCount));
        return false;
    }
    const uint32_t end = m_head.dataLength;
    // The cursor is compared with the end first; otherwise the subtraction could wrap and let a
    // bad offset through.
    if (m_readState > m_head.itemCount || m_cursor > end || end - m_cursor < kNetItemHeadSize) {
        m_readState = 0;
        return false;
    }
    length = ByteCursor::U16At(m_data + m_cursor + 2);
    valueAt = m_cursor + kNetItemHeadSize;
    if (end - valueAt < length) {
        m_readState = 0;
        return false;
    }
    m_cursor = valueAt + length;
    m_lastItemLength = int32_t(length);
    m_readState = m_readState >= m_head.itemCount ? 0 : m_readState + 1;
    return true;
}

bool CVokNetMsg::BNetGetMsgData(void* dest, int room) {
    uint32_t at = 0, length = 0;
    if (!NextItem(at, length)) return false;
    if (!dest || room < 0 || length > uint32_t(room)) return false;
    if (length) std::memcpy(dest, m_data + at, length);
    return true;
}

bool CVokNetMsg::BNetGetMsgIntData(int32_t& value) {
    uint32_t at = 0, length = 0;
    if (!NextItem(at, length) || length != 4) return false;
    value = int32_t(ByteCursor::U32At(m_data + at));
    return true;
}

bool CVokNetMsg::BNetGetMsgUserInfo(char* a, char* b, char* c, int field) {
    char* outs[3] = {a, b, c};
    // Emptied before anything can fail, so a caller that ignores the result does not read old
    // text.
    for (char* o : outs)
        if (o && field > 0) o[0] = 0;
    uint32_t at = 0, length = 0;
    if (!NextItem(at, length) || field <= 0 || !a || !b || !c) return false;
    const char* p = reinterpret_cast<const char*>(m_data + at);
    const char* end = p + length;
    const char* starts[3];
    // All three terminators are found before anything is copied. A bad item thus leaves the
    // destinations empty, and strlen below cannot run past the item.
    for (int i = 0; i < 3; ++i) {
        starts[i] = p;
        const void* nul = std::memchr(p, 0, size_t(end - p));
        if (!nul) return false;
        p = static_cast<const char*>(nul) + 1;
    }
    for (int i = 0; i < 3; ++i) {
        size_t n = std::strlen(starts[i]);
        // With a field of 64, a text of 70 bytes is cut to 63 and its NUL.
        if (n >= size_t(field)) n = size_t(field) - 1;
        std::memcpy(outs[i], starts[i], n);
        outs[i][n] = 0;
    }
    return true;
}

void CVokNetMsg::WriteWire(uint8_t* out) const {
    m_head.Write(out);
    std::memcpy(out + kNetMsgHeadSize, m_data, m_head.dataLength);
}

bool CVokNetMsg::ReadWire(const uint8_t* in, size_t size) {
    if (!in || size < size_t(kNetMsgHeadSize)) return false;
    SNetMsgHead head;
    // Read into a local header, so that a refused message leaves the object as it was.
    head.Read(in);
    if (size_t(head.dataLength) + kNetMsgHeadSize != size || head.dataLength > kNetMsgItemArea) return false;
    if (!NetCheckItems(in + kNetMsgHeadSize, head.dataLength, head.itemCount)) return false;
    m_head = head;
    std::memcpy(m_data, in + kNetMsgHeadSize, head.dataLength);
    m_cursor = 0;
    // Nothing can be read until BNetGetMsgBegin sets the state to 1.
    m_readState = 0;
    m_lastItemLength = 0;
    return true;
}

// Ten fields of four bytes make up the 40-byte local part. ReadHeaderPart finds the client address
// at offset 20, after the first five.
void CVokNetMsg::WriteHeaderPart(uint8_t* out) const {
    ByteWriter w(out, kNetMsgLocalSize);
    w.U32(m_cursor);
    w.I32(m_itemHeadSize);
    w.I32(m_lastItemLength);
    w.I32(m_reserve);
    w.I32(m_readState);
    w.U32(m_clientIp);
    w.U32(m_clientPort);
    w.U32(m_serverIp);
    w.U32(m_serverPort);
    w.U32(m_reserved);
    m_head.Write(out + kNetMsgLocalSize);
}

// The input must hold all 60 bytes, as bodyRoom speaks only for the items. The five stored reading
// fields are not restored but reset, and the items themselves are not checked here.
bool CVokNetMsg::ReadHeaderPart(const uint8_t* in, size_t bodyRoom) {
    SNetMsgHead head;
    head.Read(in + kNetMsgLocalSize);
    if (head.dataLength > bodyRoom || head.dataLength > kNetMsgItemArea) return false;
    m_clientIp = ByteCursor::U32At(in + 20);
    m_clientPort = ByteCursor::U32At(in + 24);
    m_serverIp = ByteCursor::U32At(in + 28);
    m_serverPort = ByteCursor::U32At(in + 32);
    m_reserved = ByteCursor::U32At(in + 36);
    m_head = head;
    // A popped message is read from its start.
    m_cursor = 0;
    m_itemHeadSize = kNetItemHeadSize;
    m_lastItemLength = 0;
    m_reserve = kNetMsgReserve;
    m_readState = 0;
    return true;
}

}  // namespace VokNet
