// Containers for records handed out many times per frame without heap
// traffic: an intrusive/wrapped doubly linked list and a named block pool.
#pragma once
#include <cstring>
#include <new>

namespace VokD3D {

// How a block pool reports that it cannot grow: its name and the message. The
// engine root installs ShowPoolLimitInMessageBox; with none installed the pool only answers null.
using PoolLimitReport = void (*)(const char* pool, const char* message);
void SetPoolLimitReport(PoolLimitReport report);
void ReportPoolLimit(const char* pool, const char* message);
// The report the engine root installs: a message box captioned by the pool.
void ShowPoolLimitInMessageBox(const char* pool, const char* message);

// Node of the wrapped form: the list allocates and frees it.
template <class T>
struct CDLinkNode {
    CDLinkNode* next = nullptr;
    CDLinkNode* prev = nullptr;
    T value{};
};

// Intrusive form: T carries `T* prev; T* next;` (the default link). A record
// that sits in several lists names another pair through the Prev/Next
// accessors.
template <class T>
struct DefaultLinkAccess {
    static T*& Prev(T* r) { return r->prev; }
    static T*& Next(T* r) { return r->next; }
};

template <class T, class Access = DefaultLinkAccess<T>>
class CDLink {
public:
    using Comparator = int (*)(T* listRecord, T* record);

    T* head = nullptr;
    T* tail = nullptr;
    int count = 0;
    Comparator comparator = nullptr;

    void PushFront(T* r) {
        Access::Prev(r) = nullptr;
        Access::Next(r) = head;
        if (head) Access::Prev(head) = r;
        else tail = r;
        head = r;
        ++count;
    }
    void PushBackRecord(T* r) {
        Access::Next(r) = nullptr;
        Access::Prev(r) = tail;
        if (tail) Access::Next(tail) = r;
        else head = r;
        tail = r;
        ++count;
    }
    void Remove(T* r) {
        T* p = Access::Prev(r);
        T* n = Access::Next(r);
        if (p) Access::Next(p) = n;
        else head = n;
        if (n) Access::Prev(n) = p;
        else tail = p;
        Access::Prev(r) = Access::Next(r) = nullptr;
        --count;
    }
    void InsertSorted(T* r) {
        if (comparator) {
            for (T* cur = head; cur; cur = Access::Next(cur)) {
                if (comparator(cur, r) > 0) {
                    T* p = Access::Prev(cur);
                    Access::Prev(r) = p;
                    Access::Next(r) = cur;
                    Access::Prev(cur) = r;
                    if (p) Access::Next(p) = r;
                    else head = r;
                    ++count;
                    return;
                }
            }
        }
        PushBackRecord(r);
    }
    void Reset() {
        head = tail = nullptr;
        count = 0;
    }
};

// Wrapped list: nodes of three words allocated per value.
template <class T>
class CDLinkWrapped {
public:
    using Node = CDLinkNode<T>;
    Node* head = nullptr;
    Node* tail = nullptr;
    int count = 0;

    ~CDLinkWrapped() { Clear(); }

    Node* PushBack(const T& value) {
        Node* n = new Node;
        n->value = value;
        n->prev = tail;
        if (tail) tail->next = n;
        else head = n;
        tail = n;
        ++count;
        return n;
    }
    Node* Erase(Node* n) {
        Node* next = n->next;
        if (n->prev) n->prev->next = n->next;
        else head = n->next;
        if (n->next) n->next->prev = n->prev;
        else tail = n->prev;
        delete n;
        --count;
        return next;
    }
    void Clear() {
        while (head) Erase(head);
    }
};

template <class T, class Access = DefaultLinkAccess<T>>
class TPool {
public:
    TPool() = default;
    ~TPool() { Release(); }
    TPool(const TPool&) = delete;
    TPool& operator=(const TPool&) = delete;

    void Init(int recordsPerBlock, int blockLimit, const char* name) {
        Release();
        m_blockLimit = blockLimit > 0 ? blockLimit : 0;
        m_blocks = m_blockLimit ? new (std::nothrow) T*[m_blockLimit]() : nullptr;
        if (!m_blocks) m_blockLimit = 0;
        m_perBlock = recordsPerBlock > 0 ? recordsPerBlock : 1;
        std::memset(m_name, 0, sizeof m_name);
        if (name) std::strncpy(m_name, name, sizeof m_name - 1);
    }

    T* Alloc() {
        if (!m_free.head && !Grow()) return nullptr;
        T* r = m_free.head;
        m_free.Remove(r);
        m_used.PushBackRecord(r);
        return r;
    }

    void Free(T* r) {
        if (!r) return;
        m_used.Remove(r);
        m_free.PushBackRecord(r);
    }

    bool Grow() {
        ++m_lastBlock;
        if (m_lastBlock >= m_blockLimit) {
            ReportPoolLimit(m_name, "内存扩展超过预定上限！");
            return false;
        }
        if (!m_blocks[m_lastBlock]) m_blocks[m_lastBlock] = new (std::nothrow) T[m_perBlock];
        if (!m_blocks[m_lastBlock]) {
            --m_lastBlock;
            ReportPoolLimit(m_name, "内存不足，扩展失败！");
            return false;
        }
        for (int i = 0; i < m_perBlock; ++i) m_free.PushBackRecord(&m_blocks[m_lastBlock][i]);
        return true;
    }

    void Release() {
        if (m_blocks) {
            for (int i = 0; i < m_blockLimit; ++i) delete[] m_blocks[i];
            delete[] m_blocks;
        }
        m_blocks = nullptr;
        m_blockLimit = 0;
        m_lastBlock = -1;
        m_free.Reset();
        m_used.Reset();
    }

    const char* Name() const { return m_name; }
    int UsedCount() const { return m_used.count; }
    int FreeCount() const { return m_free.count; }
    CDLink<T, Access>& UsedList() { return m_used; }

private:
    char m_name[32] = {};
    T** m_blocks = nullptr;
    int m_blockLimit = 0;
    int m_lastBlock = -1;
    int m_perBlock = 0;
    CDLink<T, Access> m_free;
    CDLink<T, Access> m_used;
};

// A buffer that may or may not own its data.
struct OwnedBuffer {
    unsigned char* data = nullptr;
    int size = 0;
    bool owns = false;
    void Free() {
        if (owns) delete[] data;
        data = nullptr;
        size = 0;
        owns = false;
    }
};

}  // namespace VokD3D
