/*
 * Turns command-line words into the options that shape simulated panels' raw coordinates and
 * report rate, and into the replay options. Number is the shared checked conversion that every
 * numeric value goes through. TakeSimModelOption and TakeReplayOption each consume one option and
 * its value, moving the caller's index past what they used. ParseSimModelOptions runs the first of
 * these over a whole word list and stops at the first problem. Model folds the invert flags into
 * each axis's offset and span.
 */
#include "host/nvchost/sim_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace nvc::host {
namespace {

// Accepts only text that strtod consumes to the end, with no range error, finite, and within
// lo..hi inclusive. Empty text must be refused first: strtod would leave end at the start, which
// points at '\0', and the empty text would pass as 0.
std::optional<double> Number(const std::string& text, double lo, double hi) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    // errno is cleared so that a value left by earlier code is not read as strtod's overflow
    // report.
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != '\0' || errno != 0 || !std::isfinite(v) || v < lo || v > hi) return std::nullopt;
    return v;
}

// "OFFSET:SPAN" in raw units; the span may be negative, never 0.
std::optional<sim::AxisModel> Axis(const std::string& text) {
    // Splits at the first colon, so "121:801" gives offset 121 and span 801; a second colon lands
    // in the span text, which Number then refuses.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) return std::nullopt;
    const auto offset = Number(text.substr(0, colon), -32768, 32767);
    const auto span = Number(text.substr(colon + 1), -65535, 65535);
    // A span of 0 is refused, and "-0" parses to -0.0, which also compares equal to 0.
    if (!offset || !span || *span == 0) return std::nullopt;
    return sim::AxisModel{*offset, *span};
}

}  // namespace

const char* const kSimModelUsage =
    "Simulated panels' raw coordinates (for nvchost's own panels and for \"nvctl sim plug\"):\n"
    "  --sim-x OFFSET:SPAN raw X at the left edge and its change across the panel\n"
    "                      (default 121:801)\n"
    "  --sim-y OFFSET:SPAN raw Y at the top edge and its change down the panel\n"
    "                      (default 891:-754)\n"
    "  --sim-invert-x      raw X runs the other way (also --sim-invert-y)\n"
    "  --sim-exchange      the controller's X measures the vertical position, Y the horizontal\n"
    "  --sim-bow F         bend in the middle of each axis, a fraction of its span, -0.2..0.2\n"
    "  --sim-noise N       each reading off by up to N raw units (0..1000, default 0)\n"
    "  --sim-seed N        seed of the noise (default 1)\n"
    "  --sim-rate N        reports per second while the pen is down, 1..1000 (default 100)\n";

sim::RawModelConfig SimModelOptions::Model() const {
    sim::RawModelConfig model = raw;
    // Inverting moves the offset to the far end and negates the span: the default X of 121:801
    // becomes 922:-801, which covers the same raw values in the other direction.
    for (auto [invert, axis] : {std::pair{invertX, &model.x}, std::pair{invertY, &model.y}}) {
        if (!invert) continue;
        axis->offset += axis->span;
        axis->span = -axis->span;
    }
    return model;
}

bool TakeSimModelOption(std::span<const std::string> args, std::size_t& i, SimModelOptions& options,
                        std::string& error) {
    const std::string_view a = args[i];
    if (a == "--sim-exchange") {
        options.raw.exchangeAxes = true;
        return true;
    }
    if (a == "--sim-invert-x" || a == "--sim-invert-y") {
        (a.back() == 'x' ? options.invertX : options.invertY) = true;
        return true;
    }
    // Words not in this list are left to the caller, with i unchanged.
    if (a != "--sim-x" && a != "--sim-y" && a != "--sim-bow" && a != "--sim-noise" &&
        a != "--sim-seed" && a != "--sim-rate")
        return false;
    // A missing value still returns true: the option is recognised, and the problem is reported in
    // error.
    if (i + 1 >= args.size()) {
        error = std::string(a) + " needs a value";
        return true;
    }
    // i moves onto the value, so the caller's loop resumes at the word after it.
    const std::string& v = args[++i];
    if (a == "--sim-x" || a == "--sim-y") {
        const auto axis = Axis(v);
        if (!axis) {
            error = std::string(a) + " takes OFFSET:SPAN in raw units, e.g. 121:801";
        } else {
            (a == "--sim-x" ? options.raw.x : options.raw.y) = *axis;
        }
    } else if (a == "--sim-bow") {
        const auto bow = Number(v, -0.2, 0.2);
        if (!bow)
            error = "--sim-bow takes a fraction from -0.2 to 0.2";
        else
            options.raw.bow = *bow;
    } else if (a == "--sim-rate") {
        const auto n = Number(v, 1, 1000);
        // Fractions are refused by comparing each value with its floor: 2.5 floors to 2 and fails.
        if (!n || std::floor(*n) != *n)
            error = "--sim-rate takes a whole number from 1 to 1000";
        else
            options.reportsPerSecond = static_cast<std::uint32_t>(*n);
    } else {
        const bool noise = a == "--sim-noise";
        // The seed's upper bound is the largest uint32 value, so the cast below stays in range.
        const auto n = Number(v, 0, noise ? 1000 : 4294967295.0);
        if (!n || std::floor(*n) != *n) {
            error = noise ? "--sim-noise takes a whole number from 0 to 1000"
                          : "--sim-seed takes a whole number from 0 to 4294967295";
        } else if (noise) {
            options.raw.noise = static_cast<std::uint16_t>(*n);
        } else {
            options.raw.seed = static_cast<std::uint32_t>(*n);
        }
    }
    return true;
}

std::optional<std::string> ParseSimModelOptions(std::span<const std::string> args,
                                                SimModelOptions& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string error;
        // An unknown word ends parsing at once, while options keep the values of the words before
        // it.
        if (!TakeSimModelOption(args, i, options, error)) return "unknown option " + args[i];
        if (!error.empty()) return error;
    }
    return std::nullopt;
}

const char* const kReplayUsage =
    "Replaying a recording made with \"nvctl record\":\n"
    "  --replay FILE       attach one more simulated panel that plays the recording: its\n"
    "                      descriptors, and each transfer's bytes at its recorded time\n"
    "  --replay-speed X    play X times as fast, 0.1..100 (default 1)\n";

// Used both for --replay-speed and for the speed word of the sim "replay" command.
std::optional<double> ParseReplaySpeed(const std::string& text) {
    return Number(text, 0.1, 100);
}

bool TakeReplayOption(std::span<const std::string> args, std::size_t& i, ReplayOptions& options,
                      std::string& error) {
    const std::string_view a = args[i];
    if (a != "--replay" && a != "--replay-speed") return false;
    if (i + 1 >= args.size()) {
        error = std::string(a) + " needs a value";
        return true;
    }
    // As in TakeSimModelOption, i ends on the value; the file name is stored without any check.
    const std::string& value = args[++i];
    if (a == "--replay") {
        options.file = value;
    } else if (auto speed = ParseReplaySpeed(value)) {
        options.speed = *speed;
    } else {
        error = "--replay-speed takes a number from 0.1 to 100";
    }
    return true;
}

}  // namespace nvc::host
