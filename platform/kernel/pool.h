// Tagged pool memory. Every allocation is recorded with its tag, size and pool type, so the
// checking mode can report what a driver left behind (PoolOutstanding, and the POOL_LEAK check
// at unload) and catch frees of memory that is not an allocation.
#pragma once

#include <vector>

#include "platform/kernel/ntdef.h"

namespace nvc::kernel {

enum POOL_TYPE { NonPagedPool = 0, PagedPool = 1 };

// The tag as written in text ("Wdm "): its bytes in that order in memory.
constexpr ULONG MakePoolTag(std::string_view text) {
    ULONG tag = 0;
    for (std::size_t i = 0; i < 4 && i < text.size(); ++i)
        tag |= static_cast<ULONG>(static_cast<UCHAR>(text[i])) << (8 * i);
    return tag;
}
std::string PoolTagText(ULONG tag);

// 16-byte aligned, contents undefined; null when `bytes` is 0 or memory is exhausted.
PVOID ExAllocatePoolWithTag(POOL_TYPE type, SIZE_T bytes, ULONG tag);
void ExFreePool(PVOID block);
void ExFreePoolWithTag(PVOID block, ULONG tag);

struct PoolBlock {
    PVOID address;
    SIZE_T size;
    POOL_TYPE type;
};
// Blocks allocated under `tag` and not freed, oldest first.
std::vector<PoolBlock> PoolOutstanding(ULONG tag);
// Reports a POOL_LEAK violation naming the tag and the sizes when any block is outstanding
// under `tag`; returns whether the pool was clean.
bool CheckPoolClean(ULONG tag, std::string_view owner);

}  // namespace nvc::kernel
