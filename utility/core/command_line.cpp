/*
 * Builds the utility's command line from its arguments and reads options from it. Every option
 * test goes through ContainsNoCase, which matches substrings with ASCII-only case folding.
 * SecondInstanceKeys decides what a second start forwards, and FirstActivationActions decides what
 * the first window activation does. The two treat a line of blanks differently.
 */
#include "utility/core/command_line.h"

#include <algorithm>

namespace nvc::core {
namespace {

char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

bool ContainsNoCase(std::string_view text, std::string_view needle) {
    // An empty needle always counts as found. Without this return, ranges::search would give an
    // empty subrange, which the test below reads as not found.
    if (needle.empty()) return true;
    return !std::ranges::search(text, needle, [](char a, char b) {
                return FoldCase(a) == FoldCase(b);
            }).empty();
}

std::string CommandLineFromArguments(const std::vector<std::string>& arguments) {
    std::string line;
    for (const std::string& a : arguments) {
        if (!line.empty()) line += ' ';
        line += a;
    }
    return line;
}

std::string_view Trim(std::string_view text) {
    // Only the space character is trimmed; tabs stay. A text of nothing but spaces gives an empty
    // view.
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::vector<std::int32_t> SecondInstanceKeys(std::string_view commandLine) {
    std::vector<std::int32_t> keys;
    // Only a literally empty line asks for F5. A line of blanks with no option yields no key at
    // all.
    if (commandLine.empty()) keys.push_back(kVkF5);
    if (ContainsNoCase(commandLine, kOptionMouse)) keys.push_back(kVkF6);
    if (ContainsNoCase(commandLine, kOptionLogon)) keys.push_back(kVkF7);
    return keys;
}

// Bit 0 always comes before bit 1, so flags 3 give "/mon" then "/mouse".
std::vector<std::string> AutoStartOptions(std::int32_t flags) {
    std::vector<std::string> options;
    if (flags & 1) options.emplace_back(kOptionMon);
    if (flags & 2) options.emplace_back(kOptionMouse);
    return options;
}

StartupActions FirstActivationActions(std::string_view commandLine) {
    StartupActions actions;
    // Unlike SecondInstanceKeys, a line of blanks counts as empty here.
    if (Trim(commandLine).empty()) {
        actions.showMainWindow = true;
        return actions;
    }
    if (ContainsNoCase(commandLine, kOptionMouse)) {
        actions.showButtonWindow = true;
        actions.hideMainWindow = true;
    }
    // With both options, the button window shows and the main window hides. A line holding only
    // "/logon" leaves all three flags false.
    if (ContainsNoCase(commandLine, kOptionMon)) actions.hideMainWindow = true;
    return actions;
}

}  // namespace nvc::core
