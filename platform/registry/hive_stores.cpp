#include "platform/registry/hive_stores.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>
#include <vector>

namespace nvc::registry {
namespace {

constexpr const char* kStoreFileName = "registry.db";
constexpr const char* kSystemStoreFolder = "/var/lib/nvc";
constexpr mode_t kSystemFolderMode = 03775;

const char* Environment(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// $HOME, or the account's home folder when it is not set (never a shared folder such as /tmp,
// where another user could plant the store).
std::filesystem::path HomeFolder() {
    if (const char* home = Environment("HOME")) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return "/";
}

std::filesystem::path SystemStoreFolder() {
    const char* dir = Environment("NVC_SYSTEM_STORE_DIR");
    return dir ? dir : kSystemStoreFolder;
}

// Makes the system store's folder when it is missing (normally the installation has made it):
// setgid and group-writable, so that every file in it takes its group, sticky, so that only a
// file's owner may remove or rename it (no member of the group can swap a file root made for a
// link), and given to the store's group when that exists and this user may do so. The changes
// are made on the folder just made, opened without following a link.
void MakeSystemFolder(const std::filesystem::path& dir) {
    std::error_code ec;
    if (std::filesystem::exists(dir, ec)) return;
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (::mkdir(dir.c_str(), kSystemFolderMode) != 0) return;  // Store::Open reports why
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    group g{};
    group* found = nullptr;
    std::vector<char> buf(16384);
    if (::getgrnam_r(kSystemStoreGroup, &g, buf.data(), buf.size(), &found) == 0 && found)
        (void)::fchown(fd, static_cast<uid_t>(-1), found->gr_gid);
    ::fchmod(fd, kSystemFolderMode);  // past the umask, and after the change of group
    ::close(fd);
}

// True when this user may not read and write the file, or create it in its folder.
bool DeniedToThisUser(const std::filesystem::path& file) {
    std::error_code ec;
    const std::filesystem::path& target =
        std::filesystem::exists(file, ec) ? file : file.parent_path();
    return ::access(target.c_str(), R_OK | W_OK) != 0 &&
           (errno == EACCES || errno == EPERM || errno == ENOENT);
}

}  // namespace

std::filesystem::path HiveLocation(Hive hive) {
    if (const char* file = Environment("NVC_REGISTRY")) return file;
    if (hive == Hive::LocalMachine) return SystemStoreFolder() / kStoreFileName;
    // A relative folder is no folder: the store would move with the working folder.
    const char* state = Environment("XDG_STATE_HOME");
    const std::filesystem::path base = state && std::filesystem::path(state).is_absolute()
                                           ? state
                                           : HomeFolder() / ".local" / "state";
    return base / "nvc" / kStoreFileName;
}

std::unique_ptr<Store> OpenHiveStore(Hive hive, Error& error, std::string& message) {
    const std::filesystem::path file = HiveLocation(hive);
    const bool system = hive == Hive::LocalMachine && !Environment("NVC_REGISTRY");
    if (system) MakeSystemFolder(file.parent_path());
    auto store =
        Store::Open(file, error, message, system ? FileSharing::Group : FileSharing::Owner);
    if (!store && system && (error == ERROR_CANTOPEN || error == ERROR_ACCESS_DENIED) &&
        DeniedToThisUser(file))
        message += std::string(
                       "; permission denied: the system store is for root and the "
                       "members of group ") +
                   kSystemStoreGroup + " (set NVC_REGISTRY to use a file of your own)";
    return store;
}

std::shared_ptr<Store> HiveStores::Get(Hive hive, Error& error, std::string& message) {
    std::shared_ptr<Store>& mine = stores_[static_cast<int>(hive)];
    if (mine) return mine;
    const std::shared_ptr<Store>& other = stores_[hive == Hive::LocalMachine ? 1 : 0];
    if (other && std::filesystem::path(other->File()) == HiveLocation(hive)) {
        mine = other;
        return mine;
    }
    mine = OpenHiveStore(hive, error, message);
    return mine;
}

void HiveStores::Use(std::shared_ptr<Store> store) {
    stores_[0] = store;
    stores_[1] = std::move(store);
}

}  // namespace nvc::registry
