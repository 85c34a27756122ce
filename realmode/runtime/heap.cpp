#include "rt.h"

namespace rt {
namespace {

// Every block starts with its header; blocks lie back to back from the start
// of the heap to its end, so a block's neighbour is found by its size.
struct Header {
    uint32_t size; // of the whole block, header included; a multiple of 8
    uint32_t used; // 1 in use, 0 free
};
constexpr uint32_t kAlign = 8;

uint8_t* heap_begin = nullptr;
uint8_t* heap_end = nullptr;
// Blocks before this one are all in use: the search starts here.
uint8_t* first_free = nullptr;

Header* at(uint8_t* p) {
    return reinterpret_cast<Header*>(p);
}

// Joins free blocks that follow `block` into it.
void absorb_next(uint8_t* block) {
    for (;;) {
        uint8_t* next = block + at(block)->size;
        if (next >= heap_end || at(next)->used)
            return;
        at(block)->size += at(next)->size;
    }
}

} // namespace

void heap_init(void* begin, void* end) {
    auto b = reinterpret_cast<uintptr_t>(begin);
    auto e = reinterpret_cast<uintptr_t>(end);
    b = (b + kAlign - 1) & ~static_cast<uintptr_t>(kAlign - 1);
    e &= ~static_cast<uintptr_t>(kAlign - 1);
    heap_begin = heap_end = first_free = reinterpret_cast<uint8_t*>(b);
    if (e < b + 2 * kAlign)
        return;
    heap_end = reinterpret_cast<uint8_t*>(e);
    at(heap_begin)->size = static_cast<uint32_t>(e - b);
    at(heap_begin)->used = 0;
}

void* heap_alloc(size_t size) {
    if (size > 0x7FFFFFF0u)
        return nullptr;
    uint32_t need = static_cast<uint32_t>((size + sizeof(Header) + kAlign - 1) & ~(kAlign - 1));
    bool all_used_so_far = true;
    for (uint8_t* p = first_free; p < heap_end; p += at(p)->size) {
        if (at(p)->used)
            continue;
        absorb_next(p);
        if (all_used_so_far)
            first_free = p;
        all_used_so_far = false;
        uint32_t have = at(p)->size;
        if (have < need)
            continue;
        if (have - need >= 2 * kAlign) {
            at(p + need)->size = have - need;
            at(p + need)->used = 0;
            at(p)->size = need;
        }
        at(p)->used = 1;
        if (first_free == p)
            first_free = p + at(p)->size;
        return p + sizeof(Header);
    }
    if (all_used_so_far)
        first_free = heap_end;
    return nullptr;
}

void heap_free(void* block) {
    if (!block)
        return;
    uint8_t* p = static_cast<uint8_t*>(block) - sizeof(Header);
    at(p)->used = 0;
    absorb_next(p);
    if (p < first_free)
        first_free = p;
}

void* heap_realloc(void* block, size_t size) {
    if (!block)
        return heap_alloc(size);
    uint8_t* p = static_cast<uint8_t*>(block) - sizeof(Header);
    size_t have = at(p)->size - sizeof(Header);
    if (size <= have)
        return block;
    void* moved = heap_alloc(size);
    if (!moved)
        return nullptr;
    auto* to = static_cast<uint8_t*>(moved);
    auto* from = static_cast<const uint8_t*>(block);
    for (size_t i = 0; i < have; ++i)
        to[i] = from[i];
    heap_free(block);
    return moved;
}

size_t heap_free_bytes() {
    size_t total = 0;
    for (uint8_t* p = heap_begin; p < heap_end; p += at(p)->size)
        if (!at(p)->used)
            total += at(p)->size;
    return total;
}

} // namespace rt
