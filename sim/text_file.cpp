#include "sim/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace nvc::sim {

std::variant<std::string, TextFileError> ReadTextFile(const std::string& path, std::size_t limit,
                                                      const std::string& what) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        return TextFileError{path + ": is a directory, not a " + what};
    std::ifstream in(path, std::ios::binary);
    if (!in) return TextFileError{path + ": cannot read: " + std::strerror(errno)};
    // In pieces, so a small file costs little whatever the limit; one byte past the limit
    // tells a file that is too large from one that just fits.
    std::string text;
    char piece[64 * 1024];
    while (text.size() <= limit && in) {
        in.read(piece,
                static_cast<std::streamsize>(std::min(sizeof piece, limit + 1 - text.size())));
        text.append(piece, static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) return TextFileError{path + ": cannot read: " + std::strerror(errno)};
    if (text.size() > limit)
        return TextFileError{path + ": larger than " + std::to_string(limit) + " bytes; not a " +
                             what};
    return text;
}

}  // namespace nvc::sim
