// Pieces of web mode that stand apart from the runtime object: the queue
// that carries download records from the worker threads to the tick, the
// strict reader of the address service's answer, and the URL encoding of
// the game name.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "game/data/web/AsyncGetHttpFile.h"

namespace VokD3D {

// Download workers hand their records in here and wait; the tick takes the
// queued records on the main thread, handles each one and acknowledges it,
// which lets its worker go on.
class CWebRecordQueue : public IDownloadSink {
public:
    void OnDownloadRecord(const SDownloadRecord& record) override;
    // Every record queued so far, oldest first; the queue is left empty.
    std::deque<SDownloadRecord> TakeAll();
    // Waits up to `ms` milliseconds for a record; true when one is queued.
    bool WaitForRecord(uint32_t ms);
    size_t Pending() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<SDownloadRecord> m_records;
};

// The address service's answer: "IP:port", or "IP1:IP2:port" when the
// resource server is reachable over two network lines. Addresses are dotted
// IPv4 of four decimal parts 0-255, the port 1-65535; blanks and line ends
// around the whole answer are allowed, nothing else. On success the
// addresses are in host order (ip2 0 for one line).
bool ParseResAddress(const std::string& answer, uint32_t& ip1, uint32_t& ip2, int32_t& port);

// Percent-encodes every byte outside the unreserved set of URLs
// (A-Z a-z 0-9 - . _ ~).
std::string PercentEncode(const std::string& text);

}  // namespace VokD3D
