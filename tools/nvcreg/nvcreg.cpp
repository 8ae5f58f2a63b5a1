/*
 * Carries out the nvcreg command line against the registry's two hives, each kept in its own
 * store. RunNvcreg checks the arguments and hands the verb to a Command. A Command holds the
 * output and error streams and a HiveStores, from which StoreOf fetches a hive's store. Each
 * command turns its full key path into a store and a path below the hive's root through Locate,
 * then calls the store. Failures are written to the error stream and become the exit codes
 * kNvcregOk, kNvcregFailed or kNvcregUsage. Export and Import go through the .reg file helpers,
 * and an import touching both hives nests one store's work inside the other's transaction.
 */
#include "tools/nvcreg/nvcreg.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/hive_stores.h"
#include "platform/registry/reg_file.h"

namespace nvc::tools {
namespace {

using namespace nvc::registry;

// The text printed for --help or -h; RunNvcreg writes it to the output stream, not the error
// stream, and exits with kNvcregOk.
constexpr std::string_view kUsage = R"(Usage: nvcreg COMMAND [ARGUMENTS]
Reads and writes both hives of the registry, each in its own store:
  HKEY_LOCAL_MACHINE  the system store $NVC_SYSTEM_STORE_DIR/registry.db (default folder
                      /var/lib/nvc), shared by the driver host and every user in group nvc
  HKEY_CURRENT_USER   this user's store $XDG_STATE_HOME/nvc/registry.db (by default
                      ~/.local/state/nvc/registry.db)
$NVC_REGISTRY, when set, names one file that holds both hives instead.

Commands:
  get KEY NAME                  print a value: the text of REG_SZ and REG_EXPAND_SZ,
                                the unsigned decimal of REG_DWORD, hex bytes otherwise
  set KEY NAME DATA [--type T]  write a value, creating KEY if needed; T is one of
                                sz (default), expand_sz, dword (decimal, -decimal or
                                0xHEX) or binary (hex bytes such as 01,02,ff)
  delete KEY [NAME]             delete the value NAME, or KEY with everything below it
  export [KEY]                  write KEY and its subkeys (default: both hives) to standard
                                output as a "Windows Registry Editor Version 5.00" file,
                                with CRLF line ends and each key's values in the order
                                they were first written
  import FILE                   apply such a file (LF or CRLF line ends), all of it or
                                (on any error) none of it
  --help                        show this text

KEY is a full path beginning with HKLM\, HKEY_LOCAL_MACHINE\, HKCU\ or HKEY_CURRENT_USER\.
NAME '' is the key's default value. Key and value names are matched without regard to
ASCII case.

Exit status: 0 success, 1 not found or failed, 2 wrong usage.
)";

// Larger files are refused rather than read into memory.
constexpr std::uintmax_t kMaxImportBytes = 64u << 20;

