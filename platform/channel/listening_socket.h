// The driver host's listening socket, set up so that nobody else can have a say in it, even in
// a folder others share:
//
// - its folder must belong to the host's user or root, and others may not write it unless it
//   has the sticky bit; a missing folder is made private (0700, or 0750 for the device group);
// - a lock file beside the socket makes one host the only one that serves it, however many
//   start at once;
// - whatever sits at the socket's name is replaced only when it is a socket of this user or
//   root that no host answers on;
// - the socket gets its owner and mode in a private folder before it is moved to its name, so
//   it is never reachable with other rights.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace nvc::channel {

class ListeningSocket {
  public:
    // The socket at `path`, listening, mode 0600, or 0660 and owned by `group` when it is not
    // negative. Null with a message in `error` when it cannot be had; the message starts with
    // "socket in use" when another host serves `path`.
    static std::unique_ptr<ListeningSocket> Open(const std::string& path, long group,
                                                 std::string* error);
    // Removes the socket if it is still the one made here, and gives up the lock.
    ~ListeningSocket();
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;

    int Fd() const { return fd_; }

  private:
    ListeningSocket(int dirFd, int lockFd, int fd, std::string name, dev_t dev, ino_t ino);

    const int dirFd_;
    const int lockFd_;
    const int fd_;
    const std::string name_;
    const dev_t dev_;
    const ino_t ino_;
};

}  // namespace nvc::channel
