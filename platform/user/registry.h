// Win32-shaped registry calls for the programs, over the registry store.
//
// The calls keep the Win32 signatures and return codes so that program code reads as it would
// on the original platform. Handles are process-wide and thread-safe. Each hive's store is
// opened on first use at its HiveLocation() (the system store for HKEY_LOCAL_MACHINE, the
// user's own for HKEY_CURRENT_USER, or both in $NVC_REGISTRY), and if it cannot be opened
// every call on that hive returns the store's error (ERROR_BADDB, ERROR_CANTOPEN, ...) until
// it can.
//
// Shell-style calls address a value by full path: "HKLM\\Path\\To\\Key\\Name" names the value
// Name; a trailing backslash ("HKLM\\Path\\To\\Key\\") names the key (its default value for
// RegRead and RegWrite, the key itself for RegDelete). Roots: HKLM, HKEY_LOCAL_MACHINE, HKCU,
// HKEY_CURRENT_USER.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/registry/registry_store.h"

namespace nvc::user {

using LONG = std::int32_t;
using DWORD = std::uint32_t;
using BYTE = std::uint8_t;
using REGSAM = DWORD;
using LPCSTR = const char*;
using LPSTR = char*;
using LPDWORD = DWORD*;
using LPBYTE = BYTE*;

struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;

inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(std::uintptr_t{0x80000001});
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(std::uintptr_t{0x80000002});

using registry::REG_BINARY;
using registry::REG_DWORD;
using registry::REG_EXPAND_SZ;
using registry::REG_NONE;
using registry::REG_SZ;

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_NOTIFY = 0x0010;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Only REG_OPTION_NON_VOLATILE is supported; class and security attributes are ignored.
LONG RegCreateKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD Reserved, LPSTR lpClass, DWORD dwOptions,
                     REGSAM samDesired, const void* lpSecurityAttributes, PHKEY phkResult,
                     LPDWORD lpdwDisposition);
LONG RegOpenKeyExA(HKEY hKey, LPCSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, PHKEY phkResult);
// lpData null: only type and size are returned. Buffer too small: ERROR_MORE_DATA with the
// needed size in *lpcbData (and the type), the buffer left untouched. Data comes back exactly
// as it was written (no terminating NUL is added to strings).
LONG RegQueryValueExA(HKEY hKey, LPCSTR lpValueName, LPDWORD lpReserved, LPDWORD lpType,
                      LPBYTE lpData, LPDWORD lpcbData);
LONG RegSetValueExA(HKEY hKey, LPCSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData,
                    DWORD cbData);
LONG RegDeleteValueA(HKEY hKey, LPCSTR lpValueName);
LONG RegFlushKey(HKEY hKey);
LONG RegCloseKey(HKEY hKey);

// Shell-style access by full path.
LONG RegRead(std::string_view path, registry::Value& out);
// type "REG_SZ" or "REG_EXPAND_SZ": the text is stored with a terminating NUL.
LONG RegWrite(std::string_view path, std::string_view text, std::string_view type = "REG_SZ");
// type "REG_DWORD".
LONG RegWrite(std::string_view path, std::uint32_t number, std::string_view type);
// A key is deleted with everything below it.
LONG RegDelete(std::string_view path);

// Runs `body` as one transaction of the store that keeps `hive` (HKEY_LOCAL_MACHINE or
// HKEY_CURRENT_USER): what the calls it makes on this thread write to that store is kept only
// when it returns ERROR_SUCCESS. Its result, or the store's error.
LONG RegTransaction(HKEY hive, const std::function<LONG()>& body);

// Why the store of a root key's hive (HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER) could not be
// opened at the last call that needed it, naming its file; empty when it was opened.
std::string RegStoreProblem(HKEY root);

// How long each call waits for another process's write to the store before it gives up with
// ERROR_BUSY, for the stores of this process from now on (the store's own limit unless set).
void RegSetBusyLimit(std::chrono::milliseconds limit);

// Makes the calls above use `store` for both hives from now on (tests, or a host that opened
// it itself); nullptr: each hive's store is opened again on next use. Handles opened before
// become invalid.
void RegUseStore(std::shared_ptr<registry::Store> store);

}  // namespace nvc::user
