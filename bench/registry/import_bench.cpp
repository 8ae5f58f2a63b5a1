// Importing a registry file of n values all in one key, side by side with the same n values
// spread over 200 keys of n/200 values each: where a value's place among its key's values
// costs a look at all the others, the one-key import grows with n squared and the ratio with
// n. Each round imports both files, each into a fresh store; the figures are the medians over
// the rounds of the time per import, the ratio the median of the per-round ratios.
// NVC_BENCH_VALUES changes n (default 20000), NVC_BENCH_ROUNDS the rounds (default 5).
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/side_by_side.h"
#include "platform/registry/reg_file.h"
#include "platform/registry/registry_store.h"

using namespace nvc::registry;
using nvc::ERROR_SUCCESS;
using nvc::bench::EnvInt;
using nvc::bench::Median;
using nvc::bench::MedianRatio;

namespace {

constexpr int kSpreadKeys = 200;

// The text of a file with `values` DWORD values over `keys` keys.
std::string MakeFile(int values, int keys) {
    RegFile file;
    for (int k = 0; k < keys; ++k) {
        RegFileKey key{Hive::LocalMachine, "SOFTWARE\\Bench\\Key" + std::to_string(k), false, {}};
        for (int v = k; v < values; v += keys)
            key.values.push_back({"Value" + std::to_string(v),
                                  false,
                                  REG_DWORD,
                                  {static_cast<std::uint8_t>(v), 0, 0, 0}});
        file.push_back(std::move(key));
    }
    return FormatRegFile(file);
}

// Seconds to parse `text` and import it into a fresh store in `dir`, as nvcreg import does.
double Import(const std::string& text, const std::filesystem::path& dir) {
    std::filesystem::remove_all(dir);
    Error error = ERROR_SUCCESS;
    std::string message;
    auto store = Store::Open(dir / "registry.db", error, message);
    if (!store) {
        std::fprintf(stderr, "%s\n", message.c_str());
        std::exit(1);
    }
    const auto start = std::chrono::steady_clock::now();
    RegFile file;
    std::string why;
    if (!ParseRegFile(text, file, &why) || ImportKeys(*store, file) != ERROR_SUCCESS) {
        std::fprintf(stderr, "import failed: %s %s\n", why.c_str(), store->ErrorText().c_str());
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    const int values = EnvInt("NVC_BENCH_VALUES", 20000);
    const int rounds = EnvInt("NVC_BENCH_ROUNDS", 5);
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("nvc_import_bench_" + std::to_string(::getpid()));
    const std::string one_key = MakeFile(values, 1);
    const std::string spread = MakeFile(values, kSpreadKeys);
    std::vector<double> one_key_s, spread_s;
    for (int round = 0; round < rounds; ++round) {
        one_key_s.push_back(Import(one_key, dir));
        spread_s.push_back(Import(spread, dir));
    }
    std::filesystem::remove_all(dir);
    std::printf("import of %d values, median of %d rounds\n", values, rounds);
    std::printf("  in one key:          %8.3f s\n", Median(one_key_s));
    std::printf("  over %3d keys:       %8.3f s\n", kSpreadKeys, Median(spread_s));
    std::printf("  ratio one key/spread %8.2f  (target at most 2)\n",
                MedianRatio(one_key_s, spread_s));
    return 0;
}
