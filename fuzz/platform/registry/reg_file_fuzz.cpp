// Registry text files come from users and other machines: any bytes must parse to a defined
// result, and whatever parses must survive writing out and reading back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry/reg_file.h"

namespace {

void Check(std::string_view text) {
    using namespace nvc::registry;
    RegFile file;
    std::string error;
    if (!ParseRegFile(text, file, &error)) {
        if (!error.starts_with("line ")) std::abort();
        return;
    }
    RegFile again;
    if (!ParseRegFile(FormatRegFile(file), again, &error) || again != file) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    Check(raw);
    // Random bytes rarely begin with the header line; also try them as the body of a file.
    Check("Windows Registry Editor Version 5.00\n[HKEY_LOCAL_MACHINE\\K]\n" + std::string(raw));
    return 0;
}
