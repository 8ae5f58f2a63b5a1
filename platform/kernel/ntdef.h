// Basic kernel types in the vocabulary a driver engineer knows: the integer names, handles,
// LARGE_INTEGER, counted wide strings (UNICODE_STRING and the Rtl helpers the driver uses),
// doubly linked lists (LIST_ENTRY) and GUIDs. Widths are fixed as on the 32-bit platform the
// driver was written for, except pointers and pointer-sized integers, which are native.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/status.h"

namespace nvc::kernel {

using nvc::NT_SUCCESS;
using nvc::NTSTATUS;

using UCHAR = std::uint8_t;
using CHAR = char;
using CCHAR = std::int8_t;
using USHORT = std::uint16_t;
using SHORT = std::int16_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using ULONGLONG = std::uint64_t;
using LONGLONG = std::int64_t;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using SIZE_T = std::size_t;
using BOOLEAN = std::uint8_t;
using WCHAR = char16_t;
using PVOID = void*;
using HANDLE = void*;
using ACCESS_MASK = std::uint32_t;
using KPRIORITY = LONG;

inline constexpr BOOLEAN TRUE = 1;
inline constexpr BOOLEAN FALSE = 0;

inline constexpr ACCESS_MASK THREAD_ALL_ACCESS = 0x001FFFFF;
inline constexpr ACCESS_MASK KEY_READ = 0x00020019;
inline constexpr ACCESS_MASK KEY_WRITE = 0x00020006;
inline constexpr ACCESS_MASK KEY_ALL_ACCESS = 0x000F003F;

// A 64-bit count; negative due times and timeouts are relative, in 100-ns units.
union LARGE_INTEGER {
    struct {
        ULONG LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};

// Relative interval in 100-ns units, as KeSetTimer, KeWaitFor* and KeDelayExecutionThread want.
constexpr LARGE_INTEGER RelativeTime100ns(LONGLONG units) {
    LARGE_INTEGER value{};
    value.QuadPart = -units;
    return value;
}
constexpr LARGE_INTEGER RelativeMilliseconds(LONGLONG ms) {
    return RelativeTime100ns(ms * 10'000);
}

// ---- Counted wide strings -------------------------------------------------------------------

// Length and MaximumLength are in bytes; Buffer need not be terminated.
struct UNICODE_STRING {
    USHORT Length;
    USHORT MaximumLength;
    WCHAR* Buffer;
};
using PUNICODE_STRING = UNICODE_STRING*;

// Points `destination` at the terminated `source` (not copied); null gives an empty string.
void RtlInitUnicodeString(UNICODE_STRING* destination, const WCHAR* source);
// Copies as much of `source` as fits into `destination`'s buffer; null source empties it.
void RtlCopyUnicodeString(UNICODE_STRING* destination, const UNICODE_STRING* source);
// Frees a buffer the system allocated for a string (IoRegisterDeviceInterface's link name).
void RtlFreeUnicodeString(UNICODE_STRING* string);
// -1, 0 or 1; case-insensitive for ASCII letters when caseInsensitive is TRUE.
LONG RtlCompareUnicodeString(const UNICODE_STRING* a, const UNICODE_STRING* b,
                             BOOLEAN caseInsensitive);

// The string's characters as a view (empty for a null buffer).
std::u16string_view View(const UNICODE_STRING& string);
// A UNICODE_STRING that views `text`; `text` must outlive it.
UNICODE_STRING MakeUnicodeString(std::u16string_view text);
// Plain conversions at the runtime's edges (names in messages, registry paths). Only ASCII
// is expected; other characters become '?' going to narrow.
std::u16string Widen(std::string_view text);
std::string Narrow(std::u16string_view text);

// ---- Doubly linked lists ---------------------------------------------------------------------

struct LIST_ENTRY {
    LIST_ENTRY* Flink;
    LIST_ENTRY* Blink;
};
using PLIST_ENTRY = LIST_ENTRY*;

inline void InitializeListHead(LIST_ENTRY* head) {
    head->Flink = head->Blink = head;
}
inline bool IsListEmpty(const LIST_ENTRY* head) {
    return head->Flink == head;
}
inline void InsertTailList(LIST_ENTRY* head, LIST_ENTRY* entry) {
    entry->Flink = head;
    entry->Blink = head->Blink;
    head->Blink->Flink = entry;
    head->Blink = entry;
}
inline void InsertHeadList(LIST_ENTRY* head, LIST_ENTRY* entry) {
    entry->Flink = head->Flink;
    entry->Blink = head;
    head->Flink->Blink = entry;
    head->Flink = entry;
}
inline bool RemoveEntryList(LIST_ENTRY* entry) {
    LIST_ENTRY* next = entry->Flink;
    LIST_ENTRY* previous = entry->Blink;
    previous->Flink = next;
    next->Blink = previous;
    return next == previous;
}
// Returns the head itself when the list is empty.
inline LIST_ENTRY* RemoveHeadList(LIST_ENTRY* head) {
    LIST_ENTRY* entry = head->Flink;
    RemoveEntryList(entry);
    return entry;
}

#define CONTAINING_RECORD(address, type, field) \
    (reinterpret_cast<type*>(reinterpret_cast<char*>(address) - offsetof(type, field)))

// ---- GUIDs ------------------------------------------------------------------------------------

struct GUID {
    ULONG Data1;
    USHORT Data2;
    USHORT Data3;
    UCHAR Data4[8];
    friend bool operator==(const GUID&, const GUID&) = default;
};

// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (either case); false on any other text.
bool ParseGuid(std::string_view text, GUID& out);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::string FormatGuid(const GUID& guid);

}  // namespace nvc::kernel
