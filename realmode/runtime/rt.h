// The parts of the DOS runtime that are plain C++ and so are also built and
// tested on the host: formatted output, the heap and the sort.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace rt {

// Where formatted output goes: `put` is handed each run of characters.
struct Sink {
    void (*put)(Sink* sink, const char* text, size_t length);
};
// The C rules of printf for d i u o x X c s p n % with the flags - + space # 0,
// width and precision (digits or *), and the lengths hh h l ll j z t. Returns
// the number of characters produced.
int vformat(Sink* sink, const char* format, va_list args);
// As vsnprintf: at most size - 1 characters and a terminating NUL.
int vsnprintf(char* buffer, size_t size, const char* format, va_list args);

// A first-fit heap over [begin, end) that joins neighbouring free blocks.
void heap_init(void* begin, void* end);
void* heap_alloc(size_t size);
void heap_free(void* block);
void* heap_realloc(void* block, size_t size);
// Bytes in free blocks, for the tests.
size_t heap_free_bytes();

// A merge sort: elements that compare equal keep their order.
void qsort(void* base, size_t count, size_t size, int (*compare)(const void*, const void*));

} // namespace rt
