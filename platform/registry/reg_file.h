// Registry text files ("Windows Registry Editor Version 5.00"): parsing, writing, and moving
// them in and out of the store.
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\SYSTEM\CurrentControlSet\Services\NvcTmRsUsb\Default]
//   "SoundFrequency"=dword:00000150      REG_DWORD, exactly 4 bytes
//   @="text"                             REG_SZ with its terminating NUL; @ is the default value
//   "Raw"=hex:01,02,ff                   REG_BINARY
//   "Path"=hex(2):25,54,00               any other type number, or bytes that "..." or
//                                        dword: cannot show exactly
//   "Gone"=-                             deletes a value
//   [-HKEY_CURRENT_USER\Some\Key]        deletes a key and everything below it
//
// Strings escape \ and " with a backslash. Hex lists may continue on the next line after a
// trailing backslash. Lines starting with ';' are comments. Files are read and written as
// bytes (UTF-8 or plain ASCII); UTF-16 files are refused with a clear error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry/registry_store.h"

namespace nvc::registry {

// Win32 code for data that cannot be represented (here: a name holding a line break).
inline constexpr Error ERROR_INVALID_DATA = 13;

inline constexpr std::string_view kRegFileHeader = "Windows Registry Editor Version 5.00";

struct RegFileValue {
    std::string name;  // empty: the default value
    bool remove = false;
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
    friend bool operator==(const RegFileValue&, const RegFileValue&) = default;
};

struct RegFileKey {
    Hive hive = Hive::LocalMachine;
    std::string path;  // relative to the hive; empty for the hive itself
    bool remove = false;
    std::vector<RegFileValue> values;
    friend bool operator==(const RegFileKey&, const RegFileKey&) = default;
};

using RegFile = std::vector<RegFileKey>;

// Parses a whole file. On failure returns false and `error` reads "line N: what is wrong".
bool ParseRegFile(std::string_view text, RegFile& out, std::string* error);

// Writes a file that ParseRegFile reads back to the same keys, types and bytes, as the
// registry editor writes it: CRLF line ends (ParseRegFile takes LF and CRLF alike), hex lists
// wrapped to lines of at most 78 characters.
std::string FormatRegFile(const RegFile& file);

// Hex byte lists as in "hex:" data: "01,02,ff" (spaces allowed around commas, empty for no
// bytes) and back.
bool ParseHexBytes(std::string_view text, std::vector<std::uint8_t>& out);
std::string FormatHexBytes(std::span<const std::uint8_t> bytes);

// Reads the key at `full_path` ("HKLM\\..." or "HKEY_CURRENT_USER\\..."; empty for both
// hives) and every key below it, parents before children, siblings by name, each key's values
// in their stored order. Fails with
// ERROR_INVALID_DATA if a name holds a line break, which the text format cannot carry.
Error ExportKeys(Store& store, std::string_view full_path, RegFile& out);

// Applies a parsed file as one transaction: everything or, on any failure, nothing.
// Deleting a key or value that does not exist is not a failure.
Error ImportKeys(Store& store, const RegFile& file);

}  // namespace nvc::registry
