// Any bytes as penlab.ini: the profile reader and LoadSettings must give a valid state.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "drawtest/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Memory-backed when the system has it: every input is written and read back many times.
    struct TempFile {
        std::filesystem::path path =
            (std::filesystem::is_directory("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                       : std::filesystem::temp_directory_path()) /
            ("nvc_penlab_fuzz_" + std::to_string(::getpid()) + ".ini");
        ~TempFile() { std::filesystem::remove(path); }
    };
    static const TempFile file;
    const auto& path = file.path;
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        // Half the inputs get a section header so the keys are reachable.
        if (size > 0 && (data[0] & 1)) out << "[OPTION]\n";
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (const bool extended : {false, true}) {
        nvc::drawtest::DrawingState s;
        s.ExtendedMode = extended;
        nvc::drawtest::LoadSettings(path, s);
        const bool valid = (s.GridSize == 5 || s.GridSize == 6 || s.GridSize == 7) &&
                           s.DotSize >= 1 && s.DotSize <= 8 && s.Area == 6 && s.Style >= 0 &&
                           s.Style <= 2 && (extended || s.Style == 1);
        if (!valid) std::abort();
    }
    return 0;
}
