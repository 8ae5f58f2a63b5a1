/*
 * Creates the host's Unix listening socket through steps that each work relative to an open folder
 * descriptor. Open checks or makes the folder, takes an exclusive flock on a lock file beside the
 * socket name, inspects what already sits at that name, then binds, sets owner and mode, and
 * listens inside a fresh private subfolder before renaming the socket into place. The
 * ListeningSocket it returns keeps the folder, lock and socket descriptors plus the socket's
 * device and inode, so its destructor can tell whether the name still points at the socket made
 * here.
 */
#include "platform/channel/listening_socket.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <utility>

namespace nvc::channel {
namespace {

std::string Errno() {
    return std::strerror(errno);
}

// Closes a descriptor at the end of a scope unless it was released.
class OwnedFd {
  public:
    explicit OwnedFd(int fd = -1) : fd_(fd) {}
    ~OwnedFd() {
        if (fd_ >= 0) ::close(fd_);
    }
    OwnedFd(const OwnedFd&) = delete;
    OwnedFd& operator=(const OwnedFd&) = delete;
    int get() const { return fd_; }
    // Gives up ownership without closing, so Open can hand its descriptors to the ListeningSocket
    // it returns.
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

bool TrustedOwner(uid_t uid) {
    return uid == 0 || uid == ::geteuid();
}

// A folder another user could put things into (or take ours out of) cannot hold the socket.
std::string FolderProblem(const struct stat& st, const std::string& dir) {
    if (!S_ISDIR(st.st_mode)) return dir + " is not a folder";
    if (!TrustedOwner(st.st_uid))
        return "refusing " + dir + ": it belongs to uid " + std::to_string(st.st_uid) +
               ", not to this user or root";
    // With the sticky bit, as on a root-owned 1777 folder, others may add entries but cannot
    // delete or rename ours; without it they could remove or replace the socket or its lock file.
    if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0)
        return "refusing " + dir + ": others may write it and it has no sticky bit";
    return {};
}

// Only a connect that succeeds counts; a refused connect or a failed socket call reports nobody
// listening. Open has already checked that the path fits in sun_path with its terminator.
bool SomeoneListens(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    OwnedFd probe(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    return probe.get() >= 0 &&
           ::connect(probe.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
}

// A fresh folder only this user can enter, inside `dirFd`; its name in `name`.
int MakePrivateFolder(int dirFd, const std::string& base, std::string& name) {
    // A clash with any existing entry, left over or placed by someone else, only costs a retry,
    // since mkdirat fails with EEXIST rather than reusing it; any other error returns -1 with
    // errno set for Open's message.
    std::random_device seed;
    std::mt19937 random(seed());
    for (int tries = 0; tries < 100; ++tries) {
        name = "." + base + "-" + std::to_string(random() % 1000000000u);
        if (::mkdirat(dirFd, name.c_str(), 0700) == 0)
            return ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (errno != EEXIST) return -1;
    }
    return -1;
}

}  // namespace

std::unique_ptr<ListeningSocket> ListeningSocket::Open(const std::string& path, long group,
                                                       std::string* error) {
    auto fail = [&](std::string why) -> std::unique_ptr<ListeningSocket> {
        if (error) *error = std::move(why);
        return nullptr;
    };
    // The given path must fit in sun_path with its terminating null; the bind below uses a
    // different path that is checked on its own.
    if (path.size() >= sizeof(sockaddr_un{}.sun_path)) return fail("socket path too long: " + path);
    const std::filesystem::path full(path);
    const std::string dir = full.parent_path().empty() ? "." : full.parent_path().string();
    const std::string name = full.filename().string();
    if (name.empty()) return fail("no socket name in " + path);

    // The folder: made private when missing (its parents as usual), checked whatever it is.
    std::error_code ec;
    if (full.parent_path().has_parent_path())
        std::filesystem::create_directories(full.parent_path().parent_path(), ec);
    // Only a folder made here gets these modes, 0750 when a group must reach the socket; an
    // existing folder is only checked. The umask may narrow them further.
    const bool made = ::mkdir(dir.c_str(), group >= 0 ? 0750 : 0700) == 0;
    if (!made && errno != EEXIST) return fail("cannot create " + dir + ": " + Errno());
    // O_NOFOLLOW refuses a symlink at the folder's name, and the later steps use this descriptor,
    // so renaming the folder's path afterwards cannot redirect them.
    OwnedFd dirFd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (dirFd.get() < 0) return fail("cannot open the folder " + dir + ": " + Errno());
    struct stat st {};
    if (::fstat(dirFd.get(), &st) != 0) return fail("cannot inspect " + dir + ": " + Errno());
    if (const std::string problem = FolderProblem(st, dir); !problem.empty()) return fail(problem);
    if (made && group >= 0 &&
        ::fchown(dirFd.get(), static_cast<uid_t>(-1), static_cast<gid_t>(group)) != 0)
        return fail("cannot give " + dir + " to group " + std::to_string(group) + ": " + Errno());

    // One host at a time, decided before anything at the socket's name is touched.
    const std::string lockName = name + ".lock";
    OwnedFd lockFd(
        ::openat(dirFd.get(), lockName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lockFd.get() < 0) return fail("cannot open " + dir + "/" + lockName + ": " + Errno());
    // Non-blocking, so a second host fails at once; the lock lasts as long as lockFd_ stays open
    // in the returned object.
    if (::flock(lockFd.get(), LOCK_EX | LOCK_NB) != 0)
        return fail(errno == EWOULDBLOCK ? "socket in use: another host serves " + path
                                         : "cannot lock " + dir + "/" + lockName + ": " + Errno());

    // What sits at the name now: nothing, or a stale socket of ours to be replaced.
    if (::fstatat(dirFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (!S_ISSOCK(st.st_mode))
            return fail(path + " exists and is not a socket; remove it if nothing needs it");
        if (!TrustedOwner(st.st_uid))
            return fail("refusing " + path + ": a socket of uid " + std::to_string(st.st_uid));
        // A socket that accepts belongs to a host serving it although this process holds the lock,
        // so it is left alone; one that refuses is stale, and the rename below replaces it.
        if (SomeoneListens(path)) return fail("socket in use: another host serves " + path);
    } else if (errno != ENOENT) {
        return fail("cannot inspect " + path + ": " + Errno());
    }

    // Bound, given its rights and listening in a private folder, then moved to its name.
    std::string privateName;
    OwnedFd privateFd(MakePrivateFolder(dirFd.get(), name, privateName));
    if (privateFd.get() < 0) return fail("cannot make a private folder in " + dir + ": " + Errno());
    // Runs on every return, success included: after the rename the first unlinkat finds nothing
    // and the second removes the empty private folder. It holds copies of the descriptor numbers
    // and is destroyed before privateFd and dirFd, so both are still open when it runs.
    struct Cleanup {
        int dirFd, privateFd;
        const std::string& privateName;
        const std::string& name;
        ~Cleanup() {
            ::unlinkat(privateFd, name.c_str(), 0);
            ::unlinkat(dirFd, privateName.c_str(), AT_REMOVEDIR);
        }
    } cleanup{dirFd.get(), privateFd.get(), privateName, name};

    OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (fd.get() < 0) return fail("socket: " + Errno());
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // For private folder descriptor 7 and name "ctl" the address is "/proc/self/fd/7/ctl".
    const std::string bindPath =
        "/proc/self/fd/" + std::to_string(privateFd.get()) + "/" + name;  // no path to swap
    if (bindPath.size() >= sizeof addr.sun_path) return fail("socket name too long: " + name);
    std::memcpy(addr.sun_path, bindPath.c_str(), bindPath.size() + 1);
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return fail("cannot bind " + path + ": " + Errno());
    // Owner and mode are set while the socket is reachable only inside the 0700 private folder, so
    // no client connects under the rights bind gave it.
    if (group >= 0 && ::fchownat(privateFd.get(), name.c_str(), static_cast<uid_t>(-1),
                                 static_cast<gid_t>(group), AT_SYMLINK_NOFOLLOW) != 0)
        return fail("cannot give " + path + " to group " + std::to_string(group) + ": " + Errno());
    if (::fchmodat(privateFd.get(), name.c_str(), group >= 0 ? 0660 : 0600, 0) != 0)
        return fail("cannot set the mode of " + path + ": " + Errno());
    // The device and inode taken here survive the rename; the destructor compares them before
    // unlinking.
    if (::fstatat(privateFd.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return fail("cannot inspect " + path + ": " + Errno());
    // Listening before the move means a client connecting as soon as the name appears is queued,
    // not refused.
    if (::listen(fd.get(), 16) != 0) return fail("cannot listen on " + path + ": " + Errno());
    if (::renameat(privateFd.get(), name.c_str(), dirFd.get(), name.c_str()) != 0)
        return fail("cannot move the socket to " + path + ": " + Errno());

    return std::unique_ptr<ListeningSocket>(new ListeningSocket(
        dirFd.release(), lockFd.release(), fd.release(), name, st.st_dev, st.st_ino));
}

ListeningSocket::ListeningSocket(int dirFd, int lockFd, int fd, std::string name, dev_t dev,
                                 ino_t ino)
    : dirFd_(dirFd), lockFd_(lockFd), fd_(fd), name_(std::move(name)), dev_(dev), ino_(ino) {}

ListeningSocket::~ListeningSocket() {
    ::close(fd_);
    // Only our own socket goes: after a forced takeover the name may be another host's.
    struct stat st {};
    if (::fstatat(dirFd_, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == dev_ &&
        st.st_ino == ino_)
        ::unlinkat(dirFd_, name_.c_str(), 0);
    ::close(lockFd_);  // the lock file stays: removing it would let two hosts lock two files
    ::close(dirFd_);
}

}  // namespace nvc::channel
