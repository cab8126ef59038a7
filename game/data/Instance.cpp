#include "game/data/Instance.h"

#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <sanitizer/asan_interface.h>

namespace VokD3D {

namespace {

// Slot texts are mostly short, and are made and freed in runs (a read of a
// thousand rows, then their deletion): each thread keeps the short blocks
// it frees for its next texts instead of going through the allocator's bins
// every time. A freed block's size class is taken from the text it holds,
// which never needs more than the block was made for, so a kept block only
// ever serves a text it can hold. In an address-checked build a kept block
// is poisoned and a reused one opens exactly the text's bytes, so overruns
// and uses after freeing are still caught.
constexpr size_t kTextClasses = 3;  // blocks of 16, 32 and 64 bytes
constexpr size_t kKeptTexts = 4096;  // per class and thread

size_t TextClassBytes(size_t c) { return size_t(16) << c; }

int TextClass(size_t bytes) { return bytes <= 16 ? 0 : bytes <= 32 ? 1 : bytes <= 64 ? 2 : -1; }

struct TextCache {
    std::vector<char*> kept[kTextClasses];
    ~TextCache();
};

// Set once the thread's cache is gone: texts freed by later destructors of
// the thread go straight back to the allocator.
thread_local bool t_textCacheGone = false;
// The thread's cache once made. A plain pointer needs no first-use check on
// the way in, which would give every copy a frame for its rare call.
thread_local TextCache* t_textCacheAt = nullptr;

// The thread's cache, made on first use; null once it is gone.
TextCache* ThreadTextCache() {
    if (t_textCacheAt || t_textCacheGone) return t_textCacheAt;
    thread_local TextCache cache;
    t_textCacheAt = &cache;
    return t_textCacheAt;
}

TextCache::~TextCache() {
    t_textCacheGone = true;
    t_textCacheAt = nullptr;
    for (size_t c = 0; c < kTextClasses; ++c)
        for (char* block : kept[c]) {
            ASAN_UNPOISON_MEMORY_REGION(block, TextClassBytes(c));
            delete[] block;
        }
}

// Most slot texts are a few bytes: copied in two overlapping moves each
// within the text, without a call.
inline void CopyShort(char* to, const char* from, size_t length) {
    if (length >= 16) {
        std::memcpy(to, from, length);
    } else if (length >= 8) {
        std::memcpy(to, from, 8);
        std::memcpy(to + length - 8, from + length - 8, 8);
    } else if (length >= 4) {
        std::memcpy(to, from, 4);
        std::memcpy(to + length - 4, from + length - 4, 4);
    } else {
        for (size_t i = 0; i < length; ++i) to[i] = from[i];
    }
}

// A copy into a block from the allocator, taken when the thread keeps no
// block of the text's class: out of line, so that a copy into a kept block
// (nearly every one once a game runs) saves no registers.
[[gnu::noinline]] char* CopyTextToNewBlock(const char* text, size_t length, int c) {
    const size_t bytes = length + 1;
    char* copy = nullptr;
    if (c < 0) {
        copy = new char[bytes];
    } else {
        copy = new char[TextClassBytes(size_t(c))];
        ASAN_POISON_MEMORY_REGION(copy, TextClassBytes(size_t(c)));
        ASAN_UNPOISON_MEMORY_REGION(copy, bytes);
    }
    CopyShort(copy, text, length);
    copy[length] = 0;
    return copy;
}

// The copy both makers share, in each of them: a read of rows makes two
// texts a row, and a call each was a tenth of the row. Every way out is a
// return or a tail call, so the kept-block way needs no frame.
[[gnu::always_inline]] inline char* CopyText(const char* text, size_t length) {
    const size_t bytes = length + 1;
    const int c = TextClass(bytes);
    TextCache* const cache = t_textCacheAt;
    if (c < 0 || !cache || cache->kept[c].empty()) return CopyTextToNewBlock(text, length, c);
    std::vector<char*>& kept = cache->kept[c];
    char* copy = kept.back();
    kept.pop_back();
    ASAN_UNPOISON_MEMORY_REGION(copy, bytes);
    copy[length] = 0;
    if (length >= 16) return static_cast<char*>(std::memcpy(copy, text, length));
    CopyShort(copy, text, length);
    return copy;
}

// Where the first zero lies within `room` bytes, or `room` when none does.
// A word at a time while a whole word lies in the room: the lowest flagged
// byte of a word is its first zero, since a borrow only carries towards
// higher bytes.
inline size_t ZeroWithin(const char* from, size_t room) {
    size_t n = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
        for (; room - n >= 8; n += 8) {
            uint64_t word;
            std::memcpy(&word, from + n, 8);
            if (const uint64_t zero = (word - kOnes) & ~word & kHighs) return n + size_t(std::countr_zero(zero) / 8);
        }
    }
    while (n < room && from[n]) ++n;
    return n;
}

}  // namespace

