#include "platform/user/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace nvc {
namespace {

constexpr std::string_view kBlanks = " \t";

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlanks);
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(kBlanks);
    return s.substr(first, last - first + 1);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// The file's bytes, up to the size limit; nullopt when it exists but is no regular file or
// cannot be read. A missing file reads as empty.
struct ProfileBytes {
    std::string bytes;
    bool truncated = false;
};

std::optional<ProfileBytes> ReadProfile(const char* path) {
    // Without blocking: a FIFO or a device put in the file's place must not hold the program
    // until something writes to it.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? std::optional(ProfileBytes{}) : std::nullopt;
    std::optional<ProfileBytes> text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        text.emplace();
        // Up to one byte more than the limit, to tell a file at the limit from a larger one.
        char chunk[4096];
        while (text && text->bytes.size() <= kMaxProfileFileBytes) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) text.reset();
            if (n <= 0) break;
            text->bytes.append(chunk, static_cast<std::size_t>(n));
        }
        if (text && text->bytes.size() > kMaxProfileFileBytes) {
            text->bytes.resize(kMaxProfileFileBytes);
            text->truncated = true;
        }
    }
    ::close(fd);
    return text;
}

// Calls `each` with every line of `bytes`, without its line end, until it returns false.
template <class Each>
void ForEachLine(std::string_view bytes, Each each) {
    std::size_t start = 0;
    while (start < bytes.size()) {
        auto end = bytes.find('\n', start);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!each(line)) return;
        start = end + 1;
    }
}

// Name of the section a line opens, if it is a header.
std::optional<std::string_view> SectionOf(std::string_view line) {
    const auto t = Trim(line);
    if (t.empty() || t.front() != '[') return std::nullopt;
    const auto close = t.find(']');
    return Trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> KeyOf(std::string_view line) {
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    return KeyLine{Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// Index range [begin, end) of the body lines of the first section named `section`.
struct SectionRange {
    std::size_t header;
    std::size_t end;
};

std::optional<SectionRange> FindSection(const std::vector<std::string>& lines,
                                        std::string_view section) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = SectionOf(lines[i]);
        if (!name || !EqualNoCase(*name, section)) continue;
        std::size_t end = i + 1;
        while (end < lines.size() && !SectionOf(lines[end])) ++end;
        return SectionRange{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> FindKey(const std::vector<std::string>& lines, SectionRange range,
                                   std::string_view key) {
    for (std::size_t i = range.header + 1; i < range.end; ++i) {
        const auto kv = KeyOf(lines[i]);
        if (kv && EqualNoCase(kv->key, key)) return i;
    }
    return std::nullopt;
}

std::vector<std::string> Lines(std::string_view bytes) {
    std::vector<std::string> lines;
    ForEachLine(bytes, [&](std::string_view line) {
        lines.emplace_back(line);
        return true;
    });
    return lines;
}

// The value of `key` in the first section named `section`, found in one pass over the text.
std::optional<std::string_view> FindValue(std::string_view bytes, std::string_view section,
                                          std::string_view key) {
    std::optional<std::string_view> value;
    bool inSection = false;
    ForEachLine(bytes, [&](std::string_view line) {
        if (const auto name = SectionOf(line)) {
            if (inSection) return false;  // only the first section of that name counts
            inSection = EqualNoCase(*name, section);
        } else if (const auto kv = inSection ? KeyOf(line) : std::nullopt;
                   kv && EqualNoCase(kv->key, key)) {
            value = kv->value;
            return false;
        }
        return true;
    });
    return value;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Whether the section and every key and value can be written without breaking the lines.
bool Writable(std::string_view section, std::span<const ProfileValue> values) {
    if (HasLineBreak(section) || section.find(']') != std::string_view::npos) return false;
    return std::ranges::all_of(values, [](const ProfileValue& v) {
        if (v.key == nullptr || v.value == nullptr) return false;
        const std::string_view k = Trim(v.key);
        return !k.empty() && !HasLineBreak(k) && k.find('=') == std::string_view::npos &&
               !HasLineBreak(v.value);
    });
}

std::uint32_t CopyOut(std::string_view value, char* buffer, std::uint32_t size) {
    const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(value.size(), size - 1));
    value.copy(buffer, n);  // unlike memcpy, fine with an empty view that has no data
    buffer[n] = '\0';
    return n;
}

// Replaces the key's line, or adds it after the last line of its section (a new section at
// the end of the file).
void SetKey(std::vector<std::string>& lines, std::string_view section, std::string_view key,
            std::string_view value) {
    std::string line = std::string(key) + "=" + std::string(value);
    if (const auto range = FindSection(lines, section)) {
        if (const auto at = FindKey(lines, *range, key)) {
            lines[*at] = std::move(line);
        } else {
            // After the section's last non-blank line, so a blank separator stays below it.
            std::size_t insert = range->end;
            while (insert > range->header + 1 && Trim(lines[insert - 1]).empty()) --insert;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert), std::move(line));
        }
    } else {
        lines.push_back("[" + std::string(section) + "]");
        lines.push_back(std::move(line));
    }
}

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes `lines` to a new file beside the file at `path` and renames it over that file.
bool ReplaceFile(const char* path, const std::vector<std::string>& lines) {
    std::error_code ec;
    std::filesystem::path target(path);
    if (std::filesystem::is_symlink(target, ec)) {
        target = std::filesystem::canonical(target, ec);
        if (ec) return false;
    }
    // Only a file takes the file's place: a FIFO or a device there stays as it is.
    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return false;
    std::string bytes;
    for (const auto& l : lines) bytes.append(l).append("\r\n");

    // A name no one else uses, created with the permissions a new file gets (the umask's).
    static std::atomic<std::uint32_t> serial{0};
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target.string() + "." + std::to_string(::getpid()) + "-" + std::to_string(serial++) +
               ".tmp";
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    if (exists) ::fchmod(fd, old.st_mode & 07777);
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

}  // namespace

std::uint32_t GetPrivateProfileStringA(const char* section, const char* key,
                                       const char* defaultValue, char* buffer, std::uint32_t size,
                                       const char* path) {
    if (buffer == nullptr || size == 0) return 0;
    // The default loses trailing blanks only.
    std::string_view fallback = defaultValue ? std::string_view(defaultValue) : std::string_view{};
    fallback = fallback.substr(0, fallback.find_last_not_of(kBlanks) + 1);
    if (section == nullptr || key == nullptr || path == nullptr) {
        return CopyOut(fallback, buffer, size);
    }
    const auto text = ReadProfile(path);
    if (!text) return CopyOut(fallback, buffer, size);
    const auto value = FindValue(text->bytes, section, key);
    return CopyOut(value ? Unquote(*value) : fallback, buffer, size);
}

std::int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                        const char* path) {
    const ProfileValue one{key, value};
    const std::string_view s = section ? Trim(section) : std::string_view();
    if (!section || !path || !Writable(s, std::span(&one, 1))) return 0;
    const auto text = ReadProfile(path);
    if (!text || text->truncated) return 0;
    std::vector<std::string> lines = Lines(text->bytes);
    SetKey(lines, s, Trim(key), value);
    return ReplaceFile(path, lines) ? 1 : 0;
}

std::int32_t ReplacePrivateProfile(const char* section, std::span<const ProfileValue> values,
                                   const char* path) {
    const std::string_view s = section ? Trim(section) : std::string_view();
    if (!section || !path || !Writable(s, values)) return 0;
    std::vector<std::string> lines;
    for (const auto& [key, value] : values) SetKey(lines, s, Trim(key), value);
    return ReplaceFile(path, lines) ? 1 : 0;
}

}  // namespace nvc
