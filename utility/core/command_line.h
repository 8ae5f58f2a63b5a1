// The utility's command line: the options are looked for as substrings anywhere in it, without
// regard to case. Only the program's arguments make the command line, never its path, so a
// folder such as "/home/monica" never reads as "/mon".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nvc::core {

inline constexpr std::string_view kOptionMon = "/mon";
inline constexpr std::string_view kOptionMouse = "/mouse";
inline constexpr std::string_view kOptionLogon = "/logon";

// Virtual key codes a second start forwards and the main window handles.
inline constexpr std::int32_t kVkF5 = 116;
inline constexpr std::int32_t kVkF6 = 117;
inline constexpr std::int32_t kVkF7 = 118;

// ASCII case folding only.
bool ContainsNoCase(std::string_view text, std::string_view needle);

// The arguments after the program's name, joined by single blanks.
std::string CommandLineFromArguments(const std::vector<std::string>& arguments);

// Text without leading and trailing blanks.
std::string_view Trim(std::string_view text);

// What a second start posts to the running instance, in this order: F5 for an empty command
// line, F6 with "/mouse", F7 with "/logon".
std::vector<std::int32_t> SecondInstanceKeys(std::string_view commandLine);

// The options of an auto start with these AutoStartFlags: "/mon" for bit 0, then "/mouse" for
// bit 1.
std::vector<std::string> AutoStartOptions(std::int32_t flags);

// What the first activation of the main window does with the command line.
struct StartupActions {
    bool showMainWindow = false;
    bool showButtonWindow = false;
    bool hideMainWindow = false;
};
StartupActions FirstActivationActions(std::string_view commandLine);

}  // namespace nvc::core
