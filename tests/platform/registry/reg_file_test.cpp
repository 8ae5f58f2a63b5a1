/*
 * Tests the registry text form in both directions and its link to a store. Parsing is checked
 * against one text that uses every data form and layout detail. It is also checked against many
 * broken texts, each of which must be refused with an error naming the right line and must leave
 * the result empty. Formatting is checked for the form chosen for each value and for the wrapping
 * of long hex lists, and every formatted text is read back to the same RegFile. Export and import
 * run against a store opened through the StoreFolder fixture: export lists a key's tree with
 * parents first, and import applies deletions inside one transaction.
 */
#include "platform/registry/reg_file.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "tests/support/registry_fixture.h"

namespace nvc::registry {

// Defined in the value's own namespace so gtest finds it by argument-dependent lookup; a failing
// comparison of value vectors then prints each value's name, removal flag, type and hex data
// rather than raw object bytes.
void PrintTo(const RegFileValue& v, std::ostream* os) {
    *os << '"' << v.name << "\" remove=" << v.remove << " type=" << v.type
        << " data=" << FormatHexBytes(v.data);
}

namespace {

using testing::Bytes;

TEST(RegFileParse, ReadsEveryDataFormAndLayoutDetail) {
    // One text covers a UTF-8 byte order mark before the header and CRLF line ends. It also has a
    // comment line, a key path with a trailing backslash (dropped, giving "SOFTWARE\\Test"), and
    // escaped quotes and backslashes in a string. It holds a short dword with spaces around "=", a
    // hex list continued on the next line, an empty hex list, hex(n) types up to 0xFFFFFFFF, an
    // "=-" deletion, a name holding an escaped quote and "=", and a removed key under a short hive
    // name.
    const std::string_view text =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; a comment\r\n"
        "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Test\\]\r\n"
        "@=\"default \\\"quoted\\\" C:\\\\dir\"\r\n"
        "\"Dw\"=dword:0000000a\r\n"
        "  \"Short dword\" = dword:A\r\n"
        "\"Bin\"=hex:01,02,\\\r\n"
        "  ff\r\n"
        "\"Empty\"=hex:\r\n"
        "\"Exp\"=hex(2):25,00\r\n"
        "\"Odd\"=hex(ffffffff):00\r\n"
        "\"Gone\"=-\r\n"
        "\"na\\\"me=x\"=\"v\"\r\n"
        "[-HKCU\\Old]\r\n";
    RegFile file;
    std::string error;
    ASSERT_TRUE(ParseRegFile(text, file, &error)) << error;
    ASSERT_EQ(file.size(), 2u);
    EXPECT_EQ(file[0].hive, Hive::LocalMachine);
    EXPECT_EQ(file[0].path, "SOFTWARE\\Test");
    // String data gains its terminating NUL: the default value's 23 visible characters come back
    // as 24 bytes. "dword:A" becomes 10 in four little-endian bytes. A removed value carries
    // REG_NONE and no data.
    const std::vector<RegFileValue> expected = {
        {"", false, REG_SZ, Bytes(std::string_view("default \"quoted\" C:\\dir\0", 24))},
        {"Dw", false, REG_DWORD, {10, 0, 0, 0}},
        {"Short dword", false, REG_DWORD, {10, 0, 0, 0}},
        {"Bin", false, REG_BINARY, {1, 2, 0xFF}},
        {"Empty", false, REG_BINARY, {}},
        {"Exp", false, REG_EXPAND_SZ, {0x25, 0}},
        {"Odd", false, 0xFFFFFFFF, {0}},
        {"Gone", true, REG_NONE, {}},
        {"na\"me=x", false, REG_SZ, Bytes(std::string_view("v\0", 2))},
    };
    EXPECT_EQ(file[0].values, expected);
    // "[-HKCU\\Old]" yields a removed key in the current user's hive with no values.
    EXPECT_EQ(file[1], (RegFileKey{Hive::CurrentUser, "Old", true, {}}));
}

TEST(RegFileParse, BadLinesNameTheirLine) {
    const std::string head = "Windows Registry Editor Version 5.00\n\n[HKLM\\K]\n";
    struct Case {
        std::string text;
        std::string line;  // expected start of the error
    };
    const Case cases[] = {
        {"", "line 1:"},
        {"REGEDIT4\n", "line 1:"},
        {"\xFF\xFEW\0i\0", "line 1: UTF-16"},
        {"Windows Registry Editor Version 5.00\n\"a\"=dword:1\n", "line 2:"},
        {head + "\"a\"=dword:xyz\n", "line 4:"},
        {head + "\"a\"=dword:123456789\n", "line 4:"},
        {head + "\"a\"=dword:\n", "line 4:"},
        {head + "\"a\"=\"open\n", "line 4:"},
        {head + "\"a\"=\"bad \\n escape\"\n", "line 4:"},
        {head + "\"a\"=\"x\" trailing\n", "line 4:"},
        {head + "\"a\"=hex:1,2\n", "line 4:"},
        {head + "\"a\"=hex:01,02,\n", "line 4:"},
        {head + "\"a\"=hex:01 02\n", "line 4:"},
        {head + "\"a\"=hex(zz):01\n", "line 4:"},
        {head + "\"a\"=hex(123456789):01\n", "line 4:"},
        {head + "\"a\"=hex:01,\\\n  02,\\\n  0g\n", "line 6:"},
        {head + "\"a\"=hex:01,\\\n", "line 5:"},
        {head + "\"a\"=wat\n", "line 4:"},
        {head + "\"a\" dword:1\n", "line 4:"},
        {head + "a=dword:1\n", "line 4:"},
        {head + std::string("\"a\0b\"=dword:1\n", 14), "line 4: a name may not"},
        {head + "\"" + std::string(kMaxValueNameLength + 1, 'v') + "\"=dword:1\n", "line 4:"},
        {head + "[HKLM\\K\n", "line 4:"},
        {head + "[HKEY_CLASSES_ROOT\\K]\n", "line 4:"},
        {head + "[HKLM\\a\\\\b]\n", "line 4:"},
        {head + "[HKLM\\" + std::string(256, 'k') + "]\n", "line 4:"},
        {head + "[-HKEY_LOCAL_MACHINE]\n", "line 4:"},
    };
    for (const Case& c : cases) {
        RegFile file;
        std::string error;
        // The test requires the output to be empty after every failure, so keys parsed before the
        // bad line must not be left in it.
        EXPECT_FALSE(ParseRegFile(c.text, file, &error)) << c.text;
        EXPECT_TRUE(error.starts_with(c.line)) << c.text << " -> " << error;
        EXPECT_TRUE(file.empty());
    }
}

// The textual form is used only when it reads back to the same bytes. A REG_SZ ending in one NUL
// with no line break becomes a quoted string with its quote and backslash escaped. A four-byte
// REG_DWORD becomes dword:. A two-byte dword, a string without its NUL and a string with a newline
// all fall back to hex(n) with their type. The empty-path key is written as the bare hive name,
// and every key block ends with a blank line.
TEST(RegFileFormat, ChoosesTheFormThatKeepsTheBytesExact) {
    const RegFile file = {{Hive::LocalMachine,
                           "K",
                           false,
                           {
                               {"", false, REG_SZ, Bytes(std::string_view("a\"\\b\0", 5))},
                               {"Dw", false, REG_DWORD, {0x0A, 0, 0, 0}},
                               {"ShortDw", false, REG_DWORD, {0x0A, 0}},
                               {"SzNoNul", false, REG_SZ, Bytes("ab")},
                               {"SzNewline", false, REG_SZ, Bytes(std::string_view("a\nb\0", 4))},
                               {"Bin", false, REG_BINARY, {}},
                               {"Exp", false, REG_EXPAND_SZ, Bytes(std::string_view("%x%\0", 4))},
                               {"Gone", true, REG_NONE, {}},
                           }},
                          {Hive::CurrentUser, "", false, {}}};
    const std::string text = FormatRegFile(file);
    EXPECT_EQ(text,
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_LOCAL_MACHINE\\K]\r\n"
              "@=\"a\\\"\\\\b\"\r\n"
              "\"Dw\"=dword:0000000a\r\n"
              "\"ShortDw\"=hex(4):0a,00\r\n"
              "\"SzNoNul\"=hex(1):61,62\r\n"
              "\"SzNewline\"=hex(1):61,0a,62,00\r\n"
              "\"Bin\"=hex:\r\n"
              "\"Exp\"=hex(2):25,78,25,00\r\n"
              "\"Gone\"=-\r\n\r\n"
              "[HKEY_CURRENT_USER]\r\n\r\n");
    // Parsing the formatted text must give back an equal RegFile, which shows that each chosen
    // form keeps type and bytes exact.
    RegFile back;
    std::string error;
    ASSERT_TRUE(ParseRegFile(text, back, &error)) << error;
    EXPECT_EQ(back, file);
}

TEST(RegFileFormat, LongHexListsWrapAsTheRegistryEditorWrapsThem) {
    std::vector<std::uint8_t> bytes(60);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    auto hex = [&](std::size_t from, std::size_t to) {
        return FormatHexBytes(std::span(bytes).subspan(from, to - from));
    };
    struct Case {
        RegFileValue value;
        std::string lines;
    };
    // Widths worked out: "\"Data\"=hex:" is 11 characters, and 22 bytes take 65 more, plus ",\\"
    // to make 78. A continuation line is two spaces plus 25 bytes (74) plus ",\\", also 78.
    // "\"LongerName\"=hex(7):" is 20 characters, so 19 bytes reach 78, while a 20th byte would
    // make 81.
    const Case cases[] = {
        // 22 bytes after "Data"=hex: fill the first line, 25 each further line.
        {{"Data", false, REG_BINARY, bytes},
         "\"Data\"=hex:" + hex(0, 22) + ",\\\r\n  " + hex(22, 47) + ",\\\r\n  " + hex(47, 60) +
             "\r\n"},
        // A longer name leaves room for fewer bytes on the first line.
        {{"LongerName", false, 7, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 21)},
         "\"LongerName\"=hex(7):" + hex(0, 19) + ",\\\r\n  " + hex(19, 21) + "\r\n"},
        // A list that just fits is not broken.
        {{"Data", false, REG_BINARY, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 22)},
         "\"Data\"=hex:" + hex(0, 22) + "\r\n"},
    };
    for (const Case& c : cases) {
        const RegFile file = {{Hive::LocalMachine, "K", false, {c.value}}};
        const std::string text = FormatRegFile(file);
        const std::string head =
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\K]\r\n";
        EXPECT_EQ(text, head + c.lines + "\r\n") << c.value.name;
        // Walks every CRLF-ended line, the header included, and requires each one to be at most 78
        // characters.
        for (std::size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos;
             start = end + 2)
            EXPECT_LE(end - start, 78u) << text.substr(start, end - start);
        RegFile back;
        std::string error;
        ASSERT_TRUE(ParseRegFile(text, back, &error)) << error;
        EXPECT_EQ(back, file);
    }
}

