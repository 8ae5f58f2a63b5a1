#include "platform/registry/registry_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace nvc::registry {
namespace {

// Hive roots have fixed ids so that Root() needs no query.
constexpr std::int64_t kLocalMachineId = 1;
constexpr std::int64_t kCurrentUserId = 2;

// How often a wait for another process's lock looks again.
constexpr std::chrono::milliseconds kBusyStep{10};

// A value's seq is its place among its key's values: one past the last when it is first
// written, kept when it is written again, so values list in the order they were created.
// Names are TEXT declared COLLATE NOCASE: SQLite folds ASCII letters only, which is the
// comparison this store promises. Keys get AUTOINCREMENT so that an id is never reused and a
// Key of a deleted key cannot come to name another one.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS keys(
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    parent INTEGER,
    name TEXT NOT NULL COLLATE NOCASE,
    UNIQUE(parent, name));
CREATE TABLE IF NOT EXISTS key_values(
    key INTEGER NOT NULL,
    name TEXT NOT NULL COLLATE NOCASE,
    type INTEGER NOT NULL,
    data BLOB NOT NULL,
    seq INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY(key, name)) WITHOUT ROWID;
INSERT OR IGNORE INTO keys(id, parent, name) VALUES
    (1, NULL, 'HKEY_LOCAL_MACHINE'), (2, NULL, 'HKEY_CURRENT_USER');
)sql";

// Stores made before values kept their order lack the column; their values list first, by
// name, ahead of any written since.
constexpr const char* kAddValueOrder =
    "ALTER TABLE key_values ADD COLUMN seq INTEGER NOT NULL DEFAULT 0";

// Finding a key's last place without it means reading all the key's values, which made
// writing n values into one key take time in n squared. Stores made before it gain it when
// opened; a version without it reads and writes them as before, keeping the index up to date.
constexpr const char* kValueOrderIndex =
    "CREATE INDEX IF NOT EXISTS key_values_order ON key_values(key, seq)";

// True when the store has every table, column and index of this version, so that opening it
// needs no write (which would wait for another process's write to end).
constexpr const char* kSchemaIsCurrent =
    "SELECT (SELECT count(*) FROM sqlite_schema WHERE name IN "
    "('keys', 'key_values', 'key_values_order')) = 3 AND "
    "(SELECT count(*) FROM pragma_table_info('key_values') WHERE name = 'seq') = 1";

// The ids of a key and every key below it.
constexpr const char* kSubtree =
    "WITH RECURSIVE sub(id) AS (SELECT ?1 UNION ALL "
    "SELECT keys.id FROM keys JOIN sub ON keys.parent = sub.id) ";

// SQLite's own file system layer resolves a symbolic link in the file's name before it opens
// the file, so its opens (all made with O_NOFOLLOW) would follow a link put in place of the
// store: a member of the group could make root create or overwrite any file. The store's
// layer is SQLite's, except that it resolves only the folder: the name itself is opened as it
// is, and a link in place of the store, or of its -wal, -shm or -journal file, is refused by
// the open.
sqlite3_vfs& BaseVfs() {
    static sqlite3_vfs& base = *sqlite3_vfs_find(nullptr);
    return base;
}

// The full name of the folder as SQLite makes it, with the file's own name put after it.
int FullPathnameOfFolder(sqlite3_vfs* vfs, const char* name, int size, char* out) {
    const std::string_view path(name);
    const std::size_t cut = path.rfind('/');
    const std::string folder = cut == std::string_view::npos ? std::string(".")
                               : cut == 0                    ? std::string("/")
                                                             : std::string(path.substr(0, cut));
    const std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
    const int rc = BaseVfs().xFullPathname(vfs, folder.c_str(), size, out);
    if ((rc & 0xFF) != SQLITE_OK) return rc;  // SQLITE_OK_SYMLINK: a link in the folder's path
    std::size_t length = std::strlen(out);
    if (length > 0 && out[length - 1] == '/') --length;
    if (length + 1 + last.size() >= static_cast<std::size_t>(size)) return SQLITE_CANTOPEN;
    out[length] = '/';
    std::memcpy(out + length + 1, last.data(), last.size());
    out[length + 1 + last.size()] = '\0';
    return rc;
}

