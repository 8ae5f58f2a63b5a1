// Status values shared by the driver (NTSTATUS) and the programs (Win32 error codes), with the
// mapping the user-mode device layer applies when a driver status crosses to a program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace nvc {

using NTSTATUS = std::int32_t;

// Reinterprets a 32-bit status pattern as the signed NTSTATUS, so every status with the top bit
// set, such as 0xC0000001, becomes negative, which is what NT_SUCCESS tests.
constexpr NTSTATUS NtStatus(std::uint32_t value) {
    return static_cast<NTSTATUS>(value);
}

// All three are non-negative, so NT_SUCCESS counts STATUS_TIMEOUT and STATUS_PENDING as success,
// not failure.
inline constexpr NTSTATUS STATUS_SUCCESS = 0x00000000;
inline constexpr NTSTATUS STATUS_TIMEOUT = 0x00000102;
inline constexpr NTSTATUS STATUS_PENDING = 0x00000103;
// From here on every value has the top bit set and goes through NtStatus; a warning such as this
// one (0x8…) fails NT_SUCCESS just as an error (0xC…) does.
inline constexpr NTSTATUS STATUS_BUFFER_OVERFLOW = NtStatus(0x80000005);
inline constexpr NTSTATUS STATUS_DEVICE_BUSY = NtStatus(0x80000011);
inline constexpr NTSTATUS STATUS_NO_MORE_ENTRIES = NtStatus(0x8000001A);
inline constexpr NTSTATUS STATUS_UNSUCCESSFUL = NtStatus(0xC0000001);
inline constexpr NTSTATUS STATUS_NOT_IMPLEMENTED = NtStatus(0xC0000002);
inline constexpr NTSTATUS STATUS_INVALID_PARAMETER = NtStatus(0xC000000D);
inline constexpr NTSTATUS STATUS_NO_SUCH_DEVICE = NtStatus(0xC000000E);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_REQUEST = NtStatus(0xC0000010);
inline constexpr NTSTATUS STATUS_MORE_PROCESSING_REQUIRED = NtStatus(0xC0000016);
inline constexpr NTSTATUS STATUS_ACCESS_DENIED = NtStatus(0xC0000022);
// Unlike STATUS_BUFFER_OVERFLOW, a warning that maps to ERROR_MORE_DATA, this is an error status
// and maps to ERROR_INSUFFICIENT_BUFFER.
inline constexpr NTSTATUS STATUS_BUFFER_TOO_SMALL = NtStatus(0xC0000023);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_NOT_FOUND = NtStatus(0xC0000034);
inline constexpr NTSTATUS STATUS_OBJECT_NAME_COLLISION = NtStatus(0xC0000035);
inline constexpr NTSTATUS STATUS_DATA_ERROR = NtStatus(0xC000003E);
inline constexpr NTSTATUS STATUS_SHARING_VIOLATION = NtStatus(0xC0000043);
inline constexpr NTSTATUS STATUS_DELETE_PENDING = NtStatus(0xC0000056);
inline constexpr NTSTATUS STATUS_REVISION_MISMATCH = NtStatus(0xC0000059);
inline constexpr NTSTATUS STATUS_INSUFFICIENT_RESOURCES = NtStatus(0xC000009A);
inline constexpr NTSTATUS STATUS_DEVICE_NOT_CONNECTED = NtStatus(0xC000009D);
inline constexpr NTSTATUS STATUS_IO_TIMEOUT = NtStatus(0xC00000B5);
inline constexpr NTSTATUS STATUS_NOT_SUPPORTED = NtStatus(0xC00000BB);
inline constexpr NTSTATUS STATUS_CANCELLED = NtStatus(0xC0000120);
inline constexpr NTSTATUS STATUS_INVALID_DEVICE_STATE = NtStatus(0xC0000184);
inline constexpr NTSTATUS STATUS_DEVICE_REMOVED = NtStatus(0xC00002B6);

// Tests only the sign: 0x00000102 passes, while 0x80000005 (−2147483643) and 0xC0000120 fail.
constexpr bool NT_SUCCESS(NTSTATUS status) {
    return status >= 0;
}

// "0xC0000120", for messages.
inline std::string StatusHex(NTSTATUS status) {
    // Room for "0x", eight digits and the terminator; the cast to unsigned prints the bit pattern,
    // so STATUS_CANCELLED gives "0xC0000120" rather than a negative number, and %08X pads 0x102 to
    // "0x00000102".
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(status));
    return text;
}

