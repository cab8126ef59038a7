// What a load test reads from the server itself: how long its ticks took
// (wall and this thread's processor time), how much memory it held and how
// many clients were connected, and how many users, instances and changed
// instances it holds now. Written at exit as "key value" lines, so a
// benchmark in another process can take them whatever loads the server,
// and once a second while it runs, so that a soak test can watch them.
// The ticks' figures may be limited to a span a load test marks (after
// its clients are all in, say); the counts and memory are always taken.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class CServerStats {
public:
    // Nothing is recorded without a file to write to.
    explicit CServerStats(std::string path);
    bool Enabled() const { return !m_path.empty(); }
    void BeginTick();
    // `connections`: the clients connected after the tick.
    void EndTick(int connections);
    // The records the server holds after the tick.
    // `cacheIds`: the cache ids handed out since the start.
    void Counts(uint32_t users, uint32_t instances, uint32_t changed, uint32_t cacheIds);
    // Begins the measured span anew (the ticks recorded so far are
    // dropped), or ends it: later ticks are not recorded. Ticks are
    // recorded from the start until a span is marked.
    void Span(bool begin);
    // The figures into the file (whole, or not at all); false when it
    // could not be written, with the reason on stderr.
    bool Write() const;
    // The figures as written.
    std::string Text() const;

private:
    std::string m_path;
    std::vector<float> m_wallMs, m_cpuMs;
    double m_wall0 = 0, m_cpu0 = 0;
    double m_rssStartMb = 0, m_rssPeakMb = 0;
    int m_maxConnections = 0, m_lastConnections = 0;
    uint32_t m_users = 0, m_instances = 0, m_changed = 0, m_cacheIds = 0;
    double m_lastWriteMs = 0;
    bool m_recording = true;
    size_t m_ticksSeen = 0;
    int m_spans = 0;
};