// The name of the store's layer, registered on first use.
const char* NoFollowVfs() {
    static const char* const name = [] {
        static sqlite3_vfs vfs = BaseVfs();
        vfs.zName = "nvc-nofollow";
        vfs.pNext = nullptr;
        vfs.xFullPathname = FullPathnameOfFolder;
        sqlite3_vfs_register(&vfs, 0);
        return vfs.zName;
    }();
    return name;
}

// Gives the store file (created if missing) and the -wal and -shm files beside it read and
// write access for their group. SQLite creates -wal and -shm with the mode of the store file,
// so once the file is right they come out right; an older store, or files left by a crash,
// are put right here when this user owns them. In a folder the group may write, a name that
// was checked could be a link to some other file of this user's by the time it is changed:
// each file is opened without following links, checked, and changed through that descriptor.
// The descriptors are O_PATH ones, whose closing leaves alone the locks that another connection
// of this process holds on a database file (closing an ordinary one would drop them); fchmod()
// does not take them, so the change goes through the descriptor's /proc link, which reaches the
// very file it was opened on. An empty string, or what went wrong.
std::string ShareWithGroup(const std::string& file) {
    const int made = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
    if (made >= 0) ::close(made);
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string name = file + suffix;
        const int fd = ::open(name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;  // missing: Open() says what is wrong in its own words
        struct stat st {};
        // Not a file of ours: Open() refuses a link, and another user's file is theirs to mend.
        const bool change = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                            st.st_uid == ::geteuid() && (st.st_mode & 0660) != 0660;
        const bool changed = !change || ::chmod(("/proc/self/fd/" + std::to_string(fd)).c_str(),
                                                (st.st_mode & 07777) | 0660) == 0;
        const int saved = errno;
        ::close(fd);
        if (!changed) return "cannot make " + name + " group-writable: " + std::strerror(saved);
    }
    return {};
}

// No control characters: the text form of the store (one name a line, quoted) cannot carry
// them, and a name that cannot be exported would make every later export of its hive fail.
bool ValidName(std::string_view name) {
    if (name.size() > kMaxValueNameLength) return false;
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
    return true;
}

// Splits a relative key path into its names. A trailing backslash is allowed; an empty name
// anywhere else, a name too long or one holding a control character is not, nor a path
// deeper than a key may lie.
bool SplitKeyPath(std::string_view path, std::vector<std::string_view>& names) {
    names.clear();
    if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
    if (path.empty()) return true;
    for (;;) {
        const std::size_t cut = path.find('\\');
        const std::string_view name = path.substr(0, cut);
        if (name.empty() || name.size() > kMaxKeyNameLength || !ValidName(name) ||
            names.size() == kMaxKeyDepth)
            return false;
        names.push_back(name);
        if (cut == std::string_view::npos) return true;
        path.remove_prefix(cut + 1);
    }
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

// One prepared statement, finalized on scope exit.
class Statement {
  public:
    Statement(sqlite3* db, const char* sql) {
        rc_ = sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    int prepared() const { return rc_; }
    Statement& Bind(int index, std::int64_t v) {
        if (rc_ == SQLITE_OK) rc_ = sqlite3_bind_int64(stmt_, index, v);
        return *this;
    }
    Statement& Bind(int index, std::string_view text) {
        if (rc_ == SQLITE_OK)
            // An empty view may have no data pointer, which SQLite would bind as NULL.
            rc_ = sqlite3_bind_text(stmt_, index, text.empty() ? "" : text.data(),
                                    static_cast<int>(text.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& Bind(int index, std::span<const std::uint8_t> bytes) {
        // A zero-length blob must still be a blob, not NULL.
        if (rc_ == SQLITE_OK)
            rc_ = sqlite3_bind_blob64(stmt_, index,
                                      bytes.empty() ? static_cast<const void*>("") : bytes.data(),
                                      bytes.size(), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() {
        if (rc_ != SQLITE_OK) return rc_;
        const int rc = sqlite3_step(stmt_);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) rc_ = rc;
        return rc;
    }
    std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    std::string Text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::string();
    }
    std::vector<std::uint8_t> Blob(int col) const {
        const auto* p = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, col));
        return p ? std::vector<std::uint8_t>(
                       p, p + static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col)))
                 : std::vector<std::uint8_t>();
    }

  private:
    sqlite3_stmt* stmt_ = nullptr;
    int rc_ = SQLITE_OK;
};

Error ErrorFromSqlite(int rc, bool writing) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return ERROR_SUCCESS;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_SCHEMA:
        case SQLITE_ERROR:  // a file whose tables are not ours
            return ERROR_BADDB;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return ERROR_BUSY;
        case SQLITE_NOMEM:
        case SQLITE_TOOBIG:
            return ERROR_NOT_ENOUGH_MEMORY;
        case SQLITE_CANTOPEN:
        case SQLITE_PERM:
        case SQLITE_AUTH:
            return ERROR_CANTOPEN;
        case SQLITE_READONLY:
        case SQLITE_FULL:
            return ERROR_CANTWRITE;
        default:
            return writing ? ERROR_CANTWRITE : ERROR_CANTREAD;
    }
}

}  // namespace

