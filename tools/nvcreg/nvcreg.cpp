#include "tools/nvcreg/nvcreg.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/registry/reg_file.h"
#include "platform/registry/registry_store.h"

namespace nvc::tools {
namespace {

using namespace nvc::registry;

constexpr std::string_view kUsage = R"(Usage: nvcreg COMMAND [ARGUMENTS]
Reads and writes the registry store: the file named by $NVC_REGISTRY, by default
$XDG_STATE_HOME/nvc/registry.db or ~/.local/state/nvc/registry.db.

Commands:
  get KEY NAME                  print a value: the text of REG_SZ and REG_EXPAND_SZ,
                                the unsigned decimal of REG_DWORD, hex bytes otherwise
  set KEY NAME DATA [--type T]  write a value, creating KEY if needed; T is one of
                                sz (default), expand_sz, dword (decimal, -decimal or
                                0xHEX) or binary (hex bytes such as 01,02,ff)
  delete KEY [NAME]             delete the value NAME, or KEY with everything below it
  export [KEY]                  write KEY and its subkeys (default: both hives) to standard
                                output as a "Windows Registry Editor Version 5.00" file
  import FILE                   apply such a file, all of it or (on any error) none of it
  --help                        show this text

KEY is a full path beginning with HKLM\, HKEY_LOCAL_MACHINE\, HKCU\ or HKEY_CURRENT_USER\.
NAME '' is the key's default value. Key and value names are matched without regard to
ASCII case.

Exit status: 0 success, 1 not found or failed, 2 wrong usage.
)";

// Larger files are refused rather than read into memory.
constexpr std::uintmax_t kMaxImportBytes = 64u << 20;

class Command {
  public:
    Command(std::ostream& out, std::ostream& err) : out_(out), err_(err) {}

    int Usage(std::string_view what) {
        err_ << "nvcreg: " << what << " (see nvcreg --help)\n";
        return kNvcregUsage;
    }

    int Failed(std::string_view what) {
        err_ << "nvcreg: " << what << '\n';
        return kNvcregFailed;
    }

    // Words for a store result, naming `subject` (a key or value path).
    int Failed(Error e, std::string_view subject) {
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
        const std::string text = store_ ? store_->ErrorText() : std::string();
        return Failed(text.empty() ? "failed with error " + std::to_string(e) : text);
    }

    bool OpenStore() {
        Error error = ERROR_SUCCESS;
        std::string message;
        store_ = Store::Open(Store::DefaultLocation(), error, message);
        if (!store_) err_ << "nvcreg: " << message << '\n';
        return store_ != nullptr;
    }

    // The key at a full path; `create` makes it and every missing parent.
    Error FindKey(std::string_view full, bool create, Key& key) {
        Hive hive;
        std::string_view rest;
        if (!SplitRootPath(full, hive, rest)) return ERROR_INVALID_PARAMETER;
        return create ? store_->CreateKey(store_->Root(hive), rest, key)
                      : store_->OpenKey(store_->Root(hive), rest, key);
    }

    int Get(std::string_view key_path, std::string_view name) {
        Key key;
        Value value;
        Error e = FindKey(key_path, false, key);
        if (!e) e = store_->QueryValue(key, name, value);
        if (e) return Failed(e, ValueSubject(key_path, name));
        const auto& d = value.data;
        if (value.type == REG_SZ || value.type == REG_EXPAND_SZ) {
            const std::string text(d.begin(), d.end());
            out_ << text.substr(0, text.find('\0')) << '\n';
        } else if (value.type == REG_DWORD && d.size() == 4) {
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
        if (type == "sz" || type == "expand_sz") {
            reg_type = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
            bytes.assign(data.begin(), data.end());
            bytes.push_back(0);
        } else if (type == "dword") {
            const std::optional<std::uint32_t> v = ParseDword(data);
            if (!v) return Usage("dword data must be a 32-bit number: " + std::string(data));
            reg_type = REG_DWORD;
            for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(*v >> 8 * i));
        } else if (type == "binary") {
            if (!ParseHexBytes(data, bytes))
                return Usage("binary data must be hex bytes such as 01,02,ff");
            reg_type = REG_BINARY;
        } else {
            return Usage("unknown type: " + std::string(type));
        }
        if (!OpenStore()) return kNvcregFailed;
        const Error e = store_->Transaction([&]() -> Error {
            Key key;
            if (const Error e = FindKey(key_path, true, key)) return e;
            return store_->SetValue(key, name, reg_type, bytes);
        });
        return e ? Failed(e, key_path) : kNvcregOk;
    }

    int Delete(std::string_view key_path, const std::optional<std::string_view>& name) {
        Hive hive;
        std::string_view rest;
        if (!SplitRootPath(key_path, hive, rest)) return Failed(ERROR_INVALID_PARAMETER, key_path);
        Error e;
        if (name) {
            Key key;
            e = store_->OpenKey(store_->Root(hive), rest, key);
            if (!e) e = store_->DeleteValue(key, *name);
        } else {
            e = store_->DeleteKey(store_->Root(hive), rest);
        }
        return e ? Failed(e, name ? ValueSubject(key_path, *name) : std::string(key_path))
                 : kNvcregOk;
    }

    int Export(std::string_view key_path) {
        RegFile file;
        if (const Error e = ExportKeys(*store_, key_path, file)) return Failed(e, key_path);
        out_ << FormatRegFile(file);
        return kNvcregOk;
    }

    int Import(std::string_view path) {
        const std::string file_name(path);
        std::ifstream in(file_name, std::ios::binary);
        if (!in) return Failed("cannot read " + file_name);
        std::string text;
        constexpr std::size_t kChunk = 1 << 16;
        for (char buf[kChunk]; in.read(buf, kChunk) || in.gcount() > 0;) {
            text.append(buf, static_cast<std::size_t>(in.gcount()));
            if (text.size() > kMaxImportBytes) return Failed(file_name + ": file too large");
        }
        if (in.bad()) return Failed("cannot read " + file_name);
        RegFile file;
        std::string error;
        if (!ParseRegFile(text, file, &error)) return Failed(file_name + ": " + error);
        if (!OpenStore()) return kNvcregFailed;
        if (const Error e = ImportKeys(*store_, file)) return Failed(e, file_name);
        return kNvcregOk;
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
        if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
        if (v < INT32_MIN || v > UINT32_MAX || (base == 16 && v < 0)) return std::nullopt;
        return static_cast<std::uint32_t>(v);
    }

    std::ostream& out_;
    std::ostream& err_;
    std::unique_ptr<Store> store_;
};

}  // namespace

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
        const bool ok = verb == "get" ? count(2, 2) : verb == "delete" ? count(1, 2) : count(0, 1);
        if (!ok)
            return cmd.Usage(verb == "get"      ? "get needs KEY NAME"
                             : verb == "delete" ? "delete needs KEY [NAME]"
                                                : "export takes at most one KEY");
        if (!cmd.OpenStore()) return kNvcregFailed;
        if (verb == "get") return cmd.Get(pos[0], pos[1]);
        if (verb == "delete")
            return cmd.Delete(pos[0], pos.size() == 2 ? std::optional(pos[1]) : std::nullopt);
        return cmd.Export(pos.empty() ? std::string_view() : pos[0]);
    }
    return cmd.Usage("unknown command: " + std::string(verb));
}

}  // namespace nvc::tools
