// The user's cursor scheme in HKCU\Control Panel\Cursors: "&Hide" switches it to a scheme whose
// every cursor is the transparent one, "&Show" back. The scheme the user had is kept in a key of
// our own while ours is active, and "&Show" brings it back; with nothing kept, "&Show" leaves
// the system's default cursors (empty values).
#pragma once

#include <array>
#include <string_view>

namespace nvc::assists {

inline constexpr std::string_view kCursorsKey = "Control Panel\\Cursors";
inline constexpr std::string_view kSchemesKey = "Control Panel\\Cursors\\Schemes";
// Where the user's scheme waits while ours is active.
inline constexpr std::string_view kKeptCursorsKey = "Software\\Nelvacorde\\Kept Cursors";
inline constexpr std::string_view kHiddenScheme = "Nelvacorde";
inline constexpr std::string_view kTransparentCursor = "%SystemRoot%\\Cursors\\mPtrHide.cur";
inline constexpr std::array<std::string_view, 15> kCursorRoles = {
    "Arrow",  "Help",   "AppStarting", "Wait",     "Crosshair", "IBeam",   "NWPen", "No",
    "SizeNS", "SizeWE", "SizeNWSE",    "SizeNESW", "SizeAll",   "UpArrow", "Hand"};

void HideCursorScheme();
void ShowCursorScheme();
// Whether the transparent scheme is the user's active one.
bool CursorSchemeHidden();

}  // namespace nvc::assists
