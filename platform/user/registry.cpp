/*
 * Serves the Windows registry calls from registry::Store objects through one process-wide Handles
 * table, guarded by a single mutex. The table maps each hive to its store and each opened HKEY to
 * a store, key and access mask. Handle calls resolve their HKEY through Use(), which also checks
 * the needed right. The path functions split a root-prefixed path and resolve the hive's root
 * directly. RegUseStore swaps the stores and drops every open handle; a generation counter keeps
 * an open that raced with the swap from getting a handle.
 */
#include "platform/user/registry.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>

#include "platform/registry/hive_stores.h"

namespace nvc::user {
namespace {

using registry::Error;
using registry::Key;
using registry::Store;

// Copied out on every resolve; the shared_ptr keeps the store alive for the call even if
// RegUseStore replaces it meanwhile.
struct OpenKey {
    std::shared_ptr<Store> store;  // the store of the key's hive
    Key key;
    REGSAM access = 0;
};

// The hive of a predefined root key (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER).
registry::Hive HiveOf(HKEY root) {
    // Any handle other than HKEY_LOCAL_MACHINE maps to CurrentUser, so callers check for the two
    // roots first.
    return root == HKEY_LOCAL_MACHINE ? registry::Hive::LocalMachine : registry::Hive::CurrentUser;
}

// The process's stores, one for each hive, and its open handles.
class Handles {
  public:
    // Resolves a handle to its store and key; predefined roots carry every right. `generation`
    // tells Add() whether the stores were replaced meanwhile.
    Error Resolve(HKEY h, OpenKey& out, std::uint64_t& generation) {
        std::lock_guard lock(mutex_);
        generation = generation_;
        if (h == HKEY_LOCAL_MACHINE || h == HKEY_CURRENT_USER) {
            const registry::Hive hive = HiveOf(h);
            if (const Error e = StoreOf(hive, out.store)) return e;
            out.key = out.store->Root(hive);
            out.access = KEY_ALL_ACCESS;
            return ERROR_SUCCESS;
        }
        // Handles are looked up by their numeric value; a closed handle, or any handle after Use
        // cleared the table, is not found.
        const auto it = open_.find(reinterpret_cast<std::uintptr_t>(h));
        if (it == open_.end()) return ERROR_INVALID_HANDLE;
        out = it->second;
        return ERROR_SUCCESS;
    }

    Error Resolve(registry::Hive hive, std::shared_ptr<Store>& store, Key& root) {
        std::lock_guard lock(mutex_);
        if (const Error e = StoreOf(hive, store)) return e;
        root = store->Root(hive);
        return ERROR_SUCCESS;
    }

    HKEY Add(OpenKey key, std::uint64_t generation) {
        std::lock_guard lock(mutex_);
        if (generation != generation_) return nullptr;  // the stores were replaced meanwhile
        // Handle values stay clear of the predefined roots' range and are never reused.
        next_ += 4;
        open_[next_] = std::move(key);
        return reinterpret_cast<HKEY>(next_);
    }

    bool Close(HKEY h) {
        std::lock_guard lock(mutex_);
        // Closing a predefined root succeeds and changes nothing.
        if (h == HKEY_LOCAL_MACHINE || h == HKEY_CURRENT_USER) return true;
        return open_.erase(reinterpret_cast<std::uintptr_t>(h)) > 0;
    }

    void Use(std::shared_ptr<Store> store) {
        std::lock_guard lock(mutex_);
        stores_.Use(std::move(store));
        // Handles into the old stores and the hives' stored problems are dropped, and the bumped
        // generation makes Adds begun before this point return nullptr.
        open_.clear();
        problems_[0].clear();
        problems_[1].clear();
        ++generation_;
    }

    void SetBusyLimit(std::chrono::milliseconds limit) {
        std::lock_guard lock(mutex_);
        busyLimit_ = limit;
    }

    std::string Problem(registry::Hive hive) {
        std::lock_guard lock(mutex_);
        return problems_[static_cast<int>(hive)];
    }

  private:
    Error StoreOf(registry::Hive hive, std::shared_ptr<Store>& store) {
        Error error = ERROR_SUCCESS;
        std::string message;
        store = stores_.Get(hive, error, message);
        // The limit is pushed onto the store at every lookup, so a limit set after a store was
        // opened still reaches it on the next call; success also clears the hive's earlier
        // message.
        if (store && busyLimit_) store->SetBusyLimit(*busyLimit_);
        problems_[static_cast<int>(hive)] = store ? std::string() : std::move(message);
        return store ? ERROR_SUCCESS : error;
    }

