// Key forwarding between instances of a program: the running instance listens on a local
// socket "<name>.sock" beside its single-instance lock; a second start connects, writes the
// virtual key codes it wants the running instance to handle (one byte each) and closes. Only
// connections from the same user are read; a connection that says nothing gives no keys.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace nvc {

class InstanceServer {
  public:
    // Listens on "<name>.sock" in `directory` (the user's runtime directory by default),
    // replacing a socket left by an instance that ended without removing it. Call only while
    // holding the instance lock of the same name. nullopt when the socket cannot be made.
    static std::optional<InstanceServer> Listen(std::string_view name);
    static std::optional<InstanceServer> Listen(std::string_view name,
                                                const std::filesystem::path& directory);

    InstanceServer(InstanceServer&& other) noexcept;
    InstanceServer& operator=(InstanceServer&& other) noexcept;
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;
    ~InstanceServer();

    // The listening socket, for an event loop to watch; readable when a start is waiting.
    int Fd() const { return fd_; }

    // Takes the waiting connections and gives their key codes in arrival order; waits at most
    // `waitMs` for a connected start to finish writing. Returns at once when none waits.
    std::vector<std::uint8_t> TakeKeys(int waitMs = 500);

  private:
    InstanceServer(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::filesystem::path path_;
};

// Hands `keys` to the instance listening as `name`; false when none listens.
bool ForwardKeys(std::string_view name, std::span<const std::uint8_t> keys);
bool ForwardKeys(std::string_view name, const std::filesystem::path& directory,
                 std::span<const std::uint8_t> keys);

}  // namespace nvc
