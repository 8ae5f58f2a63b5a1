/*
 * Finds a directory this user owns and takes an exclusive, non-blocking flock on "<name>.lock"
 * inside it. InstanceLock owns the descriptor, so the lock lasts exactly as long as the object, or
 * the object it was moved into, lives.
 */
#include "platform/user/instance_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

namespace nvc {
namespace {

// Empty when `dir` is a real directory owned by this user (and, with `requirePrivateMode`,
// closed to others); else what is wrong with it.
std::string DirectoryProblem(const std::filesystem::path& dir, bool requirePrivateMode) {
    struct stat st {};
    // lstat, not stat: a symbolic link in the directory's place is judged as itself and so fails
    // the directory check below.
    if (::lstat(dir.c_str(), &st) != 0) return dir.string() + ": " + std::strerror(errno);
    if (!S_ISDIR(st.st_mode)) return dir.string() + " is not a directory";
    if (st.st_uid != ::geteuid()) return dir.string() + " belongs to another user";
    // 077 covers the group and other permission bits; a directory with mode 0755 fails here and is
    // reported as "0755".
    if (requirePrivateMode && (st.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        return dir.string() + " is open to other users (mode " + mode + ")";
    }
    return {};
}

bool IsPlainName(std::string_view name) {
    // A leading dot rules out ".", ".." and hidden names, and the character set leaves out "/", so
    // "<name>.lock" always lands directly inside the directory; "nvc-main" passes, "../x" does
    // not.
    if (name.empty() || name.front() == '.') return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

}  // namespace

std::optional<std::filesystem::path> UserRuntimeDirectory(std::string* problem) {
    if (const char* xdg = std::getenv("XDG_RUNTIME_DIR")) {
        const std::filesystem::path dir(xdg);
        // $XDG_RUNTIME_DIR only has to be an absolute directory this user owns; its mode is not
        // checked here, unlike the fallback below.
        if (dir.is_absolute() && DirectoryProblem(dir, false).empty()) return dir;
    }
    const std::filesystem::path dir = "/tmp/nvc-" + std::to_string(::geteuid());
    ::mkdir(dir.c_str(), 0700);  // an existing one is checked below like a new one
    std::string why = DirectoryProblem(dir, true);
    if (why.empty()) return dir;
    if (problem) *problem = "no private runtime directory: " + std::move(why);
    return std::nullopt;
}

InstanceLockAttempt InstanceLock::Acquire(std::string_view name) {
    std::string problem;
    const auto dir = UserRuntimeDirectory(&problem);
    if (!dir) return InstanceLockError{std::move(problem)};
    return Acquire(name, *dir);
}

InstanceLockAttempt InstanceLock::Acquire(std::string_view name,
                                          const std::filesystem::path& directory) {
    if (!IsPlainName(name)) {
        return InstanceLockError{"\"" + std::string(name) + "\" is not a plain file name"};
    }
    const auto path = directory / (std::string(name) + ".lock");
    // O_NOFOLLOW makes the open fail when a symbolic link sits at the lock path; O_CREAT with 0600
    // makes the file on first use.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return InstanceLockError{"cannot open " + path.string() + ": " + std::strerror(errno)};
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved first because close may overwrite it.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK) return InstanceLockHeld{};
        return InstanceLockError{"cannot lock " + path.string() + ": " + std::strerror(error)};
    }
    return InstanceLock(fd);
}

// Leaving -1 in the source keeps its destructor from closing, and so unlocking, the descriptor now
// owned here.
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
