// Kernel-side registry access over the registry store: open or create keys by object name
// ("\Registry\Machine\..." for HKEY_LOCAL_MACHINE, "\Registry\User\..." for HKEY_CURRENT_USER)
// or relative to an open key, query values in the full or partial information form, set
// values, close handles with ZwClose.
//
// The store keeps strings as the programs write them (narrow bytes); here REG_SZ and
// REG_EXPAND_SZ data are wide (UTF-16) on the way in and out, as kernel callers expect.
#pragma once

#include "platform/kernel/ntdef.h"
#include "platform/registry/registry_store.h"

namespace nvc::kernel {

// The store the calls act on (not owned; null: every call fails with
// STATUS_OBJECT_NAME_NOT_FOUND). Returns the previous one.
registry::Store* SetRegistryStore(registry::Store* store);

inline constexpr ULONG OBJ_CASE_INSENSITIVE = 0x00000040;
inline constexpr ULONG OBJ_KERNEL_HANDLE = 0x00000200;

struct OBJECT_ATTRIBUTES {
    ULONG Length;
    HANDLE RootDirectory;  // an open key the name is relative to, or null
    PUNICODE_STRING ObjectName;
    ULONG Attributes;
    PVOID SecurityDescriptor;
    PVOID SecurityQualityOfService;
};

inline void InitializeObjectAttributes(OBJECT_ATTRIBUTES* attributes, PUNICODE_STRING name,
                                       ULONG flags, HANDLE root, PVOID security) {
    *attributes =
        OBJECT_ATTRIBUTES{sizeof(OBJECT_ATTRIBUTES), root, name, flags, security, nullptr};
}

inline constexpr ULONG REG_OPTION_NON_VOLATILE = 0;
inline constexpr ULONG REG_CREATED_NEW_KEY = 1;
inline constexpr ULONG REG_OPENED_EXISTING_KEY = 2;

using registry::REG_BINARY;
using registry::REG_DWORD;
using registry::REG_EXPAND_SZ;
using registry::REG_NONE;
using registry::REG_SZ;

inline constexpr NTSTATUS STATUS_KEY_DELETED = NtStatus(0xC000017C);
inline constexpr NTSTATUS STATUS_OBJECT_PATH_NOT_FOUND = NtStatus(0xC000003A);

// STATUS_OBJECT_NAME_NOT_FOUND when the key (or a key on its path) does not exist.
NTSTATUS ZwOpenKey(HANDLE* keyHandle, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes);
NTSTATUS ZwCreateKey(HANDLE* keyHandle, ACCESS_MASK access, OBJECT_ATTRIBUTES* attributes,
                     ULONG titleIndex, PUNICODE_STRING className, ULONG createOptions,
                     ULONG* disposition);

enum KEY_VALUE_INFORMATION_CLASS {
    KeyValueBasicInformation,
    KeyValueFullInformation,
    KeyValuePartialInformation
};

// Name (NameLength bytes, not terminated) follows the fixed part; the data starts at
// DataOffset from the start of the record.
struct KEY_VALUE_FULL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataOffset;
    ULONG DataLength;
    ULONG NameLength;
    WCHAR Name[1];
};
struct KEY_VALUE_PARTIAL_INFORMATION {
    ULONG TitleIndex;
    ULONG Type;
    ULONG DataLength;
    UCHAR Data[1];
};

// *resultLength gets the size the whole record needs. STATUS_BUFFER_TOO_SMALL when not even
// the fixed part fits (nothing written); STATUS_BUFFER_OVERFLOW when the fixed part fits but
// the rest does not (only the fixed part written); STATUS_OBJECT_NAME_NOT_FOUND when the value
// is missing; STATUS_INVALID_PARAMETER for the basic form.
NTSTATUS ZwQueryValueKey(HANDLE keyHandle, PUNICODE_STRING valueName,
                         KEY_VALUE_INFORMATION_CLASS informationClass, PVOID information,
                         ULONG length, ULONG* resultLength);
NTSTATUS ZwSetValueKey(HANDLE keyHandle, PUNICODE_STRING valueName, ULONG titleIndex, ULONG type,
                       PVOID data, ULONG dataSize);

}  // namespace nvc::kernel