char* DupText(const char* text, size_t length) { return CopyText(text, length); }

char* DupTextToZero(const char* from, size_t room, size_t& length) {
    const size_t n = ZeroWithin(from, room);
    if (n == room) return nullptr;
    length = n;
    return CopyText(from, n);
}

void FreeText(char* text) {
    if (!text) return;
    if (TextCache* cache = ThreadTextCache()) {
        const int c = TextClass(std::strlen(text) + 1);
        if (c >= 0 && cache->kept[c].size() < kKeptTexts) {
            cache->kept[c].push_back(text);
            ASAN_POISON_MEMORY_REGION(text, TextClassBytes(size_t(c)));
            return;
        }
    }
    delete[] text;
}

namespace {
// Serials are handed to each thread in runs: a read of a thousand rows
// makes a thousand records, and one locked add per record was most of what
// taking a pooled record cost. Unique is all a serial has to be.
constexpr uint64_t kSerialRun = 1024;

uint64_t NextSerial() {
    static std::atomic<uint64_t> next{1};
    thread_local uint64_t at = 0, end = 0;
    if (at == end) {
        at = next.fetch_add(kSerialRun, std::memory_order_relaxed);
        end = at + kSerialRun;
    }
    return at++;
}
}  // namespace

namespace {

// Entries after the record: the values, then the four flag arrays
// (modified, cast, database, net), then the backup.
size_t FlagEntries(uint16_t slotCount) { return (size_t(slotCount) * 4 + 7) / 8; }

size_t BlockEntries(bool localOnly, uint16_t slotCount) {
    return localOnly ? slotCount : size_t(slotCount) * 2 + FlagEntries(slotCount);
}

size_t RecordBytes(bool localOnly, uint16_t slotCount) {
    return sizeof(SInstance) + BlockEntries(localOnly, slotCount) * sizeof(UVokData);
}

// The leading bytes of the entries a making zeroes: the values and the
// flags read from the start. The net flags and the backup that follow are
// zeroed on their first write.
size_t EagerBytes(bool localOnly, uint16_t slotCount) {
    return size_t(slotCount) * sizeof(UVokData) + (localOnly ? 0 : size_t(slotCount) * 3);
}

UVokData* ValuesOf(SInstance& instance) { return reinterpret_cast<UVokData*>(&instance + 1); }

// Where the arrays of a record at `at` lie: in the entries that follow it.
// The caller zeroes the eager ones.
SRecordArrays ArraysAfter(void* at, bool localOnly, uint16_t slotCount) {
    SRecordArrays arrays;
    arrays.slotCount = slotCount;
    arrays.values = reinterpret_cast<UVokData*>(static_cast<SInstance*>(at) + 1);
    if (localOnly) return arrays;
    arrays.flags = reinterpret_cast<uint8_t*>(arrays.values + slotCount);
    arrays.backup = arrays.values + slotCount + FlagEntries(slotCount);
    return arrays;
}

// Whether the record's arrays are laid out as ArraysAfter lays them.
bool MadeHere(SInstance& instance, bool localOnly) {
    const UVokData* values = instance.uData.get();
    if (values != ValuesOf(instance)) return false;
    if (localOnly) return !instance.pcNetFlag && !instance.pBackupData;
    const uint16_t n = instance.nwSlotCount;
    return instance.pcModify.get() == reinterpret_cast<const uint8_t*>(values + n) &&
           instance.pcNetFlag.Place() == instance.pcModify.get() + size_t(n) * 3 &&
           instance.pBackupData.Place() == values + n + FlagEntries(n);
}

// The bytes a kept record spans, read from its (unpoisoned) head.
size_t KeptBytes(SInstance& instance) {
    if (instance.uData.get() != ValuesOf(instance)) return sizeof(SInstance);
    return RecordBytes(!instance.pBackupData, instance.nwSlotCount);
}

}  // namespace

