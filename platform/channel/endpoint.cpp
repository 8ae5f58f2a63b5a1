#include "platform/channel/endpoint.h"

#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "common/registry_names.h"

namespace nvc::channel {

std::string ControlSocketPath() {
    std::string dir;
    if (const char* env = std::getenv(kDeviceDirEnv); env && *env) {
        dir = env;
    } else if (geteuid() == 0) {
        dir = "/run/nvc";
    } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
        dir = std::string(runtime) + "/nvc";
    } else {
        dir = "/tmp/nvc-" + std::to_string(geteuid());
    }
    return dir + "/" + std::string(kControlDeviceBaseName);
}

std::optional<PeerIdentity> PeerOf(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
    return PeerIdentity{cred.uid, cred.gid, cred.pid};
}

bool PeerAllowed(const PeerIdentity& peer, long group) {
    if (peer.uid == 0 || peer.uid == geteuid()) return true;
    if (group < 0) return false;
    if (peer.gid == static_cast<gid_t>(group)) return true;
    // Supplementary groups of the peer's user.
    passwd pw{};
    passwd* found = nullptr;
    std::vector<char> buf(16384);
    if (getpwuid_r(peer.uid, &pw, buf.data(), buf.size(), &found) != 0 || !found) return false;
    int count = 64;
    std::vector<gid_t> groups(count);
    if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) {
        groups.resize(count);
        if (getgrouplist(pw.pw_name, pw.pw_gid, groups.data(), &count) < 0) return false;
    }
    groups.resize(count);
    for (gid_t g : groups)
        if (g == static_cast<gid_t>(group)) return true;
    return false;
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
