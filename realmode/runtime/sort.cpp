/*
 * Sorts an array of equal-sized elements as raw bytes, relying only on the caller's compare
 * function for order. Runs of eight are put in order by insertion, then merged in passes of
 * doubling width, each pass reading one area and writing the other: the array itself and a scratch
 * block of the same size from the heap. When the heap can't give that block, insertion sort takes
 * the whole array in place.
 */
#include "rt.h"

namespace rt {
namespace {

void copy(uint8_t* to, const uint8_t* from, size_t n) {
    for (size_t i = 0; i < n; ++i)
        to[i] = from[i];
}

// Insertion sort of a short run, moving an element only past greater ones.
void insertion(uint8_t* base, size_t count, size_t size, int (*compare)(const void*, const void*),
               uint8_t* hold) {
    for (size_t i = 1; i < count; ++i) {
        size_t j = i;
        if (compare(base + (j - 1) * size, base + i * size) <= 0)
            continue;
        copy(hold, base + i * size, size);
        while (j > 0 && compare(base + (j - 1) * size, hold) > 0) {
            copy(base + j * size, base + (j - 1) * size, size);
            --j;
        }
        copy(base + j * size, hold, size);
    }
}

} // namespace

void qsort(void* base_pointer, size_t count, size_t size,
           int (*compare)(const void*, const void*)) {
    if (count < 2 || size == 0)
        return;
    auto* base = static_cast<uint8_t*>(base_pointer);
    uint8_t* scratch = static_cast<uint8_t*>(heap_alloc(count * size));
    uint8_t small_hold[64];
    uint8_t* hold = size <= sizeof small_hold ? small_hold : nullptr;
    if (!scratch) {
        // Without room for a merge, a stable sort in place.
        if (!hold)
            hold = static_cast<uint8_t*>(heap_alloc(size));
        if (hold)
            insertion(base, count, size, compare, hold);
        // A null hold may get here, which heap_free ignores; the stack buffer must not.
        if (hold != small_hold)
            heap_free(hold);
        return;
    }
    constexpr size_t kRun = 8;
    if (!hold)
        hold = scratch; // the merge passes below need no hold
    for (size_t at = 0; at < count; at += kRun)
        insertion(base + at * size, count - at < kRun ? count - at : kRun, size, compare, hold);
    // Bottom-up merges, the left run winning ties.
    uint8_t* from = base;
    uint8_t* to = scratch;
    // With 20 elements the runs are 8, 8 and 4; width 8 leaves 16 and 4, width 16 leaves 20, and
    // after two passes the result is back in the array.
    for (size_t width = kRun; width < count; width *= 2) {
        for (size_t left = 0; left < count; left += 2 * width) {
            // Both ends are cut to count, so a last run without a partner is copied across
            // unchanged.
            size_t mid = left + width < count ? left + width : count;
            size_t right = left + 2 * width < count ? left + 2 * width : count;
            size_t i = left, j = mid, k = left;
            while (i < mid && j < right) {
                if (compare(from + j * size, from + i * size) < 0)
                    copy(to + k++ * size, from + j++ * size, size);
                else
                    copy(to + k++ * size, from + i++ * size, size);
            }
            while (i < mid)
                copy(to + k++ * size, from + i++ * size, size);
            while (j < right)
                copy(to + k++ * size, from + j++ * size, size);
        }
        uint8_t* t = from;
        from = to;
        to = t;
    }
    // After an odd number of passes the sorted elements lie in scratch.
    if (from != base)
        copy(base, from, count * size);
    heap_free(scratch);
}

} // namespace rt
