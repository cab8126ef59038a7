/*
 * Runs real server processes on loopback and collects download records from the code under test.
 * Each server constructor spawns its process, polls until the port answers and only then sets
 * m_pid and m_port, so a failed start leaves ok() false and the reason in error(). RecordingSink
 * passes records from the delivering thread to the waiting test under one mutex.
 */
#include "tests/support/HttpServers.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Platform.h"
#include "platform/Process.h"
#include "tests/support/TestPaths.h"

namespace voktest {

namespace {

// Waiting for another process to come up: there is no clock of ours to
// drive, so this polls with a deadline.
bool WaitUntil(const std::function<bool()>& ready, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < until) {
        if (ready()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last test after the deadline counts a condition that came true during the final sleep,
    // and makes a timeout of 0 still test once.
    return ready();
}

std::string NginxBinary() {
    for (const char* p : {"/usr/sbin/nginx", "/usr/local/sbin/nginx"})
        if (std::filesystem::exists(p)) return p;
    return "nginx";
}

}  // namespace

HttpServer::HttpServer() {
    m_docroot = m_home.path() + "/www";
    std::filesystem::create_directories(m_docroot);
}

HttpServer::~HttpServer() { stop(); }

void HttpServer::stop() {
    // Covers a server that never started and a second call: m_pid is -1 after the first stop, so
    // the destructor may follow an explicit stop.
    if (m_pid <= 0) return;
    vokplat::SignalProcess(m_pid, false);
    // A negative result means the process has not ended within five seconds; only then is the
    // second form of the signal sent, followed by a wait with -1 in place of a time limit.
    if (vokplat::WaitProcess(m_pid, 5000) < 0) {
        vokplat::SignalProcess(m_pid, true);
        vokplat::WaitProcess(m_pid, -1);
    }
    m_pid = -1;
}

std::string HttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

NginxServer::NginxServer() {
    const std::string prefix = m_home.path();
    // A port found free can be taken by another process before nginx binds it, so each of up to
    // five attempts picks a new port and writes the configuration again.
    for (int attempt = 0; attempt < 5 && m_pid <= 0; ++attempt) {
        int port = vokplat::FindFreeLoopbackPort();
        if (port <= 0) continue;
        std::ofstream conf(prefix + "/nginx.conf");
        // One process, in the foreground, everything under the prefix: it
        // needs no rights and leaves nothing behind.
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << prefix << "/nginx.pid;\nerror_log " << prefix << "/error.log;\n"
             << "events { worker_connections 256; }\nhttp {\n  access_log off;\n";
        for (const char* t : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "  " << t << "_temp_path " << prefix << "/" << t << ";\n";
        conf << "  default_type application/octet-stream;\n  sendfile on;\n"
             << "  server { listen 127.0.0.1:" << port << "; root " << m_docroot << "; }\n}\n";
        // Closed before the spawn, so the buffered text is in the file when nginx reads it.
        conf.close();
        int pid = vokplat::SpawnProcess(
            {NginxBinary(), "-p", prefix + "/", "-c", prefix + "/nginx.conf", "-e", prefix + "/error.log"},
            prefix + "/stdout.log", prefix + "/stderr.log");
        if (pid <= 0) {
            m_error = "nginx could not be started (is nginx-light installed?)";
            continue;
        }
        // The wait also ends when the process exits, so a failed bind does not cost the full 30
        // seconds. That is why the connection is tested once more before the server counts as up.
        bool up =
            WaitUntil([&] { return vokplat::CanConnectLoopback(port) || vokplat::WaitProcess(pid, 0) >= 0; }, 30000);
        if (up && vokplat::CanConnectLoopback(port)) {
            m_pid = pid;
            m_port = port;
            return;
        }
        vokplat::SignalProcess(pid, true);
        vokplat::WaitProcess(pid, -1);
        m_error =
            "nginx did not listen: " + ReadWholeFile(prefix + "/error.log") + ReadWholeFile(prefix + "/stderr.log");
    }
}

FaultServer::FaultServer() {
    const std::string home = m_home.path();
    const std::string portFile = home + "/port";
    int pid = vokplat::SpawnProcess({"python3", voktest::SourcePath("tools/http_fault_server.py"), portFile,
                                     m_docroot, home + "/requests.log"},
                                    home + "/stdout.log", home + "/stderr.log");
    if (pid <= 0) {
        m_error = "python3 could not be started";
        return;
    }
    bool up = WaitUntil([&] { return std::filesystem::exists(portFile) || vokplat::WaitProcess(pid, 0) >= 0; }, 30000);
    // A missing file, or text with no leading number, gives 0, which the next test treats as a
    // failed start without polling any port.
    int port = up && std::filesystem::exists(portFile) ? std::atoi(ReadWholeFile(portFile).c_str()) : 0;
    if (port <= 0 || !WaitUntil([&] { return vokplat::CanConnectLoopback(port); }, 5000)) {
        vokplat::SignalProcess(pid, true);
        vokplat::WaitProcess(pid, -1);
        m_error = "the fault server did not listen: " + ReadWholeFile(home + "/stderr.log");
        return;
    }
    m_pid = pid;
    m_port = port;
}

std::vector<std::string> FaultServer::requests() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadWholeFile(m_home.path() + "/requests.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void RecordingSink::OnDownloadRecord(const VokD3D::SDownloadRecord& record) {
    // Called before m_lock is taken, so the handler may call records() on this sink without
    // deadlocking.
    if (handler) handler(record);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_records.push_back(record);
    }
    // Acknowledged before a waiter wakes: one that waited for the end record
    // finds the object ready for the next transfer.
    record.object->Acknowledge();
    m_cv.notify_all();
}

bool RecordingSink::WaitForEnd(int timeoutMs, VokD3D::SDownloadRecord* end) {
    std::unique_lock<std::mutex> lock(m_lock);
    // Finds the end record after the m_endsTaken ones already handed out. With records end, other,
    // end and m_endsTaken 1, the first end only raises seen to 1 and the second one matches.
    auto found = [&](VokD3D::SDownloadRecord* out) {
        size_t seen = 0;
        for (const auto& r : m_records) {
            if (r.kind != VokD3D::DOWNLOAD_END) continue;
            if (seen++ == m_endsTaken) {
                if (out) *out = r;
                return true;
            }
        }
        return false;
    };
    // The predicate is tested before sleeping, so an end that arrived earlier returns at once. On
    // a timeout nothing is taken and *end stays as it was.
    if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return found(nullptr); })) return false;
    found(end);
    ++m_endsTaken;
    return true;
}

std::vector<VokD3D::SDownloadRecord> RecordingSink::records() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_records;
}

void RecordingSink::clear() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_records.clear();
    // Reset together with the records: a count left at 2 would make WaitForEnd pass over the next
    // two ends.
    m_endsTaken = 0;
}

}  // namespace voktest