// Win32 error codes the programs see (GetLastError, registry calls).
inline constexpr std::uint32_t ERROR_SUCCESS = 0;
// Plain unsigned codes, a separate space from NTSTATUS; Win32ErrorFromStatus maps statuses into
// it.
inline constexpr std::uint32_t ERROR_INVALID_FUNCTION = 1;
inline constexpr std::uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t ERROR_CRC = 23;
inline constexpr std::uint32_t ERROR_GEN_FAILURE = 31;
inline constexpr std::uint32_t ERROR_SHARING_VIOLATION = 32;
inline constexpr std::uint32_t ERROR_NOT_SUPPORTED = 50;
inline constexpr std::uint32_t ERROR_DEV_NOT_EXIST = 55;
inline constexpr std::uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t ERROR_SEM_TIMEOUT = 121;
inline constexpr std::uint32_t ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr std::uint32_t ERROR_BUSY = 170;
inline constexpr std::uint32_t ERROR_MORE_DATA = 234;
inline constexpr std::uint32_t ERROR_NO_MORE_ITEMS = 259;
// Returned by Win32ErrorFromStatus for any status its table lacks.
inline constexpr std::uint32_t ERROR_MR_MID_NOT_FOUND = 317;
inline constexpr std::uint32_t ERROR_OPERATION_ABORTED = 995;
inline constexpr std::uint32_t ERROR_IO_INCOMPLETE = 996;
inline constexpr std::uint32_t ERROR_IO_PENDING = 997;
inline constexpr std::uint32_t ERROR_BADDB = 1009;
inline constexpr std::uint32_t ERROR_BADKEY = 1010;
inline constexpr std::uint32_t ERROR_CANTOPEN = 1011;
inline constexpr std::uint32_t ERROR_CANTREAD = 1012;
inline constexpr std::uint32_t ERROR_CANTWRITE = 1013;
inline constexpr std::uint32_t ERROR_DEVICE_NOT_CONNECTED = 1167;
inline constexpr std::uint32_t ERROR_INVALID_OWNER = 1307;
inline constexpr std::uint32_t ERROR_NO_SYSTEM_RESOURCES = 1450;

// The conversion the system applies to a driver's completion status when it reaches a
// user-mode caller. Statuses without an entry map to ERROR_MR_MID_NOT_FOUND, as on the
// original platform.
constexpr std::uint32_t Win32ErrorFromStatus(NTSTATUS status) {
    // One status and the code it becomes; the table below is searched in order.
    struct Entry {
        NTSTATUS status;
        std::uint32_t error;
    };
    // Several statuses share one code, so the mapping cannot be inverted: STATUS_NO_SUCH_DEVICE
    // and STATUS_OBJECT_NAME_NOT_FOUND both give ERROR_FILE_NOT_FOUND, STATUS_NOT_IMPLEMENTED and
    // STATUS_INVALID_DEVICE_REQUEST both ERROR_INVALID_FUNCTION, STATUS_TIMEOUT and
    // STATUS_IO_TIMEOUT both ERROR_SEM_TIMEOUT. Each status appears once, so the order of the rows
    // changes no result.
    constexpr Entry table[] = {
        {STATUS_SUCCESS, ERROR_SUCCESS},
        {STATUS_PENDING, ERROR_IO_PENDING},
        {STATUS_TIMEOUT, ERROR_SEM_TIMEOUT},
        {STATUS_BUFFER_OVERFLOW, ERROR_MORE_DATA},
        {STATUS_DEVICE_BUSY, ERROR_BUSY},
        {STATUS_NO_MORE_ENTRIES, ERROR_NO_MORE_ITEMS},
        {STATUS_UNSUCCESSFUL, ERROR_GEN_FAILURE},
        {STATUS_NOT_IMPLEMENTED, ERROR_INVALID_FUNCTION},
        {STATUS_INVALID_PARAMETER, ERROR_INVALID_PARAMETER},
        {STATUS_NO_SUCH_DEVICE, ERROR_FILE_NOT_FOUND},
        {STATUS_INVALID_DEVICE_REQUEST, ERROR_INVALID_FUNCTION},
        {STATUS_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {STATUS_BUFFER_TOO_SMALL, ERROR_INSUFFICIENT_BUFFER},
        {STATUS_OBJECT_NAME_NOT_FOUND, ERROR_FILE_NOT_FOUND},
        {STATUS_DATA_ERROR, ERROR_CRC},
        {STATUS_SHARING_VIOLATION, ERROR_SHARING_VIOLATION},
        {STATUS_DELETE_PENDING, ERROR_ACCESS_DENIED},
        {STATUS_INSUFFICIENT_RESOURCES, ERROR_NO_SYSTEM_RESOURCES},
        {STATUS_DEVICE_NOT_CONNECTED, ERROR_DEVICE_NOT_CONNECTED},
        {STATUS_IO_TIMEOUT, ERROR_SEM_TIMEOUT},
        {STATUS_NOT_SUPPORTED, ERROR_NOT_SUPPORTED},
        {STATUS_CANCELLED, ERROR_OPERATION_ABORTED},
        {STATUS_DEVICE_REMOVED, ERROR_DEV_NOT_EXIST},
    };
    // Linear search over the 23 rows; since the function is constexpr, a call with a constant
    // status can be used in constant expressions.
    for (const Entry& e : table)
        if (e.status == status) return e.error;
    // Example: STATUS_INVALID_DEVICE_STATE and STATUS_OBJECT_NAME_COLLISION have no row, so either
    // one yields ERROR_MR_MID_NOT_FOUND (317).
    return ERROR_MR_MID_NOT_FOUND;
}

}  // namespace nvc
