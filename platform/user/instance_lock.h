// One running instance per user: a program holds an exclusive lock on a file in the user's
// runtime directory for as long as it runs. The lock goes with the process, so a crashed
// instance never blocks the next start.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace nvc {

// $XDG_RUNTIME_DIR when it is an absolute path to a directory owned by this user, else
// /tmp/nvc-<uid>, created with mode 0700 and accepted only when it is a real directory owned by
// this user with no access for others. nullopt when neither is usable; `problem` then says why.
std::optional<std::filesystem::path> UserRuntimeDirectory(std::string* problem = nullptr);

class InstanceLock;
// Another process holds the lock.
struct InstanceLockHeld {};
// The lock could not be tried at all (no usable directory, the lock file cannot be opened or
// locked); says why.
struct InstanceLockError {
    std::string reason;
};
using InstanceLockAttempt = std::variant<InstanceLock, InstanceLockHeld, InstanceLockError>;

class InstanceLock {
  public:
    // Takes the lock "<name>.lock" in `directory` (the user's runtime directory by default).
    // `name` must be a plain file name ([A-Za-z0-9._-], not starting with ".").
    static InstanceLockAttempt Acquire(std::string_view name);
    static InstanceLockAttempt Acquire(std::string_view name,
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