struct Store::Impl {
    sqlite3* db = nullptr;
    std::string file;
    // One connection per Store; calls are serialised here. Recursive so that store calls made
    // inside Transaction() on the same thread join it.
    std::recursive_mutex mutex;
    int depth = 0;  // > 0 while a write transaction is open
    std::string last_error;
    // How long a statement waits for another process's lock, by the clock. Open() sets
    // `open_deadline` so that all of its steps together wait no longer.
    std::chrono::steady_clock::duration busy_limit = Store::kDefaultBusyLimit;
    std::optional<std::chrono::steady_clock::time_point> open_deadline;
    std::chrono::steady_clock::time_point wait_end;

    ~Impl() { sqlite3_close_v2(db); }

    // SQLite's busy handler: called with count 0 when a statement first finds the file locked,
    // then again after each pause until it returns 0 (give up with SQLITE_BUSY).
    static int WaitWhileBusy(void* self, int count) {
        auto& impl = *static_cast<Impl*>(self);
        const auto now = std::chrono::steady_clock::now();
        if (count == 0) impl.wait_end = impl.open_deadline.value_or(now + impl.busy_limit);
        if (now >= impl.wait_end) return 0;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(kBusyStep, impl.wait_end - now));
        return 1;
    }

    // Keeps the words for a failure. "disk I/O error" alone does not say that a write found
    // no room, which is what a full disk or a file size limit looks like to the store.
    void Record(int rc, std::string text) {
        if ((rc & 0xFF) == SQLITE_IOERR && sqlite3_extended_errcode(db) == SQLITE_IOERR_WRITE)
            text += " (no room to write: the disk may be full or the file at its size limit)";
        last_error = std::move(text);
    }

    Error Fail(int rc, bool writing) {
        Record(rc, rc == sqlite3_errcode(db) ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        return ErrorFromSqlite(rc, writing);
    }

    // Runs a statement to completion; its error, if any, as a Win32 code.
    Error Run(Statement& s, bool writing) {
        while (s.Step() == SQLITE_ROW) {
        }
        return s.prepared() == SQLITE_OK ? ERROR_SUCCESS : Fail(s.prepared(), writing);
    }

    Error Exec(const char* sql, bool writing) {
        char* msg = nullptr;
        const int rc = sqlite3_exec(db, sql, nullptr, nullptr, &msg);
        if (rc != SQLITE_OK) {
            Record(rc, msg ? msg : sqlite3_errstr(rc));
            sqlite3_free(msg);
            return ErrorFromSqlite(rc, writing);
        }
        return ERROR_SUCCESS;
    }

    // ERROR_SUCCESS if the key exists, ERROR_KEY_DELETED if it existed once.
    Error CheckKey(Key key) {
        if (key.id <= 0) return ERROR_INVALID_HANDLE;
        Statement s(db, "SELECT 1 FROM keys WHERE id = ?1");
        s.Bind(1, key.id);
        const int rc = s.Step();
        if (rc == SQLITE_ROW) return ERROR_SUCCESS;
        if (rc == SQLITE_DONE) return ERROR_KEY_DELETED;
        return Fail(rc, false);
    }

    // How many keys lie above `key` below its hive's root (0 for the root itself).
    Error Depth(std::int64_t key, std::int64_t& depth) {
        Statement s(db,
                    "WITH RECURSIVE up(id, n) AS (SELECT ?1, 0 UNION ALL "
                    "SELECT keys.parent, n + 1 FROM keys JOIN up ON keys.id = up.id "
                    "WHERE keys.parent IS NOT NULL) SELECT max(n) FROM up");
        s.Bind(1, key);
        const int rc = s.Step();
        if (rc != SQLITE_ROW) return Fail(rc, false);
        depth = s.Int(0);
        return ERROR_SUCCESS;
    }

    // Looks up one child by name: ERROR_SUCCESS with its id, or ERROR_FILE_NOT_FOUND.
    Error FindChild(std::int64_t parent, std::string_view name, std::int64_t& child) {
        Statement s(db, "SELECT id FROM keys WHERE parent = ?1 AND name = ?2");
        s.Bind(1, parent).Bind(2, name);
        const int rc = s.Step();
        if (rc == SQLITE_ROW) {
            child = s.Int(0);
            return ERROR_SUCCESS;
        }
        return rc == SQLITE_DONE ? ERROR_FILE_NOT_FOUND : Fail(rc, false);
    }

    Error Walk(Key parent, std::string_view path, Key& out) {
        std::vector<std::string_view> names;
        if (!SplitKeyPath(path, names)) return ERROR_INVALID_PARAMETER;
        if (const Error e = CheckKey(parent)) return e;
        std::int64_t id = parent.id;
        for (const std::string_view name : names)
            if (const Error e = FindChild(id, name, id)) return e;
        out = Key{id};
        return ERROR_SUCCESS;
    }

    // Runs `body` inside a write transaction, or inside the one already open.
    template <class Body>
    Error Write(Body&& body) {
        if (depth > 0) return body();
        if (const Error e = Exec("BEGIN IMMEDIATE", true)) return e;
        ++depth;
        Error result;
        try {
            result = body();
        } catch (...) {
            --depth;
            Exec("ROLLBACK", true);
            throw;
        }
        --depth;
        if (result == ERROR_SUCCESS) result = Exec("COMMIT", true);
        if (result != ERROR_SUCCESS && !sqlite3_get_autocommit(db)) Exec("ROLLBACK", true);
        return result;
    }
};

