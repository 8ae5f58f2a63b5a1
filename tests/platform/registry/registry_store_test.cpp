/*
 * Tests the SQLite-backed registry Store and the code that picks and opens each hive's store file.
 * StoreTest opens a store in a fresh folder before each test. It checks name rules (ASCII case
 * folding with the stored case kept, and limits on length, depth and characters), exact value
 * round trips, ordering, tree deletion, transactions and a full disk. BrokenStoreTest writes
 * damaged, foreign or inaccessible files and expects Open to refuse each one with a specific error
 * and a message naming the file. The hive tests set environment variables through Environment,
 * which restores them afterwards, then check file locations, permission bits, and how symbolic
 * links in place of store files are handled; tests needing root or ptrace skip without them.
 */
#include "platform/registry/registry_store.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>

#include "platform/registry/hive_stores.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/registry_fixture.h"

namespace nvc::registry {
namespace {

using testing::Bytes;

class StoreTest : public testing::StoreFolder {
  protected:
    // A fatal assertion here ends the test before its body runs, so every test may assume store_
    // and hklm_ are usable.
    void SetUp() override {
        StoreFolder::SetUp();
        store_ = OpenStore();
        ASSERT_NE(store_, nullptr);
        hklm_ = store_->Root(Hive::LocalMachine);
    }

    // Creates under the local machine root. Uses EXPECT rather than ASSERT, so a failure is
    // recorded but the (possibly unset) key is still returned.
    Key MustCreate(std::string_view path) {
        Key key;
        EXPECT_EQ(store_->CreateKey(hklm_, path, key), ERROR_SUCCESS) << path;
        return key;
    }

