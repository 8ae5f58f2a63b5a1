#include "platform/channel/endpoint.h"

#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "common/registry_names.h"

namespace nvc::channel {

namespace {

constexpr const char* kSystemSocketDir = "/run/nvc";

std::string InDir(const std::string& dir) {
    return dir + "/" + std::string(kControlDeviceBaseName);
}

const char* DeviceDirFromEnvironment() {
    const char* env = std::getenv(kDeviceDirEnv);
    return env && *env ? env : nullptr;
}

// The socket of a host that this user runs: in the user's runtime directory.
std::string UserSocketPath() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
        return InDir(std::string(runtime) + "/nvc");
    return InDir("/tmp/nvc-" + std::to_string(geteuid()));
}

}  // namespace

std::string ControlSocketPath() {
    if (const char* dir = DeviceDirFromEnvironment()) return InDir(dir);
    return geteuid() == 0 ? InDir(kSystemSocketDir) : UserSocketPath();
}

std::string ClientSocketPath() {
    if (const char* dir = DeviceDirFromEnvironment()) return InDir(dir);
    const std::string own = UserSocketPath();
    struct stat st {};
    if (::stat(own.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return own;
    return InDir(kSystemSocketDir);
}

namespace {

// The "Groups:" line of /proc/PID/status, for kernels without SO_PEERGROUPS.
std::vector<gid_t> ProcessGroups(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::vector<gid_t> groups;
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Groups:", 0) != 0) continue;
        std::istringstream in(line.substr(7));
        for (gid_t g = 0; in >> g;) groups.push_back(g);
        break;
    }
    return groups;
}

}  // namespace

// The groups are the peer process's own, taken from the socket: the group database says what
// a user gets at login, not what the process holds (a service may be given a supplementary
// group that no group file lists, or have dropped one that it does).
std::optional<PeerIdentity> PeerOf(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
    PeerIdentity peer{cred.uid, cred.gid, cred.pid, {}};
    std::vector<gid_t> groups(64);
    for (;;) {
        len = static_cast<socklen_t>(groups.size() * sizeof(gid_t));
        if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &len) == 0) {
            groups.resize(len / sizeof(gid_t));
            peer.groups = std::move(groups);
            return peer;
        }
        if (errno != ERANGE) break;
        groups.resize(len / sizeof(gid_t) + 1);
    }
    if (errno != ENOPROTOOPT) return std::nullopt;
    peer.groups = ProcessGroups(cred.pid);
    return peer;
}

bool PeerAllowed(const PeerIdentity& peer, long group) {
    if (peer.uid == 0 || peer.uid == geteuid()) return true;
    if (group < 0) return false;
    const auto g = static_cast<gid_t>(group);
    return peer.gid == g ||
           std::find(peer.groups.begin(), peer.groups.end(), g) != peer.groups.end();
}

std::optional<long> ConfiguredGroup(std::string* error) {
    const char* env = std::getenv("NVC_DEVICE_GROUP");
    if (!env || !*env) return -1;
    char* end = nullptr;
    long number = std::strtol(env, &end, 10);
    if (*end == '\0' && number >= 0) return number;
    group g{};
    group* found = nullptr;
    std::vector<char> buf(16384);
    if (getgrnam_r(env, &g, buf.data(), buf.size(), &found) == 0 && found) return found->gr_gid;
    if (error) *error = std::string("no such group: ") + env;
    return std::nullopt;
}

}  // namespace nvc::channel
