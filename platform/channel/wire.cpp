/*
 * Frames control messages as a 4-byte little-endian body length followed by the body: a kind byte,
 * a 32-bit id, the kind's fixed fields, then variable data. Encode builds one frame; Decoder
 * collects bytes through Feed, and each call to Next yields the next complete message in order or
 * fails for good on a bad frame.
 */
#include "platform/channel/wire.h"

#include <algorithm>

namespace nvc::channel {
namespace {

// Little-endian: 0x01020304 goes out as 04 03 02 01, and GetU32 reads it back.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

std::uint32_t GetU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Fixed payload bytes before the variable data, per kind; nullopt for an unknown kind.
std::optional<std::size_t> FixedPayload(Kind kind) {
    // A kind byte from the wire may match no enumerator, so it falls out of the switch to nullopt.
    switch (kind) {
        case Kind::Create:
        case Kind::Cancel:
        case Kind::Sim:
        case Kind::Record:
        case Kind::Status:
            return 0;
        case Kind::Read:
            return 4;
        case Kind::DeviceControl:
        case Kind::Completion:
            return 8;
    }
    return std::nullopt;
}

}  // namespace

Message MakeCompletion(std::uint32_t id, NTSTATUS status, std::vector<std::uint8_t> output) {
    Message m;
    m.kind = Kind::Completion;
    m.id = id;
    m.status = status;
    m.information = static_cast<std::uint32_t>(output.size());
    m.data = std::move(output);
    return m;
}

Message MakeRequest(Kind kind, std::vector<std::uint8_t> data) {
    Message m;
    m.kind = kind;
    m.data = std::move(data);
    return m;
}

// A Read of length 512 with no data has a body of 1 + 4 + 4 = 9 bytes, so the frame is 13 bytes
// starting 09 00 00 00.
std::vector<std::uint8_t> Encode(const Message& m) {
    std::vector<std::uint8_t> body;
    body.push_back(static_cast<std::uint8_t>(m.kind));
    PutU32(body, m.id);
    switch (m.kind) {
        case Kind::Read:
            PutU32(body, m.length);
            break;
        case Kind::DeviceControl:
            PutU32(body, m.code);
            PutU32(body, m.length);
            break;
        case Kind::Completion:
            PutU32(body, static_cast<std::uint32_t>(m.status));
            PutU32(body, m.information);
            break;
        default:
            break;
    }
    body.insert(body.end(), m.data.begin(), m.data.end());
    std::vector<std::uint8_t> out;
    out.reserve(body.size() + 4);
    PutU32(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

void Decoder::Feed(const std::uint8_t* bytes, std::size_t n) {
    // After a failure incoming bytes are dropped, so the buffer stays empty.
    if (!failed_) buffer_.insert(buffer_.end(), bytes, bytes + n);
}

std::optional<Message> Decoder::Fail(std::string why) {
    failed_ = true;
    error_ = std::move(why);
    buffer_.clear();
    return std::nullopt;
}

std::optional<Message> Decoder::Next() {
    // Nullopt means either more bytes are needed or the decoder has failed; the caller tells them
    // apart through Failed.
    if (failed_ || buffer_.size() < 4) return std::nullopt;
    const std::uint32_t bodyLength = GetU32(buffer_.data());
    // The header is judged before the body arrives, so an oversized length fails at once instead
    // of making the decoder buffer that much; a body under 5 bytes cannot hold the kind and id.
    if (bodyLength > kMaxBody) return Fail("message too long");
    if (bodyLength < 5) return Fail("message too short");
    if (buffer_.size() < 4 + bodyLength) return std::nullopt;

    const std::uint8_t* body = buffer_.data() + 4;
    Message m;
    m.kind = static_cast<Kind>(body[0]);
    m.id = GetU32(body + 1);
    const auto fixed = FixedPayload(m.kind);
    if (!fixed) return Fail("unknown message kind");
    // A DeviceControl body of 9 bytes, for instance, holds only one of its two fixed fields and
    // fails here.
    if (bodyLength < 5 + *fixed) return Fail("message too short for its kind");
    const std::uint8_t* payload = body + 5;
    switch (m.kind) {
        case Kind::Read:
            m.length = GetU32(payload);
            break;
        case Kind::DeviceControl:
            m.code = GetU32(payload);
            m.length = GetU32(payload + 4);
            break;
        case Kind::Completion:
            m.status = static_cast<NTSTATUS>(GetU32(payload));
            m.information = GetU32(payload + 4);
            break;
        default:
            break;
    }
    if ((m.kind == Kind::Read || m.kind == Kind::DeviceControl) && m.length > kMaxTransfer)
        return Fail("transfer length too large");
    m.data.assign(payload + *fixed, body + bodyLength);
    // Removing the consumed frame puts the next at the front, so repeated calls decode several
    // frames delivered by one Feed.
    buffer_.erase(buffer_.begin(), buffer_.begin() + 4 + bodyLength);
    return m;
}

}  // namespace nvc::channel
