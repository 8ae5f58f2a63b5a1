#include "sim/text_file.h"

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
    // One byte past the limit tells a file that is too large from one that just fits.
    std::string text(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) return TextFileError{path + ": cannot read: " + std::strerror(errno)};
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > limit)
        return TextFileError{path + ": larger than " + std::to_string(limit) + " bytes; not a " +
                             what};
    return text;
}

}  // namespace nvc::sim
