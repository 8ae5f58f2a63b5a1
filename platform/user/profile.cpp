#include "platform/user/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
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

// The file as lines without their line ends; nullopt when it exists but cannot be read or is
// too large to rewrite safely. A missing file is an empty list.
struct ProfileText {
    std::vector<std::string> lines;
    bool truncated = false;
};

std::optional<ProfileText> ReadLines(const char* path) {
    ProfileText text;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return ec ? std::nullopt : std::optional(text);
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    // Up to one byte more than the limit, to tell a file at the limit from a larger one.
    std::string bytes;
    char chunk[4096];
    while (bytes.size() <= kMaxProfileFileBytes && in.read(chunk, sizeof chunk).gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
    }
    if (bytes.size() > kMaxProfileFileBytes) {
        bytes.resize(kMaxProfileFileBytes);
        text.truncated = true;
    }
    std::size_t start = 0;
    while (start < bytes.size()) {
        auto end = bytes.find('\n', start);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        text.lines.push_back(std::move(line));
        start = end + 1;
    }
    return text;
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

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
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
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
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
    const auto text = ReadLines(path);
    if (!text) return CopyOut(fallback, buffer, size);
    const auto range = FindSection(text->lines, section);
    if (!range) return CopyOut(fallback, buffer, size);
    const auto at = FindKey(text->lines, *range, key);
    if (!at) return CopyOut(fallback, buffer, size);
    return CopyOut(Unquote(KeyOf(text->lines[*at])->value), buffer, size);
}

std::int32_t WritePrivateProfileStringA(const char* section, const char* key, const char* value,
                                        const char* path) {
    const ProfileValue one{key, value};
    return WritePrivateProfileValues(section, std::span(&one, 1), path);
}

std::int32_t WritePrivateProfileValues(const char* section, std::span<const ProfileValue> values,
                                       const char* path) {
    if (section == nullptr || path == nullptr) return 0;
    const std::string_view s = Trim(section);
    if (HasLineBreak(s) || s.find(']') != std::string_view::npos) return 0;
    for (const auto& [key, value] : values) {
        if (key == nullptr || value == nullptr) return 0;
        const std::string_view k = Trim(key);
        if (k.empty() || HasLineBreak(k) || k.find('=') != std::string_view::npos ||
            HasLineBreak(value)) {
            return 0;
        }
    }
    auto text = ReadLines(path);
    if (!text || text->truncated) return 0;
    for (const auto& [key, value] : values) SetKey(text->lines, s, Trim(key), value);
    return ReplaceFile(path, text->lines) ? 1 : 0;
}

}  // namespace nvc