// Runs one command, and each public method returns the exit status; stores_ is shared by every
// call, so Export and Import may fetch both hives from it.
class Command {
  public:
    Command(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    // Wrong usage gets a message pointing at --help and the usage exit code, which is kept apart
    // from kNvcregFailed.
    int Usage(std::string_view what) {
        err_ << "nvcreg: " << what << " (see nvcreg --help)\n";
        return kNvcregUsage;
    }

    int Failed(std::string_view what) {
        err_ << "nvcreg: " << what << '\n';
        return kNvcregFailed;
    }

    // Words for a store result, naming `subject` (a key or value path); `store` (optional)
    // is the store that gave it.
    int Failed(Error e, std::string_view subject, const Store* store = nullptr) {
        // These four errors have fixed wording; any other uses the store's own ErrorText, or the
        // bare error number when there is no store or it gives no text.
        switch (e) {
            case ERROR_FILE_NOT_FOUND:
                return Failed("not found: " + std::string(subject));
            case ERROR_INVALID_PARAMETER:
                return Failed("invalid key path or name: " + std::string(subject));
            case ERROR_INVALID_DATA:
                return Failed("a key or value name holds a line break and cannot be exported");
            case ERROR_BUSY:
                return Failed("the registry store is busy; try again");
            default:
                break;
        }
        const std::string text = store ? store->ErrorText() : std::string();
        return Failed(text.empty() ? "failed with error " + std::to_string(e) : text);
    }

    // The store of `hive`, or nullptr after saying why it cannot be opened.
    Store* StoreOf(Hive hive) {
        Error error = ERROR_SUCCESS;
        std::string message;
        // The error code from Get is not used; only the message is printed.
        Store* store = stores_.Get(hive, error, message).get();
        if (!store) err_ << "nvcreg: " << message << '\n';
        return store;
    }

    // Where a full key path lies: its hive's store (null, with the exit code set, when the
    // path is bad or the store cannot be opened) and the path below the hive's root.
    struct Target {
        Store* store = nullptr;
        Hive hive = Hive::LocalMachine;
        std::string_view rest;
        int code = kNvcregOk;
    };
    Target Locate(std::string_view full) {
        Target t;
        if (!SplitRootPath(full, t.hive, t.rest)) {
            t.code = Failed(ERROR_INVALID_PARAMETER, full);
        } else if (!(t.store = StoreOf(t.hive))) {
            // StoreOf has already printed why, so only the exit code is set here.
            t.code = kNvcregFailed;
        }
        return t;
    }

    int Get(std::string_view key_path, std::string_view name) {
        const Target t = Locate(key_path);
        if (!t.store) return t.code;
        Key key;
        Value value;
        // The key is opened first, so both a missing key and a missing value come back as store
        // errors and are reported against the value's name.
        Error e = t.store->OpenKey(t.store->Root(t.hive), t.rest, key);
        if (!e) e = t.store->QueryValue(key, name, value);
        if (e) return Failed(e, ValueSubject(key_path, name), t.store);
        const auto& d = value.data;
        if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
            const std::string text(d.begin(), d.end());
            // Text values stop at the first NUL, so stored bytes 'a','b',0 print as "ab".
            out_ << text.substr(0, text.find('\0')) << '\n';
        } else if (value.type == REG_DWORD && d.size() == 4) {
            // The DWORD is read little-endian: bytes 01 00 00 80 give 0x80000001, printed as
            // 2147483649. The top byte is widened to unsigned 32 bits before its shift, so the
            // result prints unsigned. A DWORD of any size other than 4 falls through to hex.
            out_ << (d[0] | d[1] << 8 | d[2] << 16 | std::uint32_t{d[3]} << 24) << '\n';
        } else {
            out_ << FormatHexBytes(d) << '\n';
        }
        return kNvcregOk;
    }

