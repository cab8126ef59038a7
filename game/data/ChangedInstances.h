// The instances whose attributes were marked modified since a client last
// handed them to its sending step, so that the step walks those instead of
// every instance of every class. A live instance points at the list of the
// runtime it lives in (`SInstance::pChangedList`); `MarkModified` lists it
// once. The sending step takes the instances in the order a walk of the
// classes by index, each in list order, meets them, and drops the ones it
// has nothing left to send for.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/data/Instance.h"

namespace VokD3D {

class CChangedInstances {
public:
    CChangedInstances() = default;
    CChangedInstances(const CChangedInstances&) = delete;
    CChangedInstances& operator=(const CChangedInstances&) = delete;

    // Makes a record that joins its class list take part: it takes the next
    // number of the list order and is listed from its first mark on.
    void Join(SInstance* instance);
    // The record leaves its class list (or is freed): unlisted and let go.
    void Leave(SInstance* instance);
    // Lists a record of this list once; others are left alone.
    void Add(SInstance* instance);
    // Unlists a record; nothing for one that is not listed.
    void Remove(SInstance* instance);
    // Unlists every record (a server, which sends by walking its classes).
    void Clear();
    bool Listed(const SInstance* instance) const;
    size_t Size() const { return m_listed.size(); }
    // The listed records by class index, each class in list order.
    void Ordered(std::vector<SInstance*>& out) const;

private:
    std::vector<SInstance*> m_listed;
    // Records join class lists only at the tail, so numbers given out in
    // joining order are the lists' order.
    uint64_t m_joined = 0;
};

}  // namespace VokD3D
