/*
 * Keeps every live allocation in one process-wide table keyed by address, guarded by one mutex,
 * with its requested size, tag, pool type and an increasing sequence number. Allocating adds an
 * entry and freeing removes it. Frees of unknown addresses and frees with mismatched tags are
 * reported through the checking mode. The leak queries read the table back in allocation order.
 */
#include "platform/kernel/pool.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "platform/kernel/checking.h"
#include "platform/kernel/internal.h"
#include "platform/kernel/sync.h"

namespace nvc::kernel {

namespace {

struct Allocation {
    SIZE_T size;
    ULONG tag;
    POOL_TYPE type;
    // An increasing allocation counter; the map is ordered by address, so only this gives the age
    // order.
    ULONGLONG sequence;
};

struct Pool {
    std::mutex mutex;
    std::map<PVOID, Allocation> blocks;
    ULONGLONG sequence = 0;
};

Pool& ThePool() {
    static Pool pool;
    return pool;
}

void Free(PVOID block, const ULONG* expectedTag) {
    Allocation allocation{};
    {
        std::lock_guard lock(ThePool().mutex);
        auto it = ThePool().blocks.find(block);
        if (it == ThePool().blocks.end()) {
            ReportViolation("BAD_POOL_FREE",
                            "free of " + internal::Describe(block) + ", which is not a pool block");
            return;
        }
        // Copied so that the size and tag stay available after the entry is erased and the lock is
        // released.
        allocation = it->second;
        // A tag mismatch is reported but the block is still freed; an unknown address, above, is
        // reported and left untouched.
        if (expectedTag != nullptr && *expectedTag != allocation.tag) {
            ReportViolation("BAD_POOL_FREE",
                            "block " + internal::Describe(block) + " allocated with tag '" +
                                PoolTagText(allocation.tag) + "' freed with tag '" +
                                PoolTagText(*expectedTag) + "'");
        }
        ThePool().blocks.erase(it);
    }
    // Runs outside the pool lock and before std::free, while the address range still belongs to
    // the block.
    internal::ReleaseTimersIn(
        block, allocation.size,
        "pool block " + internal::Describe(block) + " (tag '" + PoolTagText(allocation.tag) + "')");
    std::free(block);
}

}  // namespace

std::string PoolTagText(ULONG tag) {
    std::string text;
    for (int i = 0; i < 4; ++i) {
        // Byte 0 is the first character, matching MakePoolTag, so MakePoolTag("Wdm ") reads back
        // as "Wdm "; unprintable bytes show as '.'.
        char c = static_cast<char>((tag >> (8 * i)) & 0xFF);
        text.push_back(c >= 0x20 && c < 0x7F ? c : '.');
    }
    return text;
}

PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag) {
    // Paged pool above APC_LEVEL is reported, but the allocation still goes ahead.
    if (type == PagedPool && KeGetCurrentIrql() > APC_LEVEL)
        ReportViolation("PAGED_POOL_AT_DISPATCH", "paged pool of " + std::to_string(bytes) +
                                                      " bytes (tag '" + PoolTagText(tag) +
                                                      "') allocated at IRQL " +
                                                      std::to_string(KeGetCurrentIrql()));
    if (bytes == 0 || bytes > (SIZE_T{1} << 40)) return nullptr;
    // std::aligned_alloc takes a size that is a multiple of the alignment, so the request is
    // rounded up: 20 bytes allocates 32, while the table records the 20 asked for.
    PVOID block = std::aligned_alloc(16, (bytes + 15) & ~SIZE_T{15});
    if (block == nullptr) return nullptr;
    std::lock_guard lock(ThePool().mutex);
    ThePool().blocks[block] = Allocation{bytes, tag, type, ++ThePool().sequence};
    return block;
}

void ExFreePool(PVOID block) {
    Free(block, nullptr);
}
void ExFreePoolWithTag(PVOID block, ULONG tag) {
    Free(block, &tag);
}

std::vector<PoolBlock> PoolOutstanding(ULONG tag) {
    std::vector<std::pair<ULONGLONG, PoolBlock>> found;
    {
        std::lock_guard lock(ThePool().mutex);
        for (const auto& [address, allocation] : ThePool().blocks)
            if (allocation.tag == tag)
                found.push_back({allocation.sequence, {address, allocation.size, allocation.type}});
    }
    // Turns the address-ordered scan into allocation order, oldest first.
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PoolBlock> blocks;
    for (const auto& entry : found) blocks.push_back(entry.second);
    return blocks;
}

bool CheckPoolClean(ULONG tag, std::string_view owner) {
    std::vector<PoolBlock> left = PoolOutstanding(tag);
    if (left.empty()) return true;
    std::string sizes;
    // Sizes are listed oldest first, e.g. "sizes in bytes: 16, 32".
    for (const PoolBlock& block : left) {
        if (!sizes.empty()) sizes += ", ";
        sizes += std::to_string(block.size);
    }
    ReportViolation("POOL_LEAK", std::string(owner) + " left " + std::to_string(left.size()) +
                                     " pool block(s) under tag '" + PoolTagText(tag) +
                                     "', sizes in bytes: " + sizes);
    return false;
}

}  // namespace nvc::kernel
