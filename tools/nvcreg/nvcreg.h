// nvcreg: the registry store from the command line (get, set, delete, export, import).
#pragma once

#include <ostream>
#include <span>
#include <string_view>

namespace nvc::tools {

// Exit codes.
inline constexpr int kNvcregOk = 0;
inline constexpr int kNvcregFailed = 1;  // not found, or the store refused
inline constexpr int kNvcregUsage = 2;

// Runs one command (arguments without the program name) on the stores of the hives it names
// (HiveLocation()); results go to `out`, one-line errors to `err`.
int RunNvcreg(std::span<const std::string_view> args, std::ostream& out, std::ostream& err);

}  // namespace nvc::tools
