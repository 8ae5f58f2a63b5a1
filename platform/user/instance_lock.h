// One running instance per user: a program holds an exclusive lock on a file in the user's
// runtime directory for as long as it runs. The lock goes with the process, so a crashed
// instance never blocks the next start.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace nvc {

// $XDG_RUNTIME_DIR when it is an absolute path to a directory owned by this user, else
// /tmp/nvc-<uid>, created with mode 0700 and accepted only when it is a real directory owned by
// this user with no access for others. nullopt when neither is usable.
std::optional<std::filesystem::path> UserRuntimeDirectory();

class InstanceLock {
  public:
    // Takes the lock "<name>.lock" in `directory` (the user's runtime directory by default).
    // nullopt when another holder has it, or when `name` is not a plain file name
    // ([A-Za-z0-9._-], not starting with ".") or the lock file cannot be opened.
    static std::optional<InstanceLock> Acquire(std::string_view name);
    static std::optional<InstanceLock> Acquire(std::string_view name,
                                               const std::filesystem::path& directory);

    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

  private:
    explicit InstanceLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace nvc
