// The cursor scheme as "&Hide" and "&Show" leave it in a private store.
#include <gtest/gtest.h>

#include <map>

#include "tests/utility/core/store_fixture.h"
#include "utility/assists/cursor_scheme.h"

namespace nvc::assists {
namespace {

using core::testing::RegistryFixture;

// The trailing backslash makes this path, on its own, read the key's default value.
const std::string kCursors = "HKCU\\Control Panel\\Cursors\\";
const std::string kTransparent(kTransparentCursor);

// Type and text (or number) of a value; "-" when it is missing.
std::string Typed(const std::string& path) {
    // Any nonzero result from RegRead counts as missing. A DWORD is rendered from its two low
    // bytes only, so bytes 01 00 00 00 give "dword:1".
    registry::Value value;
    if (user::RegRead(path, value) != 0) return "-";
    if (value.type == user::REG_DWORD && value.data.size() == 4)
        return "dword:" + std::to_string(value.data[0] | value.data[1] << 8);
    std::string text(value.data.begin(), value.data.end());
    // Text is cut at the first NUL so that a stored terminator does not end up in the compared
    // string.
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return (value.type == user::REG_SZ          ? "sz:"
            : value.type == user::REG_EXPAND_SZ ? "expand:"
                                                : "?:") +
           text;
}

// The whole scheme: the default value, "Scheme Source" and the fifteen roles.
std::map<std::string, std::string> Scheme() {
    std::map<std::string, std::string> values{{"(default)", Typed(kCursors)},
                                              {"Scheme Source", Typed(kCursors + "Scheme Source")}};
    for (std::string_view role : kCursorRoles)
        values[std::string(role)] = Typed(kCursors + std::string(role));
    return values;
}

// What hiding must leave: a scheme named Nelvacorde as the default, Scheme Source 1, and the
// transparent cursor in every role.
std::map<std::string, std::string> HiddenScheme() {
    std::map<std::string, std::string> values{{"(default)", "sz:Nelvacorde"},
                                              {"Scheme Source", "dword:1"}};
    for (std::string_view role : kCursorRoles) values[std::string(role)] = "sz:" + kTransparent;
    return values;
}

// What showing leaves when nothing was kept: an empty default, Scheme Source 0, and an empty
// expandable string in each role except AppStarting, which gets a plain empty string.
std::map<std::string, std::string> EmptyScheme() {
    std::map<std::string, std::string> values{{"(default)", "sz:"}, {"Scheme Source", "dword:0"}};
    for (std::string_view role : kCursorRoles)
        values[std::string(role)] = role == "AppStarting" ? "sz:" : "expand:";
    return values;
}

class CursorSchemeTest : public RegistryFixture {};

TEST_F(CursorSchemeTest, HideThenShowLeavesTheDefaultCursorsAndKeepsTheSchemeEntry) {
    HideCursorScheme();
    EXPECT_EQ(Scheme(), HiddenScheme());
    EXPECT_TRUE(CursorSchemeHidden());
    std::string all;
    // The transparent path is repeated once per role and joined by commas, with none at the front.
    for (std::size_t i = 0; i < kCursorRoles.size(); ++i) all += (i ? "," : "") + kTransparent;
    EXPECT_EQ(Typed(kCursors + "Schemes\\Nelvacorde"), "expand:" + all);

    ShowCursorScheme();
    EXPECT_EQ(Scheme(), EmptyScheme());
    EXPECT_FALSE(CursorSchemeHidden());
    EXPECT_EQ(Typed(kCursors + "Schemes\\Nelvacorde"), "expand:" + all);
}

TEST_F(CursorSchemeTest, HidingTwiceWritesTheSameAndShowStillBringsTheUsersSchemeBack) {
    ASSERT_EQ(user::RegWrite(kCursors, "Ocean"), 0);
    ASSERT_EQ(user::RegWrite(kCursors + "Scheme Source", 1, "REG_DWORD"), 0);
    ASSERT_EQ(
        user::RegWrite(kCursors + "Arrow", "%SystemRoot%\\Cursors\\ocean.cur", "REG_EXPAND_SZ"), 0);
    ASSERT_EQ(user::RegWrite(kCursors + "AppStarting", "C:\\ocean_busy.ani"), 0);
    const auto users = Scheme();

    HideCursorScheme();
    // The second hide must not overwrite the kept user values with the hidden ones, or Show could
    // not bring Ocean back.
    HideCursorScheme();
    EXPECT_EQ(Scheme(), HiddenScheme());
    ShowCursorScheme();
    // Every value the user had comes back with its own type, and roles the user never set ("-")
    // come back as in the empty scheme.
    EXPECT_EQ(Scheme(), [&] {
        auto expected = EmptyScheme();
        for (const auto& [name, value] : users)
            if (value != "-") expected[name] = value;
        return expected;
    }());
    EXPECT_EQ(Typed(kCursors + "Arrow"), "expand:%SystemRoot%\\Cursors\\ocean.cur");
    EXPECT_EQ(Typed(kCursors), "sz:Ocean");

    // Nothing kept any more: a second Show gives the default cursors.
    ShowCursorScheme();
    EXPECT_EQ(Scheme(), EmptyScheme());
}

}  // namespace
}  // namespace nvc::assists