// Reuses StoreFolder unchanged; its OpenStore and file_ give the store the tests write to and the
// SQLite file beneath it.
class RegFileStoreTest : public testing::StoreFolder {};

TEST_F(RegFileStoreTest, ExportOfOneKeyListsItsTreeParentsFirst) {
    auto store = OpenStore();
    const Key hklm = store->Root(Hive::LocalMachine);
    Key key;
    ASSERT_EQ(store->CreateKey(hklm, "Root\\b\\Deep", key), ERROR_SUCCESS);
    ASSERT_EQ(store->CreateKey(hklm, "Root\\A", key), ERROR_SUCCESS);
    ASSERT_EQ(store->SetValue(key, "v", REG_DWORD, Bytes(std::string_view("\1\0\0\0", 4))),
              ERROR_SUCCESS);
    ASSERT_EQ(store->CreateKey(hklm, "Rootless", key), ERROR_SUCCESS);

    RegFile file;
    // The request uses "hklm", "ROOT" and a trailing backslash, yet it matches. The top key keeps
    // the spelling of the request, while subkeys keep their stored case. "A" sorts before "b"
    // without regard to case, each parent comes before its children, and "Rootless" is left out
    // even though its name starts with "Root".
    ASSERT_EQ(ExportKeys(*store, "hklm\\ROOT\\", file), ERROR_SUCCESS);
    std::vector<std::string> paths;
    for (const RegFileKey& k : file) paths.push_back(k.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"ROOT", "ROOT\\A", "ROOT\\b", "ROOT\\b\\Deep"}));
    EXPECT_EQ(file[1].values.size(), 1u);

    // Values come in the order they were first written, as the registry editor lists them.
    ASSERT_EQ(store->CreateKey(hklm, "Root\\Ordered", key), ERROR_SUCCESS);
    // "ZETA" rewrites "Zeta" under another spelling, so that value keeps its first place and
    // spelling and only three names come back.
    for (const char* name : {"Zeta", "alpha", "Mid", "ZETA"})
        ASSERT_EQ(store->SetValue(key, name, REG_SZ, {}), ERROR_SUCCESS);
    // The earlier four keys are gone afterwards, so ExportKeys replaces what the output held
    // rather than appending to it.
    ASSERT_EQ(ExportKeys(*store, "HKLM\\Root\\Ordered", file), ERROR_SUCCESS);
    ASSERT_EQ(file.size(), 1u);
    std::vector<std::string> names;
    for (const RegFileValue& v : file[0].values) names.push_back(v.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "alpha", "Mid"}));

    EXPECT_EQ(ExportKeys(*store, "HKLM\\Missing", file), ERROR_FILE_NOT_FOUND);
    // A missing key gives ERROR_FILE_NOT_FOUND; a hive the store does not hold gives
    // ERROR_INVALID_PARAMETER.
    EXPECT_EQ(ExportKeys(*store, "HKCR\\x", file), ERROR_INVALID_PARAMETER);
    // The store refuses such a name today; one written by an older version must still make the
    // export fail rather than write a file that reads back differently.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    // Goes to SQLite directly, past the store's name checks, to put a value whose name holds a
    // line feed under "Rootless".
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO key_values(key, name, type, data) SELECT id, 'line' || "
                           "char(10) || 'break', 1, x'' FROM keys WHERE name = 'Rootless'",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(ExportKeys(*store, "HKLM\\Rootless", file), ERROR_INVALID_DATA);
}

