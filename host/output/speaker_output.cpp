/*
 * Speaker backends. LogSpeakerOutput writes one line per tone change. PcSpeakerOutput sends
 * EV_SND/SND_TONE events to an evdev node, with 0 meaning silence. OpenPcSpeakerOutput scans a
 * directory's event* character devices in name order and opens the first whose sound capabilities
 * include SND_TONE.
 */
#include "host/output/speaker_output.h"

#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "host/output/input_events.h"
#include "host/output/open_result.h"

namespace nvc::output {

void LogSpeakerOutput::ToneOn(std::uint32_t hz) {
    out_.Write("tone on " + std::to_string(hz) + " Hz");
}

void LogSpeakerOutput::ToneOff() {
    out_.Write("tone off");
}

PcSpeakerOutput::~PcSpeakerOutput() {
    ToneOff();
}

void PcSpeakerOutput::ToneOn(std::uint32_t hz) {
    // The event value is a signed 32-bit field, so larger requests become 0, silence. For example,
    // 3000000000 Hz turns the speaker off.
    constexpr std::uint32_t kMax = std::numeric_limits<std::int32_t>::max();
    Tone(hz > kMax ? 0 : static_cast<std::int32_t>(hz));
}

void PcSpeakerOutput::ToneOff() {
    Tone(0);
}

// A lost click tone is not worth failing anything for, so the write's result is not used.
void PcSpeakerOutput::Tone(std::int32_t hz) {
    const input_event event = MakeEvent(EV_SND, SND_TONE, hz);
    // A one-element span, so each tone change is a single write.
    WriteEvents(device_.get(), std::span(&event, 1));
}

namespace {

bool HasTone(int fd) {
    // One bit per sound code from 0 to SND_MAX, CHAR_BIT bits to a byte.
    std::array<unsigned char, SND_MAX / CHAR_BIT + 1> bits{};
    // EVIOCGBIT fills in the EV_SND codes the node supports. A node that rejects the ioctl counts
    // as having no tone.
    if (::ioctl(fd, EVIOCGBIT(EV_SND, bits.size()), bits.data()) < 0) return false;
    // Byte SND_TONE / CHAR_BIT, bit SND_TONE % CHAR_BIT.
    return (bits[SND_TONE / CHAR_BIT] >> (SND_TONE % CHAR_BIT)) & 1U;
}

}  // namespace

std::unique_ptr<SpeakerOutput> OpenPcSpeakerOutput(const std::string& dir, std::string* error) {
    namespace fs = std::filesystem;
    std::vector<fs::path> nodes;
    std::error_code listError;
    // The error_code overloads end the scan instead of throwing when the directory cannot be read
    // or iteration fails. Nodes already found are still tried.
    for (fs::directory_iterator it(dir, listError), end; !listError && it != end;
         it.increment(listError)) {
        std::error_code typeError;  // a node that vanished or dangles is simply not a speaker
        if (it->path().filename().string().starts_with("event") &&
            it->is_character_file(typeError)) {
            nodes.push_back(it->path());
        }
    }
    // Paths compare as text, so "event10" sorts before "event2".
    std::sort(nodes.begin(), nodes.end());

    std::string unopened;  // the first node we were not allowed to look at, for the message
    for (const fs::path& node : nodes) {
        // Write-only is enough to send tones. O_CLOEXEC keeps the node out of child processes.
        UniqueFd fd(::open(node.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
        if (!fd) {
            // Only the first node that could not be opened is named, however many fail.
            if (unopened.empty()) unopened = node.string() + ": " + std::strerror(errno);
            continue;
        }
        if (HasTone(fd.get())) return std::make_unique<PcSpeakerOutput>(std::move(fd));
    }
    std::string message = "no PC-speaker input device in " + dir;
    if (!unopened.empty()) message += " (" + unopened + ")";
    return OpenFailed(error, message);
}

}  // namespace nvc::output
