// Real HTTP servers on loopback for the web tests, started by the tests and
// stopped by their own process id: nginx with a private prefix, and the
// Python server of tools/http_fault_server.py that injects faults. A test
// that needs one fails when it cannot start.
#pragma once
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "game/data/web/AsyncGetHttpFile.h"
#include "tests/support/TestSupport.h"

namespace voktest {

class HttpServer {
public:
    virtual ~HttpServer();
    bool ok() const { return m_pid > 0 && m_port > 0; }
    const std::string& error() const { return m_error; }
    int port() const { return m_port; }
    int pid() const { return m_pid; }
    // "http://127.0.0.1:PORT" + path (path begins with "/").
    std::string url(const std::string& path) const;
    // The folder the server serves files from.
    const std::string& docroot() const { return m_docroot; }
    void stop();

protected:
    HttpServer();
    TempDir m_home;
    std::string m_docroot;
    int m_pid = -1;
    int m_port = 0;
    std::string m_error;
};

class NginxServer : public HttpServer {
public:
    NginxServer();
};

class FaultServer : public HttpServer {
public:
    FaultServer();
    // One line per request so far: path and Range header.
    std::vector<std::string> requests() const;
};

// A record sink that keeps every record and acknowledges it at once, after
// an optional handler has seen it (the handler may read the object, as the
// worker waits meanwhile).
class RecordingSink : public VokD3D::IDownloadSink {
public:
    void OnDownloadRecord(const VokD3D::SDownloadRecord& record) override;
    // Waits (up to timeoutMs) for the next end record not yet taken.
    bool WaitForEnd(int timeoutMs, VokD3D::SDownloadRecord* end = nullptr);
    std::vector<VokD3D::SDownloadRecord> records() const;
    void clear();
    std::function<void(const VokD3D::SDownloadRecord&)> handler;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<VokD3D::SDownloadRecord> m_records;
    size_t m_endsTaken = 0;
};

}  // namespace voktest
