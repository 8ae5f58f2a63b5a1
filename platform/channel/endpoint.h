// Where the control device's socket lives and who may connect to it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace nvc::channel {

// Where a host serves the control device "Nelvacorde001": in NVC_DEVICE_DIR when set, else in
// /run/nvc for root (the system service) and in the user's runtime directory otherwise.
std::string ControlSocketPath();

// Where a program reaches the control device: in NVC_DEVICE_DIR when set; else the socket of
// a host this user runs, when one is in the user's runtime directory; else the system
// service's in /run/nvc.
std::string ClientSocketPath();

struct PeerIdentity {
    uid_t uid = 0;
    gid_t gid = 0;
    pid_t pid = 0;
    std::vector<gid_t> groups;  // the peer process's supplementary groups
};

std::optional<PeerIdentity> PeerOf(int fd);

// The control device lets its caller defeat the logon gate, switch raw mode and send raw
// controller commands, so only root, the host's own user and processes that hold the
// configured group (as their group or a supplementary one) may use it. `group` < 0 means no
// group is configured.
bool PeerAllowed(const PeerIdentity& peer, long group);

// The group named by NVC_DEVICE_GROUP (a name or a number), or -1. Fails with a message when
// the variable names no group.
std::optional<long> ConfiguredGroup(std::string* error);

}  // namespace nvc::channel