    std::unique_ptr<Store> store_;
    Key hklm_;
};

TEST_F(StoreTest, KeyAndValueNamesIgnoreAsciiCaseAndKeepTheirStoredCase) {
    const Key key = MustCreate("SYSTEM\\CurrentControlSet\\Services\\NvcTmRsUsb\\Default");

    Key same;
    ASSERT_EQ(
        store_->OpenKey(hklm_, "system\\CURRENTCONTROLSET\\services\\nvctmrsusb\\DEFAULT", same),
        ERROR_SUCCESS);
    EXPECT_EQ(same, key);
    // Starts true so the test sees CreateKey reset it for a key that already exists.
    bool created = true;
    ASSERT_EQ(store_->CreateKey(hklm_, "SYSTEM\\currentcontrolset", same, &created), ERROR_SUCCESS);
    EXPECT_FALSE(created);
    std::vector<std::string> subkeys;
    ASSERT_EQ(store_->EnumSubkeys(same, subkeys), ERROR_SUCCESS);
    EXPECT_EQ(subkeys, std::vector<std::string>{"Services"});

    // A write under another spelling replaces the value and keeps the first spelling.
    ASSERT_EQ(store_->SetValue(key, "SoundFrequency", REG_DWORD, Bytes("\x50\x01\0\0")), 0u);
    // Writes under a second spelling, which must replace the first value's data while keeping its
    // name.
    ASSERT_EQ(store_->SetValue(key, "SOUNDFREQUENCY", REG_DWORD, Bytes("\x51\x01\0\0")), 0u);
    Value v;
    ASSERT_EQ(store_->QueryValue(key, "soundfrequency", v), ERROR_SUCCESS);
    EXPECT_EQ(v.name, "SoundFrequency");
    EXPECT_EQ(v.data, Bytes("\x51\x01\0\0"));
    std::vector<Value> values;
    ASSERT_EQ(store_->EnumValues(key, values), ERROR_SUCCESS);
    EXPECT_EQ(values.size(), 1u);

    // Folding is ASCII only: the two UTF-8 spellings of A-umlaut are different keys.
    MustCreate("\xC3\x84");
    bool made = false;
    Key other;
    // Starts false, so only CreateKey can make it true for the second spelling.
    ASSERT_EQ(store_->CreateKey(hklm_, "\xC3\xA4", other, &made), ERROR_SUCCESS);
    EXPECT_TRUE(made);
}

TEST_F(StoreTest, ValuesComeBackWithTheirTypeAndExactBytesAfterReopening) {
    struct Case {
        const char* name;
        std::uint32_t type;
        std::vector<std::uint8_t> data;
    };
    // Covers data the store must keep as given: a REG_SZ without its NUL or with an inner NUL, a
    // two-byte dword, type 7, type 0xFFFFFFFF and empty data. This shows the bytes are stored
    // exactly and are not checked against the type.
    const std::vector<Case> cases = {
        {"", REG_SZ, Bytes(std::string_view("default\0", 8))},
        {"Sz", REG_SZ, Bytes(std::string_view("P1\0", 3))},
        {"SzWithoutNul", REG_SZ, Bytes("P1")},
        {"SzInnerNul", REG_SZ, Bytes(std::string_view("a\0b\0", 4))},
        {"Expand", REG_EXPAND_SZ, Bytes(std::string_view("%HOME%\\x\0", 9))},
        {"Binary", REG_BINARY, {0x00, 0xFF, 0x80, 0x00}},
        {"EmptyBinary", REG_BINARY, {}},
        {"Dword", REG_DWORD, {0x0A, 0x00, 0x00, 0x80}},
        {"ShortDword", REG_DWORD, {0x34, 0x12}},
        {"MultiSz", 7, Bytes(std::string_view("a\0b\0\0", 5))},
        {"OddType", 0xFFFFFFFF, {1, 2, 3}},
        {"NoneType", REG_NONE, {}},
    };
    const Key key = MustCreate("Types");
    for (const Case& c : cases)
        ASSERT_EQ(store_->SetValue(key, c.name, c.type, c.data), ERROR_SUCCESS) << c.name;

    // Closing the first connection before reopening makes the checks read what reached the file.
    store_.reset();
    auto reopened = OpenStore();
    Key again;
    ASSERT_EQ(reopened->OpenKey(reopened->Root(Hive::LocalMachine), "Types", again), ERROR_SUCCESS);
    for (const Case& c : cases) {
        Value v;
        ASSERT_EQ(reopened->QueryValue(again, c.name, v), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(v.type, c.type) << c.name;
        EXPECT_EQ(v.data, c.data) << c.name;
    }
}

TEST_F(StoreTest, HivesAreSeparateTrees) {
    MustCreate("Software\\Only");
    Key key;
    EXPECT_EQ(store_->OpenKey(store_->Root(Hive::CurrentUser), "Software\\Only", key),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(StoreTest, CreateWalksMakeEveryMissingKeyAndOpenFindsOnlyExistingOnes) {
    Key key;
    EXPECT_EQ(store_->OpenKey(hklm_, "A\\B\\C", key), ERROR_FILE_NOT_FOUND);

    bool created = false;
    // A trailing backslash is accepted. created is true because at least one key on the path was
    // made.
    ASSERT_EQ(store_->CreateKey(hklm_, "A\\B\\C\\", key, &created), ERROR_SUCCESS);
    EXPECT_TRUE(created);
    for (const char* path : {"A", "A\\B", "a\\b\\c"}) {
        Key found;
        EXPECT_EQ(store_->OpenKey(hklm_, path, found), ERROR_SUCCESS) << path;
    }
    // Relative to a key, and the empty path names the key itself.
    Key b, c, self;
    ASSERT_EQ(store_->OpenKey(hklm_, "A\\B", b), ERROR_SUCCESS);
    ASSERT_EQ(store_->OpenKey(b, "C", c), ERROR_SUCCESS);
    EXPECT_EQ(c, key);
    // An empty path names the starting key itself, so nothing is created.
    ASSERT_EQ(store_->CreateKey(b, "", self, &created), ERROR_SUCCESS);
    EXPECT_EQ(self, b);
    EXPECT_FALSE(created);
    // OpenKey never creates, so the missing "D" gives ERROR_FILE_NOT_FOUND even though "C" exists.
    EXPECT_EQ(store_->OpenKey(b, "C\\D", key), ERROR_FILE_NOT_FOUND);
}

TEST_F(StoreTest, BadPathsAndNamesAreRefused) {
    // Exactly kMaxKeyNameLength characters are accepted; one more is refused below.
    const std::string longest(kMaxKeyNameLength, 'k');
    Key key;
    EXPECT_EQ(store_->CreateKey(hklm_, longest, key), ERROR_SUCCESS);
    for (const std::string& path :
         {std::string("\\A"), std::string("A\\\\B"), longest + "k", std::string("A\0B", 3),
          std::string("A\nB"), std::string("A\rB"), std::string("A\x7f")}) {
        // A leading backslash, an empty component, an overlong name, NUL, CR, LF and DEL are each
        // refused the same way by create and by open.
        EXPECT_EQ(store_->CreateKey(hklm_, path, key), ERROR_INVALID_PARAMETER) << path;
        EXPECT_EQ(store_->OpenKey(hklm_, path, key), ERROR_INVALID_PARAMETER) << path;
    }
    // The text form has one name a line: a name with a line break could never be exported.
    for (const std::string& name : {std::string("a\0b", 3), std::string("a\nb"),
                                    std::string("a\tb"), std::string("\x1b[0m")}) {
        // Value names are refused for NUL, line feed, tab and escape alike, not only for line
        // breaks.
        EXPECT_EQ(store_->SetValue(hklm_, name, REG_SZ, {}), ERROR_INVALID_PARAMETER) << name;
    }
    EXPECT_EQ(store_->SetValue(hklm_, std::string(kMaxValueNameLength + 1, 'v'), REG_SZ, {}),
              ERROR_INVALID_PARAMETER);
    // A default-constructed Key is not a handle, and it is reported as ERROR_INVALID_HANDLE rather
    // than as a bad path.
    EXPECT_EQ(store_->OpenKey(Key{}, "A", key), ERROR_INVALID_HANDLE);
}

TEST_F(StoreTest, KeysLieAtMostTheDeepestLevelBelowTheirHive) {
    std::string path = "K";
    // "K" plus kMaxKeyDepth-2 more components gives kMaxKeyDepth-1 levels, so "Last" lands exactly
    // on the deepest level. With a depth of 4, for example, path is "K\\K\\K", "Last" is level 4
    // and "TooDeep" would be level 5.
    for (std::size_t i = 1; i < kMaxKeyDepth - 1; ++i) path += "\\K";
    Key nearBottom;
    ASSERT_EQ(store_->CreateKey(hklm_, path, nearBottom), ERROR_SUCCESS);
    Key key;
    EXPECT_EQ(store_->CreateKey(nearBottom, "Last", key), ERROR_SUCCESS);
    // One level deeper, whether named from the root or from a key far down.
    EXPECT_EQ(store_->CreateKey(key, "TooDeep", key), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(store_->CreateKey(nearBottom, "Two\\Levels", key), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(store_->CreateKey(hklm_, path + "\\Last\\TooDeep", key), ERROR_INVALID_PARAMETER);
    std::vector<std::string> names;
    // Only "Last" exists under nearBottom, so the refused "Two\\Levels" left no partial "Two" key
    // behind.
    ASSERT_EQ(store_->EnumSubkeys(nearBottom, names), ERROR_SUCCESS);
    EXPECT_EQ(names, std::vector<std::string>{"Last"});
}

TEST_F(StoreTest, DefaultValueIsItsOwnValue) {
    const Key key = MustCreate("K");
    ASSERT_EQ(store_->SetValue(key, "", REG_SZ, Bytes(std::string_view("d\0", 2))), 0u);
    ASSERT_EQ(store_->SetValue(key, "Named", REG_DWORD, Bytes(std::string_view("\1\0\0\0", 4))),
              0u);
    Value v;
    // An empty string_view names the default value just as "" does.
    ASSERT_EQ(store_->QueryValue(key, std::string_view(), v), ERROR_SUCCESS);
    EXPECT_EQ(v.type, REG_SZ);
    ASSERT_EQ(store_->DeleteValue(key, ""), ERROR_SUCCESS);
    EXPECT_EQ(store_->QueryValue(key, "", v), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(store_->QueryValue(key, "Named", v), ERROR_SUCCESS);
    // Deleting the default value a second time finds nothing.
    EXPECT_EQ(store_->DeleteValue(key, ""), ERROR_FILE_NOT_FOUND);
}

// Uses EXPECT because gtest's fatal assertions only compile in functions returning void.
std::vector<std::string> ValueNames(Store& store, Key key) {
    std::vector<Value> values;
    EXPECT_EQ(store.EnumValues(key, values), ERROR_SUCCESS);
    std::vector<std::string> names;
    for (const Value& v : values) names.push_back(v.name);
    return names;
}

TEST_F(StoreTest, SubkeysComeByNameWithoutRegardToCaseValuesInTheOrderFirstWritten) {
    const Key key = MustCreate("E");
    for (const char* name : {"b", "C", "a"}) {
        Key child;
        ASSERT_EQ(store_->CreateKey(key, name, child), ERROR_SUCCESS);
        ASSERT_EQ(store_->SetValue(key, name, REG_BINARY, {}), ERROR_SUCCESS);
    }
    std::vector<std::string> subkeys;
    ASSERT_EQ(store_->EnumSubkeys(key, subkeys), ERROR_SUCCESS);
    // Subkeys sort without regard to case, while values keep the order in which they were first
    // written.
    EXPECT_EQ(subkeys, (std::vector<std::string>{"a", "b", "C"}));
    EXPECT_EQ(ValueNames(*store_, key), (std::vector<std::string>{"b", "C", "a"}));

    // Rewriting keeps a value's place; deleting it and writing it again puts it last.
    ASSERT_EQ(store_->SetValue(key, "B", REG_DWORD, Bytes("\1\0\0\0")), ERROR_SUCCESS);
    ASSERT_EQ(store_->DeleteValue(key, "C"), ERROR_SUCCESS);
    ASSERT_EQ(store_->SetValue(key, "C", REG_BINARY, {}), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(*store_, key), (std::vector<std::string>{"b", "a", "C"}));
    // The order is the key's own: another key's values start afresh.
    const Key other = MustCreate("F");
    ASSERT_EQ(store_->SetValue(other, "z", REG_BINARY, {}), ERROR_SUCCESS);
    ASSERT_EQ(store_->SetValue(other, "y", REG_BINARY, {}), ERROR_SUCCESS);
    EXPECT_EQ(ValueNames(*store_, other), (std::vector<std::string>{"z", "y"}));
}

// A store written before values kept their order opens and takes new values after its own.
TEST_F(StoreTest, AStoreWithoutValueOrderKeepsWorking) {
    // Builds a store by hand in the older layout, where key_values has no column recording order.
    // The hive roots are rows without a parent under the long hive names, and "Old" is a child of
    // the first.
    store_.reset();
    std::filesystem::remove(file_);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(db,
                     "CREATE TABLE keys(id INTEGER PRIMARY KEY AUTOINCREMENT, parent "
                     "INTEGER, name TEXT NOT NULL COLLATE NOCASE, UNIQUE(parent, name));"
                     "CREATE TABLE key_values(key INTEGER NOT NULL, name TEXT NOT NULL "
                     "COLLATE NOCASE, type INTEGER NOT NULL, data BLOB NOT NULL, "
                     "PRIMARY KEY(key, name)) WITHOUT ROWID;"
                     "INSERT INTO keys(id, parent, name) VALUES (1, NULL, "
                     "'HKEY_LOCAL_MACHINE'), (2, NULL, 'HKEY_CURRENT_USER'), (3, 1, 'Old');"
                     "INSERT INTO key_values VALUES (3, 'old2', 1, x''), (3, 'Old1', 1, x'');",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close(db);
    store_ = OpenStore();
    ASSERT_NE(store_, nullptr);
    Key key;
    ASSERT_EQ(store_->OpenKey(store_->Root(Hive::LocalMachine), "Old", key), ERROR_SUCCESS);
    ASSERT_EQ(store_->SetValue(key, "new", REG_SZ, {}), ERROR_SUCCESS);
    ASSERT_EQ(store_->SetValue(key, "another", REG_SZ, {}), ERROR_SUCCESS);
    // The old rows were inserted as old2 then Old1, yet they come back as Old1, old2, in
    // case-insensitive name order. Values written after opening follow in their own write order.
    EXPECT_EQ(ValueNames(*store_, key),
              (std::vector<std::string>{"Old1", "old2", "new", "another"}));
}

TEST_F(StoreTest, DeletingAKeyRemovesItsTreeAndItsOpenKeysReportDeletion) {
    const Key top = MustCreate("Top");
    const Key deep = MustCreate("Top\\Mid\\Deep");
    ASSERT_EQ(store_->SetValue(deep, "v", REG_DWORD, Bytes(std::string_view("\0\0\0\0", 4))), 0u);
    const Key sibling = MustCreate("Topper");

    // "TOP" matches "Top" regardless of case. "Mid" and "Deep" go with it, while "Topper", which
    // only shares a prefix, stays.
    ASSERT_EQ(store_->DeleteKey(hklm_, "TOP"), ERROR_SUCCESS);
    Value v;
    // Handles to deleted keys report ERROR_KEY_DELETED for reads, writes and creating children.
    EXPECT_EQ(store_->QueryValue(deep, "v", v), ERROR_KEY_DELETED);
    EXPECT_EQ(store_->SetValue(top, "v", REG_SZ, {}), ERROR_KEY_DELETED);
    Key key;
    EXPECT_EQ(store_->CreateKey(deep, "x", key), ERROR_KEY_DELETED);
    EXPECT_EQ(store_->OpenKey(hklm_, "Top\\Mid", key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(store_->OpenKey(hklm_, "Topper", key), ERROR_SUCCESS);
    EXPECT_EQ(key, sibling);

    // A new key of the same name is a different key.
    const Key again = MustCreate("Top");
    // A key made again under the old name has a new identity, so the old handle stays deleted.
    EXPECT_NE(again, top);
    EXPECT_EQ(store_->SetValue(top, "v", REG_SZ, {}), ERROR_KEY_DELETED);

    EXPECT_EQ(store_->DeleteKey(hklm_, "Top\\Missing"), ERROR_FILE_NOT_FOUND);
    // An empty path would name the hive root itself, which cannot be deleted.
    EXPECT_EQ(store_->DeleteKey(hklm_, ""), ERROR_INVALID_PARAMETER);
}

TEST_F(StoreTest, TransactionKeepsAllOrNothing) {
    const Key key = MustCreate("T");
    // A non-success result rolls back the write and is returned as the transaction's result.
    EXPECT_EQ(store_->Transaction([&] {
        store_->SetValue(key, "a", REG_SZ, {});
        return ERROR_CANTWRITE;
    }),
              ERROR_CANTWRITE);
    // An exception thrown inside also rolls back the write and then propagates to the caller.
    EXPECT_THROW(store_->Transaction([&]() -> Error {
        store_->SetValue(key, "b", REG_SZ, {});
        throw std::runtime_error("midway");
    }),
                 std::runtime_error);
    std::vector<Value> values;
    ASSERT_EQ(store_->EnumValues(key, values), ERROR_SUCCESS);
    EXPECT_TRUE(values.empty());

    // A successful body commits both the new child key and its value.
    ASSERT_EQ(store_->Transaction([&] {
        Key child;
        if (const Error e = store_->CreateKey(key, "Child", child)) return e;
        return store_->SetValue(child, "c", REG_SZ, {});
    }),
              ERROR_SUCCESS);
    Key child;
    EXPECT_EQ(store_->OpenKey(key, "Child", child), ERROR_SUCCESS);
    EXPECT_EQ(store_->Flush(), ERROR_SUCCESS);
}

// A store that cannot grow (a full disk, a file size limit) says that it found no room, not
// only that the disk failed, and what was committed before stays.
TEST_F(StoreTest, WriteThatFindsNoRoomNamesTheCause) {
    const Key key = MustCreate("Full");
    ASSERT_EQ(store_->SetValue(key, "kept", REG_SZ, testing::Bytes("before")), ERROR_SUCCESS);
    std::uintmax_t largest = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        largest = std::max(largest, entry.file_size());

    // Cumulative failure: the loop stops at the first error, and at most 100 writes of 4000 bytes
    // would need far more than the 16384 bytes of headroom above the largest file in the folder.
    Error e = ERROR_SUCCESS;
    {
        // The limit holds only inside this block, so the reads that follow run without it.
        const nvc::testing::FileSizeLimit limit(largest + 16384);
        for (int i = 0; i < 100 && e == ERROR_SUCCESS; ++i)
            e = store_->SetValue(key, "big" + std::to_string(i), REG_BINARY,
                                 std::vector<std::uint8_t>(4000, 1));
    }

    EXPECT_EQ(e, ERROR_CANTWRITE);
    // The error text must say the store is full, not just report a general write failure.
    EXPECT_NE(store_->ErrorText().find("full"), std::string::npos) << store_->ErrorText();
    Value kept;
    // The value committed before the limit must still be readable.
    EXPECT_EQ(store_->QueryValue(key, "kept", kept), ERROR_SUCCESS);
}

TEST_F(StoreTest, OpeningCreatesMissingFolders) {
    Error error = ERROR_SUCCESS;
    std::string message;
    const auto nested = dir_ / "a" / "b" / "registry.db";
    auto store = Store::Open(nested, error, message);
    ASSERT_NE(store, nullptr) << message;
    EXPECT_TRUE(std::filesystem::exists(nested));
}

class BrokenStoreTest : public testing::StoreFolder {
  protected:
    // Open must return null, set exactly the expected error, and put the file's path in its
    // message.
    void ExpectRefused(Error expected) {
        Error error = ERROR_SUCCESS;
        std::string message;
        EXPECT_EQ(Store::Open(file_, error, message), nullptr);
        EXPECT_EQ(error, expected);
        EXPECT_NE(message.find(file_.string()), std::string::npos) << message;
    }
    // Opens with both in and out plus mode; with the default trunc the file is created or emptied
    // before the bytes are written.
    void Write(std::string_view bytes, std::ios::openmode mode = std::ios::trunc) {
        std::fstream f(file_, std::ios::in | std::ios::out | std::ios::binary | mode);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(BrokenStoreTest, FileThatIsNotADatabase) {
    // 8192 bytes of text with no SQLite header.
    Write(std::string(8192, 'x'));
    ExpectRefused(ERROR_BADDB);
}

TEST_F(BrokenStoreTest, DamagedDatabase) {
    {
        auto store = OpenStore();
        Key key;
        ASSERT_EQ(store->CreateKey(store->Root(Hive::LocalMachine), "K", key), 0u);
        ASSERT_EQ(store->Transaction([&] {
            // 2000 values make the file span many pages beyond its first 8192 bytes, so the
            // overwrite lands inside the tree.
            for (int i = 0; i < 2000; ++i)
                store->SetValue(key, "Value" + std::to_string(i), REG_SZ, Bytes("some data"));
            return ERROR_SUCCESS;
        }),
                  ERROR_SUCCESS);
        ASSERT_EQ(store->Flush(), ERROR_SUCCESS);
    }
    // Removing the -wal and -shm files leaves the main file as the only copy of the data that is
    // then overwritten.
    std::filesystem::remove(file_.string() + "-wal");
    std::filesystem::remove(file_.string() + "-shm");
    // Scribble over the middle of the tree pages, leaving the header intact.
    std::fstream f(file_, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(8192);
    const std::string junk(16384, '\x5A');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    f.close();
    ExpectRefused(ERROR_BADDB);
}

TEST_F(BrokenStoreTest, SomeOtherProgramsDatabase) {
    // A sound SQLite file whose table "keys" is not ours.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
    // A valid SQLite file whose "keys" table has the wrong columns must be refused as a bad
    // database, not used.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE keys(a, b); INSERT INTO keys VALUES (1, 2);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ExpectRefused(ERROR_BADDB);
}

TEST_F(BrokenStoreTest, PathIsAFolder) {
    std::filesystem::create_directories(file_);
    ExpectRefused(ERROR_CANTOPEN);
}

// A file this user may read but not write: SQLite would open it read-only and fail at the
// first write with a message that names no cause.
TEST_F(BrokenStoreTest, FileThisUserMayNotWriteSaysSo) {
    { auto store = OpenStore(); }
    // The refusal must carry ERROR_ACCESS_DENIED and the message text naming the cause.
    auto refusedClearly = [&] {
        Error error = ERROR_SUCCESS;
        std::string message;
        return Store::Open(file_, error, message) == nullptr && error == ERROR_ACCESS_DENIED &&
               message.find("this user may not write it") != std::string::npos;
    };
    if (::geteuid() != 0) {
        ::chmod(file_.c_str(), 0444);
        EXPECT_TRUE(refusedClearly());
        return;
    }
    // Root writes every file: try as another user instead.
    const pid_t child = ::fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Exits with 2 if dropping to the other user fails, so the test fails instead of passing
        // as root.
        if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        ::_exit(refusedClearly() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(BrokenStoreTest, UnreadableFile) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    { auto store = OpenStore(); }
    ::chmod(file_.c_str(), 0);
    // A file with mode 0 gives ERROR_CANTOPEN, unlike a read-only file, which gives
    // ERROR_ACCESS_DENIED.
    ExpectRefused(ERROR_CANTOPEN);
}

// Sets environment variables for one test and puts back what was there before.
class Environment {
  public:
    // Restores in reverse order of first Set, putting each name back to its value before the test,
    // or unsetting it if it was absent.
    ~Environment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
            Set(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
    }
    void Set(const char* name, const char* value) {
        // Saves only the first earlier value of a name, so later Sets within the same test cannot
        // overwrite what the destructor puts back.
        if (std::none_of(saved_.begin(), saved_.end(),
                         [&](const auto& s) { return s.first == name; })) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        // A null value unsets the variable.
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }

  private:
    // Name and earlier value; nullopt means the variable was unset.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(StoreLocation, OverrideThenSystemFolderOrStateFolderThenHome) {
    struct Case {
        const char* registry;
        const char* system;
        const char* state;
        const char* home;
        const char* machine;
        const char* user;
    };
    // A non-empty NVC_REGISTRY names one file for both hives, while an empty one counts as unset.
    // The machine store goes to NVC_SYSTEM_STORE_DIR plus "registry.db", or to
    // /var/lib/nvc/registry.db when that is unset or empty. The user store goes to an absolute
    // XDG_STATE_HOME plus "nvc/registry.db", or to HOME plus ".local/state/nvc/registry.db". For
    // example, the second case gives "/sys/registry.db" and "/state/nvc/registry.db".
    const Case cases[] = {
        {"/x/reg.db", "/sys", "/state", "/home/u", "/x/reg.db", "/x/reg.db"},
        {"", "/sys", "/state", "/home/u", "/sys/registry.db", "/state/nvc/registry.db"},
        {nullptr, "", nullptr, "/home/u", "/var/lib/nvc/registry.db",
         "/home/u/.local/state/nvc/registry.db"},
        {nullptr, nullptr, "", "/home/u", "/var/lib/nvc/registry.db",
         "/home/u/.local/state/nvc/registry.db"},
        // A relative state folder would move the user's store with the working folder.
        {nullptr, nullptr, "state", "/home/u", "/var/lib/nvc/registry.db",
         "/home/u/.local/state/nvc/registry.db"},
    };
    Environment env;
    for (const Case& c : cases) {
        env.Set("NVC_REGISTRY", c.registry);
        env.Set("NVC_SYSTEM_STORE_DIR", c.system);
        env.Set("XDG_STATE_HOME", c.state);
        env.Set("HOME", c.home);
        EXPECT_EQ(HiveLocation(Hive::LocalMachine), std::filesystem::path(c.machine));
        EXPECT_EQ(HiveLocation(Hive::CurrentUser), std::filesystem::path(c.user));
    }
}

// The system store in a folder of the test's own, the user's store under a home of its own.
class HiveStoreTest : public testing::StoreFolder {
  protected:
    // Unsets NVC_REGISTRY and XDG_STATE_HOME so each hive falls back to its own folder inside the
    // test folder; env_ restores the real values when the test ends.
    void SetUp() override {
        StoreFolder::SetUp();
        system_dir_ = dir_ / "var" / "nvc";
        env_.Set("NVC_REGISTRY", nullptr);
        env_.Set("XDG_STATE_HOME", nullptr);
        env_.Set("HOME", (dir_ / "home").c_str());
        env_.Set("NVC_SYSTEM_STORE_DIR", system_dir_.c_str());
    }

    std::unique_ptr<Store> MustOpen(Hive hive) {
        Error error = ERROR_SUCCESS;
        std::string message;
        auto store = OpenHiveStore(hive, error, message);
        EXPECT_NE(store, nullptr) << message;
        return store;
    }

    static mode_t ModeOf(const std::filesystem::path& path) {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
        // Keeps the setuid, setgid and sticky bits as well as the permission bits, so callers can
        // check 02000 on folders.
        return st.st_mode & 07777;
    }

    Environment env_;
    std::filesystem::path system_dir_;
};

TEST_F(HiveStoreTest, EachHiveGoesToItsOwnFileUnlessOverridden) {
    HiveStores stores;
    Error error = ERROR_SUCCESS;
    std::string message;
    const auto machine = stores.Get(Hive::LocalMachine, error, message);
    const auto user = stores.Get(Hive::CurrentUser, error, message);
    ASSERT_NE(machine, nullptr);
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(machine->File(), (system_dir_ / "registry.db").string());
    EXPECT_EQ(user->File(), (dir_ / "home/.local/state/nvc/registry.db").string());

    env_.Set("NVC_REGISTRY", file_.c_str());
    // After NVC_REGISTRY names one file and Use(nullptr) is called, both hives must resolve to the
    // same Store object.
    stores.Use(nullptr);
    const auto both = stores.Get(Hive::CurrentUser, error, message);
    ASSERT_NE(both, nullptr);
    EXPECT_EQ(both->File(), file_.string());
    EXPECT_EQ(stores.Get(Hive::LocalMachine, error, message), both) << "one store for one file";
}

// A desktop user in the store's group must be able to write calibration into the store the
// host (root) made, whatever umask either had: the file and the -wal and -shm files SQLite
// makes beside it are group-writable, the folder hands its group on to them.
TEST_F(HiveStoreTest, TheSystemStoreIsGroupWritableTheUsersIsNot) {
    // With umask 022 the system would give no group write, so the store must grant it itself.
    const mode_t old_umask = ::umask(022);
    {
        auto machine = MustOpen(Hive::LocalMachine);
        auto user = MustOpen(Hive::CurrentUser);
        ASSERT_NE(machine, nullptr);
        ASSERT_NE(user, nullptr);
        Key key;
        for (Store* s : {machine.get(), user.get()}) {
            ASSERT_EQ(s->CreateKey(s->Root(Hive::LocalMachine), "K", key), ERROR_SUCCESS);
            ASSERT_EQ(s->SetValue(key, "v", REG_SZ, {}), ERROR_SUCCESS);
        }
        // The folder must carry setgid (02000) so new files take its group, and must give the
        // group read, write and search (070).
        EXPECT_EQ(ModeOf(system_dir_) & 02070, 02070u) << std::oct << ModeOf(system_dir_);
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const auto name = (system_dir_ / "registry.db").string() + suffix;
            EXPECT_EQ(ModeOf(name) & 0660, 0660u) << name << " " << std::oct << ModeOf(name);
        }
        const auto mine = dir_ / "home/.local/state/nvc/registry.db";
        // The user's own store must not be group-writable.
        EXPECT_EQ(ModeOf(mine) & 0020, 0u) << std::oct << ModeOf(mine);
    }
    // A store an older version left readable only by its owner is put right.
    const auto db = system_dir_ / "registry.db";
    // Dropping the file to 0644 checks that opening the store gives group read and write back.
    ASSERT_EQ(::chmod(db.c_str(), 0644), 0);
    EXPECT_NE(MustOpen(Hive::LocalMachine), nullptr);
    EXPECT_EQ(ModeOf(db) & 0660, 0660u) << std::oct << ModeOf(db);
    ::umask(old_umask);
}

// Runs `check` as a user outside the store's group (uid and gid 65534, no other groups), in a
// child process; its result.
bool AsAnotherUser(const std::function<bool()>& check) {
    const pid_t child = ::fork();
    if (child == 0) {
        // Supplementary groups and gid are dropped before the uid, because after setresuid the
        // process can no longer change them. Any failure exits 2 and counts as false.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
            ::setresuid(65534, 65534, 65534) != 0)
            ::_exit(2);
        ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    // A failed fork gives a negative pid and so also yields false.
    return child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

TEST_F(HiveStoreTest, AUserOutsideTheGroupIsToldWhyAndWhereElseToGo) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as a user outside the group needs root";
    { MustOpen(Hive::LocalMachine); }
    // Everyone may reach the folder; only the owner and the group may use the store.
    for (auto p = system_dir_; p != dir_.parent_path(); p = p.parent_path())
        ::chmod(p.c_str(), ModeOf(p) | 0005);
    EXPECT_TRUE(AsAnotherUser([&] {
        Error error = ERROR_SUCCESS;
        std::string message;
        const bool refused = OpenHiveStore(Hive::LocalMachine, error, message) == nullptr;
        // The message must name the file, the denial, the group and the NVC_REGISTRY way out.
        return refused &&
               message.find((system_dir_ / "registry.db").string()) != std::string::npos &&
               message.find("permission denied") != std::string::npos &&
               message.find("group nvc") != std::string::npos &&
               message.find("NVC_REGISTRY") != std::string::npos;
    }));
}

// What a member of the store's group could do to a file of root's through a link.
struct FileState {
    bool exists = false;
    mode_t mode = 0;
    off_t size = 0;
    friend bool operator==(const FileState&, const FileState&) = default;
};

void PrintTo(const FileState& f, std::ostream* out) {
    if (!f.exists) {
        *out << "missing";
        return;
    }
    *out << "mode " << std::oct << f.mode << std::dec << ", " << f.size << " bytes";
}

// Uses lstat, so a path that is itself a link is described rather than followed. A missing path
// gives exists false.
FileState StateOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    return {true, st.st_mode & 07777, st.st_size};
}

// The store's folder is the group's to write: a member can put a link where a store file is
// missing, naming a file in a folder only root may enter. Opening the store neither creates nor
// changes that file, and says why it refuses a link in place of the store itself.
TEST_F(HiveStoreTest, ALinkInPlaceOfAStoreFileIsRefusedNotFollowed) {
    const auto root_only = dir_ / "root-only";
    std::filesystem::create_directories(root_only);
    ::chmod(root_only.c_str(), 0700);
    const auto victim = root_only / "victim";
    const auto db = (system_dir_ / "registry.db").string();
    struct Case {
        const char* link;  // the store file the link stands in for
        bool victim_exists;
    };
    // Links stand in for the main file, with the target missing and present, and for the -wal,
    // -shm and -journal files, with the target present.
    const Case cases[] = {
        {"", false}, {"", true}, {"-wal", true}, {"-shm", true}, {"-journal", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("link at registry.db") + c.link);
        // Each case starts from an empty store folder so no earlier store file hides the link.
        std::filesystem::remove_all(system_dir_);
        std::filesystem::create_directories(system_dir_);
        std::filesystem::remove(victim);
        if (c.victim_exists) {
            const int fd = ::open(victim.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ::close(fd);
        }
        std::filesystem::create_symlink(victim, db + c.link);
        const FileState before = StateOf(victim);
        {
            Error error = ERROR_SUCCESS;
            std::string message;
            auto store = OpenHiveStore(Hive::LocalMachine, error, message);
            // Only a link at the main file must make Open fail and name the symbolic link. For the
            // other links a store may open, and a write is then tried through it.
            if (*c.link == '\0') {
                EXPECT_EQ(store, nullptr);
                EXPECT_NE(message.find("symbolic link"), std::string::npos) << message;
            }
            Key key;
            if (store && store->CreateKey(store->Root(Hive::LocalMachine), "K", key) == 0)
                store->SetValue(key, "v", REG_SZ, Bytes("through the link?"));
        }
        // Whatever happened, the target's existence, mode and size must match its state before the
        // case.
        EXPECT_EQ(StateOf(victim), before);
    }
}

// A member could remove a file root made in the store's folder and put a link in its place;
// in the folder as it is made, only a file's owner may remove or rename it.
TEST_F(HiveStoreTest, OnlyTheOwnerOfAStoreFileMayRemoveOrRenameIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "acting as a member of the store's group needs root";
    { MustOpen(Hive::LocalMachine); }
    const mode_t made = ModeOf(system_dir_);
    ::chown(system_dir_.c_str(), static_cast<uid_t>(-1), 65534);  // the member's group
    ::chmod(system_dir_.c_str(), made);
    for (auto p = system_dir_.parent_path(); p != dir_.parent_path(); p = p.parent_path())
        ::chmod(p.c_str(), ModeOf(p) | 0005);
    const std::string db = (system_dir_ / "registry.db").string();
    EXPECT_TRUE(AsAnotherUser([&] {
        const std::string mine = (system_dir_ / "member's").string();
        const int fd = ::open(mine.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
        const bool may_write_folder = fd >= 0;
        if (fd >= 0) ::close(fd);
        // The member must be able to create a file, proving group write on the folder, yet
        // unlinking and renaming registry.db must each fail with EPERM.
        return may_write_folder && ::unlink(db.c_str()) != 0 && errno == EPERM &&
               ::rename(db.c_str(), (db + ".old").c_str()) != 0 && errno == EPERM;
    }));
    EXPECT_TRUE(std::filesystem::exists(db));
}

// In a folder without the sticky bit (as an older version made it), a member can delete the
// store's files and put links in their place while root opens the store: the change that makes
// a file root made group-writable must reach that file and no other. A member needs luck to
// make the swap between root's look-up and root's change; here root's opening runs under
// ptrace, and the swap is made just as root asks for a change of mode, every time.
TEST_F(HiveStoreTest, AFileSwappedForALinkBeforeItsModeChangesLeavesTheLinkedFileAlone) {
#if defined(__x86_64__)
    const mode_t old_umask = ::umask(022);  // the file root makes needs the change
    // Setgid and group write but no sticky bit, so any group member could replace files in this
    // folder.
    std::filesystem::create_directories(system_dir_);
    ::chmod(system_dir_.c_str(), 02775);
    const auto victim = dir_ / "victim";
    const int fd = ::open(victim.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const FileState before = StateOf(victim);
    const std::string db = (system_dir_ / "registry.db").string();

    const pid_t opener = ::fork();
    ASSERT_NE(opener, -1);
    // The child asks to be traced and stops itself, so the parent can set options before
    // OpenHiveStore runs.
    if (opener == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        Error error = ERROR_SUCCESS;
        std::string message;
        OpenHiveStore(Hive::LocalMachine, error, message);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(opener, &status, 0), opener);
    // TRACESYSGOOD marks system call stops as SIGTRAP|0x80, telling them apart from signal stops.
    // EXITKILL kills the child if the tracer dies.
    if (::ptrace(PTRACE_SETOPTIONS, opener, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL) !=
        0) {
        ::kill(opener, SIGKILL);
        ::waitpid(opener, nullptr, 0);
        ::umask(old_umask);
        GTEST_SKIP() << "ptrace is not allowed here: " << std::strerror(errno);
    }
    int swaps = 0;
    bool entering = true;
    // Each PTRACE_SYSCALL runs the child to its next system call entry or exit, and entering flips
    // at each such stop because entries and exits alternate.
    for (;;) {
        ::ptrace(PTRACE_SYSCALL, opener, nullptr, nullptr);
        if (::waitpid(opener, &status, 0) != opener || WIFEXITED(status) || WIFSIGNALED(status))
            break;
        if (!WIFSTOPPED(status) || WSTOPSIG(status) != (SIGTRAP | 0x80)) continue;
        if (entering) {
            user_regs_struct regs{};
            ::ptrace(PTRACE_GETREGS, opener, nullptr, &regs);
            // On x86-64, orig_rax holds the system call number at entry.
            const auto call = static_cast<long>(regs.orig_rax);
            // At the entry of chmod or fchmodat, before the kernel resolves the path, registry.db
            // is replaced by a link to the target.
            if (call == SYS_chmod || call == SYS_fchmodat) {
                ::unlink(db.c_str());
                ::symlink(victim.c_str(), db.c_str());
                ++swaps;
            }
        }
        entering = !entering;
    }
    ::umask(old_umask);
    // The opening must change a mode through chmod or fchmodat at least once, or the swap was
    // never tested.
    EXPECT_GT(swaps, 0) << "the opening changed no mode by name or /proc link";
    EXPECT_EQ(StateOf(victim), before);
#else
    GTEST_SKIP() << "the system call trace reads x86-64 registers";
#endif
}

TEST(SplitRootPath, AcceptsShortAndLongRootNames) {
    struct Case {
        std::string_view full;
        bool ok;
        Hive hive;
        std::string_view rest;
    };
    // Short and long root names match in any case. The rest keeps its trailing backslash, and a
    // bare root gives an empty rest. HKCR, a longer word starting with HKLM, and an empty path are
    // refused.
    const Case cases[] = {
        {"HKLM\\SYSTEM\\X", true, Hive::LocalMachine, "SYSTEM\\X"},
        {"hkey_local_machine\\a", true, Hive::LocalMachine, "a"},
        {"HKCU\\Control Panel\\", true, Hive::CurrentUser, "Control Panel\\"},
        {"HKEY_CURRENT_USER", true, Hive::CurrentUser, ""},
        {"HKCR\\x", false, {}, {}},
        {"HKLMX\\x", false, {}, {}},
        {"", false, {}, {}},
    };
    for (const Case& c : cases) {
        Hive hive{};
        std::string_view rest;
        ASSERT_EQ(SplitRootPath(c.full, hive, rest), c.ok) << c.full;
        if (!c.ok) continue;
        EXPECT_EQ(hive, c.hive) << c.full;
        EXPECT_EQ(rest, c.rest) << c.full;
    }
}

}  // namespace
}  // namespace nvc::registry