Store::Store(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Store::~Store() = default;

std::unique_ptr<Store> Store::Open(const std::filesystem::path& file, Error& error,
                                   std::string& message, FileSharing sharing) {
    auto impl = std::make_unique<Impl>();
    impl->file = file.string();
    auto fail = [&](Error e, std::string text) -> std::unique_ptr<Store> {
        error = e;
        message = "registry store " + impl->file + ": " + std::move(text);
        return nullptr;
    };

    if (const auto dir = file.parent_path(); !dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec)
            return fail(ERROR_CANTOPEN,
                        "cannot create folder " + dir.string() + ": " + ec.message());
    }
    if (sharing == FileSharing::Group) {
        if (std::string why = ShareWithGroup(impl->file); !why.empty())
            return fail(ERROR_CANTOPEN, std::move(why));
    }
    const int rc = sqlite3_open_v2(impl->file.c_str(), &impl->db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                   NoFollowVfs());
    if (rc != SQLITE_OK) {
        if (impl->db && sqlite3_system_errno(impl->db) == ELOOP)
            return fail(ERROR_CANTOPEN,
                        "a symbolic link stands in its place (the store is never opened through "
                        "a link)");
        return fail(ErrorFromSqlite(rc, false),
                    impl->db ? sqlite3_errmsg(impl->db) : sqlite3_errstr(rc));
    }
    // SQLite falls back to reading a file it may not write; every write would then fail with
    // a message that does not say why.
    if (sqlite3_db_readonly(impl->db, "main") == 1)
        return fail(ERROR_ACCESS_DENIED, "this user may not write it");
    sqlite3_extended_result_codes(impl->db, 0);
    sqlite3_busy_handler(impl->db, Impl::WaitWhileBusy, impl.get());

    // A file that is not a database, or a damaged one, is refused here with a clear message
    // rather than at some later write. Switching a new file to WAL and creating its tables can
    // meet another process doing the same, where SQLite reports "locked" without waiting: those
    // steps are tried again until the busy limit has passed since the first try. A store that
    // has all its tables is not written to at all, so that opening it never waits for another
    // process's long write.
    std::string why;
    auto prepare = [&]() -> Error {
        for (const char* sql : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL"}) {
            if (const Error e = impl->Exec(sql, true)) {
                why = impl->last_error;
                return e;
            }
        }
        {
            Statement check(impl->db, "PRAGMA quick_check");
            const int step = check.Step();
            if (step != SQLITE_ROW) {
                why = sqlite3_errmsg(impl->db);
                return ErrorFromSqlite(step, false);
            }
            if (const std::string verdict = check.Text(0); verdict != "ok") {
                why = "damaged: " + verdict;
                return ERROR_BADDB;
            }
        }
        {
            Statement current(impl->db, kSchemaIsCurrent);
            if (current.Step() == SQLITE_ROW && current.Int(0) == 1) return ERROR_SUCCESS;
        }
        if (const Error e = impl->Write([&]() -> Error {
                if (const Error e = impl->Exec(kSchema, true)) return e;
                Statement order(impl->db, "SELECT seq FROM key_values LIMIT 0");
                if (order.prepared() != SQLITE_OK)
                    if (const Error e = impl->Exec(kAddValueOrder, true)) return e;
                return impl->Exec(kValueOrderIndex, true);
            })) {
            why = impl->last_error;
            return e;
        }
        return ERROR_SUCCESS;
    };
    constexpr auto kRetryPause = std::chrono::milliseconds(20);
    const auto deadline = std::chrono::steady_clock::now() + impl->busy_limit;
    impl->open_deadline = deadline;
    Error prepared = prepare();
    while (prepared == ERROR_BUSY && std::chrono::steady_clock::now() + kRetryPause < deadline) {
        std::this_thread::sleep_for(kRetryPause);
        prepared = prepare();
    }
    impl->open_deadline.reset();
    if (prepared != ERROR_SUCCESS) return fail(prepared, why);
    // The file may be some other program's database that merely shares a table name.
    {
        Statement probe(impl->db, "SELECT id, parent, name FROM keys WHERE id IN (1, 2)");
        Statement probe_values(impl->db, "SELECT key, name, type, data FROM key_values LIMIT 0");
        int rows = 0;
        while (probe.Step() == SQLITE_ROW) ++rows;
        if (probe.prepared() != SQLITE_OK || probe_values.prepared() != SQLITE_OK || rows != 2)
            return fail(ERROR_BADDB, "not a registry store (unexpected tables)");
    }
    impl->last_error.clear();
    return std::unique_ptr<Store>(new Store(std::move(impl)));
}

