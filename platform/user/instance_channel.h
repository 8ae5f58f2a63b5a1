// Key forwarding between instances of a program: the running instance listens on a local
// socket "<name>.sock" beside its single-instance lock; a second start connects, writes the
// virtual key codes it wants the running instance to handle (one byte each) and closes. Only
// connections from the same user are read; a connection that says nothing gives no keys.
//
// Neither side waits on the other without a bound. The running instance reads only what has
// arrived and gives each start a fixed time for its whole exchange, so a start that stalls (or
// any program of the user's that connects and holds on) cannot hold up its window; a second
// start gives up when the running instance does not take its keys in time.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace nvc {

class InstanceServer {
  public:
    using Clock = std::chrono::steady_clock;
    // From a start's connection to its last key.
    static constexpr std::chrono::milliseconds kExchangeTime{500};
    // Starts read at the same time; further ones wait in the socket's queue until one ends.
    static constexpr std::size_t kMaxOpenStarts = 16;

    // Listens on "<name>.sock" in `directory` (the user's runtime directory by default),
    // replacing a socket left by an instance that ended without removing it. Call only while
    // holding the instance lock of the same name. nullopt when the socket cannot be made.
    static std::optional<InstanceServer> Listen(std::string_view name);
    static std::optional<InstanceServer> Listen(std::string_view name,
                                                const std::filesystem::path& directory);

    InstanceServer(InstanceServer&&) noexcept;
    InstanceServer& operator=(InstanceServer&&) noexcept;
    ~InstanceServer();

    // For an event loop to watch: readable when a start connects or writes.
    int Fd() const;

    // Takes the starts that have connected and what they have written, never waiting. Gives
    // the keys of every start whose exchange ended by `now` (it closed, wrote the most a start
    // may, or ran out of time), start after start in the order they connected.
    std::vector<std::uint8_t> TakeKeys(Clock::time_point now = Clock::now());

    // When the first start still being read runs out of time; TakeKeys must run by then.
    // nullopt when no start is being read.
    std::optional<Clock::time_point> NextDeadline() const;

  private:
    struct State;
    explicit InstanceServer(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

enum class ForwardResult {
    kHandedOver,  // the running instance has the keys
    kNoInstance,  // none listens
    kNoAnswer,    // one listens but did not take them within kHandOverTime
    kFailed,      // they could not be handed over otherwise (the instance closed, no socket)
};

// How long a second start waits for the running instance to take its keys.
inline constexpr std::chrono::seconds kHandOverTime{3};

// Hands `keys` to the instance listening as `name`.
ForwardResult ForwardKeys(std::string_view name, std::span<const std::uint8_t> keys);
ForwardResult ForwardKeys(std::string_view name, const std::filesystem::path& directory,
                          std::span<const std::uint8_t> keys);

}  // namespace nvc
