// Where each hive is kept, and the stores of both hives in one process.
//
// On an installed system HKEY_LOCAL_MACHINE lives in the system store, shared by the host and
// the utility of every desktop user in group nvc, and HKEY_CURRENT_USER in the user's own store:
//
//   $NVC_REGISTRY                       both hives, when set and not empty (tests, the demo)
//   $NVC_SYSTEM_STORE_DIR/registry.db   HKEY_LOCAL_MACHINE (default folder /var/lib/nvc)
//   $XDG_STATE_HOME/nvc/registry.db     HKEY_CURRENT_USER (default ~/.local/state)
//
// The system store is opened group-writable: its folder 03775 (files take the folder's group,
// and only a file's owner may remove or rename it), the file and the -wal and -shm files SQLite
// makes beside it at least 0660, whatever the umask.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "platform/registry/registry_store.h"

namespace nvc::registry {

// The group whose members may write the system store.
inline constexpr const char* kSystemStoreGroup = "nvc";

// The file that keeps `hive`.
std::filesystem::path HiveLocation(Hive hive);

// Opens the store at HiveLocation(hive). On failure returns nullptr with `error` set and
// `message` naming the file; for the system store, when this user may not use it, the message
// says so and that NVC_REGISTRY can name a file of the user's own.
std::unique_ptr<Store> OpenHiveStore(Hive hive, Error& error, std::string& message);

// The stores of both hives, each opened on first use; one store when both hives are kept in
// the same file, so that a transaction over both stays one. Not thread-safe.
class HiveStores {
  public:
    // The store that keeps `hive`; nullptr with `error` and `message` set when it cannot be
    // opened (the next call tries again).
    std::shared_ptr<Store> Get(Hive hive, Error& error, std::string& message);

    // Both hives in `store` from now on; nullptr: opened again on the next use.
    void Use(std::shared_ptr<Store> store);

  private:
    std::shared_ptr<Store> stores_[2];
};

}  // namespace nvc::registry
