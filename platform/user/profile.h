// Initialization ("profile") files: a text file of "[section]" headers and "key=value" lines.
// Section and key names compare without regard to ASCII case; a value is the text after the
// first "=", with surrounding blanks (and one pair of enclosing quotes) removed. Writing a key
// replaces its line, or adds it at the end of its section (the section at the end of the file
// when it is new), so keys written one after another into a new file keep that order.
// A write replaces the whole file in one step: the new text goes to a temporary file in the
// same folder, which is then renamed over the old one, so a failed or interrupted write leaves
// the old file as it was. A symbolic link is followed; the file keeps its permissions.
#pragma once

#include <cstdint>
#include <span>

namespace nvc {

// Files beyond this size are read up to it and never rewritten, so a stray huge file neither
// exhausts memory nor gets truncated by a write.
inline constexpr std::uintmax_t kMaxProfileFileBytes = 1u << 20;

// Copies the value of `key` in `section` (or `defaultValue` when the file, section or key is
// missing) into `buffer`, cut to `size` - 1 characters and NUL-terminated; returns the number
// of characters copied. A null section or key gives the default; a null or empty buffer gives 0.
std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* defaultValue, char* buffer, std::uint32_t size,
                                       const char* path);

// Sets `key` in `section` to `value`, creating the file and the section as needed. Returns
// non-zero on success; 0 when the file cannot be read or written, when an argument is null, or
// when a name or value would break the line structure (a line break, "=" in a key, "]" in a
// section).
std::int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                        const char* path);

struct ProfileValue {
    const char* key;
    const char* value;
};

// Sets several keys of `section` with one rewrite of the file, one after another as
// WritePrivateProfileStringA would. Returns non-zero on success; 0, with the file unchanged,
// when any of them would be refused or the file cannot be read or written.
std::int32_t WritePrivateProfileValues(const char* section, std::span<const ProfileValue> values,
                                       const char* path);

}  // namespace nvc