std::unique_ptr<SInstance> MakeInstanceRecord(bool localOnly, uint16_t slotCount) {
    const size_t bytes = RecordBytes(localOnly, slotCount);
    void* block = ::operator new(bytes);
    // Every slot and flag reads 0.
    std::memset(static_cast<char*>(block) + sizeof(SInstance), 0, EagerBytes(localOnly, slotCount));
    std::unique_ptr<SInstance> instance(::new (block) SInstance(ArraysAfter(block, localOnly, slotCount)));
    instance->ndSerial = NextSerial();
    return instance;
}

void* SInstance::operator new(size_t size) { return ::operator new(size); }

void SInstance::operator delete(void* at) { ::operator delete(at); }

SInstancePool::~SInstancePool() {
    for (std::unique_ptr<SInstance>& kept : m_free) {
        ASAN_UNPOISON_MEMORY_REGION(kept.get(), sizeof(SInstance));
        ASAN_UNPOISON_MEMORY_REGION(kept.get(), KeptBytes(*kept));
    }
}

void SInstancePool::Preallocate(uint32_t count, bool localOnly, uint16_t slotCount) {
    for (uint32_t i = 0; i < count; ++i) {
        m_slots.push_back(MakeInstanceRecord(localOnly, slotCount));
        m_used.push_back(false);
    }
}

SInstance* SInstancePool::Create(bool localOnly, uint16_t slotCount) {
    ++m_ndCreateCount;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (!m_used[i] && m_slots[i]->nwSlotCount >= slotCount) {
            m_used[i] = true;
            m_slots[i]->ndSerial = NextSerial();
            return m_slots[i].get();
        }
    }
    while (!m_free.empty()) {
        std::unique_ptr<SInstance> kept = std::move(m_free.back());
        m_free.pop_back();
        ASAN_UNPOISON_MEMORY_REGION(kept.get(), sizeof(SInstance));
        ASAN_UNPOISON_MEMORY_REGION(kept.get(), KeptBytes(*kept));
        if (kept->nwSlotCount != slotCount || !MadeHere(*kept, localOnly)) continue;
        // Everything is made anew, as a new record would be.
        std::memset(static_cast<void*>(ValuesOf(*kept)), 0, EagerBytes(localOnly, slotCount));
        std::destroy_at(kept.get());
        // Every member has its own initialiser: value-initialising would
        // zero the whole head first with a string store whose start-up cost
        // was most of a making. The arrays are laid as the record is made,
        // not written twice.
        void* const at = kept.get();
        ::new (at) SInstance(ArraysAfter(at, localOnly, slotCount));
        kept->ndSerial = NextSerial();
        return kept.release();
    }
    return MakeInstanceRecord(localOnly, slotCount).release();
}

bool SInstancePool::Release(SInstance*& instance) {
    if (!instance) return true;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i].get() == instance) {
            m_used[i] = false;
            instance = nullptr;
            return true;
        }
    }
    // What the record owns apart would be taken for a leak once poisoned; a
    // new making drops it anyway.
    instance->sendUnite.reset();
    instance->ownedTypes.reset();
    const size_t bytes = KeptBytes(*instance);
    m_free.emplace_back(instance);
    // A use through a pointer kept past the release is still caught in an
    // address-checked build: the whole record and its entries are poisoned.
    // The pool's list owns the block, so the leak checker still finds it.
    ASAN_POISON_MEMORY_REGION(instance, bytes);
    instance = nullptr;
    return true;
}

}  // namespace VokD3D
