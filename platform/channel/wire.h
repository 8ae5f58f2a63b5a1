// The control device's wire protocol between a program and the driver host over a Unix
// domain socket. One connection is one open file object of the control device. A program
// sends requests (create, read, device control, cancel, and simulated-panel and recording
// commands for the host itself) with an id of its choosing; the host answers each with a completion
// carrying the same id, in whatever order the driver completes them.
//
// Every message: u32 body length (little-endian) then the body: u8 kind, u32 id, payload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/status.h"

namespace nvc::channel {

enum class Kind : std::uint8_t {
    Create = 1,         // open the control device
    Read = 2,           // payload: u32 read length
    DeviceControl = 3,  // payload: u32 code, u32 output length, input bytes
    Cancel = 4,         // cancel every pending request of this connection
    Sim = 5,            // payload: a command line for the host's simulated panels
    Record = 6,         // payload: "start N" (record panel N) or "next" (the lines since)
    Status = 7,         // the host's state as text lines, for a diagnosis
    Completion = 128,   // payload: i32 status, u32 information, output bytes
};

// Larger bodies are refused: nothing in the system sends more than a few hundred bytes.
inline constexpr std::uint32_t kMaxBody = 64 * 1024;
// Read and output lengths a program may ask for.
inline constexpr std::uint32_t kMaxTransfer = 16 * 1024;

struct Message {
    Kind kind = Kind::Create;
    std::uint32_t id = 0;
    std::uint32_t code = 0;          // DeviceControl
    std::uint32_t length = 0;        // Read: read length; DeviceControl: output length
    NTSTATUS status = 0;             // Completion
    std::uint32_t information = 0;   // Completion: bytes transferred
    std::vector<std::uint8_t> data;  // input bytes, output bytes or command text
    friend bool operator==(const Message&, const Message&) = default;
};

// A completion of request `id`; `information` is the number of output bytes.
Message MakeCompletion(std::uint32_t id, NTSTATUS status, std::vector<std::uint8_t> output = {});

// A request of the given kind (the client assigns its id).
Message MakeRequest(Kind kind, std::vector<std::uint8_t> data = {});

std::vector<std::uint8_t> Encode(const Message& m);

// Collects bytes from a stream socket and yields whole messages. A malformed message puts the
// decoder into a failed state for good: the connection is then closed by its owner.
class Decoder {
  public:
    void Feed(const std::uint8_t* bytes, std::size_t n);
    // The next whole message, if one is buffered.
    std::optional<Message> Next();
    bool Failed() const { return failed_; }
    const std::string& Error() const { return error_; }

  private:
    std::optional<Message> Fail(std::string why);

    std::vector<std::uint8_t> buffer_;
    bool failed_ = false;
    std::string error_;
};

}  // namespace nvc::channel
