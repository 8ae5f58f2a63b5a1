// Initialization ("profile") files: a text file of "[section]" headers and "key=value" lines.
// Section and key names compare without regard to ASCII case; a value is the text after the
// first "=", with surrounding blanks (and one pair of enclosing quotes) removed. Writing a key
// replaces its line, or adds it at the end of its section (the section at the end of the file
// when it is new), so keys written one after another into a new file keep that order.
// Only a regular file is read or written: anything else in its place (a FIFO, a device) reads
// as unreadable and is never opened in a way that could wait.
// A write replaces the whole file in one step: the new text goes to a temporary file in the
// same folder, which is then renamed over the old one, so a failed or interrupted write leaves
// the old file as it was. A symbolic link is followed; the file keeps its permissions.
#pragma once

#include <cstdint>
#include <span>

namespace nvc {

// Files beyond this size are read up to it, so a stray huge file cannot exhaust memory, and
// never have a key set in them, which would cut them short; ReplacePrivateProfile still
// replaces them.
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

// Replaces the file with one section holding exactly `values`, in their order: whatever else
// the file held (other keys and sections, comments, blank lines) is dropped, so a program that
// owns its file keeps it as small as its settings. Returns non-zero on success; 0, with the
// file unchanged, when any of them would be refused or the file cannot be written.
std::int32_t ReplacePrivateProfile(const char* section, std::span<const ProfileValue> values,
                                   const char* path);

}  // namespace nvc
