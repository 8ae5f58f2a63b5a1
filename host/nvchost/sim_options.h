// Options that shape the raw coordinates of the simulated panels, so that calibration can be
// shown on panels that need it: exchanged or inverted axes, other offsets and spans, a bow in
// the middle of each axis, and seeded noise; and the panels' report rate. nvchost takes them on its
// command line for the panels it plugs itself; "sim plug" takes them for one more panel.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "sim/panel.h"
#include "sim/raw_model.h"

namespace nvc::host {

struct SimModelOptions {
    sim::RawModelConfig raw;
    bool invertX = false;
    bool invertY = false;
    std::uint32_t reportsPerSecond = sim::PanelConfig{}.reportsPerSecond;

    // The panel's raw model: an inverted axis runs from offset + span back to offset.
    sim::RawModelConfig Model() const;
};

// The options' lines for a usage text.
extern const char* const kSimModelUsage;

// Takes the raw-model option at args[i], and its value, into `options`, leaving i on the last
// word used. False when args[i] is no such option; a message in `error` when it is one with a
// bad or missing value.
bool TakeSimModelOption(std::span<const std::string> args, std::size_t& i, SimModelOptions& options,
                        std::string& error);

// Every word of `args` as raw-model options; the first problem when there is one.
std::optional<std::string> ParseSimModelOptions(std::span<const std::string> args,
                                                SimModelOptions& options);

// A recording replayed as a simulated panel (nvchost --replay FILE [--replay-speed X]).
struct ReplayOptions {
    std::string file;  // empty: none
    double speed = 1;
};

extern const char* const kReplayUsage;

// A replay speed: a factor from 0.1 to 100.
std::optional<double> ParseReplaySpeed(const std::string& text);

// As TakeSimModelOption, for --replay and --replay-speed.
bool TakeReplayOption(std::span<const std::string> args, std::size_t& i, ReplayOptions& options,
                      std::string& error);

}  // namespace nvc::host