Key Store::Root(Hive hive) const {
    return Key{hive == Hive::LocalMachine ? kLocalMachineId : kCurrentUserId};
}

Error Store::CreateKey(Key parent, std::string_view path, Key& out, bool* created) {
    std::vector<std::string_view> names;
    if (!SplitKeyPath(path, names)) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(impl_->mutex);
    // Keys are mostly opened this way when they exist already (the driver opens its own keys
    // so): found by reading alone, which never waits for another process's write.
    if (Key found; impl_->Walk(parent, path, found) == ERROR_SUCCESS) {
        out = found;
        if (created) *created = false;
        return ERROR_SUCCESS;
    }
    bool made = false;
    const Error e = impl_->Write([&]() -> Error {
        if (const Error e = impl_->CheckKey(parent)) return e;
        std::int64_t id = parent.id;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const Error found = impl_->FindChild(id, names[i], id);
            if (found == ERROR_SUCCESS) {
                made = false;
                continue;
            }
            if (found != ERROR_FILE_NOT_FOUND) return found;
            if (!made) {
                std::int64_t depth = 0;
                if (const Error e = impl_->Depth(id, depth)) return e;
                if (depth + static_cast<std::int64_t>(names.size() - i) >
                    static_cast<std::int64_t>(kMaxKeyDepth))
                    return ERROR_INVALID_PARAMETER;
            }
            const std::string_view name = names[i];
            Statement s(impl_->db, "INSERT INTO keys(parent, name) VALUES (?1, ?2)");
            s.Bind(1, id).Bind(2, name);
            if (const Error e = impl_->Run(s, true)) return e;
            id = sqlite3_last_insert_rowid(impl_->db);
            made = true;
        }
        out = Key{id};
        return ERROR_SUCCESS;
    });
    if (e == ERROR_SUCCESS && created) *created = made;
    return e;
}

