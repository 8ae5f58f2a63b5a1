// The registry store: the settings store shared by the driver host and the programs, kept in
// one SQLite file so that several processes can read and write it at once.
//
// - Two hives, HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER, each a tree of keys holding values.
// - Key paths are relative to a key, with backslash separators ("SYSTEM\\CurrentControlSet");
//   a trailing backslash is allowed and ignored. Key and value names keep the case they were
//   created with and are compared with ASCII case folding only (so "Default" and "DEFAULT" name
//   the same key; non-ASCII bytes must match exactly).
// - A value is a type number and the exact bytes written. REG_SZ, REG_EXPAND_SZ, REG_BINARY
//   and REG_DWORD are the usual types; any other type number is kept as well. The empty name
//   is the key's default (unnamed) value.
// - Every write is one SQLite transaction (WAL mode): writes from several processes are
//   serialised and none is lost, and a reader sees a write entirely or not at all. Opening a
//   store that has this version's tables, reads, and CreateKey of keys that exist never wait
//   for another process's write; a write waits for another's to end at most the busy limit,
//   by the clock. A Store may be shared by the threads of one process.
// - The store's file, and the -wal, -shm and -journal files beside it, are never opened
//   through a symbolic link: a link in place of one of them makes Open() or the write fail.
// - Results are Win32 error codes from common/status.h: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND
//   (missing key or value), ERROR_INVALID_PARAMETER (bad path or name), ERROR_INVALID_HANDLE
//   (a Key that never named a key), ERROR_KEY_DELETED (the key was deleted after it was
//   opened), ERROR_BUSY (another process held the file past the busy limit),
//   ERROR_ACCESS_DENIED (this user may read the file but not write it), ERROR_BADDB /
//   ERROR_CANTOPEN / ERROR_CANTREAD / ERROR_CANTWRITE (the file). ErrorText() describes the
//   last failure of the file in words.
// - Commits survive a crash of the process at once; Flush() makes them survive a power loss.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/status.h"

namespace nvc::registry {

using Error = std::uint32_t;  // a Win32 error code

// Win32 code for an operation on a key that has been deleted since it was opened.
inline constexpr Error ERROR_KEY_DELETED = 1018;

inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;

enum class Hive : std::uint8_t { LocalMachine, CurrentUser };

// Longest key name and value name, as on the original platform.
inline constexpr std::size_t kMaxKeyNameLength = 255;
inline constexpr std::size_t kMaxValueNameLength = 16383;
// Deepest a key may lie below its hive's root. It bounds the walks over a subtree, so a
// crafted import cannot make an export take minutes.
inline constexpr std::size_t kMaxKeyDepth = 512;

// A key of the store. It names the key itself, not its path: it stays valid while the key
// exists, in any process, and reports ERROR_KEY_DELETED once the key has been deleted.
struct Key {
    std::int64_t id = 0;
    friend bool operator==(Key, Key) = default;
};

// How the store's files are created: with the modes the umask gives, or readable and writable
// by the file's group as well (a store shared by the members of a group).
enum class FileSharing : std::uint8_t { Owner, Group };

struct Value {
    std::string name;  // empty: the default value
    std::uint32_t type = REG_NONE;
    std::vector<std::uint8_t> data;
};

class Store {
  public:
    // Opens (creating if needed) the store file; a missing directory is created. On failure
    // returns nullptr with `error` set and `message` saying what is wrong with which file.
    // FileSharing::Group makes the file, and the -wal and -shm files SQLite gives the file's
    // mode, at least 0660 when this user owns them.
    static std::unique_ptr<Store> Open(const std::filesystem::path& file, Error& error,
                                       std::string& message,
                                       FileSharing sharing = FileSharing::Owner);

    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    Key Root(Hive hive) const;

    // Opens `path` below `parent`, creating every missing key along it. `created` (optional)
    // tells whether the last key was new. An empty path gives `parent` itself.
    Error CreateKey(Key parent, std::string_view path, Key& out, bool* created = nullptr);
    // Opens an existing key; ERROR_FILE_NOT_FOUND if any key along `path` is missing.
    Error OpenKey(Key parent, std::string_view path, Key& out);
    // Deletes the key at `path` below `parent` with all its values and subkeys. An empty path
    // is refused (a hive root cannot be deleted).
    Error DeleteKey(Key parent, std::string_view path);

    Error QueryValue(Key key, std::string_view name, Value& out);
    Error SetValue(Key key, std::string_view name, std::uint32_t type,
                   std::span<const std::uint8_t> data);
    Error DeleteValue(Key key, std::string_view name);

    // Values of a key in the order they were first written (rewriting a value keeps its
    // place; deleting and writing it again puts it last), as a text export lists them.
    // Subkey names ordered by name without regard to case.
    Error EnumValues(Key key, std::vector<Value>& out);
    Error EnumSubkeys(Key key, std::vector<std::string>& out);

    // How long a call waits for another process's write to end before it gives up with
    // ERROR_BUSY (kDefaultBusyLimit unless set). The default is long enough to ride out another
    // process's burst of writes, short enough that a wedged peer shows up as an error instead of
    // a hang.
    static constexpr std::chrono::milliseconds kDefaultBusyLimit{10000};
    void SetBusyLimit(std::chrono::milliseconds limit);

    // Makes every committed write durable on disk (a checkpoint of the write-ahead log).
    Error Flush();

    // Runs `body` as one transaction: if it returns anything but ERROR_SUCCESS (or throws),
    // nothing it wrote is kept. Store calls made by `body` on this store join the
    // transaction; other threads wait until it ends.
    Error Transaction(const std::function<Error()>& body);

    // Words for the last failure that came from the file itself (empty when there was none).
    std::string ErrorText() const;

    // The file this store keeps.
    const std::string& File() const;

  private:
    struct Impl;
    explicit Store(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// True if `path` is a usable relative key path: names separated by single backslashes, each
// 1..kMaxKeyNameLength bytes without control characters, at most kMaxKeyDepth of them,
// optionally ending in a backslash; empty is allowed.
bool IsValidKeyPath(std::string_view path);

// Splits "HKLM\\path", "HKEY_LOCAL_MACHINE\\path", "HKCU\\path" or "HKEY_CURRENT_USER\\path"
// (root names compared without regard to case) into its hive and the rest. False if the text
// does not begin with one of these roots followed by a backslash or the end.
bool SplitRootPath(std::string_view full, Hive& hive, std::string_view& rest);

}  // namespace nvc::registry
