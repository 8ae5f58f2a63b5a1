// How often a thread has been switched out so far, voluntarily or not: a thread that sleeps
// between wake-ups is switched out once for each, so a poll shows as a growing count. Nothing
// when there is no such thread.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace nvc::testing {

// Thread `tid` of process `pid`; the process's main thread has the process's id.
inline std::optional<long> SwitchesOfTask(pid_t pid, pid_t tid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) +
                         "/status");
    if (!status) return std::nullopt;
    long switches = 0;
    for (std::string line; std::getline(status, line);) {
        if (line.find("ctxt_switches:") != std::string::npos)
            switches += std::stol(line.substr(line.find(':') + 1));
    }
    return switches;
}

// The thread called `name` in this process.
inline std::optional<long> SwitchesOfThread(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string taskName;
        if (!std::getline(comm, taskName) || taskName != name) continue;
        return SwitchesOfTask(::getpid(), std::stoi(task.path().filename().string()));
    }
    return std::nullopt;
}

}  // namespace nvc::testing
