/*
 * Default RegistryAccess: each method forwards to one ANSI Win32 registry call rooted at
 * HKEY_LOCAL_MACHINE, or to a full-path helper from platform/user/registry.h, and returns its
 * status unchanged. Because every method is virtual, a test wrapper can fail any single call while
 * the others still reach the registry.
 */
#include "utility/core/registry_access.h"

namespace nvc::core {

using namespace nvc::user;

LONG RegistryAccess::CreateKey(std::string_view path, REGSAM access, HKEY& key) {
    // Copied because a string_view need not end in a NUL and the API takes a C string.
    const std::string sub(path);
    return RegCreateKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                           access, nullptr, &key, nullptr);
}

LONG RegistryAccess::OpenKey(std::string_view path, REGSAM access, HKEY& key) {
    const std::string sub(path);
    return RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub.c_str(), 0, access, &key);
}

LONG RegistryAccess::QueryValue(HKEY key, const char* name, DWORD* type, BYTE* data, DWORD* size) {
    return RegQueryValueExA(key, name, nullptr, type, data, size);
}

LONG RegistryAccess::SetValue(HKEY key, const char* name, DWORD type, const BYTE* data,
                              DWORD size) {
    return RegSetValueExA(key, name, 0, type, data, size);
}

LONG RegistryAccess::Flush(HKEY key) {
    return RegFlushKey(key);
}

LONG RegistryAccess::Close(HKEY key) {
    return RegCloseKey(key);
}

LONG RegistryAccess::ShellRead(std::string_view path, registry::Value& out) {
    return RegRead(path, out);
}

LONG RegistryAccess::ShellWrite(std::string_view path, std::string_view text) {
    // Text written this way is always stored as REG_SZ.
    return RegWrite(path, text, "REG_SZ");
}

LONG RegistryAccess::ShellDelete(std::string_view path) {
    return RegDelete(path);
}

std::string RegistryAccess::StoreProblem() {
    return RegStoreProblem(HKEY_LOCAL_MACHINE);
}

}  // namespace nvc::core
