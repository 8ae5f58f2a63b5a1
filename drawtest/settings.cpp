#include "drawtest/settings.h"

#include <array>
#include <charconv>
#include <fstream>
#include <string>
#include <system_error>

#include "common/rounding.h"
#include "platform/user/profile.h"
#include "platform/user/user_folders.h"

namespace nvc::drawtest {
namespace {

constexpr std::uint32_t kIniBufferSize = 1024;

// One stored field: its key, how it is written and how a read number is stored.
struct Field {
    const char* key;
    std::int32_t (*get)(const DrawingState&);
    void (*set)(DrawingState&, std::int32_t);
};

constexpr std::int32_t AsInt(std::uint32_t color) {
    return static_cast<std::int32_t>(color);
}
constexpr std::uint32_t AsColor(std::int32_t n) {
    return static_cast<std::uint32_t>(n);
}

// Keys in the order they are written. "Start" is not a field: it reads as 1 here and is
// handled by LoadSettings.
constexpr std::array kFields{
    Field{"Style", [](const DrawingState& s) { return s.Style; },
          [](DrawingState& s, std::int32_t n) { s.Style = n; }},
    Field{"BackColor", [](const DrawingState& s) { return AsInt(s.BackColor); },
          [](DrawingState& s, std::int32_t n) { s.BackColor = AsColor(n); }},
    Field{"TargetColor", [](const DrawingState& s) { return AsInt(s.TargetColor); },
          [](DrawingState& s, std::int32_t n) { s.TargetColor = AsColor(n); }},
    Field{"LineColor", [](const DrawingState& s) { return AsInt(s.LineColor); },
          [](DrawingState& s, std::int32_t n) { s.LineColor = AsColor(n); }},
    Field{"XYColor", [](const DrawingState& s) { return AsInt(s.XYColor); },
          [](DrawingState& s, std::int32_t n) { s.XYColor = AsColor(n); }},
    Field{"GridSize", [](const DrawingState& s) { return s.GridSize; },
          [](DrawingState& s, std::int32_t n) { s.GridSize = n; }},
    Field{"DotSize", [](const DrawingState& s) { return s.DotSize; },
          [](DrawingState& s, std::int32_t n) { s.DotSize = n; }},
    Field{"ViewXY", [](const DrawingState& s) { return std::int32_t{s.ViewXY}; },
          [](DrawingState& s, std::int32_t n) { s.ViewXY = n != 0; }},
    Field{"AreaLine", [](const DrawingState& s) { return std::int32_t{s.AreaLine}; },
          [](DrawingState& s, std::int32_t n) { s.AreaLine = n != 0; }},
    Field{"ViewExplain", [](const DrawingState& s) { return std::int32_t{s.ViewExplain}; },
          [](DrawingState& s, std::int32_t n) { s.ViewExplain = n != 0; }},
    Field{"Start", [](const DrawingState&) { return std::int32_t{1}; },
          [](DrawingState&, std::int32_t) {}},
    Field{"Display", [](const DrawingState& s) { return s.Display; },
          [](DrawingState& s, std::int32_t n) { s.Display = n; }},
};

void CreateEmptyIfMissing(const std::filesystem::path& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) || ec) return;
    std::ofstream create(path);  // a failure leaves the file missing, which reads as empty
}

}  // namespace

bool IsExtendedModeCommandLine(std::span<const std::string> arguments) {
    return arguments.size() == 1 && arguments[0] == "/i";
}

std::string ReadIniValue(const std::filesystem::path& path, const char* section, const char* key) {
    CreateEmptyIfMissing(path);
    std::array<char, kIniBufferSize> buffer{};
    const auto n =
        GetPrivateProfileStringA(section, key, "", buffer.data(), kIniBufferSize, path.c_str());
    return std::string(buffer.data(), n).c_str();  // cut at the first NUL
}

std::optional<std::int32_t> ParseIniNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    std::size_t end = 0;
    if (end < text.size() && (text[end] == '+' || text[end] == '-')) ++end;
    const std::size_t digitsFrom = end;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    std::size_t digits = end - digitsFrom;
    if (end < text.size() && text[end] == '.') {
        const std::size_t fractionFrom = ++end;
        while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
        digits += end - fractionFrom;
    }
    if (digits == 0) return 0;
    // from_chars takes no leading "+" and ignores the locale's decimal point.
    std::string_view number = text.substr(0, end);
    if (number.front() == '+') number.remove_prefix(1);
    double value = 0;
    const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc{}) return std::nullopt;
    return RndChecked(value);
}

void LoadSettings(const std::filesystem::path& path, DrawingState& state) {
    std::int32_t start = 0;
    for (const auto& field : kFields) {
        // A value out of the 32-bit range counts as missing, which reads as 0.
        const std::int32_t n =
            ParseIniNumber(ReadIniValue(path, kSettingsSection, field.key)).value_or(0);
        if (std::string_view(field.key) == "Start") start = n;
        field.set(state, n);
    }
    if (state.GridSize != 5 && state.GridSize != 7) state.GridSize = 6;
    if (state.DotSize < 1 || state.DotSize > 8) state.DotSize = 2;
    state.Area = 6;
    if (start == 0) state.ViewExplain = true;
    if (!state.ExtendedMode || state.Style < kStyleFill || state.Style > kStyleTarget) {
        state.Style = kStyleFreeCurve;
    }
}

void SaveSettings(const std::filesystem::path& path, const DrawingState& state) {
    std::array<std::string, kFields.size()> texts;
    std::array<ProfileValue, kFields.size()> values;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
        texts[i] = std::to_string(kFields[i].get(state));
        values[i] = {kFields[i].key, texts[i].c_str()};
    }
    // The file is the program's own: it holds the settings and nothing else, so whatever was
    // put in it by hand cannot grow it past what can be read back.
    ReplacePrivateProfile(kSettingsSection, values, path.c_str());
}

std::filesystem::path SettingsPath(const std::filesystem::path& programFolder,
                                   bool programFolderWritable) {
    if (!programFolderWritable) {
        if (const std::filesystem::path config = UserConfigFolder(); !config.empty()) {
            std::error_code ec;
            std::filesystem::create_directories(config / "nvc", ec);
            return config / "nvc" / kSettingsFileName;
        }
    }
    return programFolder / kSettingsFileName;
}

DrawingState InitialDrawingState(const std::filesystem::path& path, bool extendedMode) {
    DrawingState state;
    state.ExtendedMode = extendedMode;
    // Only a file holds settings: a FIFO or a device in its place gives the defaults.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) LoadSettings(path, state);
    if (!extendedMode) {
        state.GridSize = 9;
        state.Style = kStyleFreeCurve;
    }
    return state;
}

}  // namespace nvc::drawtest