    int Set(std::string_view key_path, std::string_view name, std::string_view data,
            std::string_view type) {
        std::vector<std::uint8_t> bytes;
        std::uint32_t reg_type;
        // Type and data are checked before any store is opened, so a bad --type or bad data exits
        // with the usage code and touches nothing.
        if (type == "sz" || type == "expand_sz") {
            reg_type = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
            bytes.assign(data.begin(), data.end());
            // Strings are stored with a terminating NUL, which Get strips again.
            bytes.push_back(0);
        } else if (type == "dword") {
            const std::optional<std::uint32_t> v = ParseDword(data);
            if (!v) return Usage("dword data must be a 32-bit number: " + std::string(data));
            reg_type = REG_DWORD;
            // The value is stored little-endian, so 0x1234 becomes 34 12 00 00.
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(*v >> 8 * i));
        } else if (type == "binary") {
            if (!ParseHexBytes(data, bytes))
                return Usage("binary data must be hex bytes such as 01,02,ff");
            reg_type = REG_BINARY;
        } else {
            return Usage("unknown type: " + std::string(type));
        }
        const Target t = Locate(key_path);
        if (!t.store) return t.code;
        // Creating the key and writing the value run in one transaction, so they are committed
        // together.
        const Error e = t.store->Transaction([&]() -> Error {
            Key key;
            if (const Error e = t.store->CreateKey(t.store->Root(t.hive), t.rest, key)) return e;
            return t.store->SetValue(key, name, reg_type, bytes);
        });
        // A failure here is reported against the key path, not the value.
        return e ? Failed(e, key_path, t.store) : kNvcregOk;
    }

    int Delete(std::string_view key_path, const std::optional<std::string_view>& name) {
        const Target t = Locate(key_path);
        if (!t.store) return t.code;
        Error e;
        // With a NAME only that value is removed, and its key must exist; without one, DeleteKey
        // removes the key with everything below it.
        if (name) {
            Key key;
            e = t.store->OpenKey(t.store->Root(t.hive), t.rest, key);
            if (!e) e = t.store->DeleteValue(key, *name);
        } else {
            e = t.store->DeleteKey(t.store->Root(t.hive), t.rest);
        }
        return e ? Failed(e, name ? ValueSubject(key_path, *name) : std::string(key_path), t.store)
                 : kNvcregOk;
    }

    // One key's tree, or both hives' (each from its own store) when `key_path` is empty.
    int Export(std::string_view key_path) {
        // Nothing is written to the output until every part has been gathered, so a failure in
        // either hive prints nothing on standard output.
        RegFile whole;
        // An empty key_path stands for both hive roots, HKEY_LOCAL_MACHINE first.
        for (const std::string_view path :
             key_path.empty()
                 ? std::vector<std::string_view>{"HKEY_LOCAL_MACHINE", "HKEY_CURRENT_USER"}
                 : std::vector<std::string_view>{key_path}) {
            const Target t = Locate(path);
            if (!t.store) return t.code;
            RegFile part;
            if (const Error e = ExportKeys(*t.store, path, part)) return Failed(e, path, t.store);
            whole.insert(whole.end(), std::make_move_iterator(part.begin()),
                         std::make_move_iterator(part.end()));
        }
        out_ << FormatRegFile(whole);
        return kNvcregOk;
    }

    int Import(std::string_view path) {
        const std::string file_name(path);
        std::ifstream in(file_name, std::ios::binary);
        if (!in) return Failed("cannot read " + file_name);
        std::string text;
        constexpr std::size_t kChunk = 1 << 16;
        // The file is read 64 KiB at a time. The condition also accepts the last short read, which
        // sets failbit but still has a gcount above zero.
        for (char buf[kChunk]; in.read(buf, kChunk) || in.gcount() > 0;) {
            text.append(buf, static_cast<std::size_t>(in.gcount()));
            // The size is checked after each chunk, so a file over 64 MiB is refused after reading
            // at most one chunk past the limit.
            if (text.size() > kMaxImportBytes) return Failed(file_name + ": file too large");
        }
        // bad() tells a real read error apart from the end of file that ends the loop.
        if (in.bad()) return Failed("cannot read " + file_name);
        RegFile file;
        std::string error;
        if (!ParseRegFile(text, file, &error)) return Failed(file_name + ": " + error);
        // Each hive's keys go to its own store; only the stores the file names are opened.
        RegFile parts[2];
        // Keys are sorted by hive, and the hive's value indexes both parts and stores.
        for (RegFileKey& key : file) parts[static_cast<int>(key.hive)].push_back(std::move(key));
        Store* stores[2] = {nullptr, nullptr};
        for (const Hive hive : {Hive::LocalMachine, Hive::CurrentUser}) {
            if (parts[static_cast<int>(hive)].empty()) continue;
            // A store that cannot be opened fails the import before anything is written.
            if (!(stores[static_cast<int>(hive)] = StoreOf(hive))) return kNvcregFailed;
        }
        Store* failed = nullptr;
        auto apply = [&](int i) -> Error {
            if (!stores[i]) return ERROR_SUCCESS;
            const Error e = ImportKeys(*stores[i], parts[i]);
            // failed remembers which store's ErrorText explains the error.
            if (e) failed = stores[i];
            return e;
        };
        // The second store's import runs inside the first's transaction: a failure of either
        // leaves both as they were.
        Error e;
        if (stores[0] && stores[1])
            e = stores[0]->Transaction([&]() -> Error {
                if (const Error e = apply(0)) return e;
                return apply(1);
            });
        else
            e = stores[0] ? apply(0) : apply(1);
        return e ? Failed(e, file_name, failed) : kNvcregOk;
    }

  private:
    static std::string ValueSubject(std::string_view key_path, std::string_view name) {
        return "value \"" + std::string(name) + "\" of " + std::string(key_path);
    }

    // Decimal (negative numbers give their two's complement) or 0x hexadecimal.
    static std::optional<std::uint32_t> ParseDword(std::string_view s) {
        int base = 10;
        if (s.starts_with("0x") || s.starts_with("0X")) {
            base = 16;
            s.remove_prefix(2);
        }
        std::int64_t v = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
        // Empty text, a bad digit or trailing characters such as "12a" are refused.
        if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
        // Accepts -2147483648 to 4294967295: "-1" gives 4294967295, "0x10" gives 16, and "0x-5" is
        // refused because from_chars would take its sign.
        if (v < INT32_MIN || v > UINT32_MAX || (base == 16 && v < 0)) return std::nullopt;
        return static_cast<std::uint32_t>(v);
    }

    std::ostream& out_;
    std::ostream& err_;
    HiveStores stores_;
};

}  // namespace

