// One message of the framed TCP protocol: a local part naming the
// connection, the 20-byte wire header and the items, in one 32,000-byte
// object that senders fill item by item and readers take apart in order.
//
// Wire form (little-endian): the header {u32 id, u32 source IP, u32 source
// port, i32 sub id, u16 item count, u16 data length} followed by data length
// bytes of items {u16 key, u16 length, length bytes}. In a queue a message is
// its local part (40 bytes), wire header and items: FullMsgSize bytes.
#pragma once
#include <cstddef>
#include <cstdint>

namespace VokNet {

constexpr int kNetMsgBlock = 32000;   // what a message object occupies
constexpr int kNetMsgLocalSize = 40;  // local part as counted in queues
constexpr int kNetMsgHeadSize = 20;   // wire header
constexpr int kNetMsgHeaderPart = kNetMsgLocalSize + kNetMsgHeadSize;
constexpr int kNetMsgItemArea = kNetMsgBlock - kNetMsgHeaderPart;  // 31,940
constexpr int kNetMsgReserve = 64;                                 // taken off every capacity given
constexpr int kNetItemHeadSize = 4;
constexpr int kNetUserInfoMax = 512;    // the three texts of a user-info item
constexpr int kNetUserInfoField = 64;   // each text read back
constexpr int kNetVersionItemMax = 52;  // a version item read at login

struct SNetMsgHead {
    uint32_t id = 0;
    uint32_t srcIp = 0;
    uint32_t srcPort = 0;
    int32_t subId = 0;
    uint16_t itemCount = 0;
    uint16_t dataLength = 0;

    void Write(uint8_t* out) const;  // 20 bytes
    void Read(const uint8_t* in);    // 20 bytes
};

// Walks the items of a message body: true only when exactly `itemCount`
// items fill exactly `dataLength` bytes. Every reader of wire messages
// checks this before it hands the message on.
bool NetCheckItems(const uint8_t* items, size_t dataLength, unsigned itemCount);

class CVokNetMsg {
public:
    CVokNetMsg();
    CVokNetMsg(const CVokNetMsg&) = delete;
    // Copies the local part, the wire header and the first 4 item bytes,
    // not the rest of the items (callers copy a head to reuse it).
    CVokNetMsg& operator=(const CVokNetMsg& other);
    // A whole copy, items included.
    void CopyFrom(const CVokNetMsg& other);

    void BNetAddMsgBegin(unsigned id);
    // Appends {key, length, bytes}. False, appending nothing, when a
    // positive capacity would be reached (data length + 4 + length >=
    // capacity - 64), when the item does not fit the object, or when key or
    // length do not fit their 16 bits.
    bool BNetAddMsgData(int key, int length, const void* bytes, int capacity);
    bool BNetAddMsgIntData(int key, int32_t value, int capacity);
    // One item (key 0) of three NUL-terminated texts; they must fit in 512
    // bytes with their NULs.
    bool BNetAddMsgUserInfo(const char* a, const char* b, const char* c, int capacity);

    void BNetGetMsgBegin();
    // Copies the next item's value into dest (room bytes) and moves on.
    // False, copying nothing, when no item is due (read state 0: logged),
    // when the item runs past the data or when it is larger than room; the
    // item is skipped in the last case so later items keep their positions.
    bool BNetGetMsgData(void* dest, int room);
    // The next item as a 4-byte integer; any other length fails.
    bool BNetGetMsgIntData(int32_t& value);
    // The next item as three texts, each cut to `field` bytes with its NUL;
    // false (destinations empty) unless the item holds three terminators.
    bool BNetGetMsgUserInfo(char* a, char* b, char* c, int field = kNetUserInfoField);

    uint16_t MsgSize() const { return uint16_t(m_head.dataLength + kNetMsgHeadSize); }
    int FullMsgSize() const { return m_head.dataLength + kNetMsgHeaderPart; }

    // The wire form: header and items, MsgSize bytes into out.
    void WriteWire(uint8_t* out) const;
    // Takes a wire message of exactly `size` bytes (header and items); false,
    // the object unchanged, when sizes disagree, the items do not add up or
    // the body does not fit the object. The local part is kept.
    bool ReadWire(const uint8_t* in, size_t size);

    // Queue form: the 60-byte header part; items follow separately.
    void WriteHeaderPart(uint8_t* out) const;
    // Restores the header part; false when its data length cannot be right
    // for a record of `bodyRoom` item bytes.
    bool ReadHeaderPart(const uint8_t* in, size_t bodyRoom);

    const uint8_t* Items() const { return m_data; }
    uint8_t* Items() { return m_data; }

    // Local part.
    uint32_t m_cursor = 0;  // offset of the next item in the item area
    int32_t m_itemHeadSize = kNetItemHeadSize;
    int32_t m_lastItemLength = 0;
    int32_t m_reserve = kNetMsgReserve;
    int32_t m_readState = 0;
    uint32_t m_clientIp = 0;
    uint32_t m_clientPort = 0;
    uint32_t m_serverIp = 0;
    uint32_t m_serverPort = 0;
    uint32_t m_reserved = 0;
    SNetMsgHead m_head;

private:
    // Where the next item's value lies, or false (logged) when none is due.
    bool NextItem(uint32_t& valueAt, uint32_t& length);

    uint8_t m_data[kNetMsgItemArea];
};

}  // namespace VokNet
