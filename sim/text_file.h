// Reads a whole text file that a user names, refusing folders and anything over `limit` bytes
// (device files and pipes have no size to trust, so the limit is what is read).
#pragma once

#include <cstddef>
#include <string>
#include <variant>

namespace nvc::sim {

struct TextFileError {
    std::string message;  // names the file
};

// `what` names the expected content in the messages, e.g. "gesture script".
std::variant<std::string, TextFileError> ReadTextFile(const std::string& path, std::size_t limit,
                                                      const std::string& what);

}  // namespace nvc::sim
