// Child processes and loopback ports, for the programs that start helper
// servers (tests, tools). A child is started from an argument vector, never
// through a shell, and is stopped by its own id.
#pragma once
#include <string>
#include <vector>

namespace vokplat {

// Starts argv[0] (searched on PATH) with the arguments; its standard output
// and error go to the given files (empty: inherited). The child's id, or -1.
int SpawnProcess(const std::vector<std::string>& argv, const std::string& stdoutPath = std::string(),
                 const std::string& stderrPath = std::string());

// Asks the child to end (hard: kill it at once). False when it is not ours
// or already gone.
bool SignalProcess(int pid, bool hard);

// Waits up to timeoutMs (negative: without limit) for the child to end.
// Its exit status (128 + signal when killed), or -1 when it still runs.
int WaitProcess(int pid, int timeoutMs);

// The id of this process.
int CurrentProcessId();

// This process's resident memory in megabytes (0 when it cannot be read).
double ResidentMegabytes();

// A port on 127.0.0.1 that nobody listened on a moment ago; 0 on failure.
int FindFreeLoopbackPort();

// Whether a TCP connection to 127.0.0.1:port succeeds now.
bool CanConnectLoopback(int port);

}  // namespace vokplat