// --help or -h at any position wins over everything else, even an unknown command or a bad option.
int RunNvcreg(std::span<const std::string_view> args, std::ostream& out, std::ostream& err) {
    Command cmd(out, err);
    if (args.empty()) return cmd.Usage("missing command");
    for (const std::string_view a : args)
        if (a == "--help" || a == "-h") {
            out << kUsage;
            return kNvcregOk;
        }
    const std::string_view verb = args[0];
    std::vector<std::string_view> pos;
    std::string_view type = "sz";
    // Options and positional words may be mixed. --type counts as an option only after set, where
    // the last one given wins; elsewhere it is an unknown option.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--type" && verb == "set") {
            if (++i == args.size()) return cmd.Usage("--type needs a value");
            type = args[i];
        } else if (args[i].starts_with("--")) {
            return cmd.Usage("unknown option: " + std::string(args[i]));
        } else {
            pos.push_back(args[i]);
        }
    }
    // Both bounds are inclusive, counting positional words only.
    auto count = [&](std::size_t lo, std::size_t hi) {
        return pos.size() >= lo && pos.size() <= hi;
    };

    if (verb == "set") {
        if (!count(3, 3)) return cmd.Usage("set needs KEY NAME DATA");
        return cmd.Set(pos[0], pos[1], pos[2], type);
    }
    if (verb == "import") {
        if (!count(1, 1)) return cmd.Usage("import needs FILE");
        return cmd.Import(pos[0]);
    }
    if (verb == "get" || verb == "delete" || verb == "export") {
        // get takes exactly two words, delete one or two, and export none or one.
        const bool ok = verb == "get" ? count(2, 2) : verb == "delete" ? count(1, 2) : count(0, 1);
        if (!ok)
            return cmd.Usage(verb == "get"      ? "get needs KEY NAME"
                             : verb == "delete" ? "delete needs KEY [NAME]"
                                                : "export takes at most one KEY");
        if (verb == "get") return cmd.Get(pos[0], pos[1]);
        if (verb == "delete")
            return cmd.Delete(pos[0], pos.size() == 2 ? std::optional(pos[1]) : std::nullopt);
        // Without a KEY an empty view is passed, which Export reads as both hives.
        return cmd.Export(pos.empty() ? std::string_view() : pos[0]);
    }
    return cmd.Usage("unknown command: " + std::string(verb));
}

}  // namespace nvc::tools