    std::mutex mutex_;
    registry::HiveStores stores_;
    std::string problems_[2];  // why each hive's store could not be opened, at the last try
    std::unordered_map<std::uintptr_t, OpenKey> open_;
    std::uintptr_t next_ = 0x1000;
    std::uint64_t generation_ = 0;
    std::optional<std::chrono::milliseconds> busyLimit_;
};

Handles& TheHandles() {
    static Handles handles;
    return handles;
}

LONG ToLong(Error e) {
    return static_cast<LONG>(e);
}

// Opens or creates a key and hands out a handle for it.
LONG OpenHandle(HKEY parent, LPCSTR sub_key, REGSAM access, bool create, PHKEY result,
                LPDWORD disposition) {
    if (!result) return ToLong(ERROR_INVALID_PARAMETER);
    OpenKey base;
    std::uint64_t generation = 0;
    if (const Error e = TheHandles().Resolve(parent, base, generation)) return ToLong(e);
    const std::string_view path = sub_key ? sub_key : "";
    Key key;
    bool created = false;
    const Error e = create ? base.store->CreateKey(base.key, path, key, &created)
                           : base.store->OpenKey(base.key, path, key);
    if (e) return ToLong(e);
    *result = TheHandles().Add({std::move(base.store), key, access}, generation);
    if (!*result) return ToLong(ERROR_INVALID_HANDLE);
    if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    return ToLong(ERROR_SUCCESS);
}

// Resolves a handle that must carry `right`.
Error Use(HKEY h, REGSAM right, std::shared_ptr<Store>& store, Key& key) {
    OpenKey open;
    std::uint64_t generation = 0;
    if (const Error e = TheHandles().Resolve(h, open, generation)) return e;
    // Every bit of `right` must be in the handle's mask; a right of 0, as RegFlushKey passes,
    // accepts any handle that resolves.
    if ((open.access & right) != right) return ERROR_ACCESS_DENIED;
    store = std::move(open.store);
    key = open.key;
    return ERROR_SUCCESS;
}

// A full shell path split into hive, key path and value name ("" for the key itself).
struct ShellPath {
    registry::Hive hive;
    std::string_view key;
    std::string_view name;
    bool names_key;
};

bool SplitShellPath(std::string_view full, ShellPath& out) {
    std::string_view rest;
    if (!registry::SplitRootPath(full, out.hive, rest)) return false;
    // A path naming only the root, or ending in a backslash, addresses the key itself; rest
    // "Software\App\" gives key "Software\App\" with the trailing backslash kept.
    out.names_key = rest.empty() || rest.ends_with('\\');
    if (out.names_key) {
        out.key = rest;
        out.name = {};
    } else {
        // The value name is what follows the last backslash: "Software\App\Width" gives key
        // "Software\App" and name "Width", and "Width" gives an empty key path and name "Width".
        const std::size_t cut = rest.rfind('\\');
        out.key = cut == std::string_view::npos ? std::string_view() : rest.substr(0, cut);
        out.name = cut == std::string_view::npos ? rest : rest.substr(cut + 1);
    }
    return true;
}

LONG ShellSet(std::string_view path, DWORD type, std::span<const BYTE> data) {
    ShellPath p;
    if (!SplitShellPath(path, p)) return ToLong(ERROR_INVALID_PARAMETER);
    std::shared_ptr<Store> store;
    Key root;
    if (const Error e = TheHandles().Resolve(p.hive, store, root)) return ToLong(e);
    // The key is created if missing and the value set within one Transaction call, whose result is
    // returned.
    return ToLong(store->Transaction([&]() -> Error {
        Key key;
        if (const Error e = store->CreateKey(root, p.key, key)) return e;
        return store->SetValue(key, p.name, type, data);
    }));
}

}  // namespace

LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, LPSTR, DWORD dwOptions, REGSAM samDesired,
                     const void*, PHKEY phkResult, LPDWORD lpdwDisposition) {
    // Any option other than non-volatile is refused before any handle is resolved.
    if (dwOptions != REG_OPTION_NON_VOLATILE) return ToLong(ERROR_INVALID_PARAMETER);
    return OpenHandle(hKey, lpSubKey, samDesired, true, phkResult, lpdwDisposition);
}

LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD, REGSAM samDesired, PHKEY phkResult) {
    return OpenHandle(hKey, lpSubKey, samDesired, false, phkResult, nullptr);
}

LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD, LPDWORD lpType, LPBYTE lpData,
                      LPDWORD lpcbData) {
    // A buffer without a size is refused; a size without a buffer asks only for the value's size.
    if (lpData && !lpcbData) return ToLong(ERROR_INVALID_PARAMETER);
    std::shared_ptr<Store> store;
    Key key;
    if (const Error e = Use(hKey, KEY_QUERY_VALUE, store, key)) return ToLong(e);
    registry::Value value;
    if (const Error e = store->QueryValue(key, lpValueName ? lpValueName : "", value))
        return ToLong(e);
    if (lpType) *lpType = value.type;
    if (!lpcbData) return ToLong(ERROR_SUCCESS);
    const std::size_t size = value.data.size();
    const DWORD room = *lpcbData;
    *lpcbData = static_cast<DWORD>(size);
    if (!lpData) return ToLong(ERROR_SUCCESS);
    if (size > room) return ToLong(ERROR_MORE_DATA);
    std::copy(value.data.begin(), value.data.end(), lpData);
    return ToLong(ERROR_SUCCESS);
}

LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData,
                    DWORD cbData) {
    // A null buffer with a count of 0 sets an empty value; the span is then built with length 0,
    // so it never pairs null with a size.
    if (!lpData && cbData > 0) return ToLong(ERROR_INVALID_PARAMETER);
    std::shared_ptr<Store> store;
    Key key;
    if (const Error e = Use(hKey, KEY_SET_VALUE, store, key)) return ToLong(e);
    return ToLong(store->SetValue(key, lpValueName ? lpValueName : "", dwType,
                                  std::span<const BYTE>(lpData, lpData ? cbData : 0)));
}

LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName) {
    std::shared_ptr<Store> store;
    Key key;
    if (const Error e = Use(hKey, KEY_SET_VALUE, store, key)) return ToLong(e);
    return ToLong(store->DeleteValue(key, lpValueName ? lpValueName : ""));
}

LONG RegFlushKey(HKEY hKey) {
    std::shared_ptr<Store> store;
    Key key;
    // No particular right is needed, only a handle that resolves; the flush covers the store of
    // the handle's hive.
    if (const Error e = Use(hKey, 0, store, key)) return ToLong(e);
    return ToLong(store->Flush());
}

LONG RegCloseKey(HKEY hKey) {
    return ToLong(TheHandles().Close(hKey) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE);
}

// Reads by full path without a handle: the key is opened, never created, and a path naming the key
// itself queries the value named "".
LONG RegRead(std::string_view path, registry::Value& out) {
    ShellPath p;
    if (!SplitShellPath(path, p)) return ToLong(ERROR_INVALID_PARAMETER);
    std::shared_ptr<Store> store;
    Key key;
    if (const Error e = TheHandles().Resolve(p.hive, store, key)) return ToLong(e);
    if (const Error e = store->OpenKey(key, p.key, key)) return ToLong(e);
    return ToLong(store->QueryValue(key, p.name, out));
}

LONG RegWrite(std::string_view path, std::string_view text, std::string_view type) {
    DWORD reg_type;
    if (type == "REG_SZ")
        reg_type = REG_SZ;
    else if (type == "REG_EXPAND_SZ")
        reg_type = REG_EXPAND_SZ;
    else
        return ToLong(ERROR_INVALID_PARAMETER);
    std::string data(text);
    // The terminating NUL is stored with the text, so "abc" becomes 4 bytes.
    data.push_back('\0');
    return ShellSet(path, reg_type,
                    std::span(reinterpret_cast<const BYTE*>(data.data()), data.size()));
}

LONG RegWrite(std::string_view path, std::uint32_t number, std::string_view type) {
    if (type != "REG_DWORD") return ToLong(ERROR_INVALID_PARAMETER);
    // Little-endian order: 0x01020304 is stored as the bytes 04 03 02 01.
    const BYTE data[4] = {static_cast<BYTE>(number), static_cast<BYTE>(number >> 8),
                          static_cast<BYTE>(number >> 16), static_cast<BYTE>(number >> 24)};
    return ShellSet(path, REG_DWORD, data);
}

LONG RegDelete(std::string_view path) {
    ShellPath p;
    if (!SplitShellPath(path, p)) return ToLong(ERROR_INVALID_PARAMETER);
    std::shared_ptr<Store> store;
    Key root;
    if (const Error e = TheHandles().Resolve(p.hive, store, root)) return ToLong(e);
    // A path naming a key deletes that key below the root; otherwise the key must already exist
    // and only its value is removed.
    if (p.names_key) return ToLong(store->DeleteKey(root, p.key));
    Key key;
    if (const Error e = store->OpenKey(root, p.key, key)) return ToLong(e);
    return ToLong(store->DeleteValue(key, p.name));
}

LONG RegTransaction(HKEY hive, const std::function<LONG()>& body) {
    if (hive != HKEY_LOCAL_MACHINE && hive != HKEY_CURRENT_USER)
        return ToLong(ERROR_INVALID_HANDLE);
    std::shared_ptr<Store> store;
    Key root;
    if (const Error e = TheHandles().Resolve(HiveOf(hive), store, root)) return ToLong(e);
    // The body's LONG is handed to the store as an Error, and the transaction's result comes back
    // as a LONG.
    return ToLong(store->Transaction([&] { return static_cast<Error>(body()); }));
}

std::string RegStoreProblem(HKEY root) {
    if (root != HKEY_LOCAL_MACHINE && root != HKEY_CURRENT_USER) return {};
    return TheHandles().Problem(HiveOf(root));
}

void RegSetBusyLimit(std::chrono::milliseconds limit) {
    TheHandles().SetBusyLimit(limit);
}

// Every handle opened before this call stops resolving afterwards; only the two predefined roots
// keep working.
void RegUseStore(std::shared_ptr<registry::Store> store) {
    TheHandles().Use(std::move(store));
}

}  // namespace nvc::user
