// A message of the database layer as the network seam carries it: the
// message id and the items in order, each a key and its bytes. Readers take
// items by position and by exact size; nothing is read past an item.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace VokD3D {

// The shared message object's size: a request that would not fit is not
// sent.
constexpr size_t kDBMessageBytes = 32000;
constexpr size_t kDBMessageHead = 20;

struct SDBItem {
    uint16_t key = 0;
    std::string bytes;
};

struct CDBItemList {
    uint32_t id = 0;
    uint32_t srcIp = 0;
    uint32_t srcPort = 0;
    std::vector<SDBItem> items;

    CDBItemList() = default;
    explicit CDBItemList(uint32_t messageId) : id(messageId) {}

    void AddInt(uint16_t key, int32_t v) { AddBytes(key, &v, 4); }
    void AddByte(uint16_t key, uint8_t v) { AddBytes(key, &v, 1); }
    // A text item holds the text and its NUL.
    void AddText(uint16_t key, std::string_view text) {
        std::string b(text);
        b += '\0';
        items.push_back({key, std::move(b)});
    }
    void AddBytes(uint16_t key, const void* data, size_t n) {
        items.push_back({key, std::string(static_cast<const char*>(data), n)});
    }

    // Header and items as the wire lays them out (each item 4 bytes of key
    // and length before its bytes).
    size_t WireBytes() const {
        size_t n = kDBMessageHead;
        for (const SDBItem& i : items) n += 4 + i.bytes.size();
        return n;
    }
    bool Fits() const {
        for (const SDBItem& i : items)
            if (i.bytes.size() > 0xFFFF) return false;
        return WireBytes() <= kDBMessageBytes;
    }

    const SDBItem* At(size_t at) const { return at < items.size() ? &items[at] : nullptr; }
    // Exactly four bytes.
    bool Int(size_t at, int32_t& v) const {
        const SDBItem* i = At(at);
        if (!i || i->bytes.size() != 4) return false;
        std::memcpy(&v, i->bytes.data(), 4);
        return true;
    }
    // A text ended by its one NUL, the item's last byte.
    bool Text(size_t at, std::string& v) const {
        const SDBItem* i = At(at);
        if (!i || i->bytes.empty() || i->bytes.back() != '\0') return false;
        if (i->bytes.find('\0') != i->bytes.size() - 1) return false;
        v.assign(i->bytes.data(), i->bytes.size() - 1);
        return true;
    }
};

// Where a request of the database layer goes.
enum class EDBPeer : int32_t { Database = 0, Cache = 1 };

}  // namespace VokD3D
