// A tslib raw module that reads samples from memory instead of a device: its read operation
// asks the program that loaded it (through nvc_bench_next_samples, which that program exports)
// for the next samples. The structures below are tslib's plugin interface, which its shared
// filter modules are built against; tslib installs no header for them.
#include <tslib.h>

#include <cstdlib>

extern "C" {

struct tslib_module_info;

struct tslib_ops {
    int (*read)(tslib_module_info* inf, ts_sample* samp, int nr);
    int (*read_mt)(tslib_module_info* inf, ts_sample_mt** samp, int max_slots, int nr);
    int (*fini)(tslib_module_info* inf);
};

struct tslib_module_info {
    tsdev* dev;
    tslib_module_info* next;
    void* handle;
    const tslib_ops* ops;
};

// Provided by the program: fills up to `nr` samples and returns how many.
int nvc_bench_next_samples(ts_sample* samples, int nr);

static int MemoryRead(tslib_module_info*, ts_sample* samples, int nr) {
    return nvc_bench_next_samples(samples, nr);
}

static int MemoryFini(tslib_module_info* info) {
    std::free(info);
    return 0;
}

static const tslib_ops kMemoryOps = {MemoryRead, nullptr, MemoryFini};

static tslib_module_info* MemoryInit(tsdev*, const char*) {
    auto* info = static_cast<tslib_module_info*>(std::calloc(1, sizeof(tslib_module_info)));
    if (info) info->ops = &kMemoryOps;
    return info;
}

__attribute__((visibility("default")))
tslib_module_info* (*mod_init)(tsdev*, const char*) = MemoryInit;

}  // extern "C"