Error Store::OpenKey(Key parent, std::string_view path, Key& out) {
    std::lock_guard lock(impl_->mutex);
    return impl_->Walk(parent, path, out);
}

Error Store::DeleteKey(Key parent, std::string_view path) {
    std::lock_guard lock(impl_->mutex);
    return impl_->Write([&]() -> Error {
        std::vector<std::string_view> names;
        if (!SplitKeyPath(path, names) || names.empty()) return ERROR_INVALID_PARAMETER;
        Key key;
        if (const Error e = impl_->Walk(parent, path, key)) return e;
        // Values first: the key list is still intact for the walk down the tree.
        for (const char* tail :
             {"DELETE FROM key_values WHERE key IN sub", "DELETE FROM keys WHERE id IN sub"}) {
            const std::string sql = std::string(kSubtree) + tail;
            Statement s(impl_->db, sql.c_str());
            s.Bind(1, key.id);
            if (const Error e = impl_->Run(s, true)) return e;
        }
        return ERROR_SUCCESS;
    });
}

Error Store::QueryValue(Key key, std::string_view name, Value& out) {
    if (!ValidName(name)) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(impl_->mutex);
    Statement s(impl_->db, "SELECT name, type, data FROM key_values WHERE key = ?1 AND name = ?2");
    s.Bind(1, key.id).Bind(2, name);
    const int rc = s.Step();
    if (rc == SQLITE_ROW) {
        out.name = s.Text(0);
        out.type = static_cast<std::uint32_t>(s.Int(1));
        out.data = s.Blob(2);
        return ERROR_SUCCESS;
    }
    if (rc != SQLITE_DONE) return impl_->Fail(rc, false);
    const Error e = impl_->CheckKey(key);
    return e == ERROR_SUCCESS ? ERROR_FILE_NOT_FOUND : e;
}

Error Store::SetValue(Key key, std::string_view name, std::uint32_t type,
                      std::span<const std::uint8_t> data) {
    if (!ValidName(name)) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(impl_->mutex);
    return impl_->Write([&]() -> Error {
        if (const Error e = impl_->CheckKey(key)) return e;
        // An existing value keeps the case of its name, as a key does, and its place.
        Statement s(impl_->db,
                    "INSERT INTO key_values(key, name, type, data, seq) VALUES (?1, ?2, ?3, ?4, "
                    "(SELECT coalesce(max(seq), 0) + 1 FROM key_values WHERE key = ?1)) "
                    "ON CONFLICT(key, name) DO UPDATE SET type = excluded.type, "
                    "data = excluded.data");
        s.Bind(1, key.id).Bind(2, name).Bind(3, static_cast<std::int64_t>(type)).Bind(4, data);
        return impl_->Run(s, true);
    });
}

