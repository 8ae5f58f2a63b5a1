// Win32-shaped device I/O for the programs: the touch driver's control device "\\.\Nelvacorde001"
// opened with CreateFileA is a connection to the driver host's control socket (one connection,
// one open file object); DeviceIoControl, overlapped ReadFile, GetOverlappedResult, CancelIo
// and CloseHandle become requests on it. Events, waits and the thread's last error complete
// the set. The calls keep the Win32 signatures and error codes: 995 when the driver cancels a
// read, 170 when it already holds one, 1167 when the host has gone, 2 when no host serves the
// device.
//
// Nothing blocks without a bound except where the Win32 call itself blocks (an infinite wait,
// a waiting GetOverlappedResult); a host that dies completes every pending request with 1167,
// so even those return.
#pragma once

#include <cstdint>
#include <optional>

namespace nvc::user {

using BOOL = std::int32_t;
using DWORD = std::uint32_t;
using ULONG_PTR = std::uintptr_t;
using HANDLE = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPCSTR = const char*;
using LPDWORD = DWORD*;

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

struct OVERLAPPED {
    ULONG_PTR Internal = 0;      // the request's status while and after it runs
    ULONG_PTR InternalHigh = 0;  // bytes transferred
    DWORD Offset = 0;
    DWORD OffsetHigh = 0;
    HANDLE hEvent = nullptr;  // set when the request completes
};
using LPOVERLAPPED = OVERLAPPED*;

// How long a synchronous request may wait for the host before it fails with
// ERROR_SEM_TIMEOUT (121); the request is then cancelled on the host. Callers that wait for
// the host in other ways keep to the same bound. Tests shorten it with the override.
inline constexpr DWORD kDeviceRequestTimeoutMs = 5000;
DWORD DeviceRequestTimeoutMs();
void SetDeviceRequestTimeoutOverride(std::optional<DWORD> ms);

DWORD GetLastError();
void SetLastError(DWORD error);

// Only "\\.\" followed by the control device's name opens anything (2 otherwise, and when no
// host serves it); the disposition must be OPEN_EXISTING. FILE_FLAG_OVERLAPPED makes reads on
// the handle asynchronous.
HANDLE CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode,
                   const void* lpSecurityAttributes, DWORD dwCreationDisposition,
                   DWORD dwFlagsAndAttributes, HANDLE hTemplateFile);

// Synchronous only (lpOverlapped must be null). METHOD_BUFFERED: at most nOutBufferSize bytes
// of the driver's output are copied back; *lpBytesReturned says how many.
BOOL DeviceIoControl(HANDLE hDevice, DWORD dwIoControlCode, LPVOID lpInBuffer, DWORD nInBufferSize,
                     LPVOID lpOutBuffer, DWORD nOutBufferSize, LPDWORD lpBytesReturned,
                     LPOVERLAPPED lpOverlapped);

// On an overlapped handle lpOverlapped is required: the call returns FALSE with
// ERROR_IO_PENDING and the read completes later into lpBuffer, setting lpOverlapped->hEvent.
// Buffer and OVERLAPPED must stay valid until then, or until the handle is closed (a close
// detaches pending reads from them). On other handles the read waits for its completion.
BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead,
              LPDWORD lpNumberOfBytesRead, LPOVERLAPPED lpOverlapped);

// ERROR_IO_INCOMPLETE (996) when the request still runs and bWait is FALSE.
BOOL GetOverlappedResult(HANDLE hFile, LPOVERLAPPED lpOverlapped,
                         LPDWORD lpNumberOfBytesTransferred, BOOL bWait);

// Cancels every pending request on the handle, whichever thread issued it (on this system one
// thread reads a handle). Returns at once; the requests complete with ERROR_OPERATION_ABORTED.
BOOL CancelIo(HANDLE hFile);

// Unnamed events only (a name gives ERROR_NOT_SUPPORTED).
HANDLE CreateEventA(const void* lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                    LPCSTR lpName);
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);
// Events only. A successful wait on an auto-reset event resets it.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// Not a Win32 call: FALSE with ERROR_DEVICE_NOT_CONNECTED (1167) once the host has ended the
// handle's connection, found without a request and without waiting. A host that has restarted
// knows nothing of the handle's file, nor of what the file held in the driver.
BOOL DeviceStillConnected(HANDLE hDevice);

// Files and events. Closing a file cancels its pending requests.
BOOL CloseHandle(HANDLE hObject);

void Sleep(DWORD dwMilliseconds);

}  // namespace nvc::user
