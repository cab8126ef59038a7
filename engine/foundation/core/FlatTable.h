// A map kept in one array: open addressing, linear probing, and removal by
// moving the rest of a probe run back into the hole, so no tombstones build
// up. For the tables looked up on every tick (a server's net ids, each
// user's view of the world), where a node per entry made every addition an
// allocation and every look-up a pointer chase.
//
// The traits say how a key is kept in a slot and which kept key marks an
// empty one:
//   using Stored = ...;                        the key as kept
//   static constexpr Stored kEmpty = ...;      no real key is kept as this
//   static Stored Store(Key key);
//   static uint64_t Hash(Stored key);
//   static constexpr size_t kMaxLoadPercent;   grows past this fill
// A found slot shows the kept key as `first` and the value as `second`;
// pointers to slots and values last only until the next addition or
// removal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace VokD3D {

template <typename Key, typename Value, typename Traits>
class TFlatTable {
public:
    using Stored = typename Traits::Stored;
    struct SSlot {
        Stored first = Traits::kEmpty;
        Value second{};
    };
    using iterator = SSlot*;
    using const_iterator = const SSlot*;

    iterator end() { return nullptr; }
    const_iterator end() const { return nullptr; }
    iterator find(Key key) {
        const size_t at = Find(Traits::Store(key));
        return at == kNone ? nullptr : &m_slots[at];
    }
    const_iterator find(Key key) const {
        const size_t at = Find(Traits::Store(key));
        return at == kNone ? nullptr : &m_slots[at];
    }
    size_t count(Key key) const { return Find(Traits::Store(key)) == kNone ? 0 : 1; }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

    // The value under `key`, made as a fresh Value when missing.
    // One walk finds the key or the empty slot it goes in; only a table
    // that must grow first walks again.
    Value& operator[](Key key) {
        const Stored stored = Traits::Store(key);
        size_t at = 0;
        if (!m_slots.empty()) {
            for (at = Home(stored);; at = (at + 1) & Mask()) {
                if (m_slots[at].first == stored) return m_slots[at].second;
                if (m_slots[at].first == Traits::kEmpty) break;
            }
        }
        if (m_count >= m_limit) {
            Grow();
            at = Home(stored);
            while (m_slots[at].first != Traits::kEmpty) at = (at + 1) & Mask();
        }
        // An empty slot's value is a fresh one: every removal and growth
        // leaves its holes so.
        m_slots[at].first = stored;
        ++m_count;
        return m_slots[at].second;
    }

    // Files `value` under `key` when the key is missing: the key's slot, and
    // whether it was made. One walk both looks for the key and finds where
    // it goes, since no removal leaves a mark to step over.
    std::pair<iterator, bool> insert(Key key, Value value) {
        const Stored stored = Traits::Store(key);
        if (m_count >= m_limit) Grow();
        size_t at = Home(stored);
        for (;; at = (at + 1) & Mask()) {
            if (m_slots[at].first == stored) return {&m_slots[at], false};
            if (m_slots[at].first == Traits::kEmpty) break;
        }
        m_slots[at].first = stored;
        m_slots[at].second = std::move(value);
        ++m_count;
        return {&m_slots[at], true};
    }

    // Whether `key` was there.
    bool erase(Key key) {
        size_t hole = Find(Traits::Store(key));
        if (hole == kNone) return false;
        // A later member of the run moves back into the hole unless its
        // home lies cyclically after the hole (up to where it stands):
        // moved there, a look-up starting at its home would miss it.
        for (size_t at = (hole + 1) & Mask(); m_slots[at].first != Traits::kEmpty; at = (at + 1) & Mask()) {
            const size_t home = Home(m_slots[at].first);
            if (((at - home) & Mask()) >= ((at - hole) & Mask())) {
                m_slots[hole] = std::move(m_slots[at]);
                hole = at;
            }
        }
        m_slots[hole] = SSlot{};
        --m_count;
        return true;
    }

    void clear() {
        m_slots.clear();
        m_count = 0;
        m_limit = 0;
    }

private:
    static constexpr size_t kNone = SIZE_MAX;
    size_t Mask() const { return m_slots.size() - 1; }
    size_t Home(Stored key) const { return size_t((Traits::Hash(key) * 0x9E3779B97F4A7C15ull) >> 32) & Mask(); }
    size_t Find(Stored key) const {
        if (m_count == 0) return kNone;
        for (size_t at = Home(key);; at = (at + 1) & Mask()) {
            if (m_slots[at].first == key) return at;
            if (m_slots[at].first == Traits::kEmpty) return kNone;
        }
    }
    // Out of line: rare, and inlined it made every addition save registers
    // for its loops.
    [[gnu::noinline]] void Grow() {
        std::vector<SSlot> old;
        old.swap(m_slots);
        m_slots.resize(old.empty() ? 16 : old.size() * 2);
        m_limit = m_slots.size() * Traits::kMaxLoadPercent / 100;
        for (SSlot& s : old) {
            if (s.first == Traits::kEmpty) continue;
            size_t at = Home(s.first);
            while (m_slots[at].first != Traits::kEmpty) at = (at + 1) & Mask();
            m_slots[at] = std::move(s);
        }
    }

    std::vector<SSlot> m_slots;
    size_t m_count = 0;
    // The fill at which the next addition grows the table first: an
    // addition past kMaxLoadPercent of the slots is one where
    // (count + 1) * 100 > slots * kMaxLoadPercent, that is count >= this.
    size_t m_limit = 0;
};

}  // namespace VokD3D