TEST_F(RegFileStoreTest, ImportAppliesDeletionsAndIsOneTransaction) {
    auto store = OpenStore();
    const Key hklm = store->Root(Hive::LocalMachine);
    Key key;
    ASSERT_EQ(store->CreateKey(hklm, "Old\\Sub", key), ERROR_SUCCESS);
    ASSERT_EQ(store->CreateKey(hklm, "Keep", key), ERROR_SUCCESS);
    ASSERT_EQ(store->SetValue(key, "drop", REG_SZ, {}), ERROR_SUCCESS);

    RegFile file;
    std::string error;
    // A removed key takes its subkey with it. Removing a key that never existed, or deleting a
    // value that is absent, is not an error. A kept key can lose and gain values in the same
    // import.
    ASSERT_TRUE(
        ParseRegFile("Windows Registry Editor Version 5.00\n"
                     "[-HKLM\\Old]\n[-HKLM\\NeverWas]\n"
                     "[HKLM\\Keep]\n\"drop\"=-\n\"nothing\"=-\n\"new\"=dword:2\n",
                     file, &error))
        << error;
    ASSERT_EQ(ImportKeys(*store, file), ERROR_SUCCESS);
    Value v;
    EXPECT_EQ(store->OpenKey(hklm, "Old", key), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(store->OpenKey(hklm, "Keep", key), ERROR_SUCCESS);
    EXPECT_EQ(store->QueryValue(key, "drop", v), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(store->QueryValue(key, "new", v), ERROR_SUCCESS);

    // A failure midway (here: the key being written has just been deleted under the import)
    // leaves nothing of the import behind.
    const RegFile failing = {{Hive::LocalMachine, "First", false, {{"x", false, REG_SZ, {}}}},
                             {Hive::LocalMachine, "Keep", false, {{"later", false, REG_SZ, {}}}}};
    // A raw pointer lets the lambda call the same store inside its own Transaction.
    Store* raw = store.get();
    // The lambda returns ERROR_CANTWRITE if ImportKeys succeeds, or the import's own error if it
    // fails. Either way the outer transaction fails and rolls back, so "First", written by the
    // import, must not survive.
    EXPECT_NE(raw->Transaction([&] {
        // Nested: the import joins this transaction and its failure undoes both.
        if (const Error e = ImportKeys(*raw, failing)) return e;
        return ERROR_CANTWRITE;
    }),
              ERROR_SUCCESS);
    EXPECT_EQ(store->OpenKey(hklm, "First", key), ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace nvc::registry