Error Store::DeleteValue(Key key, std::string_view name) {
    if (!ValidName(name)) return ERROR_INVALID_PARAMETER;
    std::lock_guard lock(impl_->mutex);
    return impl_->Write([&]() -> Error {
        if (const Error e = impl_->CheckKey(key)) return e;
        Statement s(impl_->db, "DELETE FROM key_values WHERE key = ?1 AND name = ?2");
        s.Bind(1, key.id).Bind(2, name);
        if (const Error e = impl_->Run(s, true)) return e;
        return sqlite3_changes(impl_->db) > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    });
}

Error Store::EnumValues(Key key, std::vector<Value>& out) {
    std::lock_guard lock(impl_->mutex);
    out.clear();
    if (const Error e = impl_->CheckKey(key)) return e;
    Statement s(impl_->db,
                "SELECT name, type, data FROM key_values WHERE key = ?1 ORDER BY seq, name");
    s.Bind(1, key.id);
    while (s.Step() == SQLITE_ROW)
        out.push_back(Value{s.Text(0), static_cast<std::uint32_t>(s.Int(1)), s.Blob(2)});
    return s.prepared() == SQLITE_OK ? ERROR_SUCCESS : impl_->Fail(s.prepared(), false);
}

Error Store::EnumSubkeys(Key key, std::vector<std::string>& out) {
    std::lock_guard lock(impl_->mutex);
    out.clear();
    if (const Error e = impl_->CheckKey(key)) return e;
    Statement s(impl_->db, "SELECT name FROM keys WHERE parent = ?1 ORDER BY name");
    s.Bind(1, key.id);
    while (s.Step() == SQLITE_ROW) out.push_back(s.Text(0));
    return s.prepared() == SQLITE_OK ? ERROR_SUCCESS : impl_->Fail(s.prepared(), false);
}

Error Store::Flush() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->depth > 0) return ERROR_SUCCESS;  // the transaction's commit will do it
    // Commits are synced to the log only at checkpoints, so a full checkpoint (which waits,
    // within the busy timeout, for readers of older snapshots) is what makes them durable.
    const int rc =
        sqlite3_wal_checkpoint_v2(impl_->db, nullptr, SQLITE_CHECKPOINT_FULL, nullptr, nullptr);
    return rc == SQLITE_OK ? ERROR_SUCCESS : impl_->Fail(rc, true);
}

void Store::SetBusyLimit(std::chrono::milliseconds limit) {
    std::lock_guard lock(impl_->mutex);
    impl_->busy_limit = limit;
}

Error Store::Transaction(const std::function<Error()>& body) {
    std::lock_guard lock(impl_->mutex);
    return impl_->Write(body);
}

std::string Store::ErrorText() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->last_error.empty() ? std::string() : impl_->file + ": " + impl_->last_error;
}

const std::string& Store::File() const {
    return impl_->file;
}

bool IsValidKeyPath(std::string_view path) {
    std::vector<std::string_view> names;
    return SplitKeyPath(path, names);
}

bool SplitRootPath(std::string_view full, Hive& hive, std::string_view& rest) {
    struct Root {
        std::string_view name;
        Hive hive;
    };
    constexpr Root roots[] = {{"HKLM", Hive::LocalMachine},
                              {"HKEY_LOCAL_MACHINE", Hive::LocalMachine},
                              {"HKCU", Hive::CurrentUser},
                              {"HKEY_CURRENT_USER", Hive::CurrentUser}};
    const std::size_t cut = full.find('\\');
    const std::string_view head = full.substr(0, cut);
    for (const Root& r : roots) {
        if (!EqualsNoCase(head, r.name)) continue;
        hive = r.hive;
        rest = cut == std::string_view::npos ? std::string_view() : full.substr(cut + 1);
        return true;
    }
    return false;
}

}  // namespace nvc::registry
