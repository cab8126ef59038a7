/*
 * Measures the wall and CPU time of server ticks and writes the figures to a file as lines of name
 * and value. BeginTick stamps both clocks; EndTick turns the stamps into samples, kept only while
 * a span is recording. Counts stores totals that the next text picks up. EndTick, Span and Write
 * all render through Text, so each write replaces the figures with a full current set.
 */
#include "apps/vokserver/ServerStats.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/Process.h"
#include "platform/WholeFile.h"

namespace {

double NowMs(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double Pct(std::vector<float> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    // Takes a sample by rank, without interpolation: of 4 samples, q 0.5 picks index 2, and q 1.0
    // gives 4, held to 3, the largest.
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

double Mean(const std::vector<float>& v) {
    double s = 0;
    for (float x : v) s += x;
    return v.empty() ? 0 : s / double(v.size());
}

// The resident size is read every this many ticks (reading it costs a
// file open).
constexpr size_t kRssEvery = 20;
constexpr double kWriteEveryMs = 1000;

}  // namespace

CServerStats::CServerStats(std::string path) : m_path(std::move(path)) {
    if (Enabled()) m_rssStartMb = m_rssPeakMb = vokplat::ResidentMegabytes();
}

void CServerStats::BeginTick() {
    if (!Enabled()) return;
    m_wall0 = NowMs(CLOCK_MONOTONIC);
    // This clock counts the calling thread alone, so EndTick must run on the same thread for the
    // difference to hold.
    m_cpu0 = NowMs(CLOCK_THREAD_CPUTIME_ID);
}

void CServerStats::EndTick(int connections) {
    if (!Enabled()) return;
    if (m_recording) {
        m_wallMs.push_back(float(NowMs(CLOCK_MONOTONIC) - m_wall0));
        m_cpuMs.push_back(float(NowMs(CLOCK_THREAD_CPUTIME_ID) - m_cpu0));
    }
    m_maxConnections = std::max(m_maxConnections, connections);
    m_lastConnections = connections;
    if (++m_ticksSeen % kRssEvery == 1) m_rssPeakMb = std::max(m_rssPeakMb, vokplat::ResidentMegabytes());
    // Best effort while running: the write at exit is the one that counts.
    const double now = NowMs(CLOCK_MONOTONIC);
    if (now - m_lastWriteMs >= kWriteEveryMs) {
        m_lastWriteMs = now;
        vokplat::WriteFileWhole(m_path, Text(), nullptr);
    }
}

void CServerStats::Span(bool begin) {
    if (!Enabled()) return;
    m_recording = begin;
    if (begin) {
        ++m_spans;
        // Samples go only when a span begins; after its end they stay readable in the text. The
        // memory and connection peaks are not reset here.
        m_wallMs.clear();
        m_cpuMs.clear();
    }
    // Written at once, so that whoever marked the span sees it taken.
    m_lastWriteMs = NowMs(CLOCK_MONOTONIC);
    vokplat::WriteFileWhole(m_path, Text(), nullptr);
}

void CServerStats::Counts(uint32_t users, uint32_t instances, uint32_t changed, uint32_t cacheIds) {
    m_users = users;
    m_instances = instances;
    m_changed = changed;
    m_cacheIds = cacheIds;
}

std::string CServerStats::Text() const {
    // The sampled peak can be up to 19 ticks old, so a fresh reading is weighed in.
    const double rss = std::max(m_rssPeakMb, vokplat::ResidentMegabytes());
    char text[1024];
    const int n = std::snprintf(
        text, sizeof text,
        "ticks %zu\ntick_p50_ms %.3f\ntick_p99_ms %.3f\ntick_max_ms %.3f\ncpu_tick_mean_ms %.3f\n"
        "cpu_tick_p99_ms %.3f\ncpu_total_ms %.1f\nrss_start_mb %.1f\nrss_peak_mb %.1f\nconnections_max %d\n"
        "connections_end %d\nrss_now_mb %.1f\nusers_now %u\ninstances_now %u\nchanged_now %u\ncache_ids_now %u\nspans %d\nrecording %d\n",
        m_wallMs.size(), Pct(m_wallMs, 0.5), Pct(m_wallMs, 0.99), Pct(m_wallMs, 1.0), Mean(m_cpuMs),
        Pct(m_cpuMs, 0.99), Mean(m_cpuMs) * double(m_cpuMs.size()), m_rssStartMb, rss, m_maxConnections,
        m_lastConnections, vokplat::ResidentMegabytes(), m_users, m_instances, m_changed, m_cacheIds, m_spans, m_recording ? 1 : 0);
    // snprintf returns the length it wanted, or a negative number on error; the clamp keeps the
    // size within 0 to 1023.
    return std::string(text, size_t(std::max(0, std::min(n, int(sizeof text) - 1))));
}

bool CServerStats::Write() const {
    if (!Enabled()) return true;
    std::string error;
    if (vokplat::WriteFileWhole(m_path, Text(), &error)) return true;
    std::fprintf(stderr, "vokserver: the figures could not be written to %s: %s\n", m_path.c_str(), error.c_str());
    return false;
}
