#include "platform/user/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

namespace nvc {
namespace {

bool IsPrivateDirectory(const std::filesystem::path& dir, bool requirePrivateMode) {
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    return !requirePrivateMode || (st.st_mode & 077) == 0;
}

bool IsPlainName(std::string_view name) {
    if (name.empty() || name.front() == '.') return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

}  // namespace

std::optional<std::filesystem::path> UserRuntimeDirectory() {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR")) {
        const std::filesystem::path dir(xdg);
        if (dir.is_absolute() && IsPrivateDirectory(dir, false)) return dir;
    }
    const std::filesystem::path dir = "/tmp/nvc-" + std::to_string(::geteuid());
    ::mkdir(dir.c_str(), 0700);  // an existing one is checked below like a new one
    if (IsPrivateDirectory(dir, true)) return dir;
    return std::nullopt;
}

std::optional<InstanceLock> InstanceLock::Acquire(std::string_view name) {
    const auto dir = UserRuntimeDirectory();
    if (!dir) return std::nullopt;
    return Acquire(name, *dir);
}

std::optional<InstanceLock> InstanceLock::Acquire(std::string_view name,
                                                  const std::filesystem::path& directory) {
    if (!IsPlainName(name)) return std::nullopt;
    const auto path = directory / (std::string(name) + ".lock");
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return std::nullopt;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return InstanceLock(fd);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace nvc
