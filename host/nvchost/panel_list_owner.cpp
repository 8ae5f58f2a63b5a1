/*
 * Decides whether this host may write the panel list of the store that keeps HKEY_LOCAL_MACHINE,
 * and returns the reason for the log when it may not.
 */
#include "host/nvchost/panel_list_owner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "common/registry_names.h"
#include "platform/registry/hive_stores.h"

namespace nvc::host {

std::optional<std::string> PanelListRefusal() {
    // A store named by this environment variable is the host's own, so no owner check is made; an
    // empty value counts as unset.
    if (const char* own = std::getenv(kRegistryEnv); own && *own) return std::nullopt;
    const std::filesystem::path store = registry::HiveLocation(registry::Hive::LocalMachine);
    const std::filesystem::path folder = store.parent_path();
    struct stat st {};
    const std::string refused = "this host does not write the panel list (ENUM) of " +
                                store.string() + ", which the system's driver host keeps: ";
    const std::string ownStore = "; NVC_REGISTRY names a store of this host's own";
    if (::stat(folder.c_str(), &st) != 0)
        return refused + "cannot read the owner of " + folder.string() + ": " +
               std::strerror(errno) + ownStore;
    // Only a host whose effective uid owns the store's folder may write the list; any other uid,
    // or a failed stat above, gets a refusal.
    if (st.st_uid == ::geteuid()) return std::nullopt;
    return refused + "its folder " + folder.string() + " belongs to uid " +
           std::to_string(st.st_uid) + ", this host runs as uid " + std::to_string(::geteuid()) +
           ownStore;
}

}  // namespace nvc::host
