/*
 * Switches the user's cursor values under HKEY_CURRENT_USER between a transparent scheme and
 * whatever was set before, through the small Key wrapper over the raw registry calls.
 * HideCursorScheme copies the default value, the scheme source and every role from the Cursors key
 * into the kept key, unless the hidden scheme is already active. It then writes the transparent
 * cursor into each role, names the scheme and registers it under Schemes. ShowCursorScheme first
 * blanks everything to the system defaults, then copies any kept values back and deletes the kept
 * key. CursorSchemeHidden compares the default value's text with the hidden scheme's name.
 */
#include "utility/assists/cursor_scheme.h"

#include <optional>
#include <string>
#include <vector>

#include "platform/user/registry.h"

namespace nvc::assists {
namespace {

using namespace nvc::user;

constexpr const char* kSchemeSource = "Scheme Source";

// A value's registry type and raw bytes, exactly as read or as they are to be written.
struct Stored {
    DWORD type = REG_SZ;
    std::vector<BYTE> data;
};

// An open key, closed with the scope.
class Key {
  public:
    // Opens the key, creating it if needed; on failure key_ stays null, so Get returns nothing and
    // Set writes nothing.
    explicit Key(std::string_view path) {
        const std::string sub(path);
        if (RegCreateKeyExA(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key_, nullptr) != 0)
            key_ = nullptr;
    }
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    // Queries twice: once for the size, then for the data into a buffer of that size. The buffer
    // is then cut to the size the second call reports. An empty name means the key's default
    // value.
    std::optional<Stored> Get(const char* name) const {
        DWORD type = 0, size = 0;
        if (!key_ || RegQueryValueExA(key_, name, nullptr, &type, nullptr, &size) != 0)
            return std::nullopt;
        Stored value{type, std::vector<BYTE>(size)};
        if (RegQueryValueExA(key_, name, nullptr, &type, value.data.data(), &size) != 0)
            return std::nullopt;
        value.data.resize(size);
        return value;
    }
    // Write errors are ignored.
    void Set(const char* name, const Stored& value) const {
        if (key_)
            RegSetValueExA(key_, name, 0, value.type, value.data.data(),
                           static_cast<DWORD>(value.data.size()));
    }
    void SetText(const char* name, DWORD type, std::string_view text) const {
        Stored value{type, std::vector<BYTE>(text.begin(), text.end())};
        // The terminating NUL is stored with the text, so an empty text becomes a single zero
        // byte.
        value.data.push_back(0);
        Set(name, value);
    }
    void SetDword(const char* name, DWORD number) const {
        Stored value{REG_DWORD, std::vector<BYTE>(4)};
        // Little-endian bytes, as REG_DWORD stores them: 1 becomes 01 00 00 00.
        for (int i = 0; i < 4; ++i) value.data[i] = static_cast<BYTE>(number >> (8 * i));
        Set(name, value);
    }

  private:
    HKEY key_ = nullptr;
};

// The default value, the scheme source and the fifteen roles: what a scheme consists of.
std::vector<std::string> SchemeValueNames() {
    std::vector<std::string> names{"", kSchemeSource};
    for (std::string_view role : kCursorRoles) names.emplace_back(role);
    return names;
}

// The bytes up to the first NUL; a missing value gives an empty text.
std::string Text(const std::optional<Stored>& value) {
    if (!value) return {};
    std::string text(value->data.begin(), value->data.end());
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return text;
}

// Opens read-only rather than through Key, which would create the key.
bool KeptKeyExists() {
    HKEY key = nullptr;
    const std::string sub(kKeptCursorsKey);
    if (RegOpenKeyExA(HKEY_CURRENT_USER, sub.c_str(), 0, KEY_READ, &key) != 0) return false;
    RegCloseKey(key);
    return true;
}

}  // namespace

bool CursorSchemeHidden() {
    return Text(Key(kCursorsKey).Get("")) == kHiddenScheme;
}

void HideCursorScheme() {
    const Key cursors(kCursorsKey);
    // The user's own scheme is kept once; hiding again while ours is active keeps that copy.
    if (Text(cursors.Get("")) != kHiddenScheme) {
        // Removing the old copy first means a value absent from the current scheme cannot be
        // restored later from an older copy.
        RegDelete("HKCU\\" + std::string(kKeptCursorsKey) + "\\");
        const Key kept(kKeptCursorsKey);
        // Only values that exist are copied; a missing one stays missing in the copy.
        for (const std::string& name : SchemeValueNames())
            if (const auto value = cursors.Get(name.c_str())) kept.Set(name.c_str(), *value);
    }
    for (std::string_view role : kCursorRoles)
        cursors.SetText(std::string(role).c_str(), REG_SZ, kTransparentCursor);
    cursors.SetText("", REG_SZ, kHiddenScheme);
    // A scheme of the user's own (under Schemes of this user).
    cursors.SetDword(kSchemeSource, 1);
    // The transparent cursor once per role, comma-separated, in the order of kCursorRoles.
    std::string all;
    for (std::size_t i = 0; i < kCursorRoles.size(); ++i)
        all += (i ? "," : "") + std::string(kTransparentCursor);
    // REG_EXPAND_SZ, so the %SystemRoot% in each path is expanded.
    Key(kSchemesKey).SetText(std::string(kHiddenScheme).c_str(), REG_EXPAND_SZ, all);
}

void ShowCursorScheme() {
    const Key cursors(kCursorsKey);
    // Resets to the system's default cursors before anything kept is restored.
    cursors.SetDword(kSchemeSource, 0);
    for (std::string_view role : kCursorRoles)
        cursors.SetText(std::string(role).c_str(), role == "AppStarting" ? REG_SZ : REG_EXPAND_SZ,
                        "");
    cursors.SetText("", REG_SZ, "");
    // With nothing kept, the empty values stay.
    if (!KeptKeyExists()) return;
    {
        const Key kept(kKeptCursorsKey);
        for (const std::string& name : SchemeValueNames())
            if (const auto value = kept.Get(name.c_str())) cursors.Set(name.c_str(), *value);
    }
    RegDelete("HKCU\\" + std::string(kKeptCursorsKey) + "\\");
}

}  // namespace nvc::assists
