// Who writes the driver's panel list (ENUM). The system store is shared by root's service and
// every member of the store's group, and a member may start a host of their own beside the
// service (with its own socket): were it to write the list, the list would name its panels
// while it ran and none after, with the service's panels still attached. So the list of the
// system store is written only by a host of the user who owns the store's folder (root, for
// the installed folder); another host reads the driver's settings there but leaves the list
// alone. A store of the host's own (NVC_REGISTRY) is always its to write.
#pragma once

#include <optional>
#include <string>

namespace nvc::host {

// Why this host must not write the panel list of the store that keeps HKEY_LOCAL_MACHINE, for
// its log; nothing when it writes it.
std::optional<std::string> PanelListRefusal();

}  // namespace nvc::host
