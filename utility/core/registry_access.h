// The registry calls the settings store makes, in one place: the process's registry by default;
// tests put a wrapper in front that lets chosen calls fail.
#pragma once

#include <string>
#include <string_view>

#include "platform/user/registry.h"

namespace nvc::core {

class RegistryAccess {
  public:
    virtual ~RegistryAccess() = default;

    // Opens `path` below HKEY_LOCAL_MACHINE, creating what is missing.
    virtual user::LONG CreateKey(std::string_view path, user::REGSAM access, user::HKEY& key);
    // Opens an existing key below HKEY_LOCAL_MACHINE.
    virtual user::LONG OpenKey(std::string_view path, user::REGSAM access, user::HKEY& key);
    virtual user::LONG QueryValue(user::HKEY key, const char* name, user::DWORD* type,
                                  user::BYTE* data, user::DWORD* size);
    virtual user::LONG SetValue(user::HKEY key, const char* name, user::DWORD type,
                                const user::BYTE* data, user::DWORD size);
    virtual user::LONG Flush(user::HKEY key);
    virtual user::LONG Close(user::HKEY key);
    // By full path ("HKLM\\...\\Name").
    virtual user::LONG ShellRead(std::string_view path, registry::Value& out);
    virtual user::LONG ShellWrite(std::string_view path, std::string_view text);
    virtual user::LONG ShellDelete(std::string_view path);
    // Why the store behind HKEY_LOCAL_MACHINE could not be opened at the last try, naming its
    // file; empty when it was.
    virtual std::string StoreProblem();
};

}  // namespace nvc::core
